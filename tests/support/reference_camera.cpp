/*
 * Builds test cameras whose d polynomial undoes their k polynomial, either in closed form or by a
 * least-squares fit, and restates the same lens in OpenCV's form. The realistic camera starts from
 * the equidistant one, replaces its lens, then fits d, so k must be final before the fit.
 */
#include "reference_camera.h"

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

namespace kxtest {

KxCameraParam equidistantCamera(float fp, float mu, float mv)
{
    KxCameraParam cam;
    std::memset(&cam, 0, sizeof(cam));
    cam.f = 1.0f;
    cam.mu = mu;
    cam.mv = mv;
    cam.cx = 640.0f;
    cam.cy = 360.0f;
    cam.k[0] = fp;
    // Inverts k[0]: with fp = 1.2, theta 0.5 gives rho 0.6, and 0.6 / 1.2 is 0.5 again.
    cam.d[1] = 1.0f / fp;
    cam.ssize_width = 1280;
    cam.ssize_height = 720;
    return cam;
}

void fitInversePolynomial(KxCameraParam& cam, double maxTheta)
{
    // Least squares for d1..d8 (d0 = 0) over samples of the forward polynomial,
    // solved in double precision with OpenCV.
    const int samples = 400;
    cv::Mat A(samples, 8, CV_64F), b(samples, 1, CV_64F);
    for (int i = 0; i < samples; ++i) {
        const double theta = maxTheta * (i + 1) / samples;
        double rho = 0, t = theta;
        for (int j = 0; j < 5; ++j, t *= theta * theta)
            rho += cam.k[j] * t;
        // Starting at rho rather than 1 puts rho^(j+1) in column j, which is why solution j lands
        // in d[j + 1].
        double p = rho;
        for (int j = 0; j < 8; ++j, p *= rho)
            A.at<double>(i, j) = p;
        b.at<double>(i) = theta;
    }
    cv::Mat x;
    cv::solve(A, b, x, cv::DECOMP_SVD);
    cam.d[0] = 0.0f;
    for (int j = 0; j < 8; ++j)
        cam.d[j + 1] = static_cast<float>(x.at<double>(j));
}

KxCameraParam realisticCamera()
{
    KxCameraParam cam = equidistantCamera();
    cam.f = 1.1f;
    cam.mu = 312.5f;
    cam.mv = 310.0f;
    cam.cx = 641.5f;
    cam.cy = 362.25f;
    cam.k[0] = 1.1f;
    cam.k[1] = -0.035f;
    cam.k[2] = 0.004f;
    cam.k[3] = -0.0006f;
    cam.k[4] = 0.0f;
    std::memset(cam.d, 0, sizeof(cam.d));
    fitInversePolynomial(cam, 85.0 * M_PI / 180.0);
    return cam;
}

cv::Matx33d opencvK(const KxCameraParam& cam)
{
    return cv::Matx33d(cam.k[0] * cam.mu, 0, cam.cx, 0, cam.k[0] * cam.mv, cam.cy, 0, 0, 1);
}

cv::Vec4d opencvD(const KxCameraParam& cam)
{
    // OpenCV factors the linear term out, so k0 moves into the focal lengths: -0.035 / 1.1 gives
    // about -0.032.
    return cv::Vec4d(cam.k[1] / cam.k[0], cam.k[2] / cam.k[0], cam.k[3] / cam.k[0], 0.0);
}

}  // namespace kxtest
