// Fisheye lens model: conversions between pixels, incidence angles and the
// ideal (rectilinear) image plane at distance f.
#include "lens.h"

#include <cmath>

#include "kxcore.h"

namespace kx {

static const float kDegPerRad = 57.29578f;

// The angle comes from a full degree-8 polynomial, unlike the odd powers of lensHeightOfAngle. At
// r = 0 it is d[0], so a lens whose axis has angle zero needs d[0] = 0.
float lensAngleOfHeight(const KxCameraParam* cam, float r)
{
    const float* d = cam->d;
    const float r2 = r * r;
    const float r3 = r2 * r;
    const float r4 = r3 * r;
    const float r5 = r4 * r;
    const float r6 = r5 * r;
    const float r7 = r6 * r;
    const float r8 = r7 * r;
    return d[0] + d[1] * r + d[2] * r2 + d[3] * r3 + d[4] * r4 + d[5] * r5 + d[6] * r6 +
           d[7] * r7 + d[8] * r8;
}

void lensDirectionToPixel(const KxCameraParam* cam, float p, float q, float* x, float* y)
{
    const float t = std::sqrt(p * p + q * q);
    // On the axis p and q give no azimuth and rho / t would be 0 / 0, so the principal point is
    // written directly.
    if (t == 0.0f) {
        *x = cam->cx;
        *y = cam->cy;
        return;
    }
    // For a ray at unit distance t is the tangent of the incidence angle: (p, q) = (1, 0) gives
    // pi/4.
    const float theta = std::atan(t);
    const float rho = lensHeightOfAngle(cam, theta);
    const float scale = rho / t;
    *x = cam->cx + scale * p * cam->mu;
    *y = cam->cy + scale * q * cam->mv;
}

}  // namespace kx

using kx::kDegPerRad;

KX_API void kxGetFOV(const KxCameraParam* camera, float x, float y, float* angleDeg)
{
    if (camera == nullptr || angleDeg == nullptr)
        return;
    // Dividing by mu and mv turns pixels into sensor millimetres first, so that unequal scales
    // still give one radius.
    const float a = (x - camera->cx) / camera->mu;
    const float b = (y - camera->cy) / camera->mv;
    const float r = std::sqrt(a * a + b * b);
    *angleDeg = kx::lensAngleOfHeight(camera, r) * kDegPerRad;
}

KX_API float kxFeatureUndistortion(const float* pixel, float* ideal, const KxCameraParam* camera)
{
    if (pixel == nullptr || ideal == nullptr || camera == nullptr)
        return 0.0f;
    const float a = (pixel[0] - camera->cx) / camera->mu;
    const float b = (pixel[1] - camera->cy) / camera->mv;
    const float r = std::sqrt(a * a + b * b);
    const float theta = kx::lensAngleOfHeight(camera, r);
    const float s = std::tan(theta) * camera->f;
    // a / r and b / r carry the direction; at r = 0 both would be 0 / 0, hence the plane origin.
    if (r != 0.0f) {
        ideal[0] = s * a / r;
        ideal[1] = s * b / r;
    } else {
        ideal[0] = 0.0f;
        ideal[1] = 0.0f;
    }
    return theta * kDegPerRad;
}

KX_API void kxFeatureDistortion(const float* ideal, float* pixel, const KxCameraParam* camera)
{
    if (ideal == nullptr || pixel == nullptr || camera == nullptr)
        return;
    // Undoes the factor f of kxFeatureUndistortion, leaving a ray at unit distance.
    const float p = ideal[0] / camera->f;
    const float q = ideal[1] / camera->f;
    kx::lensDirectionToPixel(camera, p, q, &pixel[0], &pixel[1]);
}
