// The 2-D top view (multi-view type 0): a flat bird's-eye picture of the
// ground around the car, each pixel taken from one camera or blended from
// two, with the car's own rectangle in the middle. Init builds the four
// per-camera tables and the masks; Apply is table lookups and integer blending.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "file_output.h"
#include "finite_inputs.h"
#include "kx_internal.h"
#include "kx_object.h"
#include "lens.h"
#include "mask_encoding.h"
#include "matrix.h"
#include "projection.h"
#include "remap.h"
#include "top_view_2d.h"
#include "view_families.h"
#include "view_object.h"

namespace kx {

namespace {

constexpr int kCameraSlotOrder[TOPVIEW_SLOTS] = {CAMERA_FRONT, CAMERA_LEFT, CAMERA_RIGHT, CAMERA_REAR};

KxTopview2DContext* contextOfHandle(KxHandle* handle)
{
    return handle == nullptr ? nullptr : contextOf<KxTopview2DContext>(handle);
}

void freeWorkBuffers(KxTopview2DContext& ctx)
{
    freeComposePlan(ctx);
    for (bool& partial : ctx.warpPartial)
        partial = false;
    for (float**& table : ctx.lut) {
        freeFloat2D(table, ctx.workHeight);
        table = nullptr;
    }
    for (KxImage*& w : ctx.warped)
        kxReleaseImage(&w);
    kxReleaseImage(&ctx.carPicture);
    kxReleaseImage(&ctx.seamMask);
    kxReleaseImage(&ctx.finalMask);
    std::free(ctx.composeBuffer);
    ctx.composeBuffer = nullptr;
    std::free(ctx.deviceMaskBuffer);
    ctx.deviceMaskBuffer = nullptr;
    ctx.workWidth = 0;
    ctx.workHeight = 0;
}

bool workBuffersReady(const KxTopview2DContext& ctx)
{
    if (ctx.seamMask == nullptr || ctx.finalMask == nullptr || ctx.carPicture == nullptr ||
        ctx.composeBuffer == nullptr || ctx.deviceMaskBuffer == nullptr)
        return false;
    for (int s = 0; s < TOPVIEW_SLOTS; ++s)
        if (ctx.lut[s] == nullptr || ctx.warped[s] == nullptr)
            return false;
    return true;
}

// All of the working-size buffers, zeroed, or none of them: a failure leaves
// the object without buffers, so the next Init tries again.
bool makeWorkBuffers(KxTopview2DContext& ctx, int width, int height, int turn)
{
    freeWorkBuffers(ctx);
    ctx.workWidth = width;
    ctx.workHeight = height;
    bool ok = true;
    for (float**& table : ctx.lut) {
        table = ok ? kxAllocFloat2D(2 * width, height) : nullptr;
        if (table == nullptr) {
            ok = false;
            continue;
        }
        for (int i = 0; i < height; ++i)
            std::memset(table[i], 0, sizeof(float) * 2 * static_cast<size_t>(width));
    }
    for (KxImage*& w : ctx.warped)
        ok = ok && (w = kxCreateImage(3, width, height)) != nullptr;
    ok = ok && (ctx.carPicture = kxCreateImage(3, width, height)) != nullptr;
    ok = ok && (ctx.seamMask = kxCreateImage(3, width, height)) != nullptr;
    ok = ok && (ctx.finalMask = kxCreateImage(3, width, height)) != nullptr;
    if (ok) {
        const size_t composeBytes = static_cast<size_t>(ctx.finalMask->stride) * static_cast<size_t>(height);
        const int outW = outputWidth(turn, width, height), outH = outputHeight(turn, width, height);
        const size_t deviceBytes = static_cast<size_t>(pixelRowBytes(outW)) * static_cast<size_t>(outH);
        ctx.composeBuffer = static_cast<uint8_t*>(std::calloc(composeBytes, 1));
        ctx.deviceMaskBuffer = static_cast<uint8_t*>(std::calloc(deviceBytes, 1));
        ok = ctx.composeBuffer != nullptr && ctx.deviceMaskBuffer != nullptr;
    }
    if (!ok)
        freeWorkBuffers(ctx);
    return ok;
}

// Makes the rest of a camera's warped picture, which its last Apply left
// out, from the kept copy of that picture: with the same table and kernel,
// every pixel gets the bytes a whole remap gives it. Only the columns the
// mask did not read are remapped when the mask is still the one of that Apply.
void completeWarp(KxTopview2DContext& ctx, int s)
{
    if (!ctx.warpPartial[s])
        return;
    ctx.warpPartial[s] = false;
    const KxImage* picture = ctx.pictureCopy[s];
    KxImage* warped = ctx.warped[s];
    if (picture == nullptr || warped == nullptr || ctx.lut[s] == nullptr)
        return;
    if (ctx.plan == nullptr || ctx.warpMaskStamp[s] != ctx.maskStamp) {
        kxRemap(picture, warped, ctx.lut[s], ctx.warpFlags[s], ctx.fillColor);
        return;
    }
    const ComposePlan& plan = *ctx.plan;
    const bool rowsEven = remapRowsEvenlySpaced(picture);
    for (int i = 0; i < warped->height; ++i) {
        int32_t col = 0;
        const float* entry = ctx.lut[s][i];
        uint8_t* out = warped->rowData[i];
        const int32_t first = plan.readRow[s][i], last = plan.readRow[s][i + 1];
        for (int32_t k = first; k <= last; ++k) {
            // The gap before read span k; after the last one, up to the row's end.
            const int32_t end = k < last ? plan.reads[s][static_cast<size_t>(k)].start : warped->width;
            kxRemapSpan(picture, ctx.warpFlags[s], entry + 2 * int64_t(col), out + 3 * int64_t(col), end - col,
                        ctx.fillColor, rowsEven);
            if (k < last)
                col = plan.reads[s][static_cast<size_t>(k)].end;
        }
    }
}

void completeWarps(KxTopview2DContext& ctx)
{
    for (int s = 0; s < TOPVIEW_SLOTS; ++s)
        completeWarp(ctx, s);
}

// One row of a camera picture into its kept copy, which is read again only
// if a later mask or table needs it: written past the caches.
void copyRowStreaming(uint8_t* dst, const uint8_t* src, size_t bytes)
{
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
        size_t k = 0;
        for (; k + 16 <= bytes; k += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
        std::memcpy(dst + k, src + k, bytes - k);
        return;
    }
#endif
    std::memcpy(dst, src, bytes);
}

// Remaps one camera picture where the final mask reads it, straight from the
// caller's rows (the very bytes a copy would hold), and keeps a copy for
// completing the rest later.
bool warpReadPixels(KxTopview2DContext& ctx, int s, const uint8_t* picture)
{
    const KxImage* camera = ctx.cameraImage;
    KxImage*& copy = ctx.pictureCopy[s];
    if (!ensurePicture(&copy, camera->width, camera->height))
        return false;
    KxImage source = *copy;
    if (ctx.callerRows.size() == static_cast<size_t>(copy->height)) {
        for (int i = 0; i < copy->height; ++i)
            ctx.callerRows[static_cast<size_t>(i)] = const_cast<uint8_t*>(picture) + int64_t(i) * copy->stride;
        source.rowData = ctx.callerRows.data();
    }
    // Only the rows the tables can read are kept: no later remap of this
    // picture reads any other.
    const std::vector<uint8_t>& rowsRead = ctx.rowsRead[s];
    const bool everyRow = rowsRead.size() != static_cast<size_t>(copy->height);
    for (int i = 0; i < copy->height; ++i)
        if (everyRow || rowsRead[static_cast<size_t>(i)] != 0)
            copyRowStreaming(copy->rowData[i], picture + int64_t(i) * copy->stride,
                             static_cast<size_t>(copy->stride));
#if defined(__SSE2__)
    _mm_sfence();
#endif
    const ComposePlan& plan = *ctx.plan;
    KxImage* warped = ctx.warped[s];
    const bool rowsEven = remapRowsEvenlySpaced(&source);
    for (int i = 0; i < warped->height; ++i) {
        const float* entry = ctx.lut[s][i];
        uint8_t* out = warped->rowData[i];
        for (int32_t k = plan.readRow[s][i]; k < plan.readRow[s][i + 1]; ++k) {
            const ReadSpan& span = plan.reads[s][static_cast<size_t>(k)];
            kxRemapSpan(&source, ctx.flags, entry + 2 * int64_t(span.start), out + 3 * int64_t(span.start),
                        span.end - span.start, ctx.fillColor, rowsEven);
        }
    }
    ctx.warpPartial[s] = true;
    ctx.warpFlags[s] = ctx.flags;
    ctx.warpMaskStamp[s] = ctx.maskStamp;
    return true;
}

// One row pointer per row of the camera picture, for Apply to read the
// caller's pictures through.
void sizeCallerRows(KxTopview2DContext& ctx)
{
    const size_t rows = ctx.cameraImage != nullptr ? static_cast<size_t>(ctx.cameraImage->height) : 0;
    if (ctx.callerRows.size() == rows)
        return;
    try {
        ctx.callerRows.assign(rows, nullptr);
    } catch (const std::bad_alloc&) {
        ctx.callerRows.clear();   // Apply then remaps from the copy
    }
}

int narrowInt(int64_t v)
{
    return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

void setCarRectangle(KxTopview2DContext& ctx, const KxMultiviewParam& view)
{
    const int32_t s = truncOr(view.scale, 1);
    const int64_t cw = carPixels(view.carWidth, s);
    const int64_t cl = carPixels(view.carLength, s);
    ctx.carWidthPx = narrowInt(cw);
    ctx.carLengthPx = narrowInt(cl);
    const int64_t cx = ctx.workCenterX, cy = ctx.workCenterY;
    ctx.rectLeft = narrowInt(std::max<int64_t>(cx - ctx.carWidthPx / 2, 0));
    ctx.rectRight = narrowInt(std::min<int64_t>(cx + ctx.carWidthPx / 2, ctx.workWidth - 1));
    ctx.rectTop = narrowInt(std::max<int64_t>(cy - ctx.carLengthPx / 2, 0));
    ctx.rectBottom = narrowInt(std::min<int64_t>(cy + ctx.carLengthPx / 2, ctx.workHeight - 1));
}

void buildCameraTables(KxTopview2DContext& ctx, const KxMultiviewParam& view)
{
    const KxCameraParam* cameras = view.cameras;
    // Every camera picture has the size Init took, the one Apply reads.
    const int imageWidth = ctx.cameraImage->width;
    const int imageHeight = ctx.cameraImage->height;
    for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
        float P[3][4] = {};
        float* rows[3] = {P[0], P[1], P[2]};
        KxMat projection{rows, 3, 4};
        kxGetProjection3x4(&projection, &cameras[kCameraSlotOrder[s]]);
        uint8_t* rowsRead = nullptr;
        try {
            ctx.rowsRead[s].assign(static_cast<size_t>(imageHeight), 0);
            rowsRead = ctx.rowsRead[s].data();
        } catch (const std::bad_alloc&) {
            ctx.rowsRead[s].clear();   // Apply then keeps every row
        }
        fillCameraTable(ctx.lut[s], ctx.workWidth, ctx.workHeight, ctx.workCenterX, ctx.workCenterY, view.scale, P,
                        cameras[kCameraSlotOrder[s]], imageWidth, imageHeight, rowsRead);
    }
}

// The final mask in output layout (turned as the output is).
void finalMaskInOutputLayout(const KxTopview2DContext& ctx, uint8_t* out)
{
    turnPicture(ctx.turn, ctx.workWidth, ctx.workHeight, ctx.finalMask->rowData, out);
}

// Viewing ray of image point (x, y) in the camera frame (x to the right and
// y down in the image, z along the optical axis): the lens model's incidence
// angle D(r) of the point's image height r, turned towards its sensor offset.
// False for a camera without sensor scales, which has no rays.
bool viewingRay(const KxCameraParam& cam, float x, float y, float ray[3])
{
    if (cam.mu == 0.0f || cam.mv == 0.0f)
        return false;
    const float a = (x - cam.cx) / cam.mu;
    const float b = (y - cam.cy) / cam.mv;
    const float r = std::sqrt(a * a + b * b);
    const float theta = lensAngleOfHeight(&cam, r);
    const float phi = (a == 0.0f && b == 0.0f) ? 0.0f : std::atan2(b, a);
    ray[0] = std::cos(phi) * std::sin(theta);
    ray[1] = std::sin(phi) * std::sin(theta);
    ray[2] = std::cos(theta);
    return true;
}

}  // namespace

KxHandle* topview2DCreate(int /*type*/)
{
    return newHandle<KxTopview2DContext>(&kTopview2DOps);
}

int topview2DInit(KxHandle* handle, KxMultiviewParam* view)
{
    KxTopview2DContext* ctx = contextOfHandle(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    InitSizes sizes;
    if (const int refused = openInit(*ctx, view, &sizes))
        return refused;
    WorkingFrame frame;
    if (!workingFrameOf(*view, &frame))
        return KX_ERR_ALLOC;
    // The scale's integer part divides the car size: below 1 it would be 0.
    if (!(view->scale >= 1.0f) || !std::isfinite(view->scale))
        return KX_ERR_HANDLE;
    // The seams, the car and the four cameras' tables are built from these
    // numbers: one that is none is refused before anything changes.
    if (!seamAnglesAreFinite(*view) || !carCentreIsFinite(*view) || !rigIsFinite(view->cameras))
        return KX_ERR_HANDLE;
    // The warped pictures outlive this Init: what their last Apply left out
    // is made now, with the tables and kernel of that Apply.
    completeWarps(*ctx);
    ctx->flags = view->flags;
    ctx->turn = frame.turn;
    ctx->workCenterX = frame.centerX;
    ctx->workCenterY = frame.centerY;
    const bool cameraImageMade = ensurePicture(&ctx->cameraImage, sizes.cameraWidth, sizes.cameraHeight);
    sizeCallerRows(*ctx);
    if (!cameraImageMade)
        return KX_ERR_ALLOC;
    if (!workBuffersReady(*ctx) || ctx->workWidth != frame.width || ctx->workHeight != frame.height ||
        ctx->deviceMaskBuffer == nullptr) {
        if (!makeWorkBuffers(*ctx, frame.width, frame.height, frame.turn))
            return KX_ERR_ALLOC;
    } else {
        // The device mask's layout follows the turn even at the same working size.
        std::free(ctx->deviceMaskBuffer);
        const int outW = outputWidth(frame.turn, frame.width, frame.height);
        const int outH = outputHeight(frame.turn, frame.width, frame.height);
        ctx->deviceMaskBuffer = static_cast<uint8_t*>(
            std::calloc(static_cast<size_t>(pixelRowBytes(outW)) * static_cast<size_t>(outH), 1));
        if (ctx->deviceMaskBuffer == nullptr) {
            freeWorkBuffers(*ctx);
            return KX_ERR_ALLOC;
        }
    }
    ctx->frontFov = view->frontFov;
    ctx->rearFov = view->rearFov;
    ctx->blendWidth = view->blendWidth;
    ctx->lineWidth = view->lineWidth;
    ctx->lineColor = view->lineColor;
    ctx->maskType = view->maskType;
    setCarRectangle(*ctx, *view);
    buildCameraTables(*ctx, *view);
    kxClear2D(ctx->seamMask->stride, ctx->seamMask->height, ctx->seamMask->rowData);
    buildSeamWeights(*ctx);
    if (view->maskType == MASK_LINE)
        drawSeamLines(*ctx);
    buildFinalMask(*ctx);
    ctx->ready = true;
    return 0;
}

int topview2DApply(KxHandle* handle, const uint8_t* front, const uint8_t* left, const uint8_t* right,
                   const uint8_t* rear, uint8_t* out)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr || !workBuffersReady(*ctx))
        return KX_ERR_HANDLE;
    // Every camera picture is read at the size Init took.
    KxImage* camera = ctx->cameraImage;
    const uint8_t* pictures[TOPVIEW_SLOTS] = {front, left, right, rear};
    for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
        if (pictures[s] == nullptr) {
            // A camera without a picture keeps its last warped picture,
            // completed where the mask now reads more than it did.
            if (ctx->warpPartial[s] && (ctx->plan == nullptr || ctx->warpMaskStamp[s] != ctx->maskStamp))
                completeWarp(*ctx, s);
            continue;
        }
        ctx->warpPartial[s] = false;
        if (ctx->plan != nullptr && warpReadPixels(*ctx, s, pictures[s]))
            continue;
        for (int i = 0; i < camera->height; ++i)
            std::memcpy(camera->rowData[i], pictures[s] + int64_t(i) * camera->stride,
                        static_cast<size_t>(camera->stride));
        kxRemap(camera, ctx->warped[s], ctx->lut[s], ctx->flags, ctx->fillColor);
    }
    if (out == nullptr)
        return 0;
    const int stride = ctx->finalMask->stride;
    if (ctx->turn == kTurnNone && ctx->plan != nullptr) {
        // Composed where it is wanted; the row padding is 0, as in the
        // compose buffer.
        composeTopviewByPlan(*ctx, out, stride);
        const int64_t pixelBytes = 3 * int64_t(ctx->workWidth);
        for (int i = 0; i < ctx->workHeight; ++i)
            std::memset(out + int64_t(i) * stride + pixelBytes, 0, static_cast<size_t>(stride - pixelBytes));
        return 0;
    }
    if (ctx->plan != nullptr)
        composeTopviewByPlan(*ctx, ctx->composeBuffer, stride);
    else
        composeTopview(*ctx, ctx->composeBuffer, stride);
    if (ctx->turn == kTurnNone) {
        std::memcpy(out, ctx->composeBuffer, static_cast<size_t>(stride) * static_cast<size_t>(ctx->workHeight));
        return 0;
    }
    // Row pointers into the composed picture for the turned copy.
    uint8_t** rows = static_cast<uint8_t**>(std::malloc(sizeof(uint8_t*) * static_cast<size_t>(ctx->workHeight)));
    if (rows == nullptr)
        return 0;
    for (int i = 0; i < ctx->workHeight; ++i)
        rows[i] = ctx->composeBuffer + int64_t(i) * stride;
    turnPicture(ctx->turn, ctx->workWidth, ctx->workHeight, rows, out);
    std::free(rows);
    return 0;
}

