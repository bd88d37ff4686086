// Plane-to-plane homographies: the normalised direct linear transformation,
// its affine counterpart, and the homography between a camera's ground points
// and its undistorted image points.
#include "homography.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kxcore.h"
#include "matrix.h"
#include "projection.h"

namespace kx {

namespace {

// The internal steps index rows and columns 0 to 2 without looking at the dimensions, so whoever
// takes a matrix from outside has to pass this test before calling them.
bool isMat3x3(const KxMat* m)
{
    return m != nullptr && m->values != nullptr && m->rows == 3 && m->cols == 3;
}

// Centroid and scale of the normalisation: mean distance sqrt(2).
void normalisation(const float* points, int32_t n, float* mx, float* my, float* s)
{
    // Two passes are needed, because the distances are measured from the finished centroid. The
    // corners (0,0), (4,0), (4,4), (0,4) have centroid (2,2) and mean distance 2.828, so s = 1.414
    // / 2.828 = 0.5 and (0,0) becomes (-1,-1). Both passes divide by n, so callers must have
    // refused an empty set already.
    float sx = 0.0f, sy = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        sx += points[2 * i];
        sy += points[2 * i + 1];
    }
    const float count = static_cast<float>(n);
    *mx = sx / count;
    *my = sy / count;
    float distance = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = points[2 * i] - *mx;
        const float dy = points[2 * i + 1] - *my;
        distance += std::sqrt(dx * dx + dy * dy);
    }
    *s = std::sqrt(2.0f) / (distance / count);
}

// Applies the same map that the callers write into T. The two must stay in step, or multiplying by
// T and its inverse would no longer undo the normalisation.
void normalise(const float* points, float* normalized, int32_t n, float mx, float my, float s)
{
    for (int32_t i = 0; i < n; ++i) {
        normalized[2 * i] = s * (points[2 * i] - mx);
        normalized[2 * i + 1] = s * (points[2 * i + 1] - my);
    }
}

// Adds one row of the linear system to the normal equations. Rows are added
// in order, so every sum is accumulated in increasing row order, as the
// product A^T A would be.
template <int N>
void accumulate(float ata[N][N], float atb[N], const float row[N], float b)
{
    // Both triangles of the symmetric matrix are filled, because the LU routine is handed the full
    // matrix.
    for (int j = 0; j < N; ++j) {
        for (int k = 0; k < N; ++k)
            ata[j][k] += row[j] * row[k];
        atb[j] += row[j] * b;
    }
}

// Solves the N x N normal equations in place (solution in atb) by LU.
template <int N>
void solveNormal(float ata[N][N], float atb[N])
{
    float luRows[N][N];
    float* lu[N];
    float* a[N];
    // The LU routines take tables of row pointers, so the fixed arrays are given one each. The
    // factors go to separate storage from the input.
    for (int i = 0; i < N; ++i) {
        lu[i] = luRows[i];
        a[i] = ata[i];
    }
    int32_t pivot[N];
    float sign = 1.0f;
    // pivot carries the row exchanges from the decomposition to the solve, so both calls must get
    // the same array. sign is an output of the first call that is not used here.
    kxDecomposeLU(lu, a, N, pivot, &sign);
    kxSolveLU(atb, lu, N, pivot);
}

// The pairs are uninitialised and the caller releases them with std::free. A null result is passed
// on for the caller to test.
float* allocPairs(int32_t n)
{
    return static_cast<float*>(std::malloc(sizeof(float) * 2u * static_cast<size_t>(n)));
}

// result = left * middle * right, all 3 x 3; false if a temporary is missing.
bool multiply3(const KxMat* left, const KxMat* middle, const KxMat* right, KxMat* result)
{
    KxMat* tmp = createMat(3, 3);
    if (tmp == nullptr)
        return false;
    // kxMultiplyMat takes its destination as the second argument: left * middle goes to tmp, then
    // tmp * right goes to result.
    kxMultiplyMat(left, tmp, middle);
    kxMultiplyMat(tmp, result, right);
    kxReleaseMat(&tmp);
    return true;
}

void copy3(const KxMat* from, KxMat* to)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            to->values[i][j] = from->values[i][j];
}

