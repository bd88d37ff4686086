/*
 * marker_geometry.h - lens-plane helpers shared by the marker detectors.
 * Internal to the library.
 */
#ifndef KX_MARKER_GEOMETRY_H
#define KX_MARKER_GEOMETRY_H

#include "kxcore.h"

namespace kx {

/* Image pixels per undistorted-plane unit across the line through the
 * undistorted points p and q, measured at their midpoint: how far the image
 * moves when that point moves along the line's normal. The detectors' fixed
 * line tolerances are pixels; the undistorted plane's own unit is a
 * millimetre at focal distance, which holds a whole marker. 0 when it cannot
 * be measured. */
float pixelsAcrossLine(const KxCameraParam* camera, const float p[2], const float q[2]);

}  // namespace kx

#endif
