// Camera pose (position and angles in the ground-projection convention) from
// the homography between the ground and the ideal image plane.
#include "camera_pose.h"

#include <cmath>

#include "homography.h"
#include "kxcore.h"
#include "matrix.h"

namespace kx {

namespace {

const float kPi = 3.14159265358979f;

bool isMat(const KxMat* m, int32_t rows, int32_t cols)
{
    return m != nullptr && m->values != nullptr && m->rows == rows && m->cols == cols;
}

float toDegrees(float radians)
{
    return radians / kPi * 180.0f;
}

// Outputs of the pose in the exported argument order.
struct PoseOut {
    float x, y, z, tilt, pan, rotate;
};

// False only when a temporary cannot be allocated.
bool poseOfHomography(const KxMat* homography, float f, PoseOut* out)
{
    KxMat* r = createMat(3, 3);
    KxMat* t = createMat(3, 1);
    KxMat* v = createMat(3, 3);
    KxMat* vt = createMat(3, 3);
    KxMat* orth = createMat(3, 3);
    KxMat* inv = createMat(3, 3);
    KxMat* c = createMat(3, 1);
    const bool ok = r != nullptr && t != nullptr && v != nullptr && vt != nullptr && orth != nullptr &&
                    inv != nullptr && c != nullptr;
    if (ok) {
        kxPoseFromHomography(homography, r, t, f);
        // The nearest rotation to R: U V^T of its singular value decomposition
        // (svdcmp replaces R by U).
        float w[3];
        svdcmp(r->values, 3, 3, w, v->values);
        kxTransposeMat(vt, v);
        kxMultiplyMat(r, orth, vt);
        kxInverseMat(inv, orth);
        kxMultiplyMat(inv, c, t);

        float* const* q = orth->values;
        const float tilt = std::atan2(q[1][2], q[2][2]);
        const float pan = std::atan2(-q[0][2], std::sqrt(q[0][0] * q[0][0] + q[0][1] * q[0][1]));
        const float st = std::sin(tilt), ct = std::cos(tilt);
        const float rotate = std::atan2(q[2][0] * st - q[1][0] * ct, q[1][1] * ct - q[2][1] * st);
        out->x = -c->values[0][0];
        out->y = -c->values[1][0];
        out->z = -c->values[2][0];
        out->tilt = toDegrees(tilt);
        out->pan = toDegrees(pan);
        out->rotate = toDegrees(rotate);
        // The homography fixes the pose only up to a reflection in the ground:
        // the solution below it is turned into the camera above it.
        if (out->z > 0.0f) {
            out->z = -out->z;
            out->rotate = out->rotate >= 0.0f ? out->rotate - 180.0f : out->rotate + 180.0f;
        }
    }
    kxReleaseMat(&r);
    kxReleaseMat(&t);
    kxReleaseMat(&v);
    kxReleaseMat(&vt);
    kxReleaseMat(&orth);
    kxReleaseMat(&inv);
    kxReleaseMat(&c);
    return ok;
}

}  // namespace

void kxPoseFromHomography(const KxMat* homography, KxMat* r, KxMat* t, float f)
{
    float m[3][3];
    for (int j = 0; j < 3; ++j) {
        m[0][j] = homography->values[0][j];
        m[1][j] = homography->values[1][j];
        m[2][j] = f * homography->values[2][j];
    }
    const float norm = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0] + m[2][0] * m[2][0]);
    const float lambda = (m[2][2] >= 0.0f ? 1.0f : -1.0f) / norm;
    float r1[3], r2[3];
    for (int i = 0; i < 3; ++i) {
        r1[i] = lambda * m[i][0];
        r2[i] = lambda * m[i][1];
        t->values[i][0] = lambda * m[i][2];
    }
    const float r3[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                         r1[0] * r2[1] - r1[1] * r2[0]};
    for (int i = 0; i < 3; ++i) {
        r->values[i][0] = r1[i];
        r->values[i][1] = r2[i];
        r->values[i][2] = r3[i];
    }
}

}  // namespace kx

KX_API void kxGetCameraPosition(const KxMat* homography, float f, float* x, float* y, float* z, float* tilt,
                                float* pan, float* rotate)
{
    kx::PoseOut pose;
    if (!kx::isMat(homography, 3, 3) || !kx::poseOfHomography(homography, f, &pose))
        return;
    if (x != nullptr)
        *x = pose.x;
    if (y != nullptr)
        *y = pose.y;
    if (z != nullptr)
        *z = pose.z;
    if (tilt != nullptr)
        *tilt = pose.tilt;
    if (pan != nullptr)
        *pan = pose.pan;
    if (rotate != nullptr)
        *rotate = pose.rotate;
}

KX_API void kxGetCameraPos(KxCameraParam* camera)
{
    if (camera == nullptr)
        return;
    KxMat* h = kx::createMat(3, 3);
    if (h == nullptr)
        return;
    // Without four usable pairs there is no homography and no new pose.
    if (kx::cameraHomography(h, camera, 0))
        kxGetCameraPosition(h, camera->f, &camera->CamTransX, &camera->CamTransY, &camera->CamHeight,
                            &camera->TiltAngle, &camera->PanAngle, &camera->RotateAngle);
    kxReleaseMat(&h);
}
