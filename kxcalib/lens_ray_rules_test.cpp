// The calibration's ray of a lens table of odd size: no half-pixel offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "calib_context.h"

namespace {

// A lens table of odd width and height puts its grid on the pixel centres:
// a = mmPerPixelX * u and b = mmPerPixelY * v, no half-pixel offset; the
// azimuth never has one.
TEST(CalibRay, OddSizedTableHasNoHalfPixelOffset)
{
    kx::restoreBuiltinLensTable();
    KxLensTable odd = *kx::sharedLensTable();
    odd.width = 719;
    odd.height = 479;
    struct Case {
        float x, y;
    };
    const Case cases[] = {{100.0f, 50.0f}, {360.0f, 240.0f}, {361.0f, 240.0f}, {500.0f, 400.0f}};
    for (const Case& c : cases) {
        float ray[3];
        ASSERT_EQ(kx::imageToRay(&odd, c.x, c.y, 360.0f, 240.0f, 1.0f, 1.0f, ray), kx::RayStatus::Valid) << c.x;
        const float u = c.x - 360.0f, v = 240.0f - c.y;
        const float a = odd.mmPerPixelX * u, b = odd.mmPerPixelY * v;
        const float theta = kx::lensTableAngle(&odd, std::sqrt(a * a + b * b));
        const float phi = (u == 0.0f && v == 0.0f) ? 0.0f : std::atan2(odd.mmPerPixelY * v, odd.mmPerPixelX * u);
        EXPECT_FLOAT_EQ(ray[0], std::sin(theta) * std::cos(phi)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(ray[1], std::sin(theta) * std::sin(phi)) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(ray[2], -std::cos(theta)) << c.x << "," << c.y;
    }
    // The centre pixel lies on the axis.
    float ray[3];
    ASSERT_EQ(kx::imageToRay(&odd, 360.0f, 240.0f, 360.0f, 240.0f, 1.0f, 1.0f, ray), kx::RayStatus::Valid);
    EXPECT_EQ(ray[0], 0.0f);
    EXPECT_EQ(ray[1], 0.0f);
    EXPECT_EQ(ray[2], -1.0f);
}

}  // namespace
