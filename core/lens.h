// Lens polynomials shared by the projections and lookup tables of the core.
#ifndef KX_LENS_H
#define KX_LENS_H

#include "kxcore.h"
#include "lens_series.h"

namespace kx {

/* theta(r): image height on the sensor (mm) to incidence angle (rad). */
float lensAngleOfHeight(const KxCameraParam* cam, float r);

/* rho(theta): incidence angle (rad) to image height (mm). Inline: the view
 * tables evaluate it once per pixel. */
inline float lensHeightOfAngle(const KxCameraParam* cam, float theta)
{
    const float* k = cam->k;
    float rho;
    lensSeries(theta, k[0], k[1], k[2], k[3], k[4], rho);
    return rho;
}

/* Normalised direction (p, q) = ray at unit distance to pixel (x, y). */
void lensDirectionToPixel(const KxCameraParam* cam, float p, float q, float* x, float* y);

}  // namespace kx

#endif
