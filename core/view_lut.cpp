// View-mode lookup tables: where each pixel of a single view comes from in
// the camera image (and, through the ground plane, in an overlay picture),
// and the inverse mapping of one camera point into the view.
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kx_internal.h"
#include "kxcore.h"
#include "lens.h"
#include "matrix.h"

namespace {

// Maps view pixels to camera pixels in chunks, through one chain of steps that work in place, and
// maps a single camera point back by the same steps in reverse. ViewChain turns a view record into
// constants when it is built, and toCamera then runs the steps on whole chunks. SplitSteps comes
// before the chain, and only for the camera table. The overlay table carries the chain's camera
// pixels on to the ground through a matrix that kxGetOverlayLUT must prepare first. A view pixel
// that lands outside the target picture is stored as -1, -1.
const float kRadPerDeg = static_cast<float>(3.141592653589793 / 180.0);

/* View pixels are mapped in chunks of this many along a row. */
constexpr int kChunk = 64;

/* Split gap in whole pixels: rounded half away from zero, made even. */
int32_t evenSplitGap(float splitGap)
{
    // Adding 1 to an odd value moves it toward positive infinity, so the two signs are not
    // symmetric: 2.5 rounds to 3 and becomes 4, while -2.5 rounds to -3 and becomes -2.
    int32_t g = kx::roundOr(splitGap, 0);
    if (g % 2 != 0)
        g += 1;
    return g;
}

/* The per-record constants of the view chain (turn, zoom, mirror, shear,
 * perspective, projection angle, lens), computed once per table so the
 * per-pixel work has no trigonometry beyond the angle mapping and the lens. */
struct ViewChain {
    // Borrowed, not copied: directionsToOffsets still reads the lens coefficients through it, so
    // the camera record must outlive the chain.
    const KxCameraParam* cam;
    float c, s;             // cos and sin of the turn
    float mirrorX, mirrorY;
    float scaleX, scaleY;
    float shearX, shearY;
    float offsetX, offsetY;
    bool perspective;
    float perspX2, perspY2; // 2 tan of the tilts
    float perspDivX, perspDivY;
    bool angleMap;
    float angle, tanHalfAngle;
    bool lens;
    float f, mu, mv, cx, cy;  // copies: the table rows could alias the record

    // Picks the picture whose size scales the perspective, whether tiny zooms are held, and which
    // projection angles switch the angle mapping on.
    enum class Target { Camera, Overlay };

    ViewChain(const KxSingleviewParam* view, Target target)
    {
        cam = view->camera;
        // Rotation and the perspective tilts are given in degrees and converted here, while
        // projectionAngle goes into tan as radians.
        const float turn = view->rotation * kRadPerDeg;
        c = std::cos(turn);
        s = std::sin(turn);
        mirrorX = (view->flags & VIEW_FLAG_MIRROR_X) ? -1.0f : 1.0f;
        mirrorY = (view->flags & VIEW_FLAG_MIRROR_Y) ? -1.0f : 1.0f;
        scaleX = view->scaleX;
        scaleY = view->scaleY;
        // The test is a plain less-than, so a negative zoom also becomes 0.0001, while NaN passes
        // through and ends as -1 entries in the table.
        if (target == Target::Camera) {
            // A vanishing zoom would divide by zero; the camera table holds
            // it at 0.0001.
            if (scaleX < 0.0001f)
                scaleX = 0.0001f;
            if (scaleY < 0.0001f)
                scaleY = 0.0001f;
        }
        shearX = view->shearX;
        shearY = view->shearY;
        offsetX = view->offsetX;
        offsetY = view->offsetY;
        perspective = view->perspectiveX != 0.0f || view->perspectiveY != 0.0f;
        perspX2 = 2.0f * std::tan(view->perspectiveX * kRadPerDeg);
        perspY2 = 2.0f * std::tan(view->perspectiveY * kRadPerDeg);
        // The x tilt is paired with the height and the y tilt with the width. kxGetViewModePoint
        // divides by the same camera sizes, so a change here has to be made there as well.
        if (target == Target::Camera) {
            perspDivX = static_cast<float>(cam->ssize_height);
            perspDivY = static_cast<float>(cam->ssize_width);
        } else {
            perspDivX = static_cast<float>(view->height);
            perspDivY = static_cast<float>(view->width);
        }
        angle = view->projectionAngle;
        // The camera table maps only for a positive angle, the overlay table for either sign. Zero
        // is excluded in both because toCamera divides by the angle.
        angleMap = (view->flags & VIEW_FLAG_ANGLE_MAP) != 0 &&
                   (target == Target::Camera ? angle > 0.0f : angle != 0.0f);
        tanHalfAngle = std::tan(angle / 2.0f);
        lens = (view->flags & VIEW_FLAG_LENS) != 0;
        f = cam->f;
        mu = cam->mu;
        mv = cam->mv;
        cx = cam->cx;
        cy = cam->cy;
    }

