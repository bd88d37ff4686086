// Joint placement of the four cameras: each corner marker is seen by two
// neighbouring cameras, so chaining the markers around the vehicle fixes
// every camera's ground position and yaw up to one free angle, which is
// searched together with the two side-camera heights. Then the rig is turned
// and centred.
#include <cmath>
#include <limits>

#include "calib_context.h"
#include "kx_internal.h"
#include "projection.h"

namespace kx {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kThird = 0.33333334f;

constexpr float kStartAngle = 90.0f;
// The angle step shrinks tenfold until it is no longer above this; in single
// precision 1 * 0.1 * 0.1 * 0.1 equals it, so 0.01 degree is the finest step.
constexpr float kStepLimit = 0.001f;
// Bounds of the walks: ten full turns at the coarsest angle step, and 20 m
// of height at 1 mm.
constexpr int kMaxAngleMoves = 3600;
constexpr int kMaxHeightMoves = 20000;

struct Vec2 {
    float x, y;
};

Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
float norm(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }

Vec2 rotate(float psi, Vec2 p)
{
    const float c = std::cos(psi), s = std::sin(psi);
    return {c * p.x - s * p.y, s * p.x + c * p.y};
}

// Signed angle that turns u onto v.
float angleBetween(Vec2 u, Vec2 v)
{
    return std::atan2(u.x * v.y - v.x * u.y, u.x * v.x + u.y * v.y);
}

Vec2 point(const float p[2]) { return {p[0], p[1]}; }

}  // namespace

bool rayToCameraGround(const KxCalibBlock* block, const float ray[3], float g[2])
{
    g[0] = g[1] = 0.0f;
    // A point that was not found has no ray; it stays at the camera.
    if (ray[0] == 0.0f && ray[1] == 0.0f && ray[2] == 0.0f)
        return false;
    KxPoint3f ground;
    const bool met = rayGroundPoint(KxPoint3f{ray[0], ray[1], ray[2]}, block->height, block->tilt * kDegToRad,
                                    block->azimuth * kDegToRad, &ground);
    g[0] = ground.x;
    g[1] = ground.y;
    return met;
}

bool blockPointToGround(const KxCalibBlock* block, const float ray[3], float out[3])
{
    float g[2];
    const bool met = rayToCameraGround(block, ray, g);
    const float yaw = block->yaw * kDegToRad;
    const float c = std::cos(yaw), s = std::sin(yaw);
    out[0] = block->x + c * g[0] - s * g[1];
    out[1] = block->y + s * g[0] + c * g[1];
    out[2] = 0.0f;
    return met;
}

void computePlacementData(const KxCalibBlock* block, RigPlacementData* data)
{
    for (int k = 0; k < 6; ++k)
        rayToCameraGround(block, block->rays[k], data->g[k]);
    for (int axis = 0; axis < 2; ++axis) {
        data->c1[axis] = (data->g[0][axis] + data->g[1][axis] + data->g[2][axis]) * kThird;
        data->c2[axis] = (data->g[3][axis] + data->g[4][axis] + data->g[5][axis]) * kThird;
    }
    data->length = norm(sub(point(data->c1), point(data->c2)));
}

