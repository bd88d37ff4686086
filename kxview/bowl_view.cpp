// Bowl views (multi-view types 1 and 2): the bowl mesh, the virtual camera
// and the per-camera lookup tables. Each quad of the mesh that both a real
// camera and the virtual camera see is mapped by the homography between its
// two pinhole pictures, then through the real camera's fisheye lens; Apply
// is then table lookups (bowl_mask.cpp).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bowl_view.h"
#include "file_output.h"
#include "finite_inputs.h"
#include "kx_internal.h"
#include "kx_object.h"
#include "lens.h"
#include "matrix.h"
#include "view_families.h"
#include "view_object.h"

namespace kx {

namespace {

// Index is the slot used for lut, weight and warped, value is the camera feeding it. bowlInit
// reads cameras through this order.
constexpr int kCameraOfSlot[TOPVIEW_SLOTS] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};
/* Degrees to radians as the bowl's pose parameters take them. */
inline float radians(float degrees)
{
    return degrees / 180.0f * 3.1415927f;
}
constexpr double kPi = 3.141592653589793;
constexpr float kSideFovLimit = 1.3089969f;  // 75 degrees

// A null handle yields a null context, so callers need only one null test.
KxBowlContext* contextOfHandle(KxHandle* handle)
{
    return handle == nullptr ? nullptr : contextOf<KxBowlContext>(handle);
}

// Gives back everything sized to the output picture. The camera-sized cameraImage is not touched
// here; bowlRelease frees that one separately.
void freeOutputBuffers(KxBowlContext& ctx)
{
    for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
        freeRows(ctx.lut[s], ctx.height);
        freeRows(ctx.weight[s], ctx.height);
        ctx.lut[s] = nullptr;
        ctx.weight[s] = nullptr;
        kxReleaseImage(&ctx.warped[s]);
    }
    kxReleaseImage(&ctx.mask);
    kxReleaseImage(&ctx.carLayer);
    ctx.mesh.clear();
    // The sizes are zeroed last because freeRows above still needs the height the rows were
    // allocated with.
    ctx.width = 0;
    ctx.height = 0;
}