    /* Lens step, first half: points become directions (divided by f) and
     * their lengths. */
    void directionLengths(float* x, float* y, float* rr) const
    {
#if defined(__SSE2__)
        const __m128 vf = _mm_set1_ps(f);
        // Steps of four cover the chunk exactly only while kChunk is a multiple of 4, and the
        // arrays must hold kChunk floats even when fewer points are wanted. rr ends up as the
        // tangent of the angle between the ray and the axis, which is why toCamera takes its
        // arctangent next.
        for (int i = 0; i < kChunk; i += 4) {
            const __m128 a = _mm_div_ps(_mm_loadu_ps(x + i), vf);
            const __m128 b = _mm_div_ps(_mm_loadu_ps(y + i), vf);
            _mm_storeu_ps(x + i, a);
            _mm_storeu_ps(y + i, b);
            _mm_storeu_ps(rr + i, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b))));
        }
#else
        for (int i = 0; i < kChunk; ++i) {
            x[i] /= f;
            y[i] /= f;
            rr[i] = std::sqrt(x[i] * x[i] + y[i] * y[i]);
        }
#endif
    }

    /* Lens step, second half: direction and incidence angle to the pixel
     * offset rho(theta) / rr * (direction * sensor scale); a point on the axis
     * stays there. */
    void directionsToOffsets(float* x, float* y, const float* rr, const float* theta) const
    {
#if defined(__SSE2__)
        const float* k = cam->k;
        const __m128 k0 = _mm_set1_ps(k[0]), k1 = _mm_set1_ps(k[1]), k2 = _mm_set1_ps(k[2]);
        const __m128 k3 = _mm_set1_ps(k[3]), k4 = _mm_set1_ps(k[4]);
        const __m128 vmu = _mm_set1_ps(mu), vmv = _mm_set1_ps(mv);
        const __m128 zero = _mm_setzero_ps();
        for (int i = 0; i < kChunk; i += 4) {
            __m128 rho;
            kx::lensSeries(_mm_loadu_ps(theta + i), k0, k1, k2, k3, k4, rho);
            const __m128 len = _mm_loadu_ps(rr + i);
            const __m128 scale = _mm_div_ps(rho, len);
            // On the axis the length is 0 and the division above gives no usable number. The mask
            // is all ones in those lanes, so the and-not below replaces the result with 0 without
            // a branch.
            const __m128 onAxis = _mm_cmpeq_ps(len, zero);
            const __m128 ox = _mm_mul_ps(scale, _mm_mul_ps(_mm_loadu_ps(x + i), vmu));
            const __m128 oy = _mm_mul_ps(scale, _mm_mul_ps(_mm_loadu_ps(y + i), vmv));
            _mm_storeu_ps(x + i, _mm_andnot_ps(onAxis, ox));
            _mm_storeu_ps(y + i, _mm_andnot_ps(onAxis, oy));
        }
#else
        for (int i = 0; i < kChunk; ++i) {
            // For a point on the axis this divides by zero; the conditionals below then discard
            // the scale and store 0.
            const float scale = kx::lensHeightOfAngle(cam, theta[i]) / rr[i];
            x[i] = rr[i] == 0.0f ? 0.0f : scale * (x[i] * mu);
            y[i] = rr[i] == 0.0f ? 0.0f : scale * (y[i] * mv);
        }
#endif
    }

    /* Steps from the view offset onward, in place, for kChunk points (x, y)
     * relative to the view centre; they become camera pixels. Each step runs
     * over the whole chunk so the independent per-pixel chains overlap (and
     * the plain arithmetic vectorises) - the arithmetic per point is the
     * same. */
    void toCamera(float* x, float* y) const
    {
        for (int i = 0; i < kChunk; ++i) {
            // Undoes offset, turn, mirror and zoom in that order. With no turn and a zoom of 0.5,
            // a point 10 pixels right of the shifted centre becomes 20 camera pixels.
            const float dx = x[i] - offsetX;
            const float dy = y[i] - offsetY;
            const float tx = (c * dx + s * dy) * mirrorX / scaleX;
            const float ty = (c * dy - s * dx) * mirrorY / scaleY;
            // Both shears use the unsheared tx and ty, so the x result does not feed into the y
            // result.
            x[i] = tx - ty * shearX;
            y[i] = ty - tx * shearY;
        }
        if (perspective) {
            for (int i = 0; i < kChunk; ++i) {
                // The divisor is taken from both coordinates before either is changed. If it
                // reaches zero the quotients are not finite, and the caller's range test rejects
                // them.
                const float g = 1.0f + x[i] * perspX2 / perspDivX + y[i] * perspY2 / perspDivY;
                x[i] /= g;
                y[i] /= g;
            }
        }
        if (angleMap) {
            for (int i = 0; i < kChunk; ++i) {
                // The mapping changes only the radius, from r to q in units of f, and keeps the
                // direction. The centre is handled apart because q / r would be 0 / 0 there.
                const float r = std::sqrt(x[i] * x[i] + y[i] * y[i]) / f;
                if (r == 0.0f) {
                    x[i] = 0.0f;
                    y[i] = 0.0f;
                } else {
                    const float q = std::atan(2.0f * r * tanHalfAngle) / angle;
                    x[i] *= q / r;
                    y[i] *= q / r;
                }
            }
        }
        // The lens works on directions, so this step must come after the plane steps and before
        // the principal point is added. The arctangent is taken point by point between the two
        // vector halves.
        if (lens) {
            float rr[kChunk];
            float theta[kChunk];
            directionLengths(x, y, rr);
            for (int i = 0; i < kChunk; ++i)
                theta[i] = std::atan(rr[i]);
            directionsToOffsets(x, y, rr, theta);
        }
        for (int i = 0; i < kChunk; ++i) {
            x[i] += cx;
            y[i] += cy;
        }
    }
};