int topview2DGetLUTLen(KxHandle* handle, int* length)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return refusedLength(handle, length);
    if (length != nullptr)
        *length = 4 * ctx->workWidth * ctx->workHeight;   // checked to fit at Init
    return 0;
}

int topview2DGetLUT(KxHandle* handle, uint8_t* dst, int length, int cameraId)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    const int slot = topviewSlotOfCamera(cameraId);
    if (dst == nullptr || slot < 0 || ctx->lut[slot] == nullptr || length != 4 * ctx->workWidth * ctx->workHeight)
        return 0;
    const int outW = outputWidth(ctx->turn, ctx->workWidth, ctx->workHeight);
    const int outH = outputHeight(ctx->turn, ctx->workWidth, ctx->workHeight);
    float* pairs = static_cast<float*>(std::malloc(sizeof(float) * 2 * static_cast<size_t>(outW) * outH));
    if (pairs == nullptr)
        return 0;
    float* p = pairs;
    for (int r = 0; r < outH; ++r)
        for (int c = 0; c < outW; ++c, p += 2) {
            int row, col;
            workingPixelOf(ctx->turn, ctx->workWidth, ctx->workHeight, r, c, &row, &col);
            p[0] = ctx->lut[slot][row][2 * col];
            p[1] = ctx->lut[slot][row][2 * col + 1];
        }
    kxMakeBinView(outW, outH, pairs, dst, nullptr, static_cast<int>(ctx->flags & VIEW_FLAG_BILINEAR));
    std::free(pairs);
    return 0;
}

