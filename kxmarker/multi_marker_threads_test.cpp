// One multi-marker object shared by two threads: every type's Init and Apply
// wait for each other, so sharing changes no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kxmarker.h"
#include "synth_rig.h"
#include "two_threads.h"

namespace {

/* Camera 0 of the rig whose markers the type finds. */
kxrig::Options rigFor(int type)
{
    kxrig::Options o;
    o.render = {true, false, false, false};
    o.supersample = 1;
    if (type == MARKER_TRIANGLE_REGION) {
        o.markerHole = {true, true, true, true};
        o.rightTriangles = true;
    } else if (type == MARKER_SQUARE) {
        o.squareMarkers = true;
    }
    return o;
}

/* Windows a little larger than the camera's two markers, so that each
 * windowed search stays short. */
KxMarkerRegions windowsAround(const kxrig::Camera& cam)
{
    KxMarkerRegions windows{};
    for (int half = 0; half < 2; ++half) {
        double x0 = kxrig::kWidth, y0 = kxrig::kHeight, x1 = 0, y1 = 0;
        for (const auto& corner : cam.corners[static_cast<size_t>(half)]) {
            x0 = std::min(x0, corner[0]);
            y0 = std::min(y0, corner[1]);
            x1 = std::max(x1, corner[0]);
            y1 = std::max(y1, corner[1]);
        }
        const int left = std::max(0, static_cast<int>(x0) - 40), top = std::max(0, static_cast<int>(y0) - 40);
        const int right = std::min(kxrig::kWidth, static_cast<int>(x1) + 40);
        const int bottom = std::min(kxrig::kHeight, static_cast<int>(y1) + 40);
        windows.region[half] = {left, top, right - left, bottom - top};
    }
    return windows;
}

/* What one Apply answered and left in its record. */
struct Seen {
    int code;
    std::vector<uint8_t> record;
    bool operator==(const Seen& other) const { return code == other.code && record == other.record; }
};

// Each round: Init with the camera's size, then Apply to the camera image.
// The windowed type frees and remakes its buffers in Init and works in them
// in Apply, so it also shows what an unguarded object does; the other types
// are held to the same rule.
class MultiMarkerThreads : public ::testing::TestWithParam<int> {
};

TEST_P(MultiMarkerThreads, SharedObjectGivesTheSameResultsAsOneThread)
{
    const int type = GetParam();
    // The grid type reads no image: any camera will do.
    kxrig::Options options = rigFor(type);
    if (type == MARKER_GRID)
        options.render = {false, false, false, false};
    const kxrig::Rig rig = kxrig::makeRig(options);
    const kxrig::Camera& cam = rig.cameras[0];
    const KxMarkerRegions windows = windowsAround(cam);
    KxHandle* h = kxMultiMarkerCreate(type);
    ASSERT_NE(h, nullptr);
    // The camera-record-driven type reports each camera's parameters.
    testing::internal::CaptureStdout();
    const int rounds = type == MARKER_TRIANGLE_REGION ? 12 : type == MARKER_GRID ? 50 : 3;
    const auto results = kxtest::aloneThenTogether(rounds, [&](int, int) {
        KxCameraParam record = cam.param;
        Seen seen{-100, {}};
        if (kxMultiMarkerInit(h, kxrig::kWidth, kxrig::kHeight, 0, 0) != 0)
            return seen;
        seen.code = kxMultiMarkerApply(h, cam.image.data(), &windows, &record, CAMERA_FRONT);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        seen.record.assign(bytes, bytes + sizeof record);
        return seen;
    });
    testing::internal::GetCapturedStdout();
    const int expected = type == MARKER_GRID ? -9 : 0;
    for (const auto& worker : results.alone)
        for (const Seen& seen : worker)
            EXPECT_EQ(seen.code, expected);
    EXPECT_EQ(kxtest::firstDeparture(results), -1);
    EXPECT_EQ(kxMultiMarkerRelease(&h), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryType, MultiMarkerThreads,
                         ::testing::Values(MARKER_TRIANGLE_REGION, MARKER_SQUARE, MARKER_GRID,
                                           MARKER_TRIANGLE_CAMERA));

}  // namespace
