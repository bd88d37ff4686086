// The core's tie rules and fixed step sizes, against values worked out by
// hand: the LU pivot choice, the pan search's three step sizes and the
// reflection of a solution below the ground at a rotate angle of exactly 0.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kxcore.h"
#include "matrix.h"
#include "reference_camera.h"
#include "synthetic_scene.h"

namespace {

// Rows of equal scaled magnitude in a pivot column: the later row becomes the
// pivot. A = [[1, 0], [1, 1]] has row scales 1 and 1 and magnitudes 1 and 1 in
// column 0, so the rows are swapped (sign -1), L[1][0] = 1 / 1 and
// U[1][1] = 0 - 1 * 1 = -1.
TEST(LuPivot, LaterRowWinsATie)
{
    struct Case {
        const char* name;
        int n;
        float a[3][3];
        int pivot[3];
        float sign;
        float lu[3][3];
    };
    const Case cases[] = {
        {"2x2 tie in column 0", 2, {{1, 0}, {1, 1}}, {1, 1}, -1.0f, {{1, 1}, {1, -1}}},
        // scales 1/2 and 1/4: magnitudes 1 and 1 again, the later row pivots;
        // L[1][0] = 2 / 4, U[1][1] = 0 - 0.5 * 4 = -2
        {"2x2 tie of scaled magnitudes", 2, {{2, 0}, {4, 4}}, {1, 1}, -1.0f, {{4, 4}, {0.5f, -2}}},
        // column 0: all three tie, row 2 pivots (swap with row 0, sign -1);
        // rows become (1,1,1), (1,1,0), (1,0,0) with L = 1 below; column 1:
        // U[1][1] = 1 - 1 = 0, U[2][1] = 0 - 1 = -1 in magnitude 1 beats 0, row 2
        // pivots again (sign +1): rows (1,1,1), (1,-1,-1), (1,0,-1) with
        // L[2][1] = 0 / -1 = -0; U[2][2] = 0 - 1 * 1 - (-0) * (-1) = -1
        {"3x3 ties in column 0",
         3,
         {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}},
         {2, 2, 2},
         1.0f,
         {{1, 1, 1}, {1, -1, -1}, {1, 0, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> aStore(9), luStore(9);
        float* a[3];
        float* lu[3];
        for (int i = 0; i < c.n; ++i) {
            a[i] = &aStore[static_cast<size_t>(i) * 3];
            lu[i] = &luStore[static_cast<size_t>(i) * 3];
            for (int j = 0; j < c.n; ++j)
                a[i][j] = c.a[i][j];
        }
        int32_t pivot[3] = {-1, -1, -1};
        float sign = 0.0f;
        kxDecomposeLU(lu, a, c.n, pivot, &sign);
        EXPECT_EQ(sign, c.sign);
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(pivot[i], c.pivot[i]) << "pivot " << i;
            for (int j = 0; j < c.n; ++j)
                EXPECT_EQ(lu[i][j], c.lu[i][j]) << "lu " << i << "," << j;
        }
    }
}

// The pan search uses the steps 1, 0.1 and 0.01 degrees and no finer one: it
// can only end a whole number of hundredths away from where it started (to
// single-precision rounding of the repeated steps), even when the best pan
// lies half-way between two hundredths.
TEST(PanSearch, MovesInHundredthsOfADegreeOnly)
{
    KxCameraParam cam = kxtest::realisticCamera();
    const kxtest::Pose truth{150, -2050, -980, 36, 1.5, 2};
    const auto visible = kxtest::visibleGround(cam, truth, 250.0, 10, 65.0);
    ASSERT_GE(visible.size(), 12u);
    std::vector<std::pair<double, double>> ground;
    for (size_t i = 0; i < 12; ++i)
        ground.push_back(visible[(2 * i + 1) * visible.size() / 24]);
    ASSERT_TRUE(kxtest::fillMarkerPoints(cam, truth, ground));
    kxtest::setPose(cam, truth);
    for (float offset : {3.275f, -2.245f, 0.005f}) {
        SCOPED_TRACE(offset);
        KxCameraParam rec = cam;
        rec.PanAngle = 1.5f + offset;
        const float start = rec.PanAngle;
        kxAdjustCameraPanAngle(&rec);
        const double moved = static_cast<double>(start) - rec.PanAngle;
        const double hundredths = moved * 100.0;
        EXPECT_NEAR(hundredths, std::round(hundredths), 0.05) << "moved " << moved;
        EXPECT_NEAR(rec.PanAngle, 1.5, 0.0051);
    }
}

struct Mat3 {
    KxMat* m = kx::createMat(3, 3);
    ~Mat3() { kxReleaseMat(&m); }
};

// A camera 1000 mm below the ground looking straight up, image x along X:
// R = diag(1, -1, -1), t = -R C = (0, 0, 1000), so H = diag(f, f, 1) [r1 r2 t]
// is exact in floats. The decomposition finds Z = +1000 with rotate exactly 0
// and reflects the camera above the ground; a rotate of 0 counts as "0 or
// more" and becomes -180.
TEST(PoseReflection, RotateOfExactlyZeroBecomesMinus180)
{
    const float f = 1.25f;
    Mat3 h;
    const float values[3][3] = {{f, 0, 0}, {0, -f, 0}, {0, 0, 1000}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            h.m->values[i][j] = values[i][j];
    float x = 1, y = 1, z = 1, tilt = 1, pan = 1, rotate = 1;
    kxGetCameraPosition(h.m, f, &x, &y, &z, &tilt, &pan, &rotate);
    EXPECT_NEAR(x, 0.0f, 1e-3f);
    EXPECT_NEAR(y, 0.0f, 1e-3f);
    EXPECT_NEAR(z, -1000.0f, 1e-2f);
    EXPECT_NEAR(std::fabs(tilt), 180.0f, 1e-3f);
    EXPECT_NEAR(pan, 0.0f, 1e-3f);
    EXPECT_EQ(rotate, -180.0f);
}

}  // namespace