int topview2DSaveLUT(KxHandle* handle, const char* path, int cameraId)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    const int slot = topviewSlotOfCamera(cameraId);
    // The text file holds the table unturned, in the working frame.
    if (path == nullptr || ctx->seamMask == nullptr || ctx->seamMask->width == 0 || ctx->seamMask->height == 0 ||
        slot < 0 || ctx->lut[slot] == nullptr)
        return 0;
    return writeLutTextFile(path, ctx->lut[slot], ctx->workWidth, ctx->workHeight) ? 0 : -1;
}

int topview2DGetMaskLen(KxHandle* handle, int* length, int format)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return refusedLength(handle, length);
    const int64_t bytes = maskEncodedLength(format, outputWidth(ctx->turn, ctx->workWidth, ctx->workHeight),
                                            outputHeight(ctx->turn, ctx->workWidth, ctx->workHeight));
    if (length != nullptr)
        *length = bytes < 0 ? 0 : static_cast<int>(bytes);
    return 0;
}

int topview2DGetMask(KxHandle* handle, uint8_t* dst, int length, int format)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (dst == nullptr || !workBuffersReady(*ctx))
        return 0;
    const int outW = outputWidth(ctx->turn, ctx->workWidth, ctx->workHeight);
    const int outH = outputHeight(ctx->turn, ctx->workWidth, ctx->workHeight);
    const int64_t bytes = maskEncodedLength(format, outW, outH);
    // The caller's length must hold the whole mask.
    if (bytes < 0 || length < bytes)
        return 0;
    finalMaskInOutputLayout(*ctx, ctx->deviceMaskBuffer);
    encodeMask(format, outW, outH, ctx->deviceMaskBuffer, dst);
    return 0;
}

