/*
 * Checks the matrix routines against small systems whose answers can be worked out by hand. A test
 * builds its operands from row-major lists, runs a routine and compares elements in the same
 * order, with tolerance 0 where the arithmetic is exact in float. Refusals are recognised by the
 * message captured from stdout together with outputs that keep their earlier values. Factorisation
 * comes before solving, since kxSolveLU works on the factors and pivots that kxDecomposeLU leaves
 * behind.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "kxcore.h"
#include "matrix.h"

namespace {

// Owns a KxMat for the duration of a test.
struct Mat {
    KxMat* m;
    // Value i goes to row i / cols, column i % cols, so with 4 columns value 5 lands at [1][1].
    // Elements without a value stay undefined, which suits matrices that are purely results. The
    // list must not exceed rows * cols.
    Mat(int rows, int cols, std::initializer_list<float> values = {}) : m(kx::createMat(rows, cols))
    {
        int i = 0;
        for (float v : values) {
            m->values[i / cols][i % cols] = v;
            ++i;
        }
    }
    ~Mat() { kxReleaseMat(&m); }
    float& operator()(int i, int j) { return m->values[i][j]; }
    operator KxMat*() { return m; }
};

// Walks the expected list, not the matrix, so a shorter list would leave the remaining elements
// unchecked.
void expectMatNear(Mat& actual, std::initializer_list<float> expected, float tolerance)
{
    int i = 0;
    for (float v : expected) {
        EXPECT_NEAR(actual(i / actual.m->cols, i % actual.m->cols), v, tolerance) << "element " << i;
        ++i;
    }
}

TEST(Matrix, IdentityFillsDiagonalOfNonSquare)
{
    Mat m(3, 4);
    // The 7s make the off-diagonal zeros meaningful: they can come only from the call, the extra
    // fourth column included.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m(i, j) = 7.0f;
    kxSetIdentityMat(m, 2.5f);
    expectMatNear(m, {2.5f, 0, 0, 0, 0, 2.5f, 0, 0, 0, 0, 2.5f, 0}, 0.0f);
}

TEST(Matrix, MultiplyChecksDimensionsAndHandlesAliasing)
{
    Mat a(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
    Mat v(3, 1, {1, -1, 2});
    Mat out(3, 1);
    // The result is the middle argument here, whereas kxTransposeMat and kxInverseMat take it
    // first. First row: 1*1 - 2*1 + 3*2 = 5.
    kxMultiplyMat(a, out, v);
    expectMatNear(out, {5, 11, 19}, 0.0f);

    // A 3 x 3 times a 3 x 1 needs a 3 x 1 result, so this one is refused and must keep its nines.
    Mat wrong(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    testing::internal::CaptureStdout();
    kxMultiplyMat(a, wrong, v);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kxMultiplyMat: dimension miss match");
    expectMatNear(wrong, {9, 9, 9, 9, 9, 9, 9, 9, 9}, 0.0f);

    // Result is also an operand: A = A * A.
    Mat sq(2, 2, {1, 2, 3, 4});
    // Writing straight into the operand would spoil later sums: with 7 already stored at [0][0],
    // the next element would be 7*2 + 2*4 = 22 instead of 10.
    kxMultiplyMat(sq, sq, sq);
    expectMatNear(sq, {7, 10, 15, 22}, 0.0f);
}

TEST(Matrix, TransposeChecksDimensionsAndHandlesAliasing)
{
    Mat s(2, 3, {1, 2, 3, 4, 5, 6});
    Mat t(3, 2);
    kxTransposeMat(t, s);
    expectMatNear(t, {1, 4, 2, 5, 3, 6}, 0.0f);

    testing::internal::CaptureStdout();
    // The transpose of a 2 x 3 needs a 3 x 2 result, so a non-square matrix cannot be its own
    // result.
    kxTransposeMat(s, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kxTransposeMat: dimension miss match");

    Mat sq(2, 2, {1, 2, 3, 4});
    kxTransposeMat(sq, sq);
    expectMatNear(sq, {1, 3, 2, 4}, 0.0f);
}

TEST(Matrix, InverseOfKnownMatrices)
{
    // Powers of two have exact reciprocals in binary floating point, which allows tolerance 0.
    Mat diag(3, 3, {2, 0, 0, 0, 4, 0, 0, 0, 8});
    Mat inv(3, 3);
    kxInverseMat(inv, diag);
    expectMatNear(inv, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}, 0.0f);

    // Needs row exchanges: zero on the leading diagonal.
    Mat p(3, 3, {0, 2, 1, 1, 0, 0, 3, 0, 1});
    kxInverseMat(inv, p);
    expectMatNear(inv, {0, 1, 0, 0.5f, 1.5f, -0.5f, 0, -3, 1}, 1e-6f);
    expectMatNear(p, {0, 2, 1, 1, 0, 0, 3, 0, 1}, 0.0f);  // source unchanged

    // In place.
    Mat q(2, 2, {4, 7, 2, 6});
    // The determinant is 4*6 - 7*2 = 10, giving {6, -7, -2, 4} / 10.
    kxInverseMat(q, q);
    expectMatNear(q, {0.6f, -0.7f, -0.2f, 0.4f}, 1e-6f);
}

TEST(Matrix, InverseReportsMismatchAndSingularRows)
{
    Mat s(3, 3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    Mat r(2, 2, {5, 5, 5, 5});
    testing::internal::CaptureStdout();
    kxInverseMat(r, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kxInverseMat: dimension miss match");
    expectMatNear(r, {5, 5, 5, 5}, 0.0f);

    Mat inv(3, 3);
    testing::internal::CaptureStdout();
    // Unlike a dimension mismatch, a singular source is not refused: the message appears once for
    // the one zero row and the result holds non-finite elements.
    kxInverseMat(inv, s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Singular Matrix!\n");
    bool anyNonFinite = false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            anyNonFinite |= !std::isfinite(inv(i, j));
    EXPECT_TRUE(anyNonFinite);
}

TEST(Matrix, DecomposeAllZeroMatrixKeepsPivotsInRange)
{
    Mat zero(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    Mat lu(3, 3);
    // -7 is no valid row index, so an entry the routine failed to set would fail the range check
    // below.
    int32_t pivot[3] = {-7, -7, -7};
    float sign = 0.0f;
    testing::internal::CaptureStdout();
    kxDecomposeLU(lu.m->values, zero.m->values, 3, pivot, &sign);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Singular Matrix!\nSingular Matrix!\nSingular Matrix!\n");
    for (int j = 0; j < 3; ++j) {
        EXPECT_GE(pivot[j], j);
        EXPECT_LT(pivot[j], 3);
    }
}

TEST(Matrix, LuSolveWithLeadingZerosInRightHandSide)
{
    Mat a(3, 3, {2, 1, 1, 1, 3, 2, 1, 0, 0});
    Mat lu(3, 3);
    int32_t pivot[3];
    float sign;
    // One factorisation serves both solves below; kxSolveLU replaces the right-hand side with the
    // solution.
    kxDecomposeLU(lu.m->values, a.m->values, 3, pivot, &sign);
    // b = A (1, 2, 3).
    float b[3] = {7, 13, 1};
    kxSolveLU(b, lu.m->values, 3, pivot);
    EXPECT_NEAR(b[0], 1.0f, 1e-5f);
    EXPECT_NEAR(b[1], 2.0f, 1e-5f);
    EXPECT_NEAR(b[2], 3.0f, 1e-5f);

    // Leading zeros of b are skipped by the forward substitution.
    float unit[3] = {0, 0, 1};
    kxSolveLU(unit, lu.m->values, 3, pivot);  // third column of A^-1
    // Rows 0 and 2 of A times the solution must give back elements 0 and 1 of the unit vector. The
    // exact solution is (1, 3, -5): 2 + 3 - 5 = 0.
    EXPECT_NEAR(2 * unit[0] + 1 * unit[1] + 1 * unit[2], 0.0f, 1e-5f);
    EXPECT_NEAR(1 * unit[0] + 0 * unit[1] + 0 * unit[2], 1.0f, 1e-5f);
}

// A system has at least one unknown: a count below 1 changes nothing (INT_MIN
// overflowed the back substitution's first index). One unknown is b / lu.
TEST(Matrix, LuSolveRefusesACountBelowOne)
{
    Mat lu(1, 1, {4});
    const int32_t pivot[1] = {0};
    for (const int32_t n : {0, -1, INT_MIN}) {
        float b[1] = {6};
        kxSolveLU(b, lu.m->values, n, pivot);
        EXPECT_EQ(b[0], 6.0f) << n;
    }
    float b[1] = {6};
    kxSolveLU(b, lu.m->values, 1, pivot);
    EXPECT_EQ(b[0], 1.5f);
}

TEST(Matrix, SvdOfRotationAndOfRectangularMatrix)
{
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    Mat rot(3, 3, {c, -s, 0, s, c, 0, 0, 0, 1});
    // svdcmp replaces its input with U, so rot keeps the original for the comparison.
    Mat u(3, 3, {c, -s, 0, s, c, 0, 0, 0, 1});
    Mat v(3, 3);
    float w[3];
    kx::svdcmp(u.m->values, 3, 3, w, v.m->values);
    for (float value : w)
        EXPECT_NEAR(value, 1.0f, 1e-5f);
    Mat vt(3, 3), uvt(3, 3);
    // svdcmp delivers V, not its transpose. A rotation has singular values of 1, so diag(w) drops
    // out and U V^T alone must rebuild rot.
    kxTransposeMat(vt, v);
    kxMultiplyMat(u, uvt, vt);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(uvt(i, j), rot(i, j), 1e-5f);

    // 4 x 2 with orthogonal columns of lengths 5 and 4.
    Mat a(4, 2, {3, 0, 0, 4, 0, 0, 4, 0});
    Mat v2(2, 2);
    float w2[2];
    kx::svdcmp(a.m->values, 4, 2, w2, v2.m->values);
    // The order of w is unspecified, so the pair is sorted before comparing.
    std::vector<float> sorted = {std::max(w2[0], w2[1]), std::min(w2[0], w2[1])};
    EXPECT_NEAR(sorted[0], 5.0f, 1e-5f);
    EXPECT_NEAR(sorted[1], 4.0f, 1e-5f);
}

TEST(Matrix, SvdRefusesFewerRowsThanColumns)
{
    Mat a(2, 3, {1, 2, 3, 4, 5, 6});
    Mat v(3, 3);
    float w[3] = {-1, -1, -1};
    testing::internal::CaptureStdout();
    kx::svdcmp(a.m->values, 2, 3, w, v.m->values);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of rows in A must be greater or equal to number of columns");
    EXPECT_EQ(w[0], -1.0f);
    expectMatNear(a, {1, 2, 3, 4, 5, 6}, 0.0f);
}

TEST(Matrix, PythagAvoidsOverflow)
{
    // The square of 3e30 is 9e60, far above the float maximum of about 3.4e38, although the result
    // itself fits.
    EXPECT_FLOAT_EQ(kx::kxPythag(3e30f, 4e30f), 5e30f);
    // Scaling by the larger magnitude would divide 0 by 0 here, so the zero case needs its own
    // check.
    EXPECT_EQ(kx::kxPythag(0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(kx::kxPythag(-3.0f, 4.0f), 5.0f);
}

TEST(Matrix, ReleaseOfNullIsHarmless)
{
    KxMat* none = nullptr;
    // Covers both levels of null: a pointer to a null matrix, then no pointer at all.
    kxReleaseMat(&none);
    kxReleaseMat(nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(kxAllocFloat2D(-1, 3), nullptr);
}

}  // namespace