/* The split steps: a view split into two halves, each given its own
 * perspective about its inner edge, with a dead band (SPLIT) or moved apart
 * (SPLIT_CENTER) by the gap. */
struct SplitSteps {
    bool deadBand, movedApart, alongY;
    float angle;
    float viewW, viewH, camW, camH;
    int32_t g;
    float gn;
    int32_t centerCol, centerRow;

    SplitSteps(const KxSingleviewParam* view, int32_t camWidth, int32_t camHeight)
    {
        deadBand = (view->flags & VIEW_FLAG_SPLIT) != 0;
        movedApart = (view->flags & VIEW_FLAG_SPLIT_CENTER) != 0;
        alongY = (view->flags & VIEW_FLAG_SPLIT_VERTICAL) != 0;
        angle = view->projectionAngle;
        viewW = static_cast<float>(view->width);
        viewH = static_cast<float>(view->height);
        camW = static_cast<float>(camWidth);
        camH = static_cast<float>(camHeight);
        g = evenSplitGap(view->splitGap);
        // The gap in the units of the normalised coordinate, where half the view is 1. A gap of 4
        // in a 200 pixel view gives 8 / 200 = 0.04, the position 4 pixels from the centre.
        // Doubling in 64 bits keeps a large gap from overflowing.
        gn = static_cast<float>(2 * static_cast<int64_t>(g)) / (alongY ? viewH : viewW);
        centerCol = kx::truncOr(view->centerX, 0);
        centerRow = kx::truncOr(view->centerY, 0);
    }

