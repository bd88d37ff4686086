// Test-only: cameras with known poses looking at ground points, projected in
// double precision independently of the core, so that the projections, the
// homographies and the pose searches can be checked against the truth.
#ifndef KX_TEST_SYNTHETIC_SCENE_H
#define KX_TEST_SYNTHETIC_SCENE_H

#include <cmath>
#include <vector>

#include "kxcore.h"

namespace kxtest {

/* A pose in the record's units: mm (z negative above the ground), degrees. */
struct Pose {
    double x, y, z;
    double tilt, pan, rotate;
};

inline void setPose(KxCameraParam& cam, const Pose& p)
{
    cam.CamTransX = static_cast<float>(p.x);
    cam.CamTransY = static_cast<float>(p.y);
    cam.CamHeight = static_cast<float>(p.z);
    cam.TiltAngle = static_cast<float>(p.tilt);
    cam.PanAngle = static_cast<float>(p.pan);
    cam.RotateAngle = static_cast<float>(p.rotate);
}

/* Local-to-camera rotation built from elementary rotations:
 * Rx(-tilt) Ry(-pan) Rz(-rotate). */
inline void rotationOf(const Pose& p, double r[3][3])
{
    const double k = M_PI / 180.0;
    const double t = -p.tilt * k, a = -p.pan * k, q = -p.rotate * k;
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}};
    const double ry[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
    const double rz[3][3] = {{std::cos(q), -std::sin(q), 0}, {std::sin(q), std::cos(q), 0}, {0, 0, 1}};
    double rxy[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            rxy[i][j] = 0;
            for (int m = 0; m < 3; ++m)
                rxy[i][j] += rx[i][m] * ry[m][j];
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            r[i][j] = 0;
            for (int m = 0; m < 3; ++m)
                r[i][j] += rxy[i][m] * rz[m][j];
        }
}

/* Camera-frame point of a local ground point. */
inline void cameraPoint(const Pose& p, double gx, double gy, double c[3])
{
    double r[3][3];
    rotationOf(p, r);
    const double d[3] = {gx - p.x, gy - p.y, -p.z};
    for (int i = 0; i < 3; ++i)
        c[i] = r[i][0] * d[0] + r[i][1] * d[1] + r[i][2] * d[2];
}

/* Image height r (mm) whose d polynomial gives theta, by Newton's method on
 * the record's own coefficients, so that the core's undistortion of the
 * resulting pixel meets the ray exactly (up to its own rounding). */
inline double heightOfAngleExact(const KxCameraParam& cam, double theta)
{
    double r = theta * cam.k[0];
    for (int it = 0; it < 50; ++it) {
        double value = 0, slope = 0, power = 1;
        for (int j = 0; j < 9; ++j) {
            value += cam.d[j] * power;
            if (j + 1 < 9)
                slope += (j + 1) * cam.d[j + 1] * power;
            power *= r;
        }
        const double step = (value - theta) / slope;
        r -= step;
        if (std::fabs(step) < 1e-15)
            break;
    }
    return r;
}

/* Pixel of a local ground point seen by a camera at pose p; false when the
 * point lies behind the camera, beyond maxAngleDeg off axis or outside the
 * image. */
inline bool projectExact(const KxCameraParam& cam, const Pose& p, double gx, double gy, double pixel[2],
                         double maxAngleDeg = 75.0)
{
    double c[3];
    cameraPoint(p, gx, gy, c);
    if (c[2] <= 0)
        return false;
    const double rho = std::hypot(c[0], c[1]);
    const double theta = std::atan2(rho, c[2]);
    if (theta > maxAngleDeg * M_PI / 180.0)
        return false;
    const double r = heightOfAngleExact(cam, theta);
    pixel[0] = rho > 0 ? cam.cx + r * c[0] / rho * cam.mu : cam.cx;
    pixel[1] = rho > 0 ? cam.cy + r * c[1] / rho * cam.mv : cam.cy;
    return 0 <= pixel[0] && pixel[0] < cam.ssize_width && 0 <= pixel[1] && pixel[1] < cam.ssize_height;
}

/* Ground points (local frame) on a grid around (cx, cy) that the camera at
 * pose p sees within maxAngleDeg. */
inline std::vector<std::pair<double, double>> visibleGround(const KxCameraParam& cam, const Pose& p,
                                                            double spacing, int half,
                                                            double maxAngleDeg = 75.0)
{
    std::vector<std::pair<double, double>> out;
    for (int i = -half; i <= half; ++i)
        for (int j = -half; j <= half; ++j) {
            const double gx = p.x + i * spacing, gy = p.y + j * spacing;
            double pixel[2];
            if (projectExact(cam, p, gx, gy, pixel, maxAngleDeg))
                out.push_back({gx, gy});
        }
    return out;
}

/* Fills the record's pairs with the given local ground points (stored in the
 * world frame, shifted by the record's origin) and their exact pixels. */
inline bool fillMarkerPoints(KxCameraParam& cam, const Pose& p,
                             const std::vector<std::pair<double, double>>& ground)
{
    cam.pointCount = static_cast<int32_t>(ground.size());
    for (size_t i = 0; i < ground.size() && i < KX_MAX_POINTS; ++i) {
        double pixel[2];
        if (!projectExact(cam, p, ground[i].first, ground[i].second, pixel, 89.0))
            return false;
        cam.imagePoints[i][0] = static_cast<float>(pixel[0]);
        cam.imagePoints[i][1] = static_cast<float>(pixel[1]);
        cam.worldPoints[i][0] = static_cast<float>(ground[i].first + cam.worldOriginX);
        cam.worldPoints[i][1] = static_cast<float>(ground[i].second + cam.worldOriginY);
    }
    return true;
}

/* Difference of two angles in degrees, wrapped into (-180, 180]. */
inline double angleDiff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0)
        d -= 360.0;
    if (d <= -180.0)
        d += 360.0;
    return d;
}

}  // namespace kxtest

#endif
