/*
 * Checks the homography estimators against maps with known coefficients, against OpenCV's fit, and
 * against a synthetic camera whose ground points are known. Output matrices start filled with 7,
 * so a refused call shows as a matrix that is still all 7. Matrices from different estimators are
 * compared after removing their free scale, while runs that should do identical arithmetic are
 * compared for exact equality. The camera tests share a fixture that builds a new camera before
 * each test; they alter its point count or image points and look at the resulting matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "homography.h"
#include "kxcore.h"
#include "matrix.h"
#include "reference_camera.h"
#include "synthetic_scene.h"

namespace {

// Owns one matrix and converts to KxMat*, so it can be passed straight to the library. It must not
// be copied: a copy would hold the same pointer, and both destructors would release it.
struct Mat {
    KxMat* m;
    Mat(int rows = 3, int cols = 3, float fill = 7.0f) : m(kx::createMat(rows, cols))
    {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                m->values[i][j] = fill;
    }
    ~Mat() { kxReleaseMat(&m); }
    float& operator()(int i, int j) { return m->values[i][j]; }
    operator KxMat*() { return m; }
    // The fill must be the value given to the constructor. 7 is exact in a float, so the
    // comparison needs no tolerance.
    bool untouched(float fill = 7.0f) const
    {
        for (int i = 0; i < m->rows; ++i)
            for (int j = 0; j < m->cols; ++j)
                if (m->values[i][j] != fill)
                    return false;
        return true;
    }
};

// Points and their images under a double-precision homography, as floats.
struct PointSet {
    // Flat x, y pairs as the estimators take them. mapPoints appends to both arrays together, so
    // the length of src gives the count for both.
    std::vector<float> src, dst;
    int n() const { return static_cast<int>(src.size() / 2); }
};

PointSet mapPoints(const cv::Matx33d& h, const std::vector<cv::Point2d>& points)
{
    PointSet set;
    for (const cv::Point2d& p : points) {
        // The map is applied in homogeneous form and divided by the third component in double
        // precision; rounding to float comes last, so it is the main error in the data.
        const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
        set.src.push_back(static_cast<float>(p.x));
        set.src.push_back(static_cast<float>(p.y));
        set.dst.push_back(static_cast<float>(q[0] / q[2]));
        set.dst.push_back(static_cast<float>(q[1] / q[2]));
    }
    return set;
}

// Frobenius distance between two homographies scaled to H[2][2] = 1,
// relative to the reference's norm.
double relativeError(Mat& h, const cv::Matx33d& reference)
{
    double diff = 0.0, norm = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // A homography is defined only up to a factor, so each matrix is divided by its own
            // last element. H and 2H therefore compare as equal.
            const double r = reference(i, j) / reference(2, 2);
            const double e = h(i, j) / h(2, 2) - r;
            diff += e * e;
            norm += r * r;
        }
    return std::sqrt(diff / norm);
}

// Four pairs give eight equations for eight unknowns, so the fit has to reproduce the map itself,
// here a scale by 100.
TEST(Homography, UnitSquareToHundredSquare)
{
    const float src[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const float dst[8] = {0, 0, 100, 0, 100, 100, 0, 100};
    Mat h;
    kxGetHomography2D(src, dst, 4, h);
    const float expected[3][3] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(h(i, j), expected[i][j], 1e-3) << i << "," << j;
    // The centre is not one of the fitted points, so this also checks the map between them.
    const float centre[2] = {0.5f, 0.5f};
    float out[2];
    kxHomographyTransform(centre, out, h);
    EXPECT_NEAR(out[0], 50.0f, 1e-3);
    EXPECT_NEAR(out[1], 50.0f, 1e-3);
}

TEST(Homography, AgreesWithOpenCvFindHomography)
{
    struct Case {
        const char* name;
        cv::Matx33d h;
        std::vector<cv::Point2d> points;
        double noise;  // px added to the destination points
    };
    std::vector<cv::Point2d> grid;
    // The terms 37 j and -21 i skew the grid so that its lines are not parallel to the axes. It
    // runs from (-1500, 800) to (1274, 2037).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            grid.push_back({-1500.0 + 900.0 * i + 37.0 * j, 800.0 + 650.0 * j - 21.0 * i});
    const std::vector<cv::Point2d> quad = {{10, 20}, {640, 35}, {600, 470}, {25, 455}};
    // The denominator stays positive over the points of each case, so no point is sent to
    // infinity: the first matrix gives 0.256 - 0.007 + 1 = 1.249 at (640, 35).
    const Case cases[] = {
        {"four points, projective", cv::Matx33d(1.2, 0.15, 30, -0.1, 0.9, 12, 4e-4, -2e-4, 1), quad, 0.0},
        // Ground millimetres to ideal-plane millimetres: very different scales.
        {"twelve points, ground to plane", cv::Matx33d(1.1e-3, 2e-4, 0.3, -1e-4, 8e-4, -0.5, 1e-6, 4e-4, 1), grid,
         0.0},
        {"twelve points, slight noise", cv::Matx33d(0.8, -0.2, 100, 0.25, 1.1, -40, 2e-4, 1e-4, 1),
         std::vector<cv::Point2d>(grid.begin(), grid.end()), 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the noisy case the first grid point (-1500, 800) becomes (200, 160).
        std::vector<cv::Point2d> scaled = c.points;
        if (c.noise > 0)  // keep the third case in image-sized coordinates
            for (cv::Point2d& p : scaled)
                p = {p.x / 5 + 500, p.y / 5};
        PointSet set = mapPoints(c.h, scaled);
        // The noise is a sine of the index, so each run sees the same data. Its amplitude is
        // c.noise, and cases with 0 keep their exact points.
        for (size_t i = 0; i < set.dst.size(); ++i)
            set.dst[i] += static_cast<float>(c.noise * std::sin(1.7 * i + 0.3));

        std::vector<cv::Point2f> cvSrc, cvDst;
        for (int i = 0; i < set.n(); ++i) {
            cvSrc.push_back({set.src[2 * i], set.src[2 * i + 1]});
            cvDst.push_back({set.dst[2 * i], set.dst[2 * i + 1]});
        }
        // Method 0 uses all pairs without rejecting outliers, as the estimator under test does, so
        // the two results are comparable.
        const cv::Mat reference = cv::findHomography(cvSrc, cvDst, 0);
        ASSERT_FALSE(reference.empty());
        Mat h;
        kxGetHomography2D(set.src.data(), set.dst.data(), set.n(), h);
        const double error = relativeError(h, cv::Matx33d(reference));
        EXPECT_LT(error, 1e-4);
    }
}

// The arrays hold five pairs, enough for the largest count used. The null cases pass that valid
// count, so only the missing array can cause the refusal.
TEST(Homography, TooFewPairsOrMissingArraysLeaveTheOutputUntouched)
{
    const float src[10] = {0, 0, 1, 0, 1, 1, 0, 1, 2, 3};
    const float dst[10] = {0, 0, 9, 0, 9, 9, 0, 9, 4, 4};
    struct Case {
        const char* name;
        const float* src;
        const float* dst;
        int n;
    };
    const Case cases[] = {
        {"three pairs", src, dst, 3}, {"no pairs", src, dst, 0},          {"negative count", src, dst, -4},
        {"null source", nullptr, dst, 5}, {"null destination", src, nullptr, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat h;
        kxGetHomography2D(c.src, c.dst, c.n, h);
        EXPECT_TRUE(h.untouched());
        Mat a;
        // Three pairs are valid for the affine fit, so that case is lowered to two; the other
        // counts are passed on as they are.
        kxGetHomography2D3P(c.src, c.dst, c.n == 3 ? 2 : c.n, a);  // the affine fit needs three
        EXPECT_TRUE(a.untouched());
    }
    // An output that is not 3 x 3 is not written either.
    Mat wide(3, 4);
    kxGetHomography2D(src, dst, 5, wide);
    EXPECT_TRUE(wide.untouched());
    // There is no output to inspect here: the call only has to return.
    kxGetHomography2D(src, dst, 5, nullptr);
}

TEST(Homography, AffineEstimateOfExactAffineMaps)
{
    struct Case {
        const char* name;
        double a[6];
        int n;
    };
    const Case cases[] = {
        {"pure translation, three pairs", {1, 0, 35, 0, 1, -12.5}, 3},
        {"rotation, scale and shear, three pairs", {0.8, -0.45, 120, 0.3, 1.25, -60}, 3},
        {"rotation, scale and shear, seven pairs", {0.8, -0.45, 120, 0.3, 1.25, -60}, 7},
    };
    // The three-pair cases use the first three points, which must not lie on one line or the fit
    // would have no unique solution.
    const double points[7][2] = {{0, 0}, {400, 30}, {120, 300}, {350, 280}, {-50, 150}, {200, -90}, {75, 75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> src, dst;
        for (int i = 0; i < c.n; ++i) {
            src.push_back(static_cast<float>(points[i][0]));
            src.push_back(static_cast<float>(points[i][1]));
            // With the second map, (400, 30) goes to x = 320 - 13.5 + 120 = 426.5 and, by the next
            // line, to y = 120 + 37.5 - 60 = 97.5.
            dst.push_back(static_cast<float>(c.a[0] * points[i][0] + c.a[1] * points[i][1] + c.a[2]));
            dst.push_back(static_cast<float>(c.a[3] * points[i][0] + c.a[4] * points[i][1] + c.a[5]));
        }
        Mat h;
        kxGetHomography2D3P(src.data(), dst.data(), c.n, h);
        // k % 3 == 2 picks the translations. They reach 120 while the other coefficients stay near
        // 1, so they get a wider tolerance.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(h(k / 3, k % 3), c.a[k], k % 3 == 2 ? 2e-3 : 2e-5) << k;
        // The last row is compared exactly, because an affine map must keep it at (0, 0, 1) with
        // no rounding residue.
        EXPECT_EQ(h(2, 0), 0.0f);
        EXPECT_EQ(h(2, 1), 0.0f);
        EXPECT_EQ(h(2, 2), 1.0f);
    }
}

TEST(Homography, NormalisationCentresAndScalesToRootTwo)
{
    const float points[8] = {10, 20, 30, 20, 30, 60, 10, 60};
    float normalized[8];
    Mat t;
    kx::kxNormalizePoints(points, normalized, 4, t);
    // The corners of this 20 by 40 rectangle are all 22.36 from the centroid (20, 40), so s is
    // about 0.0632 and (10, 20) becomes (-0.632, -1.265).
    double sx = 0, sy = 0, distance = 0;
    for (int i = 0; i < 4; ++i) {
        sx += normalized[2 * i];
        sy += normalized[2 * i + 1];
        distance += std::hypot(normalized[2 * i], normalized[2 * i + 1]);
        // T maps each point to its normalised point.
        EXPECT_NEAR(t(0, 0) * points[2 * i] + t(0, 2), normalized[2 * i], 1e-5);
        EXPECT_NEAR(t(1, 1) * points[2 * i + 1] + t(1, 2), normalized[2 * i + 1], 1e-5);
    }
    EXPECT_NEAR(sx, 0.0, 1e-5);
    EXPECT_NEAR(sy, 0.0, 1e-5);
    EXPECT_NEAR(distance / 4, std::sqrt(2.0), 1e-5);
    EXPECT_EQ(t(0, 1), 0.0f);
    EXPECT_EQ(t(1, 0), 0.0f);
    EXPECT_EQ(t(2, 0), 0.0f);
    EXPECT_EQ(t(2, 1), 0.0f);
    EXPECT_EQ(t(2, 2), 1.0f);

    // The affine variant writes only the four entries it owns.
    Mat partial;
    kx::kxNormalizePointsAffine(points, normalized, 4, partial);
    EXPECT_EQ(partial(0, 0), t(0, 0));
    EXPECT_EQ(partial(1, 2), t(1, 2));
    // These elements still hold the fill value, which shows why a caller has to prepare the matrix
    // first.
    EXPECT_EQ(partial(0, 1), 7.0f);
    EXPECT_EQ(partial(2, 2), 7.0f);
}

// A camera whose marker points were projected exactly from known ground points.
class CameraHomography : public testing::Test {
protected:
    // Each test gets its own camera and 20 ground points. A failed assertion in here keeps the
    // test body from running, so the tests can rely on 20 filled pairs.
    void SetUp() override
    {
        cam = kxtest::realisticCamera();
        kxtest::setPose(cam, pose);
        // A nonzero origin makes world and local coordinates differ, so a fit that skipped the
        // subtraction would miss the expected points.
        cam.worldOriginX = 2000.0f;
        cam.worldOriginY = -350.0f;
        const auto visible = kxtest::visibleGround(cam, pose, 350.0, 10, 65.0);
        ASSERT_GE(visible.size(), 20u);
        // Steps of seven, wrapping at the end, spread the pairs over the list instead of taking
        // its first 20 entries. With 30 visible points the picks are 0, 7, 14, 21, 28, 5 and so
        // on.
        for (size_t i = 0; i < 20; ++i)
            ground.push_back(visible[(i * 7) % visible.size()]);
        ASSERT_TRUE(kxtest::fillMarkerPoints(cam, pose, ground));
    }
    // Ideal plane point of local ground point g under H (ground to image).
    void expectMapsGroundToIdeal(Mat& h, int count)
    {
        for (int i = 0; i < count; ++i) {
            const float g[2] = {static_cast<float>(ground[i].first), static_cast<float>(ground[i].second)};
            float ideal[2], mapped[2];
            // H leads to the ideal plane, so the stored image point is undistorted before the
            // comparison.
            kxFeatureUndistortion(cam.imagePoints[i], ideal, &cam);
            kxHomographyTransform(g, mapped, h);
            // The tolerance grows with the coordinate but never falls to zero: an ideal value of
            // 0.5 allows 3e-4.
            EXPECT_NEAR(mapped[0], ideal[0], 2e-4 * (1 + std::fabs(ideal[0]))) << i;
            EXPECT_NEAR(mapped[1], ideal[1], 2e-4 * (1 + std::fabs(ideal[1]))) << i;
        }
    }
    const kxtest::Pose pose{300, -2000, -980, 35, 2, 4};
    KxCameraParam cam;
    std::vector<std::pair<double, double>> ground;
};

TEST_F(CameraHomography, GroundToImageAndImageToGroundAreInverse)
{
    cam.pointCount = 12;
    Mat toImage, toGround, product;
    kxGetHomography(toImage, &cam, 0);
    kxGetHomography(toGround, &cam, 1);
    expectMapsGroundToIdeal(toImage, 12);
    // The product must be the identity up to scale, hence the division by its last element below.
    // The two matrices come from separate fits, so the tolerance is looser than rounding alone
    // would need.
    kxMultiplyMat(toGround, product, toImage);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(product(i, j) / product(2, 2), i == j ? 1.0 : 0.0, 1e-3) << i << "," << j;
}

TEST_F(CameraHomography, CountIsBoundedToTwentyPairs)
{
    cam.pointCount = 20;
    Mat twenty;
    kxGetHomography(twenty, &cam, 0);
    // Read as 25 pairs the record's following fields would join the fit.
    cam.pointCount = 25;
    Mat declared;
    kxGetHomography(declared, &cam, 0);
    // Both runs must use the same 20 pairs in the same order, so the results have to be equal to
    // the last bit.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(declared(i, j), twenty(i, j));
    expectMapsGroundToIdeal(declared, 20);
}

TEST_F(CameraHomography, FewerThanFourUsablePairsLeaveTheOutputUntouched)
{
    struct Case {
        const char* name;
        int count;
        int notFound;  // leading pairs marked (-1, -1)
    };
    const Case cases[] = {{"three pairs", 3, 0}, {"none", 0, 0}, {"negative", -3, 0}, {"five, two not found", 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a copy, so marks left by one case do not reach the next.
        KxCameraParam rec = cam;
        rec.pointCount = c.count;
        for (int i = 0; i < c.notFound; ++i)
            rec.imagePoints[i][0] = rec.imagePoints[i][1] = -1.0f;
        Mat h;
        kxGetHomography(h, &rec, 0);
        EXPECT_TRUE(h.untouched());
        // The matrix still holds its fill from the refused call above, so it serves for the other
        // direction too.
        kxGetHomography(h, &rec, 1);
        EXPECT_TRUE(h.untouched());
    }
    Mat h;
    kxGetHomography(h, nullptr, 0);
    EXPECT_TRUE(h.untouched());
}

TEST_F(CameraHomography, PairsWhoseImagePointWasNotFoundAreLeftOut)
{
    // Pairs 0..7 with pair 3 not found give the fit of the seven others.
    KxCameraParam gap = cam;
    gap.pointCount = 8;
    gap.imagePoints[3][0] = gap.imagePoints[3][1] = -1.0f;
    KxCameraParam packed = cam;
    packed.pointCount = 7;
    // Closes the gap by hand: pairs 4 to 7 move to slots 3 to 6, image and world points together,
    // so that they still correspond.
    for (int i = 3; i < 7; ++i) {
        std::memcpy(packed.imagePoints[i], cam.imagePoints[i + 1], sizeof(cam.imagePoints[i]));
        std::memcpy(packed.worldPoints[i], cam.worldPoints[i + 1], sizeof(cam.worldPoints[i]));
    }
    Mat a, b;
    kxGetHomography(a, &gap, 0);
    kxGetHomography(b, &packed, 0);
    // Exact equality is fair because the same seven pairs enter the sums in the same order in both
    // fits.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(a(i, j), b(i, j));
    expectMapsGroundToIdeal(a, 3);
}

}  // namespace
