// Small hand-made calibration scenes for the unit tests: blocks whose rays
// come from cameras at known places above known ground points.
#ifndef KX_CALIB_TEST_SUPPORT_H
#define KX_CALIB_TEST_SUPPORT_H

#include <cmath>
#include <cstring>

#include "calib_context.h"

namespace calibtest {

constexpr double kPi = 3.14159265358979323846;

/* Unit ray, in the camera coordinates of the calibration (x right, y up in
 * the image, z out of the back of the lens), of the ground point (gx, gy) of
 * the camera's own ground frame (x to its right, y ahead), for a camera at
 * `height` whose optical axis looks tiltDeg below the horizon, without roll. */
inline void rayOfGroundPoint(double height, double tiltDeg, double gx, double gy, float ray[3])
{
    const double t = tiltDeg * kPi / 180.0;
    // (u, v, w): image right, image up, along the optical axis.
    const double u = gx;
    const double v = gy * std::sin(t) - height * std::cos(t);
    const double w = gy * std::cos(t) + height * std::sin(t);
    const double n = std::sqrt(u * u + v * v + w * w);
    ray[0] = static_cast<float>(u / n);
    ray[1] = static_cast<float>(v / n);
    ray[2] = static_cast<float>(-w / n);
}

/* An equilateral triangle of side `side` around (x, y), first vertex at angle
 * startDeg. */
inline void triangleAround(double x, double y, double side, double startDeg, double out[3][2])
{
    const double radius = side / std::sqrt(3.0);
    for (int k = 0; k < 3; ++k) {
        const double a = (startDeg + 120.0 * k) * kPi / 180.0;
        out[k][0] = x + radius * std::cos(a);
        out[k][1] = y + radius * std::sin(a);
    }
}

/* Four cameras around a vehicle (calibration frame: x right, y forward) with
 * markers at the corners of a rectangle of the given width and length. Each
 * camera's heading is the rotation from its own ground frame to the vehicle
 * frame. */
struct RectangleRig {
    double width = 4000.0;
    double length = 6000.0;
    double side = 600.0;
    double position[4][2] = {{0.0, 2500.0}, {0.0, -2500.0}, {-1000.0, 0.0}, {1000.0, 0.0}};
    double heading[4] = {0.0, 180.0, 90.0, -90.0};
    double height[4] = {800.0, 900.0, 1000.0, 1000.0};
    double tilt[4] = {40.0, 35.0, 50.0, 50.0};
    double marker[4][3][2] = {};  // A front-left, B front-right, C rear-right, D rear-left

    explicit RectangleRig(bool rightTriangles = false)
    {
        const double hx = width / 2, hy = length / 2;
        const double centre[4][2] = {{-hx, hy}, {hx, hy}, {hx, -hy}, {-hx, -hy}};
        for (int m = 0; m < 4; ++m) {
            // Rear markers are the front ones turned half a turn.
            const double start = m < 2 ? 90.0 : -90.0;
            if (!rightTriangles) {
                triangleAround(centre[m][0], centre[m][1], side, start, marker[m]);
                continue;
            }
            // Right angle at vertex 0, legs of length `side`.
            const double a = (start + 135.0) * kPi / 180.0;
            marker[m][0][0] = centre[m][0] - side / 3 * std::cos(a);
            marker[m][0][1] = centre[m][1] - side / 3 * std::sin(a);
            for (int k = 1; k < 3; ++k) {
                const double b = a + (k == 1 ? -45.0 : 45.0) * kPi / 180.0;
                marker[m][k][0] = marker[m][0][0] + side * std::cos(b);
                marker[m][k][1] = marker[m][0][1] + side * std::sin(b);
            }
        }
    }

    /* Markers each camera sees in its left and right image half. */
    static int seen(int cam, int half)
    {
        static const int kSeen[4][2] = {{0, 1}, {2, 3}, {3, 0}, {1, 2}};
        return kSeen[cam][half];
    }

    /* The camera's own ground frame point of a vehicle frame point. */
    void toOwn(int cam, double x, double y, double* gx, double* gy) const
    {
        const double a = -heading[cam] * kPi / 180.0;
        const double dx = x - position[cam][0], dy = y - position[cam][1];
        *gx = std::cos(a) * dx - std::sin(a) * dy;
        *gy = std::sin(a) * dx + std::cos(a) * dy;
    }

    /* Fills the blocks' rays, heights and tilts (azimuth 0) as the plane
     * search would have found them. */
    void fillBlocks(KxCalibContext* ctx) const
    {
        for (int cam = 0; cam < 4; ++cam) {
            KxCalibBlock& block = ctx->block[cam];
            std::memset(block.rays, 0, sizeof(block.rays));
            for (int half = 0; half < 2; ++half) {
                for (int k = 0; k < 3; ++k) {
                    const double* p = marker[seen(cam, half)][k];
                    double gx, gy;
                    toOwn(cam, p[0], p[1], &gx, &gy);
                    rayOfGroundPoint(height[cam], tilt[cam], gx, gy, block.rays[half * 3 + k]);
                }
            }
            block.count = 6;
            block.height = static_cast<float>(height[cam]);
            block.tilt = static_cast<float>(tilt[cam]);
            block.azimuth = 0.0f;
            block.x = block.y = block.yaw = 0.0f;
        }
    }
};


/* Pixel whose viewing ray is `ray`, the exact inverse of kx::imageToRay for a
 * table of odd width and height (no half-pixel shift) whose rows lie 1 degree
 * apart. */
inline void pixelOfRay(const KxLensTable* table, float cx, float cy, const float ray[3], float pixel[2])
{
    const double theta = std::acos(-static_cast<double>(ray[2])) * 180.0 / kPi;
    const int row = static_cast<int>(theta);
    const KxLensRow* rows = table->rows;
    const double r = rows[row].radius + (theta - row) * (rows[row + 1].radius - rows[row].radius);
    const double phi = std::atan2(static_cast<double>(ray[1]), static_cast<double>(ray[0]));
    const double u = r * std::cos(phi) / table->mmPerPixelX;
    const double v = r * std::sin(phi) / table->mmPerPixelY;
    pixel[0] = static_cast<float>(cx + u);
    pixel[1] = static_cast<float>(cy - v);
}

/* Camera records of the rectangle rig for kxCalibApply: the realistic test
 * lens at an odd image size, pattern 0, and the image points of the rig's
 * markers. Initialises ctx with them. */
inline void rectangleRigRecords(const RectangleRig& rig, KxCalibContext* ctx, KxCameraParam cams[5],
                                const KxCameraParam& lens, int pattern = EQUILATERAL_TRIANGLE)
{
    std::memset(cams, 0, 5 * sizeof(KxCameraParam));
    for (int i = 0; i < 5; ++i) {
        cams[i] = lens;
        cams[i].camIndex = i;
        cams[i].ssize_width = 1281;
        cams[i].ssize_height = 721;
    }
    kxCalibInit(ctx, pattern, static_cast<int>(rig.side), cams);
    KxCalibContext scratch = *ctx;
    rig.fillBlocks(&scratch);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 6; ++k)
            pixelOfRay(kx::sharedLensTable(), cams[i].cx, cams[i].cy, scratch.block[i].rays[k],
                       cams[i].imagePoints[k]);
        cams[i].pointCount = 6;
    }
}

}  // namespace calibtest

#endif
