// The square-marker detector on the synthetic rig's square markers: found in
// every camera, through the export and through the family, with the corners
// near the rig's truth; patterns turned the wrong way are refused; and the
// units of the side refit's tolerance, measured on the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "kx_internal.h"
#include "kxmarker.h"
#include "marker_image.h"
#include "square_marker.h"
#include "synth_rig.h"

namespace {

struct RigCase {
    const char* name;
    uint32_t seed;
    double jitterDeg, jitterMm, noise;
};

const RigCase kRigCases[] = {
    {"nominal", 1, 0.0, 0.0, 0.0},
    {"seed 2", 2, 3.0, 50.0, 2.0},
    {"seed 3", 3, 3.0, 50.0, 2.0},
    {"seed 5", 5, 3.0, 50.0, 2.0},
    {"seed 7", 7, 3.0, 50.0, 2.0},
    {"seed 11", 11, 3.0, 50.0, 2.0},
};

kxrig::Options squareOptions(const RigCase& c)
{
    kxrig::Options o;
    o.squareMarkers = true;
    o.seed = c.seed;
    o.jitterDeg = c.jitterDeg;
    o.jitterMm = c.jitterMm;
    o.noiseSigma = c.noise;
    o.supersample = 3;
    return o;
}

double cornerError(const KxCameraParam& p, int index, const kxrig::SquareMarker& truth, int k)
{
    return std::hypot(p.imagePoints[index][0] - truth.image[k][0], p.imagePoints[index][1] - truth.image[k][1]);
}

// Every camera of the nominal rig and of jittered, noisy rigs: both squares
// found, through kxDetectMarker and through multi-marker type 1 with the same
// points, every corner within 2 px of the truth.
TEST(SquareMarkerRig, FindsEverySquareNearItsTrueCorners)
{
    double worstOverall = 0.0;
    for (const RigCase& c : kRigCases) {
        const kxrig::Rig rig = kxrig::makeRig(squareOptions(c));
        KxHandle* h = kxMultiMarkerCreate(MARKER_SQUARE);
        ASSERT_EQ(kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);
        double worst = 0.0, sum = 0.0;
        int counted = 0;
        for (int id = 0; id < kxrig::kCameras; ++id) {
            const kxrig::Camera& cam = rig.cameras[id];
            ASSERT_EQ(cam.squares.size(), 2u) << c.name << " camera " << id;
            KxCameraParam direct = cam.param;
            EXPECT_EQ(kxDetectMarker(kxrig::kWidth, kxrig::kHeight, cam.image.data(), &direct, id), 0)
                << c.name << " camera " << id;
            KxCameraParam family = cam.param;
            EXPECT_EQ(kxMultiMarkerApply(h, cam.image.data(), nullptr, &family, id), 0) << c.name;
            EXPECT_EQ(direct.pointCount, 8) << c.name << " camera " << id;
            EXPECT_EQ(family.pointCount, 8);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(direct.imagePoints[i][0], family.imagePoints[i][0]);
                EXPECT_EQ(direct.imagePoints[i][1], family.imagePoints[i][1]);
                const double e = cornerError(direct, i, cam.squares[static_cast<size_t>(i / 4)], i % 4);
                EXPECT_LT(e, 2.0) << c.name << " camera " << id << " point " << i;
                worst = std::max(worst, e);
                sum += e;
                ++counted;
            }
        }
        std::printf("[ figures  ] %-8s corner error mean %.3f px, worst %.3f px\n", c.name, sum / counted, worst);
        worstOverall = std::max(worstOverall, worst);
        kxMultiMarkerRelease(&h);
    }
    EXPECT_LT(worstOverall, 1.0);
}

