/*
 * Checks the pose error and the searches built on it against a synthetic camera whose point pairs
 * fit a known pose. The fixture prepares that record before each of its tests, which then work on
 * copies: they shift the recorded pose or spoil a field, run a search and compare the result with
 * the true pose and with the record before the search. The error returned by a search is also
 * compared with a fresh evaluation of the pose it wrote. The rule that picks a move is tested
 * apart from any camera, with plain error values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kxcore.h"
#include "pose_adjust.h"
#include "reference_camera.h"
#include "synthetic_scene.h"

namespace {

using kxtest::Pose;

// A camera whose marker points fit `truth` exactly; the tests then move its
// recorded pose away from the truth.
class PoseAdjust : public testing::Test {
protected:
    void SetUp() override
    {
        cam = kxtest::realisticCamera();
        cam.worldOriginX = 400.0f;
        cam.worldOriginY = -900.0f;
        const auto visible = kxtest::visibleGround(cam, truth, 250.0, 10, 65.0);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-filled record.
        ASSERT_GE(visible.size(), 12u);
        std::vector<std::pair<double, double>> ground;
        // Takes the middle of each of twelve equal sections of the list, which spreads the points
        // over the visible ground. With 48 points the indices are 2, 6, ..., 46; at least 12
        // points are needed for the indices to be distinct.
        for (size_t i = 0; i < 12; ++i)
            ground.push_back(visible[(2 * i + 1) * visible.size() / 24]);
        ASSERT_TRUE(kxtest::fillMarkerPoints(cam, truth, ground));
        kxtest::setPose(cam, truth);
    }
    float errorOf(const KxCameraParam& c) const
    {
        // Evaluates the record at its own recorded pose. The angles come before the position here,
        // while a Pose lists the position first.
        return kx::kxEvalPoseError(&c, c.TiltAngle, c.PanAngle, c.RotateAngle, c.CamTransX, c.CamTransY,
                                   c.CamHeight);
    }
    const Pose truth{150, -2050, -980, 36, 1.5, 2};
    KxCameraParam cam;
};

TEST_F(PoseAdjust, ShapeErrorIsZeroAtTheTruePoseAndIgnoresHorizontalShifts)
{
    const float atTruth = errorOf(cam);
    // The projection runs in single precision, so even the true pose leaves a small remainder
    // instead of exactly 0.
    EXPECT_LT(atTruth, 1e-3f);
    // Same shape from anywhere on the same height.
    EXPECT_NEAR(kx::kxEvalPoseError(&cam, 36, 1.5f, 2, 150 + 250, -2050 - 400, -980), atTruth, 1e-3);
    // The angles and the height do change it; the argument order is tilt,
    // pan, rotate, then x, y, z.
    EXPECT_GT(kx::kxEvalPoseError(&cam, 36, 1.5f, 2, 150, -2050, -1010), 1.0f);
    EXPECT_GT(kx::kxEvalPoseError(&cam, 38, 1.5f, 2, 150, -2050, -980), 1.0f);
    // All six values are floats, so exchanged arguments would compile without a message; only the
    // value can show the order.
    const float swapped = kx::kxEvalPoseError(&cam, 1.5f, 36, 2, 150, -2050, -980);
    EXPECT_GT(swapped, 1.0f);

    KxCameraParam empty = cam;
    // Without pairs the means would divide by zero; the evaluation returns 0 before that.
    empty.pointCount = 0;
    EXPECT_EQ(errorOf(empty), 0.0f);

    // Beyond the twentieth pair the record holds no points: 25 reads as 20.
    KxCameraParam twenty = cam, declared = cam;
    // The fixture fills twelve pairs, so slots 12 to 19 are empty. They hold (0, 0), which is not
    // the (-1, -1) marker, and therefore take part.
    twenty.pointCount = 20;
    declared.pointCount = 25;
    EXPECT_EQ(errorOf(declared), errorOf(twenty));
    EXPECT_GT(errorOf(twenty), errorOf(cam));  // the empty slots (0, 0) do count

    // An image point that was not found is left out, not taken as a pixel.
    KxCameraParam gap = cam;
    // Both coordinates must be -1 to form the marker. The eleven remaining pairs still fit the
    // pose.
    gap.imagePoints[4][0] = gap.imagePoints[4][1] = -1.0f;
    EXPECT_LT(errorOf(gap), 1e-3f);
}

TEST_F(PoseAdjust, PositionSearchCorrectsTheHeight)
{
    struct Case {
        const char* name;
        float dx, dy, dz;
    };
    const Case cases[] = {
        {"30 mm everywhere", 30, 30, 30}, {"-30 mm", -30, 30, -30}, {"height +5 mm", 0, 0, 5}, {"height -5 mm", 0, 0, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxCameraParam rec = cam;
        rec.CamTransX += c.dx;
        rec.CamTransY += c.dy;
        rec.CamHeight += c.dz;
        const float before = errorOf(rec);
        const float after = kxAdjustCameraPosition(&rec);
        EXPECT_LT(after, before);
        // Holds only if the position written to the record is the one that the returned error
        // belongs to.
        EXPECT_FLOAT_EQ(after, errorOf(rec));
        // The offsets are whole millimetres, so the 1 mm steps can land on the true height: from
        // -950 it takes 30 steps to -980, well within one walk.
        EXPECT_NEAR(rec.CamHeight, truth.z, 1.0);
        // A horizontal shift does not change the error: x and y move by
        // rounding noise only.
        EXPECT_NEAR(rec.CamTransX, truth.x + c.dx, 5.0);
        EXPECT_NEAR(rec.CamTransY, truth.y + c.dy, 5.0);
        // The angles are not searched.
        EXPECT_EQ(rec.TiltAngle, cam.TiltAngle);
        EXPECT_EQ(rec.PanAngle, cam.PanAngle);
        EXPECT_EQ(rec.RotateAngle, cam.RotateAngle);
    }
}

TEST_F(PoseAdjust, PanSearchCorrectsThePanAngle)
{
    // An offset of 2 can be removed with whole-degree steps, while 3.27 also needs the steps of
    // 0.1 and 0.01.
    for (float offset : {2.0f, -2.0f, 3.27f, -3.27f}) {
        SCOPED_TRACE(offset);
        KxCameraParam rec = cam;
        rec.PanAngle += offset;
        const float before = errorOf(rec);
        const float after = kxAdjustCameraPanAngle(&rec);
        EXPECT_LT(after, before);
        EXPECT_FLOAT_EQ(after, errorOf(rec));
        // The tolerance equals the smallest step of the search.
        EXPECT_NEAR(rec.PanAngle, truth.pan, 0.01);
        EXPECT_EQ(rec.CamHeight, cam.CamHeight);
        EXPECT_EQ(rec.TiltAngle, cam.TiltAngle);
    }
}

TEST_F(PoseAdjust, AngleSearchMovesOnlyThePan)
{
    KxCameraParam rec = cam;
    rec.PanAngle += 2.0f;
    rec.TiltAngle += 2.0f;     // off, yet not searched
    rec.RotateAngle -= 1.5f;
    const KxCameraParam before = rec;
    KxCameraParam panOnly = rec;
    const float e = kxAdjustCameraAngle(&rec);
    // Both calls start from equal records and run the same pan search, so the results must agree
    // exactly, not just closely.
    EXPECT_EQ(e, kxAdjustCameraPanAngle(&panOnly));
    EXPECT_EQ(rec.PanAngle, panOnly.PanAngle);
    EXPECT_EQ(rec.TiltAngle, before.TiltAngle);
    EXPECT_EQ(rec.RotateAngle, before.RotateAngle);
    EXPECT_LT(e, errorOf(before));
}

TEST_F(PoseAdjust, FittingPoseStaysWhereItIs)
{
    KxCameraParam rec = cam;
    EXPECT_LT(kxAdjustCameraPanAngle(&rec), 1e-3f);
    // No neighbour may have a strictly lower error at the true pan, so it must stay bit for bit.
    // The height below is allowed one step of 1 mm.
    EXPECT_EQ(rec.PanAngle, cam.PanAngle);
    kxAdjustCameraPosition(&rec);
    EXPECT_NEAR(rec.CamHeight, cam.CamHeight, 1.0);
}

TEST_F(PoseAdjust, DegenerateRecordsTerminateWithoutDamage)
{
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*spoil)(KxCameraParam&);
        bool unchanged;  // the pose must come back exactly as it was
    };
    const Case cases[] = {
        {"no pairs", [](KxCameraParam& c) { c.pointCount = 0; }, true},
        {"negative count", [](KxCameraParam& c) { c.pointCount = -5; }, true},
        {"focal length 0", [](KxCameraParam& c) { c.f = 0.0f; }, true},
        {"NaN height", [](KxCameraParam& c) { c.CamHeight = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"NaN image point", [](KxCameraParam& c) { c.imagePoints[2][0] = std::numeric_limits<float>::quiet_NaN(); },
         true},
        // Identical points leave only rounding noise to search on.
        {"all points alike",
         [](KxCameraParam& c) {
             // With every pair equal to the first, the centred points vanish apart from rounding,
             // whatever the pose is. A search may therefore drift, but it has to end.
             for (int i = 0; i < c.pointCount; ++i) {
                 std::memcpy(c.imagePoints[i], c.imagePoints[0], sizeof(c.imagePoints[0]));
                 std::memcpy(c.worldPoints[i], c.worldPoints[0], sizeof(c.worldPoints[0]));
             }
         },
         false},
        {"every point not found",
         [](KxCameraParam& c) {
             for (int i = 0; i < c.pointCount; ++i)
                 c.imagePoints[i][0] = c.imagePoints[i][1] = -1.0f;
         },
         true},
        {"camera on the ground", [](KxCameraParam& c) { c.CamHeight = 0.0f; }, false},
        {"huge position", [](KxCameraParam& c) { c.CamTransX = 3e38f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (float (*search)(KxCameraParam*) : {kxAdjustCameraPosition, kxAdjustCameraPanAngle, kxAdjustCameraAngle}) {
            KxCameraParam rec = cam;
            rec.PanAngle += 2.0f;
            rec.CamHeight += 30.0f;
            // Spoiling comes after the offsets, so that a spoiled pose value such as height 0 is
            // not shifted again.
            c.spoil(rec);
            const KxCameraParam before = rec;
            search(&rec);  // must return
            if (c.unchanged) {
                // Comparing bytes also works for a record that holds NaN, which would be unequal
                // to itself under ==.
                EXPECT_EQ(std::memcmp(&rec, &before, sizeof(rec)), 0);
            }
            // Only the searched fields may change.
            KxCameraParam rest = rec;
            // With the searchable fields put back, a remaining difference means that a search
            // wrote to some other field.
            rest.CamTransX = before.CamTransX;
            rest.CamTransY = before.CamTransY;
            rest.CamHeight = before.CamHeight;
            rest.PanAngle = before.PanAngle;
            EXPECT_EQ(std::memcmp(&rest, &before, sizeof(rec)), 0);
        }
    }
    EXPECT_EQ(kxAdjustCameraPosition(nullptr), 0.0f);
    EXPECT_EQ(kxAdjustCameraPanAngle(nullptr), 0.0f);
    EXPECT_EQ(kxAdjustCameraAngle(nullptr), 0.0f);
}

TEST(PoseSearch, OnlyAStrictlyLowerFiniteErrorMoves)
{
    using kx::SearchMove;
    // The cases cover the comparisons with NaN, which are false in both directions. A NaN current
    // error therefore blocks even neighbours of 0, and a NaN neighbour does not hide a better one
    // on the other side.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float current, decreased, increased;
        SearchMove expected;
    };
    const Case cases[] = {
        {"both worse", 1, 2, 3, SearchMove::None},
        {"equal is not better", 1, 1, 1, SearchMove::None},
        {"decrease better", 1, 0.5f, 2, SearchMove::Decrease},
        {"increase better", 1, 2, 0.5f, SearchMove::Increase},
        {"both better, increase lower", 1, 0.5f, 0.25f, SearchMove::Increase},
        {"both better, tie to the decrease", 1, 0.5f, 0.5f, SearchMove::Decrease},
        {"NaN neighbour beside a better one", 1, nan, 0.5f, SearchMove::Increase},
        {"NaN neighbour beside a worse one", 1, 2, nan, SearchMove::None},
        {"both neighbours NaN", 1, nan, nan, SearchMove::None},
        {"infinite neighbours", 1, inf, inf, SearchMove::None},
        {"current NaN", nan, 0, 0, SearchMove::None},
        {"current infinite, neighbours NaN", inf, nan, nan, SearchMove::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kx::chooseSearchMove(c.current, c.decreased, c.increased), c.expected);
    }
}

TEST_F(PoseAdjust, SearchesWithNonFiniteErrorsStopAtOnce)
{
    // Focal length 0 makes every error NaN: nothing may move, and the walks
    // must end although no comparison ever succeeds.
    for (float (*search)(KxCameraParam*) : {kxAdjustCameraPosition, kxAdjustCameraPanAngle, kxAdjustCameraAngle}) {
        KxCameraParam blind = cam;
        blind.f = 0.0f;
        blind.PanAngle += 2.0f;
        blind.CamHeight += 30.0f;
        // Secures the premise: were the error finite, the checks below would test an ordinary
        // search.
        ASSERT_TRUE(std::isnan(errorOf(blind)));
        const KxCameraParam before = blind;
        // The NaN reaches the caller, who can tell from it that the search had no usable error.
        EXPECT_TRUE(std::isnan(search(&blind)));
        EXPECT_EQ(std::memcmp(&blind, &before, sizeof(blind)), 0);
    }
}

}  // namespace