int topview2DSaveImage(KxHandle* handle, const char* path)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (path == nullptr || !workBuffersReady(*ctx))
        return 0;
    const int outW = outputWidth(ctx->turn, ctx->workWidth, ctx->workHeight);
    const int outH = outputHeight(ctx->turn, ctx->workWidth, ctx->workHeight);
    KxImage* picture = kxCreateImage(3, outW, outH);
    if (picture == nullptr)
        return 0;
    for (int r = 0; r < outH; ++r)
        for (int c = 0; c < outW; ++c) {
            int row, col;
            workingPixelOf(ctx->turn, ctx->workWidth, ctx->workHeight, r, c, &row, &col);
            std::memcpy(picture->rowData[r] + 3 * int64_t(c), ctx->finalMask->rowData[row] + 3 * int64_t(col), 3);
        }
    int32_t size = 0;
    uint8_t* bmp = kxImageToBmp(picture, &size);
    kxReleaseImage(&picture);
    if (bmp == nullptr || size <= 0) {
        std::free(bmp);
        return 0;
    }
    const bool written = writeWholeFile(path, bmp, static_cast<size_t>(size));
    std::free(bmp);
    return written ? 0 : -1;
}

int topview2DAdjustCameraPose(KxHandle* handle, KxMultiviewParam* view, const float delta[6], int cameraId)
{
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    // The id indexes the camera set: only the four cameras of a top view.
    if (view == nullptr || view->cameras == nullptr || delta == nullptr || cameraId < 0 || cameraId > 3)
        return KX_ERR_HANDLE;
    // One camera picture size per object, the one Init took: tables built
    // for another would not fit the pictures Apply reads. Init takes a new
    // size.
    if (!cameraSizeOfInit(*ctx->cameraImage, view->cameras[0]))
        return KX_ERR_HANDLE;
    KxCameraParam& cam = view->cameras[cameraId];
    const int count = std::min(std::max(cam.pointCount, 0), KX_MAX_POINTS);
    // The tables are rebuilt from all four cameras and the record's scale as
    // they stand now: any of them that has become no number since Init is
    // refused before a point is written.
    if (!allFinite(delta, 6) || !rigIsFinite(view->cameras) || !allFinite(&cam.imagePoints[0][0], 2 * count) ||
        !(view->scale >= 1.0f) || !std::isfinite(view->scale))
        return KX_ERR_HANDLE;
    // The changed pose, in the core's own convention: its rotation takes the
    // camera's rays into the ground frame, where each meets the ground Z = 0
    // (the camera above it at a negative height).
    KxCameraParam moved = cam;
    moved.CamTransX += delta[0];
    moved.CamTransY += delta[1];
    moved.CamHeight += delta[2];
    moved.TiltAngle += delta[3];
    moved.RotateAngle += delta[4];
    moved.PanAngle += delta[5];
    float P[3][4] = {};
    float* rows[3] = {P[0], P[1], P[2]};
    KxMat projection{rows, 3, 4};
    kxGetProjection3x4(&projection, &moved);
    float points[KX_MAX_POINTS][2];
    for (int k = 0; k < count; ++k) {
        // A point that was not found stays not found, as the core's
        // conversion to the ground keeps it.
        if (isNotFound(cam.imagePoints[k][0], cam.imagePoints[k][1])) {
            points[k][0] = points[k][1] = -1.0f;
            continue;
        }
        // A camera without rays, and a ray that does not reach the ground
        // (above the horizon, or the camera standing on the ground), give no
        // ground point: the call writes none.
        float ray[3];
        if (!viewingRay(moved, cam.imagePoints[k][0], cam.imagePoints[k][1], ray))
            return KX_ERR_HANDLE;
        float ground[3];
        for (int j = 0; j < 3; ++j)
            ground[j] = P[0][j] * ray[0] + P[1][j] * ray[1] + P[2][j] * ray[2];
        const float along = -moved.CamHeight / ground[2];
        if (!(along > 0.0f && std::isfinite(along)))
            return KX_ERR_HANDLE;
        points[k][0] = moved.CamTransX + along * ground[0] + moved.worldOriginX;
        points[k][1] = moved.CamTransY + along * ground[1] + moved.worldOriginY;
    }
    // Finite values whose sums overflow give no ground point either.
    if (!allFinite(&points[0][0], 2 * count))
        return KX_ERR_HANDLE;
    std::memcpy(cam.worldPoints, points, sizeof(points[0]) * static_cast<size_t>(count));
    // The tables follow the camera records as they stand; the masks stay.
    if (workBuffersReady(*ctx)) {
        completeWarps(*ctx);
        buildCameraTables(*ctx, *view);
    }
    return 0;
}

int topview2DRelease(KxHandle** address)
{
    if (address == nullptr || *address == nullptr)
        return 0;
    KxTopview2DContext* ctx = contextOf<KxTopview2DContext>(*address);
    if (ctx != nullptr) {
        freeWorkBuffers(*ctx);
        kxReleaseImage(&ctx->cameraImage);
        for (KxImage*& copy : ctx->pictureCopy)
            kxReleaseImage(&copy);
    }
    return deleteHandle<KxTopview2DContext>(address);
}

}  // namespace kx

const KxMultiviewOps kTopview2DOps = {
    kx::topview2DCreate,     kx::topview2DInit,       kx::topview2DApply,     kx::topview2DGetLUTLen,
    kx::topview2DGetLUT,     kx::topview2DSaveLUT,    kx::topview2DGetMaskLen, kx::topview2DGetMask,
    kx::topview2DSetImage,   kx::topview2DSaveImage,  kx::topview2DAdjustCameraPose, kx::topview2DRelease,
};
