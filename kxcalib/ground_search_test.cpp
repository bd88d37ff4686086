// Lens-table rays and the per-camera ground-plane search.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "calib_context.h"
#include "calib_test_support.h"
#include "reference_camera.h"

namespace {

using calibtest::rayOfGroundPoint;
using calibtest::triangleAround;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class BuiltinTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        kx::restoreBuiltinLensTable();
        table = kx::sharedLensTable();
    }
    const KxLensTable* table = nullptr;
};

TEST_F(BuiltinTable, LookupInterpolatesBetweenRows)
{
    const KxLensRow* rows = table->rows;
    EXPECT_FLOAT_EQ(kx::lensTableAngle(table, rows[30].radius), 30.0f * 0.017453292f);
    const float mid = (rows[10].radius + rows[11].radius) / 2;
    EXPECT_NEAR(kx::lensTableAngle(table, mid), 10.5f * 0.017453292f, 1e-6f);
    EXPECT_EQ(kx::lensTableAngle(table, 0.0f), 0.0f);
}

TEST_F(BuiltinTable, RadiusOutsideTheTableGivesTheFailureAngle)
{
    EXPECT_EQ(kx::lensTableAngle(table, 1.8f), -6.2831855f);
    EXPECT_EQ(kx::lensTableAngle(table, -0.1f), -6.2831855f);
    EXPECT_EQ(kx::lensTableAngle(table, kNaN), -6.2831855f);
    EXPECT_EQ(kx::lensTableAngle(nullptr, 0.5f), -6.2831855f);
}

TEST_F(BuiltinTable, ImageToRayUsesHalfPixelCentresOnEvenSizes)
{
    // The corner pixel: a = 0.00443 * -359.5, b = 0.004868 * 239.5 give a
    // radius of 1.97 mm, beyond this lens's largest radius.
    float ray[3];
    EXPECT_EQ(kx::imageToRay(table, 0.0f, 0.0f, 360.0f, 240.0f, 1.0f, 1.0f, ray),
              kx::RayStatus::LookupFailed);
    ASSERT_EQ(kx::imageToRay(table, 100.0f, 50.0f, 360.0f, 240.0f, 1.0f, 1.0f, ray), kx::RayStatus::Valid);
    const float a = 0.00443f * -259.5f, b = 0.004868f * 189.5f;
    const float theta = kx::lensTableAngle(table, std::sqrt(a * a + b * b));
    const float phi = std::atan2(0.004868f * 190.0f, 0.00443f * -260.0f);
    EXPECT_FLOAT_EQ(ray[0], std::sin(theta) * std::cos(phi));
    EXPECT_FLOAT_EQ(ray[1], std::sin(theta) * std::sin(phi));
    EXPECT_FLOAT_EQ(ray[2], -std::cos(theta));
    EXPECT_NEAR(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2], 1.0f, 1e-6f);
    EXPECT_LT(ray[0], 0.0f);  // left of centre
    EXPECT_GT(ray[1], 0.0f);  // above it
}

TEST_F(BuiltinTable, PointsWithoutARayAreZero)
{
    struct Case {
        float x, y;
        kx::RayStatus status;
    } cases[] = {
        {-1.0f, -1.0f, kx::RayStatus::NoPoint},
        {-0.5f, 100.0f, kx::RayStatus::NoPoint},
        // Beyond the lens: a failed lookup, not a ray along the axis.
        {5000.0f, 5000.0f, kx::RayStatus::LookupFailed},
        {kNaN, 100.0f, kx::RayStatus::LookupFailed},
        {100.0f, std::numeric_limits<float>::infinity(), kx::RayStatus::LookupFailed},
    };
    for (const Case& c : cases) {
        float ray[3] = {1.0f, 1.0f, 1.0f};
        EXPECT_EQ(kx::imageToRay(table, c.x, c.y, 360.0f, 240.0f, 1.0f, 1.0f, ray), c.status) << c.x;
        EXPECT_EQ(ray[0], 0.0f);
        EXPECT_EQ(ray[1], 0.0f);
        EXPECT_EQ(ray[2], 0.0f);
    }
    float ray[3];
    EXPECT_EQ(kx::imageToRay(nullptr, 10.0f, 10.0f, 360.0f, 240.0f, 1.0f, 1.0f, ray),
              kx::RayStatus::LookupFailed);
}

