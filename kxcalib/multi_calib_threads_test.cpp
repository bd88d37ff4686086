// One calibration object shared by two threads: Init, Apply and the
// image-to-world query wait for each other, so sharing changes no result.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "calib_test_support.h"
#include "kxcalib.h"
#include "reference_camera.h"
#include "two_threads.h"

namespace {

using Ground = std::array<float, 2>;

/* What one round saw: Apply's code and the four calibrated records, and one
 * image point on the ground after Init and after Apply. Another thread's
 * Init or Apply may come between this round's calls and legitimately turn
 * the object back to its initialised or its calibrated state, so the ground
 * points are held only to being one of those two. */
struct Seen {
    int code;
    std::vector<uint8_t> records;
    std::array<Ground, 2> grounds;
    bool operator==(const Seen& other) const { return code == other.code && records == other.records; }
};

bool sameGround(const Ground& a, const Ground& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(Ground)) == 0;
}

TEST(MultiCalibThreads, SharedObjectGivesTheSameResultsAsOneThread)
{
    const calibtest::RectangleRig rig(false);
    KxCalibContext scratch = {};
    KxCameraParam cameras[5];
    calibtest::rectangleRigRecords(rig, &scratch, cameras, kxtest::realisticCamera());
    std::array<std::array<KxCameraParam, 5>, 2> inputs;
    KxHandle* h = kxMultiCalibCreate(0);
    ASSERT_NE(h, nullptr);
    const auto results = kxtest::aloneThenTogether(30, [&](int worker, int) {
        KxCameraParam* cams = inputs[static_cast<size_t>(worker)].data();
        std::memcpy(cams, cameras, sizeof cameras);
        const float point[2] = {cameras[0].imagePoints[0][0], cameras[0].imagePoints[0][1]};
        Seen seen{-100, {}, {}};
        kxMultiCalibInit(h, cams[0].markerType, cams[0].markerLength, cams, 0);
        kxMultiCalibGetImage2World(h, point, seen.grounds[0].data(), CAMERA_FRONT);
        seen.code = kxMultiCalibApply(h, cams, nullptr, 5000);
        kxMultiCalibGetImage2World(h, point, seen.grounds[1].data(), CAMERA_FRONT);
        const auto* bytes = reinterpret_cast<const uint8_t*>(cams);
        seen.records.assign(bytes, bytes + 4 * sizeof(KxCameraParam));
        return seen;
    });
    const Seen& alone = results.alone[0].front();
    EXPECT_EQ(alone.code, 0);
    ASSERT_FALSE(sameGround(alone.grounds[0], alone.grounds[1]));
    EXPECT_EQ(kxtest::firstDeparture(results), -1);
    for (const auto& worker : results.together)
        for (const Seen& seen : worker)
            for (const Ground& ground : seen.grounds)
                EXPECT_TRUE(sameGround(ground, alone.grounds[0]) || sameGround(ground, alone.grounds[1]));
    EXPECT_EQ(kxMultiCalibRelease(&h), 0);
}

}  // namespace
