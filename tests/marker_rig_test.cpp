// The marker-detection library as a caller sees it: loaded as a shared
// library, its multi-marker exports find both markers of every camera of the
// synthetic rig.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kxmarker.h"
#include "synth_rig.h"

namespace {

// Gives null for a missing name, which the caller has to check. F comes from decltype of the
// header's declaration, which is never evaluated, so the test need not link against the library.
template <class F>
F symbol(void* library, const char* name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(MarkerLibrary, FindsTheRigMarkersThroughItsExports)
{
    void* library = dlopen(KXMARKER700_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto create = symbol<decltype(&kxMultiMarkerCreate)>(library, "kxMultiMarkerCreate");
    const auto init = symbol<decltype(&kxMultiMarkerInit)>(library, "kxMultiMarkerInit");
    const auto apply = symbol<decltype(&kxMultiMarkerApply)>(library, "kxMultiMarkerApply");
    const auto release = symbol<decltype(&kxMultiMarkerRelease)>(library, "kxMultiMarkerRelease");
    ASSERT_TRUE(create && init && apply && release);

    kxrig::Options options;
    options.supersample = 2;
    const kxrig::Rig rig = kxrig::makeRig(options);
    KxHandle* h = create(MARKER_TRIANGLE_CAMERA);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(init(h, kxrig::kWidth, kxrig::kHeight, 0, 0), 0);
    // Capturing starts before the first apply, as the text checked after the loop is printed
    // during these calls. The loop uses EXPECT only: an ASSERT would leave the test with stdout
    // still captured.
    testing::internal::CaptureStdout();
    for (int id = 0; id < kxrig::kCameras; ++id) {
        // Works on a copy with the count set to 0, so that the 6 points, two markers of three
        // corners, must come from apply.
        KxCameraParam camera = rig.cameras[id].param;
        camera.pointCount = 0;
        EXPECT_EQ(apply(h, rig.cameras[id].image.data(), nullptr, &camera, id), 0) << id;
        EXPECT_EQ(camera.pointCount, 6);
        for (int i = 0; i < 6 && i < camera.pointCount; ++i) {
            // Each point is measured against the nearest of all six corners, so the order of
            // detection does not matter. An error of (3, 2) pixels is 3.61 and passes; (3, 3) is
            // 4.24 and fails.
            double nearest = 1e9;
            for (int half = 0; half < 2; ++half)
                for (int c = 0; c < 3; ++c)
                    nearest = std::fmin(nearest, std::hypot(camera.imagePoints[i][0] - rig.cameras[id].corners[half][c][0],
                                                            camera.imagePoints[i][1] - rig.cameras[id].corners[half][c][1]));
            EXPECT_LE(nearest, 4.0) << "camera " << id << " point " << i;
        }
    }
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("cam_id = 3\n"), std::string::npos);
    // Release must come before dlclose, since its code lives in the library; it also clears the
    // caller's handle.
    EXPECT_EQ(release(&h), 0);
    EXPECT_EQ(h, nullptr);
    dlclose(library);
}

}  // namespace