// All output-size buffers, tables zeroed and pictures black, or none.
bool makeOutputBuffers(KxBowlContext& ctx, int width, int height)
{
    freeOutputBuffers(ctx);
    // Set before the first allocation, so that the cleanup on failure passes freeRows the right
    // row count.
    ctx.width = width;
    ctx.height = height;
    bool ok = true;
    for (int s = 0; s < TOPVIEW_SLOTS && ok; ++s) {
        // A lut row holds interleaved u, v pairs, hence 2 * width floats; weight has one float per
        // pixel. The chain stops at the first failed allocation, and the members after it stay as
        // freeOutputBuffers left them.
        ok = (ctx.lut[s] = allocRows<float>(2 * width, height)) != nullptr &&
             (ctx.weight[s] = allocRows<float>(width, height)) != nullptr &&
             (ctx.warped[s] = kxCreateImage(3, width, height)) != nullptr;
        for (int i = 0; ok && i < height; ++i) {
            std::memset(ctx.lut[s][i], 0, sizeof(float) * 2 * static_cast<size_t>(width));
            std::memset(ctx.weight[s][i], 0, sizeof(float) * static_cast<size_t>(width));
        }
    }
    ok = ok && (ctx.mask = kxCreateImage(3, width, height)) != nullptr;
    ok = ok && (ctx.carLayer = kxCreateImage(3, width, height)) != nullptr;
    if (ok) {
        kxClear2D(ctx.mask->stride, height, ctx.mask->rowData);
        kxClear2D(ctx.carLayer->stride, height, ctx.carLayer->rowData);
        // The vector reports lack of memory by throwing, while the other allocations return null.
        // Catching it here lets both end in the same cleanup and a false result.
        try {
            ctx.mesh.assign(kBowlVertices, BowlVertex{});
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok)
        freeOutputBuffers(ctx);
    return ok;
}

// True only for a complete set of buffers. After a failed makeOutputBuffers the mesh is empty, so
// the next bowlInit builds the set again even if the requested size is unchanged.
bool outputReady(const KxBowlContext& ctx)
{
    if (ctx.mask == nullptr || ctx.carLayer == nullptr || ctx.mesh.empty())
        return false;
    for (int s = 0; s < TOPVIEW_SLOTS; ++s)
        if (ctx.lut[s] == nullptr || ctx.weight[s] == nullptr || ctx.warped[s] == nullptr)
            return false;
    return true;
}

/* A camera whose pictures can be formed: scales neither 0 nor undefined. */
bool usableScales(const KxCameraParam& camera)
{
    // The scales divide in rasteriseBowlTable. NaN compares unequal to 0, so the comparisons alone
    // would let it through; isfinite is what stops it.
    return camera.mu != 0.0f && camera.mv != 0.0f && std::isfinite(camera.mu) && std::isfinite(camera.mv);
}

/* Values Init cannot build from, refused before it writes anything: a bowl
 * without a length (bowl[1] divides), a camera or a virtual camera without
 * scales (the tool leaves record 4 empty unless it means to use it), and
 * any number the mesh, the tables or the mask are built from that is none:
 * the bowl, the seam angles, the four cameras' lenses and poses, and of the
 * virtual camera its pose and pinhole, whose principal point type 1 takes
 * from the car centre. */
bool buildableView(const KxMultiviewParam& view, int type)
{
    if (view.bowl[1] == 0.0f || !allFinite(view.bowl, 4) || !seamAnglesAreFinite(view))
        return false;
    for (int c = 0; c < KX_CAMERA_COUNT; ++c)
        if (!usableScales(view.cameras[c]))
            return false;
    if (!rigIsFinite(view.cameras))
        return false;
    // Works on a copy: the car centre replaces the principal point here just as bowlInit does
    // later, but the caller's record must stay unchanged while the view can still be refused.
    KxCameraParam virtualCamera = view.cameras[CAMERA_VIRTUAL];
    if (type == 1) {
        virtualCamera.cx = view.carCenterX;
        virtualCamera.cy = view.carCenterY;
    }
    return cameraPoseIsFinite(virtualCamera) && cameraPinholeIsFinite(virtualCamera);
}

/* Does the quad from these four vertices have two corners in one place? */
bool degenerate(const BowlVertex* const (&corners)[4])
{
    // Tests all six corner pairs for exact equality, in the virtual and in the real picture. Two
    // coinciding corners leave fewer than the four distinct point pairs a homography needs. Mesh
    // points fall together, for example, where the floor shrinks to its centre.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) {
            const BowlVertex& p = *corners[a];
            const BowlVertex& q = *corners[b];
            if ((p.virtualU == q.virtualU && p.virtualV == q.virtualV) || (p.realU == q.realU && p.realV == q.realV))
                return true;
        }
    return false;
}

/* Integer range [first, last] of a float span clamped to [0, size - 1];
 * false when nothing of it lies inside. */
bool clampedSpan(float lo, float hi, int size, int* first, int* last)
{
    // Written as negated comparisons so that a NaN bound also counts as outside. With size 8, a
    // span of -3.5 to 10.7 gives 0 to 7, and 2.6 to 5.9 gives 2 to 5.
    if (!(hi >= 0.0f) || !(lo < static_cast<float>(size)))
        return false;
    *first = lo <= 0.0f ? 0 : truncOr(lo, 0);
    *last = hi >= static_cast<float>(size - 1) ? size - 1 : truncOr(hi, size - 1);
    return *first <= *last;
}

}  // namespace

