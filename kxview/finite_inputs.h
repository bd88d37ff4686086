// Whether the numbers a caller hands in are finite. Each kind of value is
// checked by one function here, at every export that takes it, so that the
// exports refuse the same records for the same reasons instead of answering
// 0 with points or angles that are no numbers. Internal to the view library.
#ifndef KXVIEW_FINITE_INPUTS_H
#define KXVIEW_FINITE_INPUTS_H

#include <cmath>
#include <cstdint>
#include <iterator>

#include "kxcore.h"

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

}  // namespace kx

#endif