// Two equilateral triangles of side 600 on the ground in front of a camera.
struct TwoTriangles {
    float rays[KX_CALIB_BLOCK_POINTS][3] = {};
    float distance[KX_CALIB_BLOCK_POINTS][KX_CALIB_BLOCK_POINTS];

    TwoTriangles(double height, double tiltDeg, double rollDeg = 0.0, double side = 600.0)
    {
        KxCalibContext ctx = {};
        kxCalibInit(&ctx, EQUILATERAL_TRIANGLE, static_cast<int>(side), nullptr);
        std::memcpy(distance, ctx.block[0].distance, sizeof(distance));
        double tri[2][3][2];
        triangleAround(-1200.0, 1500.0, side, 90.0, tri[0]);
        triangleAround(1300.0, 1700.0, side, 30.0, tri[1]);
        const double roll = rollDeg * calibtest::kPi / 180.0;
        for (int k = 0; k < 6; ++k) {
            float r[3];
            rayOfGroundPoint(height, tiltDeg, tri[k / 3][k % 3][0], tri[k / 3][k % 3][1], r);
            // The camera's roll turns the image by -roll about the axis.
            rays[k][0] = static_cast<float>(r[0] * std::cos(roll) + r[1] * std::sin(roll));
            rays[k][1] = static_cast<float>(-r[0] * std::sin(roll) + r[1] * std::cos(roll));
            rays[k][2] = r[2];
        }
    }
};

TEST(PlaneCost, ConsistentTrianglesCostNothingAndAMissingRaySitsAtTheCamera)
{
    TwoTriangles scene(1000.0, 45.0);
    const float n[3] = {0.0f, 0.70710677f, 0.70710677f};
    EXPECT_LT(kx::planeCost(scene.rays, 6, n, 1000.0f, scene.distance), 1e-3f);

    // Point 0 without a ray: its two edges are the distances from the camera
    // to points 1 and 2 on the plane, less 600, squared.
    scene.rays[0][0] = scene.rays[0][1] = scene.rays[0][2] = 0.0f;
    double expected = 0.0;
    for (int k : {1, 2}) {
        const float* r = scene.rays[k];
        const double t = -1000.0 / (n[0] * r[0] + n[1] * r[1] + n[2] * r[2]);
        const double e = std::fabs(t) - 600.0;
        expected += e * e;
    }
    EXPECT_NEAR(kx::planeCost(scene.rays, 6, n, 1000.0f, scene.distance), expected, expected * 1e-5);
}

TEST(PlaneAngles, FromTheUpDirection)
{
    struct Case {
        float n[3];
        float tilt, azimuth;  // degrees
    } cases[] = {
        {{0.0f, 0.70710677f, 0.70710677f}, 45.0f, 0.0f},
        {{0.0f, 0.5f, 0.8660254f}, 60.0f, 0.0f},
        {{0.0f, 0.0f, 1.0f}, 90.0f, 0.0f},
        // The walk's rotations let n grow a hair past unit length; the arc
        // sine of such a length is a right angle, not NaN.
        {{0.0f, 0.0f, 1.0000001f}, 90.0f, 0.0f},
        {{0.0f, -1e-7f, 1.0000002f}, 90.0f, 0.0f},
    };
    for (const Case& c : cases) {
        float tilt = 0.0f, azimuth = 0.0f;
        kx::planeAngles(c.n, &tilt, &azimuth);
        EXPECT_NEAR(tilt * 57.29578f, c.tilt, 1e-3f) << c.n[1] << " " << c.n[2];
        EXPECT_NEAR(azimuth * 57.29578f, c.azimuth, 1e-3f) << c.n[1] << " " << c.n[2];
    }
    // A roll of the camera turns the up direction about the optical axis.
    const float roll = 0.1f;
    const float n[3] = {std::sin(roll) * 0.70710677f, std::cos(roll) * 0.70710677f, 0.70710677f};
    float tilt = 0.0f, azimuth = 0.0f;
    kx::planeAngles(n, &tilt, &azimuth);
    EXPECT_NEAR(azimuth, roll, 1e-5f);
    EXPECT_NEAR(tilt * 57.29578f, 45.0f, 1e-3f);
}

