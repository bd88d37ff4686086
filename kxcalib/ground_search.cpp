// Per-camera ground plane: image points become viewing rays through the lens
// table, and a coordinate descent finds the plane on which the two marker
// triangles cut out of the rays have their known side lengths.
#include <algorithm>
#include <cmath>
#include <limits>

#include "calib_context.h"
#include "kx_internal.h"

namespace kx {

const float kLensLookupFailed = -6.2831855f;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// 0.1 degree, the angular step of the plane search.
constexpr double kAngleStep = 0.001745329238474369;
constexpr float kStartDistance = 1000.0f;
constexpr float kRestartDistance = 4000.0f;
constexpr float kRestartThreshold = 2400.0f;
constexpr int kPassBudget = 100;
constexpr float kPlacementFailure = 19200.0f;
// Points 0..5, the two marker triangles, are the ones the plane cost uses.
constexpr int kCostPoints = 6;

// A walk never needs more moves than these: a full turn at 0.1 degree, and
// 20 m of camera height at 1 mm. They bound the work when a degenerate
// camera keeps improving its cost without converging.
constexpr int kMaxAngleMoves = 3600;
constexpr int kMaxDistanceMoves = 20000;

bool lensTableLookup(const KxLensTable* table, float r, float* angleRad)
{
    if (table == nullptr || table->rows == nullptr)
        return false;
    const KxLensRow* rows = table->rows;
    for (int i = 0; i + 1 < table->rowCount; ++i) {
        if (rows[i].radius <= r && r < rows[i + 1].radius) {
            const float angle = rows[i].angle + (rows[i + 1].angle - rows[i].angle) *
                                                    (r - rows[i].radius) /
                                                    (rows[i + 1].radius - rows[i].radius);
            *angleRad = angle * kDegToRad;
            return true;
        }
    }
    return false;
}

void normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

float edgeError(const float p[3], const float q[3], float known)
{
    const float dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    const float e = std::sqrt(dx * dx + dy * dy + dz * dz) - known;
    return e * e;
}

struct PlaneState {
    float n[3];
    float d;
    float cost;
};

class PlaneSearch {
public:
    PlaneSearch(const float (*rays)[3], int rayCount, const float (*table)[KX_CALIB_BLOCK_POINTS])
        : rays_(rays), rayCount_(rayCount), table_(table),
          c_(std::cos(static_cast<float>(kAngleStep))), s_(std::sin(static_cast<float>(kAngleStep)))
    {
    }

    float cost(const float n[3], float d) const
    {
        return finiteOrWorst(planeCost(rays_, rayCount_, n, d, table_));
    }

    // One pass's walk about the optical axis (z), repeated until neither
    // neighbour improves; true when it moved.
    bool walkAboutZ(PlaneState& st) const
    {
        bool moved = false;
        for (int moves = 0; moves < kMaxAngleMoves; ++moves) {
            const float* n = st.n;
            const float a[3] = {c_ * n[0] + s_ * n[1], c_ * n[1] - s_ * n[0], n[2]};
            const float b[3] = {c_ * n[0] - s_ * n[1], s_ * n[0] + c_ * n[1], n[2]};
            if (!takeBetter(st, a, b))
                break;
            moved = true;
        }
        return moved;
    }

    bool walkAboutX(PlaneState& st) const
    {
        bool moved = false;
        for (int moves = 0; moves < kMaxAngleMoves; ++moves) {
            const float* n = st.n;
            const float a[3] = {n[0], c_ * n[1] + s_ * n[2], c_ * n[2] - s_ * n[1]};
            const float b[3] = {n[0], c_ * n[1] - s_ * n[2], c_ * n[2] + s_ * n[1]};
            if (!takeBetter(st, a, b))
                break;
            moved = true;
        }
        return moved;
    }