// The side cameras' middle region gives a third square: points 8..11 and
// pointCount 12; the result stays 0.
TEST(SquareMarkerRig, ThirdRegionOfTheSideCameras)
{
    kxrig::Options o = squareOptions(kRigCases[0]);
    o.squareMiddle = true;
    o.render = {false, false, true, false};
    const kxrig::Rig rig = kxrig::makeRig(o);
    const kxrig::Camera& cam = rig.cameras[2];
    ASSERT_EQ(cam.squares.size(), 3u);
    KxCameraParam p = cam.param;
    EXPECT_EQ(kxDetectMarker(kxrig::kWidth, kxrig::kHeight, cam.image.data(), &p, 2), 0);
    EXPECT_EQ(p.pointCount, 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_LT(cornerError(p, i, cam.squares[static_cast<size_t>(i / 4)], i % 4), 2.0) << i;
}

kxrig::SquarePattern turned(const kxrig::SquarePattern& p, int quarterTurns)
{
    kxrig::SquarePattern out = p;
    for (int t = 0; t < quarterTurns; ++t) {
        kxrig::SquarePattern next{};
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                next[c][4 - r] = out[r][c];
        out = next;
    }
    return out;
}

kxrig::SquarePattern mirroredRows(const kxrig::SquarePattern& p)
{
    kxrig::SquarePattern out{};
    for (int r = 0; r < 5; ++r)
        out[4 - r] = p[r];
    return out;
}

kxrig::SquarePattern mirroredColumns(const kxrig::SquarePattern& p)
{
    kxrig::SquarePattern out{};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            out[r][4 - c] = p[r][c];
    return out;
}

kxrig::SquarePattern transposed(const kxrig::SquarePattern& p)
{
    kxrig::SquarePattern out{};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            out[c][r] = p[r][c];
    return out;
}

// The check reads row 0 along the marker's top side: a pattern turned by a
// quarter or half turn, or mirrored top to bottom or about a diagonal, is
// refused; mirrored left to right it is accepted, since every rule of the
// check is symmetric under that mirror.
TEST(SquareMarkerRig, PatternTurnedOrMirroredIsRefused)
{
    const kxrig::SquarePattern good = kxrig::markerSquarePattern();
    struct Case {
        const char* name;
        kxrig::SquarePattern pattern;
        int expect;
    } cases[] = {
        {"as laid", good, 0},
        {"quarter turn", turned(good, 1), -1},
        {"half turn", turned(good, 2), -1},
        {"three quarters", turned(good, 3), -1},
        {"top to bottom", mirroredRows(good), -1},
        {"diagonal", transposed(good), -1},
        {"left to right", mirroredColumns(good), 0},
    };
    for (const Case& c : cases) {
        kxrig::Options o = squareOptions(kRigCases[0]);
        o.squarePattern = c.pattern;
        o.render = {true, false, false, false};
        const kxrig::Rig rig = kxrig::makeRig(o);
        KxCameraParam p = rig.cameras[0].param;
        EXPECT_EQ(kxDetectMarker(kxrig::kWidth, kxrig::kHeight, rig.cameras[0].image.data(), &p, 0), c.expect)
            << c.name;
        EXPECT_EQ(p.pointCount, c.expect == 0 ? 8 : 0) << c.name;
    }
}

/* The first candidate blob of a region at the region's own threshold, as the
 * search sees it. */
kx::KxContourBlob firstCandidate(const kxrig::Camera& cam, int x, int width)
{
    const int rows = kxrig::kHeight;
    uint8_t** grey = kx::allocRows<uint8_t>(kxrig::kWidth, rows);
    uint8_t** region = kx::allocRows<uint8_t>(kxrig::kWidth, rows);
    uint8_t** f = kx::allocRows<uint8_t>(width, rows - 100);
    kx::GreyFromBgr(cam.image.data(), kxrig::kWidth, rows, grey);
    kx::SmoothGrey(kxrig::kWidth, rows, grey);
    kx::CropWindow(grey, x, 100, width, rows - 100, region);
    kx::ThresholdAbove(region, f, width, rows - 100, kx::SquareOtsuThreshold(region, width, rows - 100));
    kx::ClearBorderBlobs(f, width, rows - 100, 5, 4);
    std::vector<kx::KxContourBlob> blobs =
        kx::CollectContourBlobs(f, width, rows - 100, static_cast<float>(x), 100.0f);
    kx::freeRows(grey, rows);
    kx::freeRows(region, rows);
    kx::freeRows(f, rows - 100);
    for (kx::KxContourBlob& b : blobs)
        if (b.contourLength > 0)
            return b;
    return {};
}

double worstCorner(const float c[4][2], const kxrig::SquareMarker& truth)
{
    double worst = 0.0;
    for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot(c[k][0] - truth.image[k][0], c[k][1] - truth.image[k][1]));
    return worst;
}

