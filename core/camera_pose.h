// Internal step of the pose computation (not exported).
#ifndef KX_CAMERA_POSE_H
#define KX_CAMERA_POSE_H

#include "kxcore.h"

namespace kx {

/* Rotation R (3 x 3) and translation t (3 x 1) of the camera from H (ground
 * to ideal plane) and the focal length f. H is scaled so that the first
 * rotation column has unit length and t points into the camera's view
 * (t[2] >= 0); the third rotation column is r1 x r2. */
void kxPoseFromHomography(const KxMat* homography, KxMat* r, KxMat* t, float f);

}  // namespace kx

#endif
