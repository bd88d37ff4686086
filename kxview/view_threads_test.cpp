// One view object shared by two threads: Init, Apply and the table getters
// of every type of both families wait for each other, so sharing changes no
// result. Init remakes the tables Apply reads, so an unguarded object frees
// them under the other thread's Apply.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"
#include "top_view_measure.h"
#include "two_threads.h"

namespace {

size_t pictureBytes(int width, int height)
{
    return static_cast<size_t>((3 * width + 3) & ~3) * static_cast<size_t>(height);
}

/* A camera picture that differs from pixel to pixel, and from worker to
 * worker. */
std::vector<uint8_t> patternPicture(int width, int height, int worker)
{
    std::vector<uint8_t> p(pictureBytes(width, height));
    const size_t stride = p.size() / static_cast<size_t>(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* px = &p[static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x)];
            px[0] = static_cast<uint8_t>(x + 101 * worker);
            px[1] = static_cast<uint8_t>(y);
            px[2] = static_cast<uint8_t>(x * y + 55 * worker);
        }
    return p;
}

/* What one round saw: the rendered frame and the device table. */
struct Seen {
    std::vector<uint8_t> frame;
    std::vector<uint8_t> table;
    bool operator==(const Seen& other) const { return frame == other.frame && table == other.table; }
};

bool drawn(const std::vector<uint8_t>& frame)
{
    return std::any_of(frame.begin(), frame.end(), [](uint8_t b) { return b != 0; });
}

/* One worker's single-view record and its camera, the record kept in place
 * as Init asks. */
struct SingleInputs {
    KxCameraParam camera = kxtest::equidistantCamera();
    KxSingleviewParam view{};
    SingleInputs()
    {
        camera.ssize_width = 64;
        camera.ssize_height = 48;
        camera.cx = 30.0f;
        camera.cy = 20.0f;
        camera.CamHeight = -1000.0f;
        view.scaleX = view.scaleY = 1.0f;
        view.width = 60;
        view.height = 30;
        view.camera = &camera;
    }
};

TEST(ViewThreads, SingleViewSharedByTwoThreads)
{
    const std::array<std::vector<uint8_t>, 2> pictures = {patternPicture(64, 48, 0), patternPicture(64, 48, 1)};
    std::array<SingleInputs, 2> inputs;
    KxHandle* h = kxSingleviewCreate(0);
    ASSERT_NE(h, nullptr);
    const auto results = kxtest::aloneThenTogether(200, [&](int worker, int) {
        SingleInputs& in = inputs[static_cast<size_t>(worker)];
        Seen seen{std::vector<uint8_t>(pictureBytes(60, 30)), {}};
        kxSingleviewInit(h, &in.view);
        kxSingleviewApply(h, pictures[static_cast<size_t>(worker)].data(), seen.frame.data());
        int32_t length = 0;
        kxSingleviewGetLUTLen(h, &length);
        seen.table.resize(static_cast<size_t>(length));
        kxSingleviewGetLUT(h, seen.table.data(), length);
        return seen;
    });
    ASSERT_EQ(results.alone[0].front().table.size(), 60u * 30u * 4u);
    EXPECT_TRUE(drawn(results.alone[0].front().frame));
    EXPECT_FALSE(results.alone[0].front().frame == results.alone[1].front().frame);
    EXPECT_EQ(kxtest::firstDeparture(results), -1);
    EXPECT_EQ(kxSingleviewRelease(&h), 0);
}

/* One worker's multi-view record over the rig's four cameras and a virtual
 * camera behind and above the car for the bowl views. */
struct MultiInputs {
    KxCameraSet cameras{};
    KxMultiviewParam view{};
    MultiInputs()
    {
        kxtest::rigCameraSet(cameras);
        KxCameraParam& v = cameras[CAMERA_VIRTUAL];
        v.camIndex = CAMERA_VIRTUAL;
        v.f = 1.0f;
        v.mu = v.mv = 34.0f;
        v.cx = 32.0f;
        v.cy = 24.0f;
        v.CamTransX = 300.0f;
        v.CamTransY = 5200.0f;
        v.CamHeight = -4800.0f;
        v.TiltAngle = 38.0f;
        v.RotateAngle = 3.0f;
        v.PanAngle = 2.0f;
        view.flags = VIEW_FLAG_BILINEAR;
        view.carWidth = 1900;
        view.carLength = 4600;
        view.frontFov = 100.0f;
        view.rearFov = 100.0f;
        view.blendWidth = 20.0f;
        view.maskType = MASK_BLEND_AUTO;
        view.scale = 100.0f;
        view.width = 64;
        view.height = 80;
        view.carCenterX = 32.0f;
        view.carCenterY = 40.0f;
        view.bowl[0] = 2000.0f;
        view.bowl[1] = 3000.0f;
        view.bowl[2] = 2500.0f;
        view.bowl[3] = 5000.0f;
        view.cameras = cameras;
    }
};

// Type 0 is the 2-D top view, types 1 and 2 the bowl views.
class MultiViewThreads : public ::testing::TestWithParam<int> {
};

TEST_P(MultiViewThreads, SharedByTwoThreads)
{
    const int type = GetParam();
    const std::array<std::vector<uint8_t>, 2> pictures = {patternPicture(1280, 720, 0),
                                                          patternPicture(1280, 720, 1)};
    std::array<MultiInputs, 2> inputs;
    KxHandle* h = kxMultiviewCreate(type);
    ASSERT_NE(h, nullptr);
    const auto results = kxtest::aloneThenTogether(type == 0 ? 20 : 6, [&](int worker, int) {
        MultiInputs& in = inputs[static_cast<size_t>(worker)];
        Seen seen{std::vector<uint8_t>(pictureBytes(64, 80)), {}};
        kxMultiviewInit(h, &in.view);
        const uint8_t* p = pictures[static_cast<size_t>(worker)].data();
        kxMultiviewApply(h, p, p, p, p, seen.frame.data());
        int32_t length = 0;
        kxMultiviewGetLUTLen(h, &length);
        seen.table.resize(static_cast<size_t>(length));
        kxMultiviewGetLUT(h, seen.table.data(), length, CAMERA_FRONT);
        return seen;
    });
    ASSERT_GT(results.alone[0].front().table.size(), 0u);
    EXPECT_TRUE(drawn(results.alone[0].front().frame));
    EXPECT_FALSE(results.alone[0].front().frame == results.alone[1].front().frame);
    EXPECT_EQ(kxtest::firstDeparture(results), -1);
    EXPECT_EQ(kxMultiviewRelease(&h), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryType, MultiViewThreads, ::testing::Values(0, 1, 2));

}  // namespace