    bool walkDistance(PlaneState& st) const
    {
        bool moved = false;
        for (int moves = 0; moves < kMaxDistanceMoves; ++moves) {
            const float ea = cost(st.n, st.d + 1.0f);
            const float eb = cost(st.n, st.d - 1.0f);
            if (st.cost <= ea && st.cost <= eb)
                break;
            moved = true;
            if (eb <= ea) {
                st.d = st.d - 1.0f;
                st.cost = eb;
            } else {
                st.d = st.d + 1.0f;
                st.cost = ea;
            }
        }
        return moved;
    }

private:
    bool takeBetter(PlaneState& st, const float a[3], const float b[3]) const
    {
        const float ea = cost(a, st.d);
        const float eb = cost(b, st.d);
        if (st.cost <= ea && st.cost <= eb)
            return false;
        const float* chosen = eb <= ea ? b : a;
        st.cost = eb <= ea ? eb : ea;
        st.n[0] = chosen[0];
        st.n[1] = chosen[1];
        st.n[2] = chosen[2];
        return true;
    }

    const float (*rays_)[3];
    int rayCount_;
    const float (*table_)[KX_CALIB_BLOCK_POINTS];
    float c_;
    float s_;
};

}  // namespace

float lensTableAngle(const KxLensTable* table, float r)
{
    float angle = 0.0f;
    return lensTableLookup(table, r, &angle) ? angle : kLensLookupFailed;
}

RayStatus imageToRay(const KxLensTable* table, float x, float y, float cx, float cy, float sx,
                     float sy, float ray[3])
{
    ray[0] = ray[1] = ray[2] = 0.0f;
    if (x < 0.0f || y < 0.0f)
        return RayStatus::NoPoint;
    if (table == nullptr)
        return RayStatus::LookupFailed;
    const float u = (x - cx) / sx;
    const float v = (cy - y) / sy;
    // The table's pixel grid is centred between pixels when its size is even.
    const float a = table->mmPerPixelX * (table->width % 2 == 0 ? u + 0.5f : u);
    const float b = table->mmPerPixelY * (table->height % 2 == 0 ? v - 0.5f : v);
    const float r = std::sqrt(a * a + b * b);
    float theta = 0.0f;
    if (!lensTableLookup(table, r, &theta))
        return RayStatus::LookupFailed;
    const float py = table->mmPerPixelY * v;
    const float px = table->mmPerPixelX * u;
    const float phi = (py == 0.0f && px == 0.0f) ? 0.0f : std::atan2(py, px);
    const float st = std::sin(theta);
    ray[0] = st * std::cos(phi);
    ray[1] = st * std::sin(phi);
    ray[2] = -std::cos(theta);
    return RayStatus::Valid;
}

float planeCost(const float (*rays)[3], int rayCount, const float n[3], float d,
                const float (*distance)[KX_CALIB_BLOCK_POINTS])
{
    float p[kCostPoints][3] = {};
    const float numerator = n[0] * (-d * n[0]) + n[1] * (-d * n[1]) + n[2] * (-d * n[2]);
    const int count = std::min(std::max(rayCount, 0), kCostPoints);
    for (int i = 0; i < count; ++i) {
        const float* r = rays[i];
        if (r[0] == 0.0f && r[1] == 0.0f && r[2] == 0.0f)
            continue;
        const float t = numerator / (n[0] * r[0] + n[1] * r[1] + n[2] * r[2]);
        p[i][0] = r[0] * t;
        p[i][1] = r[1] * t;
        p[i][2] = r[2] * t;
    }
    return edgeError(p[0], p[1], distance[0][1]) + edgeError(p[1], p[2], distance[1][2]) +
           edgeError(p[2], p[0], distance[2][0]) + edgeError(p[3], p[4], distance[3][4]) +
           edgeError(p[4], p[5], distance[4][5]) + edgeError(p[5], p[3], distance[5][3]);
}

void planeAngles(const float n[3], float* tilt, float* azimuth)
{
    float u[3] = {n[1], -n[0], 0.0f};
    normalise(u);
    const float w[3] = {0.0f, u[2], -u[1]};
    const float wLength = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // The walk's rotations do not keep n exactly unit length: these lengths
    // of unit-length vectors can come out a hair above 1.
    float az = std::asin(clampUnit(wLength));
    if (w[2] < 0.0f)
        az = -az;
    const float sa = std::sin(az), ca = std::cos(az);
    const float t[3] = {ca * n[2], -sa * n[2], sa * n[1] - ca * n[0]};
    const float tLength = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    float ti = std::asin(clampUnit(tLength));
    if (t[0] < 0.0f)
        ti = -ti;
    *tilt = ti;
    *azimuth = az;
}