    bool any() const { return deadBand || movedApart; }

    void apply(int32_t col, int32_t row, float* x, float* y) const
    {
        // The half is chosen from whole pixel indices against the truncated centre, while x and y
        // keep the centre's fraction. The 64-bit difference cannot overflow for any pair of 32-bit
        // values.
        const int64_t dd = alongY ? int64_t(row) - centerRow : int64_t(col) - centerCol;
        if (deadBand) {
            const float xn = 2.0f * *x / viewW;
            const float yn = 2.0f * *y / viewH;
            const float n = alongY ? yn : xn;
            float lambda = 1.0f;
            // With g = 4, distances -2 to 1 keep lambda at 1, and the tilt starts at -3 on one
            // side and 2 on the other. For angle 0.5, gn 0.04 and n = 0.5, lambda is 1 - 0.5 *
            // 0.46 = 0.77.
            if (dd < 0 && -dd > int64_t(g) - 2)
                lambda = 1.0f + angle * (n + gn);
            else if (dd >= 0 && dd >= int64_t(g) - 2)
                lambda = 1.0f - angle * (n - gn);
            *x = (xn / lambda) * camW / 2.0f;
            *y = (yn / lambda) * camH / 2.0f;
        }
        if (movedApart) {
            const float xn = 2.0f * *x / viewW;
            const float yn = 2.0f * *y / viewH;
            const float n = alongY ? yn : xn;
            float lambda;
            float shift;
            // There is no flat band here: each point gets a tilt and a shift, and the centre pixel
            // itself counts as the positive half. With g = 4 the halves move by -4 and +4, so
            // their inner edges part by 8 camera pixels.
            if (dd < 0) {
                lambda = 1.0f + angle * (n + gn);
                shift = static_cast<float>(-g);
            } else {
                lambda = 1.0f - angle * (n - gn);
                shift = static_cast<float>(g);
            }
            *x = (xn / lambda) * camW / 2.0f;
            *y = (yn / lambda) * camH / 2.0f;
            if (alongY)
                *y += shift;
            else
                *x += shift;
        }
    }
};

}  // namespace

// Each of the view->height row pointers must lead to room for 2 * view->width floats, stored as x,
// y pairs. Without a table, view or camera nothing is written.
KX_API void kxGetviewModeLUT(int32_t camWidth, int32_t camHeight, float** lut, const KxSingleviewParam* view)
{
    if (lut == nullptr || view == nullptr || view->camera == nullptr)
        return;
    const ViewChain chain(view, ViewChain::Target::Camera);
    const SplitSteps split(view, camWidth, camHeight);
    const float limitX = static_cast<float>(camWidth);
    const float limitY = static_cast<float>(camHeight);
    const float centerX = view->centerX;
    const float centerY = view->centerY;
    float x[kChunk];
    float y[kChunk];
    for (int32_t row = 0; row < view->height; ++row) {
        float* entry = lut[row];
        const float y0 = static_cast<float>(row) - centerY;
        for (int32_t first = 0; first < view->width; first += kChunk) {
            // A view 100 pixels wide takes two chunks, the second with n = 36. The other 28 points
            // are computed but never stored.
            const int n = view->width - first < kChunk ? view->width - first : kChunk;
            for (int i = 0; i < kChunk; ++i) {
                // Points past the row's end are mapped too (and dropped), so
                // every pass over the chunk has the same length.
                x[i] = static_cast<float>(static_cast<int64_t>(first) + i) - centerX;
                y[i] = y0;
            }
            // The split needs the real column and row as well as the centred point, and has to act
            // before the chain takes off the offset and turn.
            if (split.any())
                for (int i = 0; i < n; ++i)
                    split.apply(first + i, row, &x[i], &y[i]);
            chain.toCamera(x, y);
            for (int i = 0; i < n; ++i, entry += 2) {
                // Written so that NaN fails and falls to the -1 branch. The upper limit is
                // exclusive: for a camera 48 wide, 47.25 is kept and 48 is not.
                if (0.0f <= x[i] && x[i] < limitX && 0.0f <= y[i] && y[i] < limitY) {
                    entry[0] = x[i];
                    entry[1] = y[i];
                } else {
                    entry[0] = -1.0f;
                    entry[1] = -1.0f;
                }
            }
        }
    }
}

