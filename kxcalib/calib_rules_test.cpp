// Budget, start and tie rules of the ground-plane search and of the chain-angle
// walk, against walks written out step by step in the test, on scenes chosen
// so that each rule decides the outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calib_context.h"
#include "calib_test_support.h"

namespace {

// The search as its rules read: turns about z and x by 0.1 degree, then
// the distance by 1 mm, each repeated while a neighbour is strictly better;
// ties go to nB and to d - 1; 100 passes per budget; a first result above
// 2400 restarts at 4000 mm, the side cameras from (0, 0, 1) with a fresh
// budget, the front and rear cameras from their normal with what is left.
struct ReferenceWalk {
    float cost = 0.0f, d = 0.0f, n[3] = {};
    int firstPasses = 0;    // passes of the first start
    int restartPasses = 0;  // passes of the restart (0 without one)
    int turnXTies = 0;      // x-turn steps whose two candidates cost the same

    ReferenceWalk(const float (*rays)[3], const float (*table)[KX_CALIB_BLOCK_POINTS], int block)
    {
        auto costOf = [&](const float m[3], float dist) { return kx::planeCost(rays, 6, m, dist, table); };
        const float step = static_cast<float>(0.001745329238474369);
        const float c = std::cos(step), s = std::sin(step);
        const float half = 1.0f / std::sqrt(2.0f);
        float m[3] = {0.0f, half, half};
        float dist = 1000.0f, best = costOf(m, dist);
        float savedN[3] = {m[0], m[1], m[2]}, savedD = dist, savedCost = best;
        auto turn = [&](bool aboutX) {
            bool moved = false;
            for (;;) {
                float a[3], b[3];
                if (aboutX) {
                    a[0] = m[0], a[1] = c * m[1] + s * m[2], a[2] = c * m[2] - s * m[1];
                    b[0] = m[0], b[1] = c * m[1] - s * m[2], b[2] = c * m[2] + s * m[1];
                } else {
                    a[0] = c * m[0] + s * m[1], a[1] = c * m[1] - s * m[0], a[2] = m[2];
                    b[0] = c * m[0] - s * m[1], b[1] = s * m[0] + c * m[1], b[2] = m[2];
                }
                const float ea = costOf(a, dist), eb = costOf(b, dist);
                if (best <= ea && best <= eb)
                    return moved;
                moved = true;
                if (aboutX && ea == eb)
                    ++turnXTies;
                std::memcpy(m, eb <= ea ? b : a, sizeof(m));
                best = eb <= ea ? eb : ea;
            }
        };
        int passes = 0;
        for (bool first = true;; first = false) {
            bool spent = false;
            int used = 0;
            for (;;) {
                if (passes >= 100) {
                    spent = true;
                    break;
                }
                ++passes;
                ++used;
                bool moved = turn(false);
                moved = turn(true) || moved;
                for (;;) {
                    const float ea = costOf(m, dist + 1.0f), eb = costOf(m, dist - 1.0f);
                    if (best <= ea && best <= eb)
                        break;
                    moved = true;
                    dist += eb <= ea ? -1.0f : 1.0f;
                    best = eb <= ea ? eb : ea;
                }
                if (!moved)
                    break;
            }
            (first ? firstPasses : restartPasses) = used;
            if (spent || !(first && best > 2400.0f))
                break;
            if (best < savedCost) {
                std::memcpy(savedN, m, sizeof(m));
                savedD = dist;
                savedCost = best;
            }
            if (block == CAMERA_LEFT || block == CAMERA_RIGHT) {
                m[0] = m[1] = 0.0f;
                m[2] = 1.0f;
                passes = 0;
            }
            dist = 4000.0f;
            best = costOf(m, dist);
        }
        if (savedCost < best) {
            std::memcpy(m, savedN, sizeof(m));
            dist = savedD;
            best = savedCost;
        }
        cost = best;
        d = dist;
        std::memcpy(n, m, sizeof(n));
    }
};

void expectSameAsReference(const float (*rays)[3], const float (*table)[KX_CALIB_BLOCK_POINTS], int block,
                           const ReferenceWalk& ref)
{
    float d = 1000.0f, tilt = 0.0f, azimuth = 0.0f;
    const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, rays, table, block, 6);
    float refTilt = 0.0f, refAzimuth = 0.0f;
    kx::planeAngles(ref.n, &refTilt, &refAzimuth);
    EXPECT_EQ(d, ref.d);
    EXPECT_EQ(cost, ref.cost);
    EXPECT_EQ(tilt, refTilt);
    EXPECT_EQ(azimuth, refAzimuth);
}

