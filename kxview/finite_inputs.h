// Whether the numbers a caller hands in are finite. Each kind of value is
// checked by one function here, wherever the library computes from it: the
// Init of every view family (each camera the view reads and the view
// record's own numbers), the single view's overlay mask, the car picture's
// centre, the pose adjustment, the field of view and the guide-line
// projection. So the exports refuse the same records for the same
// reasons instead of building tables, points or angles from numbers that are
// none. Internal to the view library.
#ifndef KXVIEW_FINITE_INPUTS_H
#define KXVIEW_FINITE_INPUTS_H

#include <cmath>
#include <cstdint>
#include <iterator>

#include "kxcore.h"
#include "kxview.h"

namespace kx {

inline bool allFinite(const float* values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

/* The lens: focal length, sensor scales, principal point and both lens
 * polynomials. */
inline bool cameraLensIsFinite(const KxCameraParam& camera)
{
    const float scalars[] = {camera.f, camera.mu, camera.mv, camera.cx, camera.cy};
    return allFinite(scalars, std::size(scalars)) && allFinite(camera.k, std::size(camera.k)) &&
           allFinite(camera.d, std::size(camera.d));
}

/* The pose: position, height, the three angles and the world origin. */
inline bool cameraPoseIsFinite(const KxCameraParam& camera)
{
    const float values[] = {camera.CamTransX,   camera.CamTransY,   camera.CamHeight,
                            camera.TiltAngle,   camera.RotateAngle, camera.PanAngle,
                            camera.worldOriginX, camera.worldOriginY};
    return allFinite(values, std::size(values));
}

/* The four real cameras of a rig (front, rear, left, right), lens and pose:
 * what a multi view's tables are built from. */
inline bool rigIsFinite(const KxCameraParam* cameras)
{
    for (int c = CAMERA_FRONT; c <= CAMERA_RIGHT; ++c)
        if (!cameraLensIsFinite(cameras[c]) || !cameraPoseIsFinite(cameras[c]))
            return false;
    return true;
}

/* What a pinhole camera is made of besides its pose: the sensor scales and
 * the principal point (the bowl views' virtual camera). */
inline bool cameraPinholeIsFinite(const KxCameraParam& camera)
{
    const float values[] = {camera.mu, camera.mv, camera.cx, camera.cy};
    return allFinite(values, std::size(values));
}

/* A single view's geometry: every number of the record its tables are
 * computed from (the overlay scale is the view's own at Init). */
inline bool singleViewGeometryIsFinite(const KxSingleviewParam& view)
{
    const float values[] = {view.projectionAngle, view.perspectiveX, view.perspectiveY, view.offsetX,
                            view.offsetY,         view.rotation,     view.scaleX,       view.scaleY,
                            view.shearX,          view.shearY,       view.splitGap,     view.centerX,
                            view.centerY};
    return allFinite(values, std::size(values));
}

/* The seams of a multi view: both cameras' shares of the field of view and
 * the blending width. */
inline bool seamAnglesAreFinite(const KxMultiviewParam& view)
{
    const float values[] = {view.frontFov, view.rearFov, view.blendWidth};
    return allFinite(values, std::size(values));
}

/* Where the car is in a multi view's output, in pixels. */
inline bool carCentreIsFinite(const KxMultiviewParam& view)
{
    const float values[] = {view.carCenterX, view.carCenterY};
    return allFinite(values, std::size(values));
}

}  // namespace kx

#endif