namespace kx {

/* The per-pixel work of the overlay table: view pixel -> camera pixel ->
 * ideal plane -> local ground (by M) -> overlay picture pixel. */
void kxFillOverlayLUT(const KxSingleviewParam* view, int32_t overlayWidth, int32_t overlayHeight, float** lut,
                      const KxMat* imageToGround)
{
    const ViewChain chain(view, ViewChain::Target::Overlay);
    const KxCameraParam* cam = view->camera;
    float* const* m = imageToGround->values;
    const float scale = view->overlayScale;
    // Integer division comes first, so an overlay 401 pixels wide has its origin at 200, not
    // 200.5.
    const float halfW = static_cast<float>(overlayWidth / 2);
    const float halfH = static_cast<float>(overlayHeight / 2);
    const float limitX = static_cast<float>(overlayWidth);
    const float limitY = static_cast<float>(overlayHeight);
    float x[kChunk];
    float y[kChunk];
    for (int32_t row = 0; row < view->height; ++row) {
        float* entry = lut[row];
        const float y0 = static_cast<float>(row) - view->centerY;
        for (int32_t first = 0; first < view->width; first += kChunk) {
            const int n = view->width - first < kChunk ? view->width - first : kChunk;
            for (int i = 0; i < kChunk; ++i) {
                x[i] = static_cast<float>(static_cast<int64_t>(first) + i) - view->centerX;
                y[i] = y0;
            }
            chain.toCamera(x, y);
            for (int i = 0; i < n; ++i, entry += 2) {
                const float pixel[2] = {x[i], y[i]};
                float ideal[2];
                const float theta = kxFeatureUndistortion(pixel, ideal, cam);
                // The third homogeneous coordinate of the ground point, computed ahead of the
                // transform because its sign is lost once the point has been divided by it.
                const float w = m[2][0] * ideal[0] + m[2][1] * ideal[1] + m[2][2];
                // Stored first, so that both the early continue and a failed range test leave the
                // entry marked as outside.
                entry[0] = -1.0f;
                entry[1] = -1.0f;
                // Rays that meet the ground behind the camera, or graze it,
                // show no overlay.
                if (!(w > 0.0f) || theta > 89.0f)
                    continue;
                float ground[2];
                kxHomographyTransform(ideal, ground, imageToGround);
                // A ground point 700 units from the origin at a scale of 10 lies 70 pixels from
                // the middle, at 270 in a picture 400 wide.
                const float ox = ground[0] / scale + halfW;
                const float oy = ground[1] / scale + halfH;
                if (0.0f <= ox && ox < limitX && 0.0f <= oy && oy < limitY) {
                    entry[0] = ox;
                    entry[1] = oy;
                }
            }
        }
    }
}

}  // namespace kx

KX_API void kxGetOverlayLUT(int32_t overlayWidth, int32_t overlayHeight, float** lut, const KxSingleviewParam* view)
{
    if (lut == nullptr || view == nullptr || view->camera == nullptr)
        return;
    const KxCameraParam* cam = view->camera;
    KxMat* projection = kx::createMat(3, 3);
    KxMat* inverse = kx::createMat(3, 3);
    KxMat* focal = kx::createMat(3, 3);
    KxMat* imageToGround = kx::createMat(3, 3);
    // The table is filled only if all four matrices were created; otherwise its rows stay as the
    // caller left them.
    if (projection != nullptr && inverse != nullptr && focal != nullptr && imageToGround != nullptr) {
        kxGetProjection3x3(projection, cam);
        kxInverseMat(inverse, projection);
        kxSetIdentityMat(focal, 1.0f);
        // Ideal points carry a factor of f. This diagonal matrix removes it, so the inverted
        // projection receives directions.
        focal->values[0][0] = 1.0f / cam->f;
        focal->values[1][1] = 1.0f / cam->f;
        // The product goes into the middle argument. The focal scaling sits on the right and so
        // acts on a point before the inverse does.
        kxMultiplyMat(inverse, imageToGround, focal);
        kx::kxFillOverlayLUT(view, overlayWidth, overlayHeight, lut, imageToGround);
    }
    kxReleaseMat(&projection);
    kxReleaseMat(&inverse);
    kxReleaseMat(&focal);
    kxReleaseMat(&imageToGround);
}

