// Sub-pixel corner refinement: one iterative scheme, two detector variants.
#include "corner_refine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace kx {

namespace {

/* The square of the double machine epsilon: below it the 2 x 2 system is
 * taken as singular (a flat window). */
constexpr double kSingular = 4.930380657631324e-32;

/* Row access to one block of rows, so that both image forms share the code. */
struct BlockRows {
    const uint8_t* base;
    int width;
    const uint8_t* operator[](int y) const { return base + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

template <class Rows, class T>
bool samplePatch(int width, int height, const Rows& rows, int pw, int ph, T* patch, float cx, float cy)
{
    const float X = cx - static_cast<float>(pw - 1) / 2.0f;
    const float Y = cy - static_cast<float>(ph - 1) / 2.0f;
    const float fx = std::floor(X), fy = std::floor(Y);
    // Written so that NaN fails: the patch and its right and lower
    // interpolation neighbours must lie inside the image.
    if (!(fx >= 0.0f && fy >= 0.0f && fx + static_cast<float>(pw) < static_cast<float>(width) &&
          fy + static_cast<float>(ph) < static_cast<float>(height)))
        return false;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    // The running form divides by a, so a never reaches 0.
    const float a = std::max(X - fx, 0.0001f);
    const float b = Y - fy;
    for (int r = 0; r < ph; ++r) {
        const uint8_t* p0 = rows[iy + r] + ix;
        const uint8_t* p1 = rows[iy + r + 1] + ix;
        float left = (1.0f - a) * ((1.0f - b) * static_cast<float>(p0[0]) + b * static_cast<float>(p1[0]));
        for (int j = 0; j < pw; ++j) {
            const float t = a * (1.0f - b) * static_cast<float>(p0[j + 1]) + a * b * static_cast<float>(p1[j + 1]);
            const float value = left + t;
            left = t * (1.0f - a) / a;
            if constexpr (std::is_same_v<T, uint8_t>)
                patch[r * pw + j] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
            else
                patch[r * pw + j] = value;
        }
    }
    return true;
}

/* What distinguishes the two detectors' refinements. */
struct Variant {
    int windowWidth, windowHeight;
    int halfWidth, halfHeight;   /* offset of the window centre */
    const float* mask;           /* windowWidth * windowHeight weights */
    bool sobel;                  /* Sobel gradients, else central differences */
    bool entryTest;              /* leave corners outside the image alone */
    double eps;                  /* compared with the squared step */
    int maxIter;
    float limitX, limitY;        /* a corner that wanders farther is given back */
};

int iterationLimit(const KxTermCriteria& c)
{
    return (c.type & 1) != 0 ? std::clamp(c.maxIter, 1, 100) : 100;
}

double movementLimit(const KxTermCriteria& c)
{
    return (c.type & 2) != 0 ? std::max(c.epsilon, 0.0) : 0.0;
}

template <class Rows, class T>
void refineCorner(int width, int height, const Rows& rows, float corner[2], const Variant& v, T* patch)
{
    const float x0 = corner[0], y0 = corner[1];
    if (v.entryTest && !(0.0f <= x0 && x0 <= static_cast<float>(width) && 0.0f <= y0 &&
                         y0 <= static_cast<float>(height)))
        return;
    const int pw = v.windowWidth + 2, ph = v.windowHeight + 2;
    float cx = x0, cy = y0;
    for (int iter = 0;;) {
        // A patch that would leave the image ends the refinement at the
        // current estimate: there is nothing sound to read.
        if (!samplePatch(width, height, rows, pw, ph, patch, cx, cy))
            break;
        double A = 0, B = 0, C = 0, b1 = 0, b2 = 0;
        for (int i = 0; i < v.windowHeight; ++i) {
            const double py = i - v.halfHeight;
            for (int j = 0; j < v.windowWidth; ++j) {
                const double px = j - v.halfWidth;
                const T* up = patch + i * pw + j + 1;        // row i, column j + 1
                const T* mid = up + pw;                      // row i + 1
                const T* down = mid + pw;                    // row i + 2
                float gx, gy;
                if (v.sobel) {
                    gx = static_cast<float>((up[1] - up[-1]) + 2 * (mid[1] - mid[-1]) + (down[1] - down[-1]));
                    gy = static_cast<float>((down[-1] - up[-1]) + 2 * (down[0] - up[0]) + (down[1] - up[1]));
                } else {
                    gx = static_cast<float>(mid[1] - mid[-1]);
                    gy = static_cast<float>(down[0] - up[0]);
                }
                const double m = v.mask[i * v.windowWidth + j];
                const double gxx = static_cast<double>(gx) * gx * m;
                const double gxy = static_cast<double>(gx) * gy * m;
                const double gyy = static_cast<double>(gy) * gy * m;
                A += gxx;
                B += gxy;
                C += gyy;
                b1 += gxx * px + gxy * py;
                b2 += gxy * px + gyy * py;
            }
        }
        const double det = A * C - B * B;
        if (std::fabs(det) <= kSingular)
            break;
        const float nx = static_cast<float>(cx + (C * b1 - B * b2) / det);
        const float ny = static_cast<float>(cy + (A * b2 - B * b1) / det);
        const double dx = static_cast<double>(nx) - cx, dy = static_cast<double>(ny) - cy;
        const double err = dx * dx + dy * dy;
        cx = nx;
        cy = ny;
        if (!(0.0f <= cx && cx < static_cast<float>(width) && 0.0f <= cy && cy < static_cast<float>(height)))
            break;
        if (++iter >= v.maxIter || !(err > v.eps))
            break;
    }
    // Written so that a NaN estimate also gives the start back.
    if (std::fabs(cx - x0) <= v.limitX && std::fabs(cy - y0) <= v.limitY) {
        corner[0] = cx;
        corner[1] = cy;
    }
}

template <class T>
std::unique_ptr<T[]> allocate(size_t count)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

}  // namespace

bool SampleSubPixPatch(int width, int height, uint8_t* const* grey, int pw, int ph, uint8_t* patch, float cx,
                       float cy)
{
    if (grey == nullptr || patch == nullptr || pw <= 0 || ph <= 0)
        return false;
    return samplePatch(width, height, grey, pw, ph, patch, cx, cy);
}

bool SampleSubPixPatchFloat(int width, int height, const uint8_t* grey, int pw, int ph, float* patch, float cx,
                            float cy)
{
    if (grey == nullptr || patch == nullptr || pw <= 0 || ph <= 0)
        return false;
    return samplePatch(width, height, BlockRows{grey, width}, pw, ph, patch, cx, cy);
}

void RefineSquareCorners(int width, int height, uint8_t* const* grey, float corners[4][2], int n,
                         KxTermCriteria criteria)
{
    if (grey == nullptr || corners == nullptr || n < 1 || n > 99)
        return;
    const int h = n / 2;
    auto g = allocate<float>(static_cast<size_t>(n));
    auto mask = allocate<float>(static_cast<size_t>(n) * n);
    auto patch = allocate<uint8_t>(static_cast<size_t>(n + 2) * (n + 2));
    if (!g || !mask || !patch)
        return;
    const float nn = static_cast<float>(n) * static_cast<float>(n);
    for (int t = -h; t <= h && t + h < n; ++t)
        g[t + h] = std::exp(-static_cast<float>(t * t) / nn);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            mask[i * n + j] = g[std::min(i, 2 * h)] * g[std::min(j, 2 * h)];
    const float limit = static_cast<float>(h + 1);
    const Variant v{n, n, h, h, mask.get(), true, true, movementLimit(criteria), iterationLimit(criteria), limit,
                    limit};
    for (int k = 0; k < 4; ++k)
        refineCorner(width, height, grey, corners[k], v, patch.get());
}

void RefineTriangleCorners(int width, int height, const uint8_t* grey, float corners[3][2], int wx, int wy,
                           int zx, int zy, KxTermCriteria criteria)
{
    if (grey == nullptr || corners == nullptr || wx < 1 || wy < 1 || wx > 49 || wy > 49)
        return;
    // Either dimension too small for a patch with its neighbours: nothing
    // can be refined.
    if (width < 2 * wx + 5 || height < 2 * wy + 5)
        return;
    const int ww = 2 * wx + 1, wh = 2 * wy + 1;
    auto mask = allocate<float>(static_cast<size_t>(ww) * wh);
    auto patch = allocate<float>(static_cast<size_t>(ww + 2) * (wh + 2));
    if (!mask || !patch)
        return;
    for (int i = 0; i < wh; ++i) {
        const float y = static_cast<float>(i - wy) / static_cast<float>(wy);
        for (int j = 0; j < ww; ++j) {
            const float x = static_cast<float>(j - wx) / static_cast<float>(wx);
            mask[i * ww + j] = std::exp(-x * x) * std::exp(-y * y);
        }
    }
    if (zx >= 0 && zy >= 0 && 2 * zx + 1 < ww && 2 * zy + 1 < wh)
        for (int i = wy - zy; i <= wy + zy; ++i)
            for (int j = wx - zx; j <= wx + zx; ++j)
                mask[i * ww + j] = 0.0f;
    const double eps = movementLimit(criteria);
    const Variant v{ww, wh, wx, wy, mask.get(), false, false, eps * eps, iterationLimit(criteria),
                    static_cast<float>(wx), static_cast<float>(wy)};
    const BlockRows rows{grey, width};
    for (int k = 0; k < 3; ++k)
        refineCorner(width, height, rows, corners[k], v, patch.get());
}

}  // namespace kx