float rigCost(float thetaDeg, KxCalibContext* ctx, const RigPlacementData data[4])
{
    const RigPlacementData& front = data[CAMERA_FRONT];
    const RigPlacementData& rear = data[CAMERA_REAR];
    const RigPlacementData& left = data[CAMERA_LEFT];
    const RigPlacementData& right = data[CAMERA_RIGHT];

    // Marker corners in the front camera's frame: A and B from the front
    // camera, C at the right segment's length behind B at angle theta, D
    // where the left and rear segment lengths meet.
    const float theta = thetaDeg * kDegToRad;
    const Vec2 a = point(front.c1);
    const Vec2 b = point(front.c2);
    const Vec2 c = {b.x + right.length * std::cos(theta), b.y + right.length * -std::sin(theta)};
    const float h = norm(sub(c, a));
    const float phi = std::atan2(c.y - a.y, c.x - a.x);
    const float cosAlpha = (left.length * left.length + h * h - rear.length * rear.length) /
                           (2.0f * left.length * h);
    const float alpha = std::acos(clampUnit(cosAlpha));
    const Vec2 d = {a.x + left.length * std::cos(alpha - phi),
                    a.y + left.length * -std::sin(alpha - phi)};

    float psi[4];
    Vec2 corner[4];
    psi[CAMERA_FRONT] = 0.0f;
    psi[CAMERA_RIGHT] = angleBetween(sub(point(right.c2), point(right.c1)), sub(c, b));
    psi[CAMERA_REAR] = angleBetween(sub(point(rear.c2), point(rear.c1)), sub(d, c));
    psi[CAMERA_LEFT] = angleBetween(sub(point(left.c2), point(left.c1)), sub(a, d));
    corner[CAMERA_FRONT] = a;
    corner[CAMERA_RIGHT] = b;
    corner[CAMERA_REAR] = c;
    corner[CAMERA_LEFT] = d;

    Vec2 t[4];
    for (int i = 0; i < 4; ++i) {
        const Vec2 placed = rotate(psi[i], point(data[i].c1));
        t[i] = sub(corner[i], placed);
        ctx->block[i].yaw = psi[i] * kRadToDeg;
        ctx->block[i].x = t[i].x;
        ctx->block[i].y = t[i].y;
    }

    // Each marker: its points 0..2 in the camera that sees it in the left
    // half of its image against points 3..5 in the other camera.
    auto mismatch = [&](int firstCam, int secondCam) {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const Vec2 p = rotate(psi[firstCam], point(data[firstCam].g[k]));
            const Vec2 q = rotate(psi[secondCam], point(data[secondCam].g[k + 3]));
            const float dx = (p.x + t[firstCam].x) - (q.x + t[secondCam].x);
            const float dy = (p.y + t[firstCam].y) - (q.y + t[secondCam].y);
            sum += dx * dx + dy * dy;
        }
        return sum;
    };
    const float error = mismatch(CAMERA_FRONT, CAMERA_LEFT) + mismatch(CAMERA_RIGHT, CAMERA_FRONT) +
                        mismatch(CAMERA_REAR, CAMERA_RIGHT) + mismatch(CAMERA_LEFT, CAMERA_REAR);
    return finiteOrWorst(error);
}

namespace {

// Walks one side camera's height in 1 mm steps at the chosen chain angle.
float walkSideHeight(KxCalibContext* ctx, RigPlacementData data[4], int cam, float theta, float best)
{
    KxCalibBlock& block = ctx->block[cam];
    float h = block.height;
    for (int moves = 0; moves < kMaxHeightMoves; ++moves) {
        block.height = h - 1.0f;
        computePlacementData(&block, &data[cam]);
        const float ea = rigCost(theta, ctx, data);
        block.height = h + 1.0f;
        computePlacementData(&block, &data[cam]);
        const float eb = rigCost(theta, ctx, data);
        if (best <= ea && best <= eb)
            break;
        if (ea <= eb) {
            h = h - 1.0f;
            best = ea;
        } else {
            h = h + 1.0f;
            best = eb;
        }
    }
    block.height = h;
    computePlacementData(&block, &data[cam]);
    return best;
}

}  // namespace

float placeRig(KxCalibContext* ctx)
{
    RigPlacementData data[4];
    for (int i = 0; i < 4; ++i)
        computePlacementData(&ctx->block[i], &data[i]);

    float theta = kStartAngle;
    float best = rigCost(theta, ctx, data);
    float step = 1.0f;
    for (int moves = 0; moves < kMaxAngleMoves;) {
        const float ea = rigCost(theta - step, ctx, data);
        const float eb = rigCost(theta + step, ctx, data);
        if (best <= ea && best <= eb) {
            step = step * 0.1f;
            if (!(step > kStepLimit))
                break;
            continue;
        }
        ++moves;
        if (ea <= eb) {
            theta = theta - step;
            best = ea;
        } else {
            theta = theta + step;
            best = eb;
        }
    }

    best = walkSideHeight(ctx, data, CAMERA_LEFT, theta, best);
    best = walkSideHeight(ctx, data, CAMERA_RIGHT, theta, best);
    // Leave the placement of the chosen angle and heights in the blocks.
    rigCost(theta, ctx, data);
    return best;
}

void centreRig(KxCalibContext* ctx, float rotationDeg)
{
    const float r = rotationDeg * kDegToRad;
    const float c = std::cos(r), s = std::sin(r);
    for (KxCalibBlock& block : ctx->block) {
        block.yaw += rotationDeg;
        const float x = block.x, y = block.y;
        block.x = c * x - s * y;
        block.y = s * x + c * y;
    }
    const float mx = (ctx->block[CAMERA_LEFT].x + ctx->block[CAMERA_RIGHT].x) / 2.0f;
    const float my = (ctx->block[CAMERA_FRONT].y + ctx->block[CAMERA_REAR].y) / 2.0f;
    for (KxCalibBlock& block : ctx->block) {
        block.x -= mx;
        block.y -= my;
    }
}

}  // namespace kx