// Runs toCamera's steps from last to first, so a new step there needs its inverse at the mirrored
// place here. Split views are not undone. Both input coordinates are read before any output is
// written, so the two point arrays may be the same.
KX_API void kxGetViewModePoint(const float* cameraPoint, float* viewPoint, const KxSingleviewParam* view)
{
    if (cameraPoint == nullptr || viewPoint == nullptr || view == nullptr || view->camera == nullptr)
        return;
    const KxCameraParam* cam = view->camera;
    const float f = cam->f;
    float x = cameraPoint[0] - cam->cx;
    float y = cameraPoint[1] - cam->cy;
    if (view->flags & VIEW_FLAG_LENS) {
        const float a = x / cam->mu;
        const float b = y / cam->mv;
        const float rr = std::sqrt(a * a + b * b);
        if (rr == 0.0f) {
            x = 0.0f;
            y = 0.0f;
        } else {
            // The distance from the centre on the sensor gives the ray's angle, and f times its
            // tangent is the radius on the ideal plane. The direction a, b is kept.
            const float t = f * std::tan(kx::lensAngleOfHeight(cam, rr));
            x = t * a / rr;
            y = t * b / rr;
        }
    }
    const float angle = view->projectionAngle;
    if ((view->flags & VIEW_FLAG_ANGLE_MAP) && angle > 0.0f) {
        const float fy = f * cam->mv / cam->mu;
        const float xn = x / f;
        const float yn = y / fy;
        const float sLen = std::sqrt(xn * xn + yn * yn);
        if (sLen == 0.0f) {
            x = 0.0f;
            y = 0.0f;
        } else {
            // Solves q = atan(2 r tan(angle / 2)) / angle for r, with sLen standing for q.
            const float u = std::tan(angle * sLen) / (2.0f * std::tan(angle / 2.0f));
            x = f * xn * u / sLen;
            y = fy * yn * u / sLen;
        }
    }
    if (view->perspectiveX != 0.0f || view->perspectiveY != 0.0f) {
        // The minus signs make this the reciprocal of the forward divisor: if x became x / g, then
        // r equals 1 / g, and dividing by r restores x.
        const float r = 1.0f - x * 2.0f * std::tan(view->perspectiveX * kRadPerDeg) / static_cast<float>(cam->ssize_height) -
                        y * 2.0f * std::tan(view->perspectiveY * kRadPerDeg) / static_cast<float>(cam->ssize_width);
        x /= r;
        y /= r;
    }
    // sy uses the original x, not sx. With only one shear set, this gives back the point before
    // the shear.
    const float sx = x + y * view->shearX;
    const float sy = y + x * view->shearY;
    const float turn = view->rotation * kRadPerDeg;
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    const float mx = (view->flags & VIEW_FLAG_MIRROR_X) ? -1.0f : 1.0f;
    const float my = (view->flags & VIEW_FLAG_MIRROR_Y) ? -1.0f : 1.0f;
    // Zoom and mirror are applied before the turn, the reverse of the forward order, and a mirror
    // sign is its own inverse. The principal point arrives here as 0, 0 and so lands on centre
    // plus offset, for example 320 + 11 = 331.
    viewPoint[0] = mx * view->scaleX * c * sx - my * view->scaleY * s * sy + view->offsetX + view->centerX;
    viewPoint[1] = my * view->scaleY * c * sy + mx * view->scaleX * s * sx + view->offsetY + view->centerY;
}