// Fills the mesh ring by ring from the rim inwards: rings 0 to 30 form the curved wall in steps of
// 3 degrees, later ones the flat floor. The floor is at z = 0 and the rim at z = -bowl[2], so
// height above ground is negative z. Only x, y and z are set; the picture positions come from
// rasteriseBowlTable.
void buildBowlMesh(std::vector<BowlVertex>& mesh, float centerX, float centerY, const float (&bowl)[4])
{
    mesh.assign(kBowlVertices, BowlVertex{});
    // Gives the floor ellipse the wall's proportions. With bowl[0] = 200, bowl[1] = 100 and
    // bowl[3] = 50 it is 100, so the floor measures 100 by 50 and the rim 300 by 150, both 2 to 1.
    const float floorAcross = bowl[0] / bowl[1] * bowl[3];
    for (int k = 0; k < kBowlRings; ++k) {
        const float a = static_cast<float>(3 * k) / 180.0f * 3.1415927f;
        for (int i = 0; i < kBowlRingPoints; ++i) {
            // Points are 6 degrees apart. The quad loop does not join the last point of a ring to
            // its first, so a closed ring needs the point i = 60, which lies at 360 degrees.
            const float b = static_cast<float>(6 * i) / 180.0f * 3.1415927f;
            BowlVertex& v = mesh[static_cast<size_t>(kBowlRingPoints) * k + i];
            if (k <= 30) {
                v.x = centerX + std::cos(b) * floorAcross + bowl[0] * std::cos(a) * std::cos(b);
                v.y = centerY + bowl[1] * std::cos(a) * std::sin(b) + bowl[3] * std::sin(b);
                v.z = bowl[2] * std::sin(a) - bowl[2];
            } else {
                // Continues where the wall ends: at k = 30 the cosine is practically 0 and the
                // ring has the full floor size, at k = 31 it has 19/20 of it, and at k = 50 it
                // would shrink to the centre point.
                const float n = static_cast<float>(50 - k);
                v.x = centerX + std::cos(b) * n * floorAcross / 20.0f;
                v.y = centerY + std::sin(b) * n * bowl[3] / 20.0f;
                v.z = 0.0f;
            }
            // Nothing may lie below the floor. A negative bowl[2] would give positive z on the
            // wall, which is flattened to 0 here.
            if (v.z > 0.0f)
                v.z = 0.0f;
        }
    }
}

// Builds the world-to-camera matrix [R | -R * C], with C the camera position. R turns about z by
// gamma, then about y by beta, then about x by alpha, all with negated angles. With zero angles
// the camera looks along +z, and a floor point then has depth -CamHeight.
PinholePose pinholePoseOf(const KxCameraParam& camera)
{
    const float alpha = radians(-camera.TiltAngle);
    const float beta = radians(-camera.PanAngle);
    const float gamma = radians(-camera.RotateAngle);
    const float t[3] = {-camera.CamTransX, -camera.CamTransY, -camera.CamHeight};
    const float ca = std::cos(alpha), sa = std::sin(alpha);
    const float cb = std::cos(beta), sb = std::sin(beta);
    const float cg = std::cos(gamma), sg = std::sin(gamma);
    const float R[3][3] = {
        {cb * cg, -cb * sg, sb},
        {sg * ca + sa * sb * cg, cg * ca - sa * sb * sg, -sa * cb},
        {sg * sa - ca * sb * cg, cg * sa + ca * sb * sg, cb * ca},
    };
    PinholePose pose;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            pose.m[r][c] = R[r][c];
        pose.m[r][3] = R[r][0] * t[0] + R[r][1] * t[1] + R[r][2] * t[2];
    }
    pose.mu = camera.mu;
    pose.mv = camera.mv;
    pose.cx = camera.cx;
    pose.cy = camera.cy;
    return pose;
}

// Signed distance along the optical axis; zero or negative means the point is not in front of the
// camera.
float pinholeDepth(const PinholePose& pose, float x, float y, float z)
{
    return pose.m[2][0] * x + pose.m[2][1] * y + pose.m[2][2] * z + pose.m[2][3];
}

// Does not check the depth: depth 0 gives a non-finite result, and a point behind the camera still
// gets a plausible position. Callers must test pinholeDepth and finiteness themselves, as
// rasteriseBowlTable does.
void pinholePosition(const PinholePose& pose, float x, float y, float z, float* u, float* v)
{
    const float xc = pose.m[0][0] * x + pose.m[0][1] * y + pose.m[0][2] * z + pose.m[0][3];
    const float yc = pose.m[1][0] * x + pose.m[1][1] * y + pose.m[1][2] * z + pose.m[1][3];
    const float zc = pinholeDepth(pose, x, y, z);
    *u = xc / zc * pose.mu + pose.cx;
    *v = yc / zc * pose.mv + pose.cy;
}

