// Reference cameras for the tests, and the bridge to OpenCV's fisheye model.
#ifndef KX_TEST_REFERENCE_CAMERA_H
#define KX_TEST_REFERENCE_CAMERA_H

#include <opencv2/core.hpp>

#include "kxcore.h"

namespace kxtest {

/* An ideal equidistant fisheye: rho = fp * theta, theta = r / fp. */
KxCameraParam equidistantCamera(float fp = 1.2f, float mu = 300.0f, float mv = 300.0f);

/* A realistic 1280 x 720 fisheye with an odd k polynomial and a d polynomial
 * fitted to invert it (least squares over 0..85 degrees). */
KxCameraParam realisticCamera();

/* OpenCV fisheye intrinsics for a camera whose lens polynomial is odd with
 * k4 = 0: fx = k0 mu, fy = k0 mv, D = (k1/k0, k2/k0, k3/k0, 0). */
cv::Matx33d opencvK(const KxCameraParam& cam);
cv::Vec4d opencvD(const KxCameraParam& cam);

/* Fits d so that D(K(theta)) = theta over [0, maxTheta]. */
void fitInversePolynomial(KxCameraParam& cam, double maxTheta);

}  // namespace kxtest

#endif
