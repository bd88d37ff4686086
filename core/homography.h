// Internal steps of the homography estimators (not exported).
#ifndef KX_HOMOGRAPHY_H
#define KX_HOMOGRAPHY_H

#include "kxcore.h"

namespace kx {

/* Moves the centroid of n points to the origin and scales their mean
 * distance from it to sqrt(2); T (3 x 3) receives the normalising matrix. */
void kxNormalizePoints(const float* points, float* normalized, int32_t n, KxMat* t);

/* Linear estimate (h8 = 1) of the homography between n normalised pairs,
 * from the normal equations of the 2n x 8 system. */
void kxSolveHomographyDLT(const float* src, const float* dst, int32_t n, KxMat* h);

/* Copies the camera's usable pairs: of its first pointCount (at most 20)
 * pairs those whose image point was found, the image points as stored and the
 * ground points in the local frame (world point minus the world origin).
 * Both outputs hold KX_MAX_POINTS pairs; returns the number copied. */
int32_t kxGetPointPairs(const KxCameraParam* camera, float* imagePoints, float* groundPoints);

/* The normalisation of kxNormalizePoints for the affine estimator: writes
 * only elements (0,0), (1,1), (0,2) and (1,2) of T. */
void kxNormalizePointsAffine(const float* points, float* normalized, int32_t n, KxMat* t);

/* Least-squares affine map between n normalised pairs: rows 0 and 1 of A
 * from the 6 x 6 normal equations, row 2 = (0, 0, 1). */
void kxSolveAffine(const float* src, const float* dst, int32_t n, KxMat* a);

/* kxGetHomography that tells whether it formed H. */
bool cameraHomography(KxMat* homography, const KxCameraParam* camera, int32_t toGround);

}  // namespace kx

#endif
