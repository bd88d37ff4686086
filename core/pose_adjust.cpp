// Refinement of a computed camera pose against the camera's own point pairs
// by coordinate searches on a shape error.
#include "pose_adjust.h"

#include <limits>

#include "kxcore.h"
#include "projection.h"

namespace kx {

namespace {

// Together with the move limit below, this makes the searches end whatever the error does. One
// position coordinate can travel at most 100 passes * 100 moves * 1 mm = 10 m.
const int kMaxPasses = 100;
// Moves along one coordinate at one step size within a pass. The passes
// repeat the walk, so this bounds each walk without limiting the reach much.
const int kMaxMovesPerWalk = 100;

// Walks one value in steps of `step` while a neighbour lowers the error;
// returns whether it moved. `error(value)` evaluates the pose with the value.
template <class Error>
bool walk(float* value, float* e, float step, Error error)
{
    bool moved = false;
    for (int i = 0; i < kMaxMovesPerWalk; ++i) {
        const float decreased = *value - step;
        const float increased = *value + step;
        const float eDecreased = error(decreased);
        const float eIncreased = error(increased);
        // *e must be the error of *value here. Both are therefore replaced together after a move,
        // and only the neighbours are evaluated again.
        const SearchMove move = chooseSearchMove(*e, eDecreased, eIncreased);
        if (move == SearchMove::None)
            break;
        *value = move == SearchMove::Decrease ? decreased : increased;
        *e = move == SearchMove::Decrease ? eDecreased : eIncreased;
        moved = true;
    }
    return moved;
}

float searchPan(KxCameraParam* camera)
{
    const CameraPose pose = poseOf(camera);
    float pan = pose.pan;
    // The candidate pan goes in second place, after the tilt. The record itself is still
    // unchanged, so the evaluations differ only in the pan.
    auto error = [&](float p) { return kxEvalPoseError(camera, pose.tilt, p, pose.rotate, pose.x, pose.y, pose.z); };
    float e = error(pan);
    // Each pass goes from coarse to fine. If the error grows with the distance from the best pan,
    // a start 3.27 degrees above it takes three steps of 1 to 0.27, three of 0.1 to -0.03 and
    // three of 0.01 to about 0.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        bool moved = false;
        // 1, 0.1 and 0.01 degrees: the single-precision step after 0.01
        // compares equal to 0.001 and ends the sizes.
        for (float step = 1.0f; step > 0.001f; step *= 0.1f)
            moved = walk(&pan, &e, step, error) || moved;
        if (!moved)
            break;
    }
    camera->PanAngle = pan;
    return e;
}

}  // namespace

SearchMove chooseSearchMove(float current, float decreased, float increased)
{
    const bool decreaseBetter = decreased < current;
    const bool increaseBetter = increased < current;
    // The test of increaseBetter has to come first: with a NaN increase, decreased <= increased is
    // false, yet a better decrease must still win.
    if (decreaseBetter && (!increaseBetter || decreased <= increased))
        return SearchMove::Decrease;
    return increaseBetter ? SearchMove::Increase : SearchMove::None;
}

float kxEvalPoseError(const KxCameraParam* camera, float tilt, float pan, float rotate, float x, float y,
                      float z)
{
    const CameraPose pose{x, y, z, tilt, pan, rotate};
    KxMat* m = imageToGroundMatrix(pose, camera->f);
    if (m == nullptr)
        return std::numeric_limits<float>::quiet_NaN();
    // q and g have KX_MAX_POINTS rows, so a larger count in the record must not reach the loop.
    const int32_t n = boundedPointCount(camera->pointCount);
    float q[KX_MAX_POINTS][2], g[KX_MAX_POINTS][2];
    // Kept pairs are packed at the front, so the means divide by the pairs used and not by n.
    int32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (isNotFound(camera->imagePoints[i][0], camera->imagePoints[i][1]))
            continue;
        const KxPoint2f p = kxImageToWorldXY(camera->imagePoints[i], camera, m);
        q[used][0] = p.x;
        q[used][1] = p.y;
        g[used][0] = camera->worldPoints[i][0];
        g[used][1] = camera->worldPoints[i][1];
        ++used;
    }
    kxReleaseMat(&m);
    if (used == 0)
        return 0.0f;
    // Centring cancels constant shifts, including the world origin that kxImageToWorldXY adds.
    // Points at x = 10, 20 against 110, 120 both become -5, 5 and give error 0.
    float qx = 0.0f, qy = 0.0f, gx = 0.0f, gy = 0.0f;
    for (int32_t i = 0; i < used; ++i) {
        qx += q[i][0];
        qy += q[i][1];
        gx += g[i][0];
        gy += g[i][1];
    }
    const float count = static_cast<float>(used);
    qx /= count;
    qy /= count;
    gx /= count;
    gy /= count;
    float error = 0.0f;
    for (int32_t i = 0; i < used; ++i) {
        const float dx = (q[i][0] - qx) - (g[i][0] - gx);
        const float dy = (q[i][1] - qy) - (g[i][1] - gy);
        error += dx * dx + dy * dy;
    }
    return error;
}

}  // namespace kx

KX_API float kxAdjustCameraPosition(KxCameraParam* camera)
{
    if (camera == nullptr)
        return 0.0f;
    const kx::CameraPose pose = kx::poseOf(camera);
    float position[3] = {pose.x, pose.y, pose.z};
    auto errorAt = [&](const float p[3]) {
        return kx::kxEvalPoseError(camera, pose.tilt, pose.pan, pose.rotate, p[0], p[1], p[2]);
    };
    // If this is NaN, no comparison succeeds: the walks stop at once, the old position is written
    // back and NaN is returned.
    float e = errorAt(position);
    for (int pass = 0; pass < kx::kMaxPasses; ++pass) {
        bool moved = false;
        for (int c = 0; c < 3; ++c) {
            auto error = [&](float value) {
                // The copy takes the latest position, so y is tried with the x already found in
                // this pass.
                float candidate[3] = {position[0], position[1], position[2]};
                candidate[c] = value;
                return errorAt(candidate);
            };
            // walk stands left of the ||, since otherwise one successful coordinate would skip the
            // walks of the following ones.
            moved = kx::walk(&position[c], &e, 1.0f, error) || moved;
        }
        if (!moved)
            break;
    }
    camera->CamTransX = position[0];
    camera->CamTransY = position[1];
    camera->CamHeight = position[2];
    return e;
}

KX_API float kxAdjustCameraPanAngle(KxCameraParam* camera)
{
    if (camera == nullptr)
        return 0.0f;
    return kx::searchPan(camera);
}

KX_API float kxAdjustCameraAngle(KxCameraParam* camera)
{
    if (camera == nullptr)
        return 0.0f;
    const float tilt = camera->TiltAngle;
    const float rotate = camera->RotateAngle;
    const float e = kx::searchPan(camera);
    camera->TiltAngle = tilt;
    camera->RotateAngle = rotate;
    return e;
}