// Markers of the wrong size (one triangle 500 or the second 700 to 1000 mm
// where the table says 600) keep the first result above 2400, so the search
// restarts at 4000 mm. A front or rear camera far up spends most of its 100
// passes on the first start and is cut short in the restart; a side camera
// has 100 passes for each start.
TEST(GroundPlaneBudget, FrontAndRearShareOneBudgetBetweenTheirStarts)
{
    struct Case {
        double height, tilt, side1, side2;
        int block;
    };
    const Case cases[] = {
        {3500.0, 70.0, 500.0, 700.0, CAMERA_FRONT},
        {6000.0, 30.0, 500.0, 600.0, CAMERA_REAR},
        {2500.0, 50.0, 500.0, 1000.0, CAMERA_LEFT},
    };
    KxCalibContext ctx = {};
    ASSERT_EQ(kxCalibInit(&ctx, EQUILATERAL_TRIANGLE, 600, nullptr), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << " mm, block " << c.block);
        float rays[KX_CALIB_BLOCK_POINTS][3] = {};
        double tri[2][3][2];
        calibtest::triangleAround(-1200.0, 1500.0, c.side1, 90.0, tri[0]);
        calibtest::triangleAround(1300.0, 1700.0, c.side2, 30.0, tri[1]);
        for (int k = 0; k < 6; ++k)
            calibtest::rayOfGroundPoint(c.height, c.tilt, tri[k / 3][k % 3][0], tri[k / 3][k % 3][1], rays[k]);
        const ReferenceWalk ref(rays, ctx.block[0].distance, c.block);
        // The scene must exercise the rule: both starts ran, and the passes
        // left after the first were not enough for the restart to settle
        // (a side camera's restart uses more than that).
        ASSERT_LT(ref.firstPasses, 100);
        ASSERT_GT(ref.restartPasses, 0);
        if (c.block == CAMERA_FRONT || c.block == CAMERA_REAR)
            ASSERT_EQ(ref.firstPasses + ref.restartPasses, 100);
        else
            ASSERT_GT(ref.firstPasses + ref.restartPasses, 100);
        expectSameAsReference(rays, ctx.block[0].distance, c.block, ref);
    }
}

// A scene symmetric under swapping the camera's y and z axes: every ray lies
// in the y-z plane, ray 0 on the diagonal, rays 1 and 2 each other's mirror
// image, and the second triangle has no rays (a constant). The start normal
// (0, 1, 1) / sqrt 2 lies on the mirror, so its turns about x by +0.1 and
// -0.1 degree cost exactly the same, and the known lengths make both better
// than the start. The tie goes to nB, the turn to a steeper plane: the
// search ends above 45 degrees of tilt; the other choice mirrors the whole
// search to below 45.
TEST(GroundPlaneWalkTies, TurnAboutXTakesTheSecondCandidate)
{
    float rays[KX_CALIB_BLOCK_POINTS][3] = {};
    float table[KX_CALIB_BLOCK_POINTS][KX_CALIB_BLOCK_POINTS] = {};
    const float diagonal = std::sqrt(0.5f);
    rays[0][1] = rays[0][2] = -diagonal;
    const double a = 31.84 * calibtest::kPi / 180.0;
    rays[1][1] = static_cast<float>(-std::sin(a));
    rays[1][2] = static_cast<float>(-std::cos(a));
    rays[2][1] = rays[1][2];
    rays[2][2] = rays[1][1];
    table[0][1] = table[2][0] = 300.0f;
    table[1][2] = 100.0f;
    table[3][4] = table[4][5] = table[5][3] = 10.0f;

    const ReferenceWalk ref(rays, table, CAMERA_FRONT);
    ASSERT_GT(ref.turnXTies, 0);
    float d = 1000.0f, tilt = 0.0f, azimuth = 0.0f;
    kx::searchGroundPlane(&d, &tilt, &azimuth, rays, table, CAMERA_FRONT, 6);
    EXPECT_GT(tilt * 57.29578f, 45.05f);
    EXPECT_EQ(azimuth, 0.0f);
    expectSameAsReference(rays, table, CAMERA_FRONT, ref);
}

}  // namespace