float searchGroundPlane(float* distance, float* tilt, float* azimuth, const float (*rays)[3],
                        const float (*table)[KX_CALIB_BLOCK_POINTS], int blockIndex, int rayCount)
{
    const PlaneSearch search(rays, rayCount, table);
    PlaneState st = {{0.0f, 1.0f, 1.0f}, *distance, 0.0f};
    normalise(st.n);
    st.cost = search.cost(st.n, st.d);
    PlaneState saved = st;
    bool first = true;
    int passes = 0;
    for (;;) {
        bool budgetSpent = false;
        for (;;) {
            if (passes >= kPassBudget) {
                budgetSpent = true;
                break;
            }
            ++passes;
            bool moved = search.walkAboutZ(st);
            moved = search.walkAboutX(st) || moved;
            moved = search.walkDistance(st) || moved;
            if (!moved)
                break;
        }
        // Only a search that settled may restart; a spent budget ends it.
        if (budgetSpent || !(st.cost > kRestartThreshold && first))
            break;
        // A poor first result: try again from further away. The side
        // cameras also start again from a plane facing the lens; the front
        // and rear cameras keep their normal and what is left of the budget.
        if (st.cost < saved.cost)
            saved = st;
        if (blockIndex == CAMERA_LEFT || blockIndex == CAMERA_RIGHT) {
            st.n[0] = 0.0f;
            st.n[1] = 0.0f;
            st.n[2] = 1.0f;
            passes = 0;
        }
        st.d = kRestartDistance;
        st.cost = search.cost(st.n, st.d);
        first = false;
    }
    if (saved.cost < st.cost)
        st = saved;

    float ti = 0.0f, az = 0.0f;
    planeAngles(st.n, &ti, &az);
    *distance = st.d;
    *tilt = ti;
    *azimuth = az;
    return st.cost;
}

float fitBlockPlane(KxCalibBlock* block, int blockIndex)
{
    if (block->lens == nullptr)
        return -1.0f;
    const int count = std::min(std::max(block->count, 0), static_cast<int>(KX_CALIB_BLOCK_POINTS));
    bool lookupFailed = false;
    for (int i = 0; i < count; ++i) {
        const RayStatus status =
            imageToRay(block->lens, block->points[i][0], block->points[i][1], block->cx, block->cy,
                       block->pixelScaleX, block->pixelScaleY, block->rays[i]);
        // Only the two triangles enter the cost; a corner of the third square
        // outside the lens does not make the plane any worse.
        if (status == RayStatus::LookupFailed && i < kCostPoints)
            lookupFailed = true;
    }
    float d = kStartDistance, tilt = 0.0f, azimuth = 0.0f;
    const float cost = searchGroundPlane(&d, &tilt, &azimuth, block->rays, block->distance, blockIndex,
                                         count);
    block->height = d;
    block->tilt = tilt * kRadToDeg;
    block->azimuth = azimuth * kRadToDeg;
    // A triangle corner outside the lens has no ray: the plane found without
    // it does not describe this camera.
    return lookupFailed ? kInfinity : cost;
}

int calibrateBlocks(KxCalibContext* ctx, float sideHeightOffset)
{
    int worst = 0;
    float worstError = 0.0f;
    bool blockFailed = false;
    for (int i = 0; i < KX_CALIB_BLOCKS; ++i) {
        const float error = fitBlockPlane(&ctx->block[i], i);
        if (!std::isfinite(error))
            blockFailed = true;
        if (error > worstError) {
            worst = i;
            worstError = error;
        }
    }
    ctx->block[CAMERA_LEFT].height += sideHeightOffset;
    ctx->block[CAMERA_RIGHT].height += sideHeightOffset;
    const float placement = placeRig(ctx);
    if (blockFailed || !(placement <= kPlacementFailure))
        return -(worst + 1);
    return KX_OK;
}

}  // namespace kx
