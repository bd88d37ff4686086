// Measures of a 2-D top view on the synthetic rig, shared by the tests that
// render it with true and with calibrated poses.
#ifndef KX_TEST_TOP_VIEW_MEASURE_H
#define KX_TEST_TOP_VIEW_MEASURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kxview.h"
#include "reference_camera.h"
#include "synth_rig.h"

namespace kxtest {

// Four cameras at the rig's nominal poses with the reference lens.
inline void rigCameraSet(KxCameraSet& set)
{
    std::memset(set, 0, sizeof(KxCameraSet));
    for (int id = 0; id < 4; ++id) {
        KxCameraParam cam = realisticCamera();
        const kxrig::Pose p = kxrig::nominalPose(id);
        cam.camIndex = id;
        cam.CamTransX = float(p.x);
        cam.CamTransY = float(p.y);
        cam.CamHeight = float(p.z);
        cam.TiltAngle = float(p.tilt);
        cam.PanAngle = float(p.pan);
        cam.RotateAngle = float(p.rotate);
        set[id] = cam;
    }
}

// The top view both rig tests look through: the rig's car at 10 mm per pixel.
constexpr float kRigTopviewScale = 10.0f;
constexpr int kRigTopviewWidth = 800;
constexpr int kRigTopviewHeight = 1000;

inline KxMultiviewParam rigTopviewRecord(KxCameraParam* cameras, uint32_t flags = VIEW_FLAG_BILINEAR)
{
    KxMultiviewParam view;
    std::memset(&view, 0, sizeof(view));
    view.flags = flags;
    view.carWidth = 1900;
    view.carLength = 4600;
    view.frontFov = 100.0f;
    view.rearFov = 100.0f;
    view.blendWidth = 20.0f;
    view.lineColor = 0x00505A64;
    view.lineWidth = 3;
    view.maskType = MASK_BLEND_AUTO;
    view.scale = kRigTopviewScale;
    view.width = kRigTopviewWidth;
    view.height = kRigTopviewHeight;
    view.carCenterX = kRigTopviewWidth / 2;
    view.carCenterY = kRigTopviewHeight / 2;
    view.cameras = cameras;
    return view;
}

/* The ground frame a set of poses lives in, relative to the rig's: turned by
 * `angle` (radians) about the vertical, then shifted by -offset. */
struct GroundFrame {
    double angle = 0, offsetX = 0, offsetY = 0;
    void map(double X, double Y, double out[2]) const
    {
        const double c = std::cos(angle), s = std::sin(angle);
        out[0] = c * X - s * Y - offsetX;
        out[1] = s * X + c * Y - offsetY;
    }
};

/* The four camera tables of a top view in its unturned frame: per camera id,
 * height rows of 2 x width floats (x, y camera pixels; (-1, -1) unseen). */
struct TopviewTables {
    int width = 0, height = 0;
    int centerX = 0, centerY = 0;   // the car centre, which is the ground origin
    std::vector<float> camera[4];
    const float* entry(int cam, int i, int j) const { return camera[cam].data() + (size_t(i) * width + j) * 2; }
};

// Bilinear value of a table at working position (x, y); false where any of
// the four entries is not seen.
inline bool tableAt(const TopviewTables& t, int cam, double x, double y, double out[2], double jac[2][2])
{
    const int j = static_cast<int>(std::floor(x)), i = static_cast<int>(std::floor(y));
    if (j < 0 || i < 0 || j + 1 >= t.width || i + 1 >= t.height)
        return false;
    const float* e00 = t.entry(cam, i, j);
    const float* e10 = t.entry(cam, i, j + 1);
    const float* e01 = t.entry(cam, i + 1, j);
    const float* e11 = t.entry(cam, i + 1, j + 1);
    for (const float* e : {e00, e10, e01, e11})
        if (e[0] < 0.0f)
            return false;
    const double fx = x - j, fy = y - i;
    for (int k = 0; k < 2; ++k) {
        const double top = e00[k] * (1 - fx) + e10[k] * fx;
        const double bottom = e01[k] * (1 - fx) + e11[k] * fx;
        out[k] = top * (1 - fy) + bottom * fy;
        jac[k][0] = (e10[k] - e00[k]) * (1 - fy) + (e11[k] - e01[k]) * fy;
        jac[k][1] = bottom - top;
    }
    return true;
}

// Where in the top view a camera shows the image point `target`: the
// rendered picture is the camera picture looked up through the table, so the
// table is inverted by Newton's method from `start`. False when it fails.
inline bool topviewPositionOf(const TopviewTables& t, int cam, const double target[2], const double start[2],
                              double found[2])
{
    double p[2] = {start[0], start[1]};
    for (int iter = 0; iter < 20; ++iter) {
        double v[2], J[2][2];
        if (!tableAt(t, cam, p[0], p[1], v, J))
            return false;
        const double rx = v[0] - target[0], ry = v[1] - target[1];
        const double det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
        if (det == 0)
            return false;
        const double dx = (J[1][1] * rx - J[0][1] * ry) / det;
        const double dy = (-J[1][0] * rx + J[0][0] * ry) / det;
        p[0] -= dx;
        p[1] -= dy;
        if (std::hypot(dx, dy) < 1e-6)
            break;
    }
    found[0] = p[0];
    found[1] = p[1];
    return true;
}

struct CornerMeasure {
    double worstErrorPx = 0;       // top-view position against the ground truth
    double worstSeamPx = 0;        // the two cameras of a marker against each other
    double meanErrorPx = 0;
    double meanSeamPx = 0;
    double meanOffsetPx[2] = {0, 0};   // the common shift of all corners
    int measured = 0;
};

// Measures every marker corner in each of the two cameras that see it.
inline CornerMeasure measureCorners(const kxrig::Rig& rig, const TopviewTables& tables, float scale,
                                    const GroundFrame& frame, const char* label)
{
    CornerMeasure m;
    // Top-view position of each marker corner as each camera shows it.
    double seen[kxrig::kMarkers][3][kxrig::kCameras][2];
    bool has[kxrig::kMarkers][3][kxrig::kCameras] = {};
    for (int cam = 0; cam < kxrig::kCameras; ++cam) {
        const kxrig::Camera& camera = rig.cameras[cam];
        for (int half = 0; half < 2; ++half) {
            const int marker = camera.markers[half];
            for (int c = 0; c < 3; ++c) {
                double world[2];
                frame.map(rig.markerCorners[marker][c][0], rig.markerCorners[marker][c][1], world);
                const double truth[2] = {world[0] / scale + tables.centerX, world[1] / scale + tables.centerY};
                const double target[2] = {camera.corners[half][c][0], camera.corners[half][c][1]};
                double found[2] = {0, 0};
                EXPECT_TRUE(topviewPositionOf(tables, cam, target, truth, found))
                    << label << " camera " << cam << " marker " << marker << " corner " << c;
                const double error = std::hypot(found[0] - truth[0], found[1] - truth[1]);
                m.worstErrorPx = std::max(m.worstErrorPx, error);
                m.meanErrorPx += error;
                m.meanOffsetPx[0] += found[0] - truth[0];
                m.meanOffsetPx[1] += found[1] - truth[1];
                ++m.measured;
                seen[marker][c][cam][0] = found[0];
                seen[marker][c][cam][1] = found[1];
                has[marker][c][cam] = true;
                std::printf("%s: camera %d marker %d corner %d: %.3f px (%.1f mm) from its ground position\n", label,
                            cam, marker, c, error, error * scale);
            }
        }
    }
    int pairs = 0;
    for (int marker = 0; marker < kxrig::kMarkers; ++marker)
        for (int c = 0; c < 3; ++c) {
            std::vector<int> cams;
            for (int cam = 0; cam < kxrig::kCameras; ++cam)
                if (has[marker][c][cam])
                    cams.push_back(cam);
            if (cams.size() != 2)
                continue;
            const double d = std::hypot(seen[marker][c][cams[0]][0] - seen[marker][c][cams[1]][0],
                                        seen[marker][c][cams[0]][1] - seen[marker][c][cams[1]][1]);
            m.worstSeamPx = std::max(m.worstSeamPx, d);
            m.meanSeamPx += d;
            ++pairs;
            std::printf("%s: marker %d corner %d: cameras %d and %d %.3f px (%.1f mm) apart\n", label, marker, c,
                        cams[0], cams[1], d, d * scale);
        }
    if (m.measured > 0) {
        m.meanErrorPx /= m.measured;
        m.meanOffsetPx[0] /= m.measured;
        m.meanOffsetPx[1] /= m.measured;
    }
    if (pairs > 0)
        m.meanSeamPx /= pairs;
    return m;
}

}  // namespace kxtest

#endif