// The general estimate: H = T2^-1 Hn T1 from normalised pairs. H is written
// only once every step has succeeded.
bool estimateHomography(const float* src, const float* dst, int32_t n, KxMat* homography)
{
    // Everything is allocated up front and tested once, so success and failure share the single
    // cleanup path below.
    float* srcN = allocPairs(n);
    float* dstN = allocPairs(n);
    KxMat* t1 = createMat(3, 3);
    KxMat* t2 = createMat(3, 3);
    KxMat* t2inv = createMat(3, 3);
    KxMat* hn = createMat(3, 3);
    KxMat* h = createMat(3, 3);
    bool ok = srcN != nullptr && dstN != nullptr && t1 != nullptr && t2 != nullptr && t2inv != nullptr &&
              hn != nullptr && h != nullptr;
    if (ok) {
        // Normalising keeps the sums within float precision. With raw coordinates near 1000 a
        // product such as x * u is 10^6 and its square 10^12, added into the same matrix as sums
        // of ones, while a float holds about seven digits.
        kxNormalizePoints(src, srcN, n, t1);
        kxNormalizePoints(dst, dstN, n, t2);
        kxSolveHomographyDLT(srcN, dstN, n, hn);
        kxInverseMat(t2inv, t2);
        // T1 takes a source point into the normalised frame, Hn maps it there and T2^-1 brings it
        // back. The product is not rescaled: its element (2,2) is row 2 of Hn times the last
        // column of T1, so it is generally not 1 when there is perspective.
        ok = multiply3(t2inv, hn, t1, h);
    }
    if (ok)
        copy3(h, homography);
    std::free(srcN);
    std::free(dstN);
    kxReleaseMat(&t1);
    kxReleaseMat(&t2);
    kxReleaseMat(&t2inv);
    kxReleaseMat(&hn);
    kxReleaseMat(&h);
    return ok;
}

}  // namespace

// Fills all nine elements, so t may hold anything on entry. The last column is s * (x - mx)
// multiplied out: the factor s stays on the diagonal and -s * mx becomes the translation.
void kxNormalizePoints(const float* points, float* normalized, int32_t n, KxMat* t)
{
    float mx, my, s;
    normalisation(points, n, &mx, &my, &s);
    float* const* v = t->values;
    v[0][0] = s;
    v[0][1] = 0.0f;
    v[0][2] = -s * mx;
    v[1][0] = 0.0f;
    v[1][1] = s;
    v[1][2] = -s * my;
    v[2][0] = 0.0f;
    v[2][1] = 0.0f;
    v[2][2] = 1.0f;
    normalise(points, normalized, n, mx, my, s);
}

// The caller must have set t to the identity, since the product and the inverse later read the
// elements that are left alone here.
void kxNormalizePointsAffine(const float* points, float* normalized, int32_t n, KxMat* t)
{
    float mx, my, s;
    normalisation(points, n, &mx, &my, &s);
    float* const* v = t->values;
    v[0][0] = s;
    v[1][1] = s;
    v[0][2] = -s * mx;
    v[1][2] = -s * my;
    normalise(points, normalized, n, mx, my, s);
}

// Multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its denominator gives an equation
// linear in the eight unknowns; v gives the second. The pair (1,1) to (100,100) yields rowU = {1,
// 1, 1, 0, 0, 0, -100, -100} with right side 100.
void kxSolveHomographyDLT(const float* src, const float* dst, int32_t n, KxMat* h)
{
    float ata[8][8] = {};
    float atb[8] = {};
    for (int32_t i = 0; i < n; ++i) {
        const float x = src[2 * i], y = src[2 * i + 1];
        const float u = dst[2 * i], v = dst[2 * i + 1];
        const float rowU[8] = {x, y, 1.0f, 0.0f, 0.0f, 0.0f, -x * u, -y * u};
        const float rowV[8] = {0.0f, 0.0f, 0.0f, x, y, 1.0f, -x * v, -y * v};
        accumulate<8>(ata, atb, rowU, u);
        accumulate<8>(ata, atb, rowV, v);
    }
    solveNormal<8>(ata, atb);
    float* const* out = h->values;
    // The unknowns are in row order: k = 5 goes to row 1, column 2, and k = 7 to row 2, column 1.
    for (int k = 0; k < 8; ++k)
        out[k / 3][k % 3] = atb[k];
    out[2][2] = 1.0f;
}

// Without a denominator the equations are already linear. rowU and rowV share no nonzero column,
// so the fits of u and v do not influence each other although they are solved as one system.
void kxSolveAffine(const float* src, const float* dst, int32_t n, KxMat* a)
{
    float ata[6][6] = {};
    float atb[6] = {};
    for (int32_t i = 0; i < n; ++i) {
        const float x = src[2 * i], y = src[2 * i + 1];
        const float rowU[6] = {x, y, 1.0f, 0.0f, 0.0f, 0.0f};
        const float rowV[6] = {0.0f, 0.0f, 0.0f, x, y, 1.0f};
        accumulate<6>(ata, atb, rowU, dst[2 * i]);
        accumulate<6>(ata, atb, rowV, dst[2 * i + 1]);
    }
    solveNormal<6>(ata, atb);
    float* const* out = a->values;
    for (int k = 0; k < 6; ++k)
        out[k / 3][k % 3] = atb[k];
    out[2][0] = 0.0f;
    out[2][1] = 0.0f;
    out[2][2] = 1.0f;
}