TEST(GroundPlaneSearch, AConsistentStartDoesNotMove)
{
    TwoTriangles scene(1000.0, 45.0);
    float d = 1000.0f, tilt = 0.0f, azimuth = 1.0f;
    const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, scene.rays, scene.distance, 0, 6);
    EXPECT_EQ(d, 1000.0f);
    EXPECT_NEAR(tilt * 57.29578f, 45.0f, 1e-4f);
    EXPECT_NEAR(azimuth * 57.29578f, 0.0f, 1e-4f);
    EXPECT_LT(cost, 1e-3f);
}

TEST(GroundPlaneSearch, FindsHeightTiltAndRoll)
{
    struct Case {
        double height, tilt, roll;
        int block;
    } cases[] = {{1234.0, 38.0, 0.0, 0}, {950.0, 52.3, 4.0, 1}, {1100.0, 61.7, -3.2, 2},
                 {2600.0, 33.0, 1.5, 3}};
    for (const Case& c : cases) {
        TwoTriangles scene(c.height, c.tilt, c.roll);
        float d = 1000.0f, tilt = 0.0f, azimuth = 0.0f;
        const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, scene.rays, scene.distance, c.block, 6);
        // Height and tilt trade against each other along a narrow valley
        // (0.1 degree of tilt is worth about 5 mm of height); a search that
        // steps one coordinate at a time settles on its floor, 20 to 30 mm
        // and about half a degree from the truth.
        EXPECT_NEAR(d, c.height, 35.0) << c.height;
        EXPECT_NEAR(tilt * 57.29578f, c.tilt, 0.75) << c.height;
        EXPECT_NEAR(azimuth * 57.29578f, c.roll, 0.15) << c.height;
        EXPECT_LT(cost, 200.0f) << c.height;
    }
}

// Every ray zero: all points sit at the camera, so the cost is the sum of
// the squared known lengths whatever the plane, and nothing ever moves.
float constantCostSearch(float edge, float lastEdge, int block, float* d, float* tilt)
{
    float rays[KX_CALIB_BLOCK_POINTS][3] = {};
    float distance[KX_CALIB_BLOCK_POINTS][KX_CALIB_BLOCK_POINTS];
    for (auto& row : distance)
        for (float& v : row)
            v = edge;
    distance[5][3] = lastEdge;
    *d = 1000.0f;
    float azimuth = 0.0f;
    return kx::searchGroundPlane(d, tilt, &azimuth, rays, distance, block, 6);
}

TEST(GroundPlaneSearch, RestartsFromFourMetresOnlyAbove2400)
{
    float d, tilt;
    // 6 * 20^2 = 2400 exactly: no restart.
    EXPECT_EQ(constantCostSearch(20.0f, 20.0f, 0, &d, &tilt), 2400.0f);
    EXPECT_EQ(d, 1000.0f);

    // Just above: restart at 4000 mm. The front camera keeps its normal...
    const float above = constantCostSearch(20.0f, 20.0125f, 0, &d, &tilt);
    ASSERT_GT(above, 2400.0f);
    EXPECT_EQ(d, 4000.0f);
    EXPECT_NEAR(tilt * 57.29578f, 45.0f, 1e-4f);
    // ... a side camera starts again from a plane facing the lens.
    constantCostSearch(20.0f, 20.0125f, 2, &d, &tilt);
    EXPECT_EQ(d, 4000.0f);
    EXPECT_NEAR(tilt * 57.29578f, 90.0f, 1e-4f);
}