// Fills one camera's tables by projecting the mesh into both pinhole pictures and mapping quad by
// quad. fovLimit and band are angles in radians. The picture positions in the mesh are overwritten
// on each call, so one mesh serves all cameras in turn, while x, y and z stay as built.
void rasteriseBowlTable(std::vector<BowlVertex>& mesh, const KxCameraParam& real, const KxCameraParam& virtualCamera,
                        float fovLimit, float band, int imageWidth, int imageHeight, float** lut, float** weight,
                        int width, int height)
{
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            // -1 marks a pixel that no quad has reached; 0 would be a valid source position and a
            // valid weight.
            lut[i][2 * j] = -1.0f;
            lut[i][2 * j + 1] = -1.0f;
            weight[i][j] = -1.0f;
        }
    }
    const PinholePose realPose = pinholePoseOf(real);
    const PinholePose virtualPose = pinholePoseOf(virtualCamera);
    // Strictly in front of both cameras, with finite pinhole positions: only
    // such corners give a quad a meaning in both pictures.
    std::vector<uint8_t> inFront(mesh.size(), 0);
    for (size_t n = 0; n < mesh.size(); ++n) {
        BowlVertex& v = mesh[n];
        pinholePosition(realPose, v.x, v.y, v.z, &v.realU, &v.realV);
        pinholePosition(virtualPose, v.x, v.y, v.z, &v.virtualU, &v.virtualV);
        inFront[n] = pinholeDepth(realPose, v.x, v.y, v.z) > 0.0f && pinholeDepth(virtualPose, v.x, v.y, v.z) > 0.0f &&
                     std::isfinite(v.realU) && std::isfinite(v.realV) && std::isfinite(v.virtualU) &&
                     std::isfinite(v.virtualV);
    }
    const float t = radians(real.TiltAngle), r = radians(real.RotateAngle);
    // The camera's viewing direction in world coordinates: the third row of the rotation in
    // pinholePoseOf with the pan angle at 0. Pan enters only through the depth test in inFront.
    const float axis[3] = {std::sin(t) * std::sin(r), -std::sin(t) * std::cos(r), std::cos(t)};
    auto usable = [&](int k, int j) {
        const BowlVertex& v = mesh[static_cast<size_t>(kBowlRingPoints) * k + j];
        const float toCamera[3] = {real.CamTransX - v.x, real.CamTransY - v.y, real.CamHeight - v.z};
        // True when the vertex lies on or ahead of the plane through the camera at right angles to
        // axis.
        return toCamera[0] * axis[0] + toCamera[1] * axis[1] + toCamera[2] * axis[2] <= 0.0f;
    };
    auto at = [&](int k, int j) -> BowlVertex& { return mesh[static_cast<size_t>(kBowlRingPoints) * k + j]; };
    auto front = [&](int k, int j) { return inFront[static_cast<size_t>(kBowlRingPoints) * k + j] != 0; };

    float hValues[3][3];
    float* hRows[3] = {hValues[0], hValues[1], hValues[2]};
    // The matrix is only a view of hValues through hRows, so the solver's result can be read
    // straight from hValues.
    KxMat homography{hRows, 3, 3};
    for (int k = 0; k + 1 < kBowlRings; ++k) {
        for (int j = 0; j + 1 < kBowlRingPoints; ++j) {
            // The preceding ring and preceding point are tested as well, which also drops quads
            // bordering on an unusable vertex. The k > 0 and j > 0 guards keep the indices inside
            // the mesh.
            if (!usable(k, j) || (k > 0 && !usable(k - 1, j)) || !usable(k + 1, j) || !usable(k, j + 1) ||
                (j > 0 && !usable(k, j - 1)))
                continue;
            if (!front(k, j) || !front(k, j + 1) || !front(k + 1, j) || !front(k + 1, j + 1))
                continue;
            // src and dst below are filled in this same order, since the homography pairs points
            // by index.
            const BowlVertex* const corners[4] = {&at(k, j), &at(k, j + 1), &at(k + 1, j), &at(k + 1, j + 1)};
            if (degenerate(corners))
                continue;
            bool anyInside = false;
            for (int c = 1; c < 4; ++c) {
                const float u = corners[c]->virtualU, v = corners[c]->virtualV;
                anyInside |= u >= 0.0f && u < static_cast<float>(width) && v >= 0.0f && v < static_cast<float>(height);
            }
            if (!anyInside)
                continue;
            // The bounding box of the quad in the virtual picture, not its exact outline, is what
            // gets filled. Boxes of neighbouring quads can overlap, and a pixel then keeps the
            // last mapping that passes the tests, so the order of the k and j loops affects the
            // result.
            float minX = corners[0]->virtualU, maxX = minX, minY = corners[0]->virtualV, maxY = minY;
            float src[8], dst[8];
            for (int c = 0; c < 4; ++c) {
                minX = std::min(minX, corners[c]->virtualU);
                maxX = std::max(maxX, corners[c]->virtualU);
                minY = std::min(minY, corners[c]->virtualV);
                maxY = std::max(maxY, corners[c]->virtualV);
                src[2 * c] = corners[c]->virtualU;
                src[2 * c + 1] = corners[c]->virtualV;
                dst[2 * c] = corners[c]->realU;
                dst[2 * c + 1] = corners[c]->realV;
            }
            int col0, col1, row0, row1;
            if (!clampedSpan(minX, maxX, width, &col0, &col1) || !clampedSpan(minY, maxY, height, &row0, &row1))
                continue;
            // Clears the previous quad's matrix. Should the solver leave it unwritten, wh is 0 for
            // each pixel and the quad is skipped instead of being drawn with its neighbour's
            // mapping.
            for (auto& row : hValues)
                std::fill(std::begin(row), std::end(row), 0.0f);
            // Maps from virtual to real, so that each output pixel finds its own source position
            // and no holes arise within the box.
            kxGetHomography2D(src, dst, 4, &homography);
            for (int m = row0; m <= row1; ++m) {
                for (int l = col0; l <= col1; ++l) {
                    const float fl = static_cast<float>(l), fm = static_cast<float>(m);
                    const float xh = hValues[0][0] * fl + hValues[0][1] * fm + hValues[0][2];
                    const float yh = hValues[1][0] * fl + hValues[1][1] * fm + hValues[1][2];
                    const float wh = hValues[2][0] * fl + hValues[2][1] * fm + hValues[2][2];
                    // Rejects points at or beyond the homography's horizon, and NaN, before the
                    // division by wh.
                    if (!(wh > 0.0f))
                        continue;
                    // Undoes the real camera's pinhole scaling, leaving the ray's offset from the
                    // axis at depth 1. Its length rr is the tangent of the angle to the axis: rr =
                    // 1 means 45 degrees.
                    const float xs = (xh / wh - real.cx) / real.mu;
                    const float ys = (yh / wh - real.cy) / real.mv;
                    const float rr = std::sqrt(xs * xs + ys * ys);
                    const float theta = std::atan(rr);
                    float u = real.cx, v = real.cy;
                    // A ray along the axis lands on the principal point.
                    if (rr != 0.0f) {
                        // The lens changes only the distance from the principal point, from rr to
                        // rho; the direction (xs / rr, ys / rr) is kept. For xs = 3 and ys = 4
                        // that direction is (0.6, 0.8).
                        const float rho = lensHeightOfAngle(&real, theta);
                        u = xs / rr * rho * real.mu + real.cx;
                        v = rho * (ys / rr) * real.mv + real.cy;
                    }
                    // The negated form also rejects NaN. Skipped pixels keep whatever an earlier
                    // quad wrote, or -1.
                    if (!(u >= 0.0f && u < static_cast<float>(imageWidth) && v >= 0.0f &&
                          v < static_cast<float>(imageHeight)))
                        continue;
                    lut[m][2 * l] = u;
                    lut[m][2 * l + 1] = v;
                    // Full weight up to band short of the limit, then a linear fall towards 0.
                    // With limit 1.3 and band 0.1, theta 1.1 gives 1 and theta 1.25 gives 0.5. A
                    // band of 0 takes the first branch and never divides. At or beyond the limit
                    // the position is stored but the weight is left alone.
                    if (theta < fovLimit)
                        weight[m][l] = band <= fovLimit - theta ? 1.0f : (fovLimit - theta) / band;
                }
            }
        }
    }
}

