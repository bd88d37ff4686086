// Lens polynomials shared by the projections and lookup tables of the core.
#ifndef KX_LENS_H
#define KX_LENS_H

#include "kxcore.h"

namespace kx {

/* theta(r): image height on the sensor (mm) to incidence angle (rad). */
float lensAngleOfHeight(const KxCameraParam* cam, float r);

/* rho(theta): incidence angle (rad) to image height (mm). */
float lensHeightOfAngle(const KxCameraParam* cam, float theta);

/* Normalised direction (p, q) = ray at unit distance to pixel (x, y). */
void lensDirectionToPixel(const KxCameraParam* cam, float p, float q, float* x, float* y);

}  // namespace kx

#endif