namespace {

// The chain-angle walk as its rules read: from 90 degrees with a step of 1,
// move to the strictly better neighbour (a tie to theta - step), else shrink
// the step tenfold until it is no longer above 0.001.
float referenceAngleWalk(KxCalibContext* ctx, const kx::RigPlacementData data[4], bool tieToIncrease, int* ties)
{
    float theta = 90.0f, step = 1.0f;
    float best = kx::rigCost(theta, ctx, data);
    for (;;) {
        const float ea = kx::rigCost(theta - step, ctx, data), eb = kx::rigCost(theta + step, ctx, data);
        if (best <= ea && best <= eb) {
            step = step * 0.1f;
            if (!(step > 0.001f))
                return theta;
            continue;
        }
        if (ea == eb)
            ++*ties;
        const bool decrease = tieToIncrease ? ea < eb : ea <= eb;
        theta = decrease ? theta - step : theta + step;
        best = decrease ? ea : eb;
    }
}

// The rectangle rig with every marker corner found off its place by up to
// `amplitude` mm in each direction of the camera's ground frame, after a
// fixed pattern of residues modulo `period`.
void displacedRectangleRig(KxCalibContext* ctx, double amplitude, int factor, int period)
{
    calibtest::RectangleRig rig;
    rig.fillBlocks(ctx);
    const int mid = (period - 1) / 2;
    for (int cam = 0; cam < 4; ++cam) {
        for (int k = 0; k < 6; ++k) {
            const double* p = rig.marker[calibtest::RectangleRig::seen(cam, k / 3)][k % 3];
            double gx, gy;
            rig.toOwn(cam, p[0], p[1], &gx, &gy);
            const int j = cam * 6 + k;
            gx += amplitude * ((j * factor) % period - mid) / mid;
            gy += amplitude * ((j * factor + 3) % period - mid) / mid;
            calibtest::rayOfGroundPoint(rig.height[cam], rig.tilt[cam], gx, gy, ctx->block[cam].rays[k]);
        }
    }
}

// Corners up to 150 mm off: at the finest step the cost is flat to its last
// bits and both neighbours of one angle come out equal and better. The tie
// goes to the smaller angle; the other choice ends 0.03 degree further on.
// The right camera's yaw carries the chain angle (its heading is the
// direction from B to C, which the side heights do not turn).
TEST(RigPlacementTies, AngleWalkTieTakesTheSmallerAngle)
{
    KxCalibContext ctx = {};
    displacedRectangleRig(&ctx, 150.0, 5, 23);
    kx::RigPlacementData data[4];
    for (int i = 0; i < 4; ++i)
        kx::computePlacementData(&ctx.block[i], &data[i]);
    KxCalibContext scratch = ctx;
    int ties = 0, otherTies = 0;
    const float theta = referenceAngleWalk(&scratch, data, false, &ties);
    const float other = referenceAngleWalk(&scratch, data, true, &otherTies);
    ASSERT_GT(ties, 0);
    ASSERT_GT(std::fabs(other - theta), 0.015f);  // the tie decides the outcome
    kx::rigCost(theta, &scratch, data);
    const float expectedYaw = scratch.block[CAMERA_RIGHT].yaw;

    kx::placeRig(&ctx);
    EXPECT_NEAR(ctx.block[CAMERA_RIGHT].yaw, expectedYaw, 0.003f) << "chain angle " << theta << ", not " << other;
}

}  // namespace

namespace {

// The local minimum of the chain cost reached from `start` by steps of 0.01
// degree downhill.
double descendChainCost(KxCalibContext* ctx, const kx::RigPlacementData data[4], double start)
{
    double theta = start;
    float best = kx::rigCost(static_cast<float>(theta), ctx, data);
    for (;;) {
        const float down = kx::rigCost(static_cast<float>(theta - 0.01), ctx, data);
        const float up = kx::rigCost(static_cast<float>(theta + 0.01), ctx, data);
        if (best <= down && best <= up)
            return theta;
        theta += down <= up ? -0.01 : 0.01;
        best = std::min(down, up);
    }
}

// Corners found more than a metre off make the chain cost uneven: one of its
// local minima lies at 80 degrees, another at about 81.4 is the one reached
// from 90, where the walk starts. The right camera's yaw carries the chain
// angle.
TEST(RigPlacementStart, AngleWalkStartsAtNinetyDegrees)
{
    KxCalibContext ctx = {};
    displacedRectangleRig(&ctx, 1200.0, 2, 17);
    kx::RigPlacementData data[4];
    for (int i = 0; i < 4; ++i)
        kx::computePlacementData(&ctx.block[i], &data[i]);
    KxCalibContext scratch = ctx;
    const double fromNinety = descendChainCost(&scratch, data, 90.0);
    const double fromEighty = descendChainCost(&scratch, data, 80.0);
    ASSERT_GT(std::fabs(fromNinety - fromEighty), 1.0);  // the start decides the outcome
    kx::rigCost(static_cast<float>(fromNinety), &scratch, data);
    const float expectedYaw = scratch.block[CAMERA_RIGHT].yaw;

    kx::placeRig(&ctx);
    EXPECT_NEAR(ctx.block[CAMERA_RIGHT].yaw, expectedYaw, 0.02f)
        << "the basin of " << fromNinety << ", not of " << fromEighty;
}

}  // namespace