TEST(GroundPlaneSearch, RestartThatEndsWorseKeepsTheFirstResult)
{
    // The first triangle fits the start plane exactly; the second has no
    // rays, a constant 2700 that forces the restart. The restart cannot beat
    // the exact fit, so the first result stays: plane, distance and cost.
    TwoTriangles scene(1000.0, 45.0);
    for (int k = 3; k < 6; ++k)
        scene.rays[k][0] = scene.rays[k][1] = scene.rays[k][2] = 0.0f;
    for (int i = 3; i < 6; ++i)
        for (int j = 3; j < 6; ++j)
            scene.distance[i][j] = 30.0f;
    const float n[3] = {0.0f, 0.70710677f, 0.70710677f};
    const float first = kx::planeCost(scene.rays, 6, n, 1000.0f, scene.distance);
    ASSERT_GT(first, 2400.0f);
    for (int block = 0; block < 4; ++block) {
        float d = 1000.0f, tilt = 0.0f, azimuth = 0.0f;
        const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, scene.rays, scene.distance, block, 6);
        EXPECT_EQ(cost, first) << block;
        EXPECT_EQ(d, 1000.0f) << block;
        EXPECT_NEAR(tilt * 57.29578f, 45.0f, 1e-4f) << block;
        EXPECT_NEAR(azimuth * 57.29578f, 0.0f, 1e-4f) << block;
    }
}

TEST(GroundPlaneSearch, NonFiniteCostsNeverWinAndNeverHang)
{
    TwoTriangles scene(1000.0, 45.0);
    scene.rays[4][0] = kNaN;
    float d = 1000.0f, tilt = 0.0f, azimuth = 0.0f;
    const auto start = std::chrono::steady_clock::now();
    const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, scene.rays, scene.distance, 2, 6);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(cost, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(d));
    EXPECT_TRUE(std::isfinite(tilt));
    EXPECT_TRUE(std::isfinite(azimuth));
}

TEST(GroundPlaneSearch, CoincidentPointsEndWithinTheBudget)
{
    // Six rays a hair apart: the best plane lies kilometres away, so the
    // distance walk would run on for a very long time without its bound.
    float rays[KX_CALIB_BLOCK_POINTS][3] = {};
    for (int k = 0; k < 6; ++k) {
        rays[k][0] = 1e-5f * k;
        rays[k][1] = 0.6f;
        rays[k][2] = -0.8f;
    }
    KxCalibContext ctx = {};
    kxCalibInit(&ctx, 0, 600, nullptr);
    float d = 1000.0f, tilt, azimuth;
    const auto start = std::chrono::steady_clock::now();
    const float cost = kx::searchGroundPlane(&d, &tilt, &azimuth, rays, ctx.block[0].distance, 0, 6);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(std::isfinite(cost));
    EXPECT_GT(cost, 2400.0f);
}

TEST(FitBlockPlane, WithoutLensTableNothingChanges)
{
    KxCalibBlock block = {};
    block.height = 123.0f;
    block.count = 6;
    EXPECT_EQ(kx::fitBlockPlane(&block, 0), -1.0f);
    EXPECT_EQ(block.height, 123.0f);
}

TEST(FitBlockPlane, APointOutsideTheLensFailsTheCamera)
{
    kx::restoreBuiltinLensTable();
    KxCalibContext ctx = {};
    kxCalibInit(&ctx, 0, 600, nullptr);
    KxCalibBlock& block = ctx.block[1];
    block.count = 6;
    const float healthy = kx::fitBlockPlane(&block, 1);
    EXPECT_TRUE(std::isfinite(healthy));
    block.points[4][0] = 4000.0f;
    const float failed = kx::fitBlockPlane(&block, 1);
    EXPECT_EQ(failed, std::numeric_limits<float>::infinity());
    EXPECT_EQ(block.rays[4][0], 0.0f);
    EXPECT_EQ(block.rays[4][2], 0.0f);
    EXPECT_NE(block.rays[3][2], 0.0f);
    EXPECT_TRUE(std::isfinite(block.height));
}

}  // namespace
