// Lens polynomials shared by the projections and lookup tables of the core.
#ifndef KX_LENS_H
#define KX_LENS_H

#include "kxcore.h"

namespace kx {

/* theta(r): image height on the sensor (mm) to incidence angle (rad). */
float lensAngleOfHeight(const KxCameraParam* cam, float r);

/* rho(theta): incidence angle (rad) to image height (mm). Inline: the view
 * tables evaluate it once per pixel. */
inline float lensHeightOfAngle(const KxCameraParam* cam, float theta)
{
    const float* k = cam->k;
    const float t2 = theta * theta;
    const float t3 = t2 * theta;
    const float t5 = t3 * t2;
    const float t7 = t5 * t2;
    const float t9 = t7 * t2;
    return k[0] * theta + k[1] * t3 + k[2] * t5 + k[3] * t7 + k[4] * t9;
}

/* Normalised direction (p, q) = ray at unit distance to pixel (x, y). */
void lensDirectionToPixel(const KxCameraParam* cam, float p, float q, float* x, float* y);

}  // namespace kx

#endif
