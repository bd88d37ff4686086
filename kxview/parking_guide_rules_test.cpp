// The first point of each turning guide line, written out from the arc's
// formula: segment 0 starts at the angle y0 / (R - xs), y0 = carLength / 2 -
// wheelBase / 2, on the arc of radius |xs - R| about (R, C), C = wheelBase / 2
// + rearOverhang; the y of every point is then negated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kxview.h"

namespace {

TEST(ParkingGuideFirstPoints, SegmentZeroStartsAtY0OverRMinusXs)
{
    for (int steer : {-40, -12, -3, 2, 9, 40}) {
        SCOPED_TRACE(steer);
        KxPgsParam p{};
        p.tread = 1600;
        p.wheelBase = 2800;
        p.carLength = 4800;
        p.rearOverhang = 900;
        p.steps = 81;
        p.pointsPerStep = 100;
        for (int i = 0; i < 3; ++i)
            p.lines[i].distance = 1000 * (i + 1);
        p.steerAngle = steer;
        std::vector<float> out(200);
        ASSERT_EQ(kxGetPGSWorldPoints(&p, out.data()), 0);
        const double R = 2800.0 / std::tan(-(steer * 0.017453292519943295));
        const double C = 1400.0 + 900.0;
        const double y0 = 2400.0 - 1400.0;
        const int n = 19;  // points per side of segment 0 with 100 points
        // Right side: its first point opens the output; left side: stored
        // last to first, so its first point closes segment 0's 2n points.
        const struct {
            double xs;
            size_t at;
        } sides[] = {{800.0, 0}, {-800.0, 2 * (2 * n - 1)}};
        for (const auto& s : sides) {
            const double u = s.xs - R;
            const double phi0 = y0 / (R - s.xs);
            EXPECT_NEAR(out[s.at], R + u * std::cos(phi0), 0.05 + std::fabs(R) * 2e-6) << s.xs;
            EXPECT_NEAR(out[s.at + 1], -(C - u * std::sin(phi0)), 0.05 + std::fabs(R) * 2e-6) << s.xs;
        }
    }
}

}  // namespace