// Any type other than 2 becomes type 1. A handle that came back without a context is returned as
// it is.
KxHandle* bowlCreate(int type)
{
    KxHandle* handle = newHandle<KxBowlContext>(type == 2 ? &kBowlView2Ops : &kBowlView1Ops);
    if (handle != nullptr && handle->context != nullptr)
        contextOf<KxBowlContext>(handle)->type = type == 2 ? 2 : 1;
    return handle;
}

// Runs in two stages: checks and allocations that can refuse, then the writes to the caller's
// cameras and the building of mesh, tables and mask. Keep any new check in the first stage.
int bowlInit(KxHandle* handle, KxMultiviewParam* view)
{
    KxBowlContext* ctx = contextOfHandle(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    InitSizes sizes;
    if (const int refused = openInit(*ctx, view, &sizes))
        return refused;
    KxCameraParam* cameras = view->cameras;
    const int cameraWidth = sizes.cameraWidth;
    const int cameraHeight = sizes.cameraHeight;
    if (!buildableView(*view, ctx->type))
        return KX_ERR_HANDLE;
    ctx->flags = view->flags;
    ctx->carWidth = view->carWidth;
    ctx->carLength = view->carLength;
    if (!ensurePicture(&ctx->cameraImage, cameraWidth, cameraHeight))
        return KX_ERR_ALLOC;
    // Buffers of the right size are reused, which is how a type 1 mask survives a repeated Init. A
    // change of output size replaces them, and the mask starts black again.
    if (!outputReady(*ctx) || ctx->width != view->width || ctx->height != view->height) {
        if (!makeOutputBuffers(*ctx, view->width, view->height))
            return KX_ERR_ALLOC;
    }
    // Written into the caller's camera set only once nothing can refuse.
    if (ctx->type == 1) {
        // Must precede the table loop and carCornersOf, which both read the virtual camera's
        // principal point.
        cameras[CAMERA_VIRTUAL].cx = view->carCenterX;
        cameras[CAMERA_VIRTUAL].cy = view->carCenterY;
    }
    // The whole mesh is centred on the world origin stored in the first camera record; the other
    // records' origins are not used here.
    ctx->meshCenterX = cameras[0].worldOriginX;
    ctx->meshCenterY = cameras[0].worldOriginY;
    std::copy(std::begin(view->bowl), std::end(view->bowl), std::begin(ctx->bowl));
    ctx->frontFov = view->frontFov;
    ctx->rearFov = view->rearFov;
    ctx->blendWidth = view->blendWidth;
    buildBowlMesh(ctx->mesh, ctx->meshCenterX, ctx->meshCenterY, ctx->bowl);
    // blendWidth is in degrees: 10 becomes about 0.1745 radians.
    const float band = static_cast<float>(ctx->blendWidth * kPi / 180.0);
    for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
        const int c = kCameraOfSlot[s];
        // Limits are measured from the optical axis, so front and rear use half their field of
        // view: 180 degrees gives 1.5708. The side cameras have a fixed limit.
        float limit = kSideFovLimit;
        if (c == CAMERA_FRONT)
            limit = static_cast<float>(ctx->frontFov * 0.5 * kPi / 180.0);
        else if (c == CAMERA_REAR)
            limit = static_cast<float>(ctx->rearFov * 0.5 * kPi / 180.0);
        rasteriseBowlTable(ctx->mesh, cameras[c], cameras[CAMERA_VIRTUAL], limit, band, cameraWidth, cameraHeight,
                           ctx->lut[s], ctx->weight[s], ctx->width, ctx->height);
    }
    // Type 1 without a mask keeps the one it has (the caller's own, given
    // through SetImage).
    if (ctx->type == 2 || view->maskType != MASK_NONE) {
        // A reused mask picture still holds the previous Init's content.
        kxClear2D(ctx->mask->stride, ctx->height, ctx->mask->rowData);
        buildBowlMask(*ctx, carCornersOf(*ctx, cameras[CAMERA_VIRTUAL]));
        if (ctx->type == 1)
            layCarLayer(*ctx);
    }
    ctx->ready = true;
    return 0;
}