// The side refit keeps the contour points nearer than 2.5 to each side. In
// the undistorted plane itself (millimetres at focal distance, here 1.1 mm)
// a whole marker is smaller than that, so every contour point counts for
// every side, and the refitted sides are regressions through the whole
// outline: the corners land far from the marker's. Measured across the side
// in image pixels, the refit gives corners near the truth. The camera's mu as
// the scale is pixels only near the image centre: at the side cameras' outer
// regions, where the undistorted plane is stretched many times over, its
// band is a fraction of a pixel wide across the side and the corners miss by
// more than 2 px.
TEST(SquareMarkerRig, SideRefitToleranceUnits)
{
    kxrig::Options o = squareOptions(kRigCases[0]);
    const kxrig::Rig rig = kxrig::makeRig(o);
    struct Where {
        int camera, x, width, square;
    } places[] = {{0, 0, 640, 0}, {0, 640, 640, 1}, {2, 0, 250, 0}, {2, 1030, 250, 1}};
    for (const Where& w : places) {
        const kxrig::Camera& cam = rig.cameras[w.camera];
        const kx::KxContourBlob blob = firstCandidate(cam, w.x, w.width);
        ASSERT_GT(blob.contourLength, 100);
        const kxrig::SquareMarker& truth = cam.squares[static_cast<size_t>(w.square)];

        // Every contour point lies within 2.5 undistorted units of every
        // true side.
        float u[4][2];
        for (int k = 0; k < 4; ++k) {
            const float p[2] = {static_cast<float>(truth.image[k][0]), static_cast<float>(truth.image[k][1])};
            kxFeatureUndistortion(p, u[k], &cam.param);
        }
        float farthest = 0.0f;
        for (int i = 0; i < blob.filled; ++i) {
            float q[2];
            kxFeatureUndistortion(&blob.points[2 * static_cast<size_t>(i)], q, &cam.param);
            for (int k = 0; k < 4; ++k) {
                const float* a = u[k];
                const float* b = u[(k + 1) % 4];
                const float dx = b[0] - a[0], dy = b[1] - a[1];
                farthest = std::max(farthest,
                                    std::fabs(dy * (q[0] - a[0]) - dx * (q[1] - a[1])) / std::hypot(dx, dy));
            }
        }
        EXPECT_LT(farthest, kx::kSideTolerancePixels);

        float plain[4][2], mu[4][2], pixels[4][2];
        const bool plainOk = kx::FindQuadCorners(blob, plain, &cam.param, kx::SideUnits::Undistorted);
        ASSERT_TRUE(kx::FindQuadCorners(blob, mu, &cam.param, kx::SideUnits::Mu));
        ASSERT_TRUE(kx::FindQuadCorners(blob, pixels, &cam.param, kx::SideUnits::Pixels));
        const double plainError = plainOk ? worstCorner(plain, truth) : -1.0;
        std::printf("[ figures  ] camera %d x %4d: farthest contour point %.3f units; worst corner before "
                    "refinement: undistorted units %.2f px, mu %.2f px, pixels %.2f px\n",
                    w.camera, w.x, farthest, plainError, worstCorner(mu, truth), worstCorner(pixels, truth));
        EXPECT_TRUE(!plainOk || plainError > 10.0);
        EXPECT_LT(worstCorner(pixels, truth), 2.0);
        if (w.camera == 0)
            EXPECT_LT(worstCorner(mu, truth), 1.0);
        else
            EXPECT_GT(worstCorner(mu, truth), 2.0);
    }
}

}  // namespace
