// Internal helpers of the ground projection, shared by the homography, pose
// and lookup-table code of the core (not exported).
#ifndef KX_PROJECTION_H
#define KX_PROJECTION_H

#include "kxcore.h"

namespace kx {

/* A camera pose in the record's units: local ground frame millimetres (z
 * negative above the ground) and degrees. */
struct CameraPose {
    float x, y, z;
    float tilt, pan, rotate;
};

CameraPose poseOf(const KxCameraParam* camera);

/* Rotation from the local ground frame to the camera frame,
 * R = Rx(-tilt) Ry(-pan) Rz(-rotate), angles in degrees. */
void rotationOfAngles(float tiltDeg, float panDeg, float rotateDeg, float r[3][3]);

/* Ground projection P = [r1 r2 -R C] of a pose. */
void groundProjection(const CameraPose& pose, float p[3][3]);

/* M = P^-1 diag(1/f, 1/f, 1) of a pose: ideal plane point (u, v, 1) to
 * homogeneous local ground coordinates. Null if it cannot be allocated;
 * release with kxReleaseMat. */
KxMat* imageToGroundMatrix(const CameraPose& pose, float f);

/* Ground point of a viewing ray, as kxRayToGround forms it; false, with
 * (0, 0, 0), when the ray does not reach the ground. */
bool rayGroundPoint(KxPoint3f ray, float height, float tilt, float azimuth, KxPoint3f* ground);

/* The (-1, -1) marker of a point that was not found. */
inline bool isNotFound(float x, float y)
{
    return x == -1.0f && y == -1.0f;
}

/* A camera's point count as its readers use it: 0..KX_MAX_POINTS. */
inline int32_t boundedPointCount(int32_t n)
{
    return n < 0 ? 0 : (n > KX_MAX_POINTS ? KX_MAX_POINTS : n);
}

}  // namespace kx

#endif