// Four bytes per output pixel, the same size bowlGetLUT demands: 800 by 600 needs 1920000.
int bowlGetLUTLen(KxHandle* handle, int* length)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return refusedLength(handle, length);
    if (length != nullptr)
        *length = 4 * ctx->width * ctx->height;  // bounded at Init
    return 0;
}

// Packs one camera's table into the binary form. An unknown camera, a null or too short dst, or a
// failed allocation returns 0 with dst untouched; only a handle that is not ready gives an error
// code.
int bowlGetLUT(KxHandle* handle, uint8_t* dst, int length, int cameraId)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    const int slot = topviewSlotOfCamera(cameraId);
    if (dst == nullptr || ctx->mask == nullptr || slot < 0 || ctx->lut[slot] == nullptr ||
        length < 4 * ctx->width * ctx->height)
        return 0;
    // kxMakeBinView is given one contiguous block, whereas the table is reached through row
    // pointers, so the rows are first copied together. The size_t casts keep the size calculation
    // out of int arithmetic.
    float* pairs = static_cast<float*>(std::malloc(sizeof(float) * 2 * static_cast<size_t>(ctx->width) * ctx->height));
    if (pairs == nullptr)
        return 0;
    for (int i = 0; i < ctx->height; ++i)
        std::memcpy(pairs + 2 * static_cast<size_t>(i) * ctx->width, ctx->lut[slot][i],
                    sizeof(float) * 2 * static_cast<size_t>(ctx->width));
    kxMakeBinView(ctx->width, ctx->height, pairs, dst, nullptr, static_cast<int>(ctx->flags & VIEW_FLAG_BILINEAR));
    std::free(pairs);
    return 0;
}