// i walks the record and used counts the output, so the pairs kept are packed without gaps and in
// their old order. With eight pairs and pair 3 not found, pair 4 lands in slot 3 and the result is
// 7. Slots from the returned count on are not written.
int32_t kxGetPointPairs(const KxCameraParam* camera, float* imagePoints, float* groundPoints)
{
    const int32_t n = boundedPointCount(camera->pointCount);
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A marker point that was not found has no place in a fit.
        if (isNotFound(camera->imagePoints[i][0], camera->imagePoints[i][1]))
            continue;
        imagePoints[2 * used] = camera->imagePoints[i][0];
        imagePoints[2 * used + 1] = camera->imagePoints[i][1];
        // A homography fitted to these points works in the local frame: the origin has to be added
        // to a mapped ground point to get world coordinates.
        groundPoints[2 * used] = camera->worldPoints[i][0] - camera->worldOriginX;
        groundPoints[2 * used + 1] = camera->worldPoints[i][1] - camera->worldOriginY;
        ++used;
    }
    return used;
}

bool cameraHomography(KxMat* homography, const KxCameraParam* camera, int32_t toGround)
{
    if (camera == nullptr || !isMat3x3(homography))
        return false;
    float image[2 * KX_MAX_POINTS], ground[2 * KX_MAX_POINTS], ideal[2 * KX_MAX_POINTS];
    const int32_t n = kxGetPointPairs(camera, image, ground);
    // The limit applies to the pairs that remain: five stored pairs with two not found leave three
    // and are refused.
    if (n < 4)
        return false;
    // Lens distortion is not a projective map, so the image points are undistorted before the fit
    // and H relates the ground to the ideal plane, not to raw pixels.
    for (int32_t i = 0; i < n; ++i)
        kxFeatureUndistortion(&image[2 * i], &ideal[2 * i], camera);
    // Each direction has its own fit instead of inverting the other, so the two matrices are
    // inverse to each other only approximately.
    return toGround != 0 ? estimateHomography(ideal, ground, n, homography)
                         : estimateHomography(ground, ideal, n, homography);
}

}  // namespace kx

KX_API void kxGetHomography2D(const float* src, const float* dst, int32_t n, KxMat* homography)
{
    // Fewer than four pairs leave the system under-determined.
    if (src == nullptr || dst == nullptr || n < 4 || !kx::isMat3x3(homography))
        return;
    // The result is dropped, so a caller can recognise a failed allocation only by an unchanged
    // matrix.
    kx::estimateHomography(src, dst, n, homography);
}

// Both coordinates are read before either is written, so dst may be the same array as src.
KX_API void kxHomographyTransform(const float* src, float* dst, const KxMat* homography)
{
    if (src == nullptr || dst == nullptr || !kx::isMat3x3(homography))
        return;
    float* const* h = homography->values;
    const float x = h[0][0] * src[0] + h[0][1] * src[1] + h[0][2];
    const float y = h[1][0] * src[0] + h[1][1] * src[1] + h[1][2];
    float w = h[2][0] * src[0] + h[2][1] * src[1] + h[2][2];
    // Only an exact zero is replaced. Such a point has no finite image, and dst then receives the
    // undivided x and y.
    if (w == 0.0f)
        w = 1.0f;
    dst[0] = x / w;
    dst[1] = y / w;
}

KX_API void kxGetHomography(KxMat* homography, const KxCameraParam* camera, int32_t toGround)
{
    kx::cameraHomography(homography, camera, toGround);
}

// Each pair gives two equations and an affine map has six unknowns, so three pairs are enough
// here.
KX_API void kxGetHomography2D3P(const float* src, const float* dst, int32_t n, KxMat* homography)
{
    if (src == nullptr || dst == nullptr || n < 3 || !kx::isMat3x3(homography))
        return;
    float* srcN = kx::allocPairs(n);
    float* dstN = kx::allocPairs(n);
    KxMat* t1 = kx::createMat(3, 3);
    KxMat* t2 = kx::createMat(3, 3);
    KxMat* t2inv = kx::createMat(3, 3);
    KxMat* a = kx::createMat(3, 3);
    KxMat* h = kx::createMat(3, 3);
    bool ok = srcN != nullptr && dstN != nullptr && t1 != nullptr && t2 != nullptr && t2inv != nullptr &&
              a != nullptr && h != nullptr;
    if (ok) {
        // t1 and t2 must start as the identity because kxNormalizePointsAffine sets four elements
        // of each, while kxInverseMat and multiply3 use the whole matrix.
        kxSetIdentityMat(t1, 1.0f);
        kxSetIdentityMat(t2, 1.0f);
        kxSetIdentityMat(a, 1.0f);
        kx::kxNormalizePointsAffine(src, srcN, n, t1);
        kx::kxNormalizePointsAffine(dst, dstN, n, t2);
        kx::kxSolveAffine(srcN, dstN, n, a);
        kxInverseMat(t2inv, t2);
        ok = kx::multiply3(t2inv, a, t1, h);
    }
    if (ok)
        kx::copy3(h, homography);
    std::free(srcN);
    std::free(dstN);
    kxReleaseMat(&t1);
    kxReleaseMat(&t2);
    kxReleaseMat(&t2inv);
    kxReleaseMat(&a);
    kxReleaseMat(&h);
}