// Writes the float positions themselves, including the -1 entries, not the packed form of
// bowlGetLUT. Returns -1 only when writing fails; an unknown camera or null path returns 0 without
// a file.
int bowlSaveLUT(KxHandle* handle, const char* path, int cameraId)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    const int slot = topviewSlotOfCamera(cameraId);
    if (path == nullptr || ctx->mask == nullptr || ctx->width == 0 || ctx->height == 0 || slot < 0 ||
        ctx->lut[slot] == nullptr)
        return 0;
    return writeLutTextFile(path, ctx->lut[slot], ctx->width, ctx->height) ? 0 : -1;
}

// A bowl view's tables do not follow a pose adjustment: nothing changes. A
// camera set whose pictures now have another size than Init took is refused
// all the same, as the 2-D top view refuses it: Apply reads pictures of
// Init's size until an Init takes the new one.
int bowlAdjustCameraPose(KxHandle* handle, KxMultiviewParam* view, const float* /*delta*/, int /*cameraId*/)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    // Init's camera size is read back from cameraImage. Only the first camera record is compared,
    // and a null view or camera set passes.
    if (view != nullptr && view->cameras != nullptr && !cameraSizeOfInit(*ctx->cameraImage, view->cameras[0]))
        return KX_ERR_HANDLE;
    return 0;
}

// Accepts a null address or handle as nothing to do. The buffers must go before deleteHandle,
// since the context holds the only pointers used to free them.
int bowlRelease(KxHandle** address)
{
    if (address == nullptr || *address == nullptr)
        return 0;
    KxBowlContext* ctx = contextOf<KxBowlContext>(*address);
    if (ctx != nullptr) {
        freeOutputBuffers(*ctx);
        kxReleaseImage(&ctx->cameraImage);
    }
    return deleteHandle<KxBowlContext>(address);
}

}  // namespace kx

// The entries are positional and must follow the field order of KxMultiviewOps. Both tables hold
// the same functions; the differences between the two types come from the type that bowlCreate
// stores in the context.
const KxMultiviewOps kBowlView1Ops = {
    kx::bowlCreate,     kx::bowlInit,       kx::bowlApply,     kx::bowlGetLUTLen,
    kx::bowlGetLUT,     kx::bowlSaveLUT,    kx::bowlGetMaskLen, kx::bowlGetMask,
    kx::bowlSetImage,   kx::bowlSaveImage,  kx::bowlAdjustCameraPose, kx::bowlRelease,
};

const KxMultiviewOps kBowlView2Ops = {
    kx::bowlCreate,     kx::bowlInit,       kx::bowlApply,     kx::bowlGetLUTLen,
    kx::bowlGetLUT,     kx::bowlSaveLUT,    kx::bowlGetMaskLen, kx::bowlGetMask,
    kx::bowlSetImage,   kx::bowlSaveImage,  kx::bowlAdjustCameraPose, kx::bowlRelease,
};
