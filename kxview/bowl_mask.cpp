// Bowl views: the mask laid out by the lines through the car's four corners
// in the virtual picture, the car picture layer, and the frame composed from
// the four remapped camera pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bowl_view.h"
#include "file_output.h"
#include "kx_internal.h"
#include "kx_object.h"
#include "mask_encoding.h"
#include "remap.h"
#include "view_object.h"

namespace kx {

namespace {

constexpr int kReplaceMask = 0xCC0020;
constexpr int kClearCarLayer = 5;
const uint8_t kUnseen[3] = {0, 0, 255};  // blue, green, red

struct Code {
    uint8_t b, g, r;
};
constexpr Code kFront = {0, 0, 0};
constexpr Code kLeft = {255, 0, 0};
constexpr Code kRight = {0, 255, 0};
constexpr Code kRear = {255, 255, 0};
constexpr Code kCar = {1, 1, 1};

/* The side camera's share where the front or rear camera's weight is w. */
uint8_t blendOf(float w)
{
    const int v = roundOr((1.0f - w) * 255.0f, 254);
    return static_cast<uint8_t>(std::min(254, std::max(1, v)));
}

/* Corner codes: the front (or rear) camera while it sees the pixel fully,
 * a blend with the side camera in its band, the side camera beyond. */
Code frontCorner(bool left, float wF)
{
    if (wF == 1.0f)
        return kFront;
    if (wF >= 0.0f)
        return {0, static_cast<uint8_t>(left ? 0 : 255), blendOf(wF)};
    return left ? kLeft : kRight;
}

Code rearCorner(bool left, float wR)
{
    if (wR == 1.0f)
        return kRear;
    if (wR >= 0.0f)
        return {255, static_cast<uint8_t>(left ? 0 : 255), blendOf(wR)};
    return left ? kLeft : kRight;
}

/* An edge line through P and Q as y(j) = m (j - Px) + Py; an edge that
 * stands upright gets a steep finite slope instead of a division by 0. */
struct Edge {
    float m, px, py;
    float at(int j) const { return m * (static_cast<float>(j) - px) + py; }
};

/* The difference of two corner coordinates. A virtual camera of a huge
 * scale puts the corners anywhere in the int range, so the difference is
 * taken in 64 bits; wherever an int difference does not overflow, the
 * float is the same. */
float spanOf(int from, int to)
{
    return static_cast<float>(static_cast<int64_t>(to) - from);
}

Edge edgeThrough(int px, int py, int qx, int qy)
{
    float dx = spanOf(px, qx);
    if (dx == 0.0f)
        dx = 1e-6f;
    return {spanOf(py, qy) / dx, static_cast<float>(px), static_cast<float>(py)};
}

/* The code of pixel (i, j) from its zones around the car. */
Code zoneCode(bool ahead, bool behind, bool left, bool right, float wF, float wR)
{
    if (ahead && (left || right))
        return frontCorner(left, wF);
    if (ahead)
        return kFront;
    if (behind && (left || right))
        return rearCorner(left, wR);
    if (behind)
        return kRear;
    if (left)
        return kLeft;
    if (right)
        return kRight;
    return kCar;
}

/* Type 1's layout when the front edge stands upright in the picture. */
Code axisAlignedCode(const CarCorners& car, bool pointsLeft, int i, int j, float wF, float wR)
{
    if (pointsLeft) {  // B above A
        if (j < car.ax) {
            if (i >= car.ay)
                return frontCorner(true, wF);
            return i > car.by ? kFront : frontCorner(false, wF);
        }
        if (j > car.cx) {
            if (i >= car.cy)
                return rearCorner(true, wR);
            return i > car.dy ? kRear : rearCorner(false, wR);
        }
        if (i > car.ay)
            return kLeft;
        return i >= car.by ? kCar : kRight;
    }
    if (j >= car.ax) {
        if (i <= car.ay)
            return frontCorner(true, wF);
        return i < car.by ? kFront : frontCorner(false, wF);
    }
    if (j <= car.cx) {
        if (i <= car.cy)
            return rearCorner(true, wR);
        return i < car.dy ? kRear : rearCorner(false, wR);
    }
    if (i < car.ay)
        return kLeft;
    return i <= car.by ? kCar : kRight;
}

/* Lays the car layer's pictured pixels (every byte within 1..254) over the mask. */
void overlay(const KxImage* layer, KxImage* mask)
{
    for (int i = 0; i < mask->height; ++i)
        for (int j = 0; j < mask->width; ++j) {
            const uint8_t* p = layer->rowData[i] + 3 * int64_t(j);
            if (p[0] >= 1 && p[0] <= 254 && p[1] >= 1 && p[1] <= 254 && p[2] >= 1 && p[2] <= 254)
                std::memcpy(mask->rowData[i] + 3 * int64_t(j), p, 3);
        }
}

/* Rows [top, top + rows) and columns [left, left + cols) of the caller's
 * picture resized to w x h: the bytes the core's bilinear resize of the whole
 * picture gives there. Only this window is computed, so a rectangle far
 * larger than the view costs no more than the part of it that is seen. */
class ResizedWindow {
public:
    ResizedWindow(int64_t left, int64_t top) : left_(left), top_(top) {}
    ~ResizedWindow() { kxReleaseImage(&pixels_); }
    ResizedWindow(const ResizedWindow&) = delete;
    ResizedWindow& operator=(const ResizedWindow&) = delete;

    /* False when a buffer cannot be allocated. An empty window needs none. */
    bool build(int width, int height, const uint8_t* pixels, int w, int h, int64_t cols, int64_t rows)
    {
        if (cols <= 0 || rows <= 0)
            return true;
        KxImage* src = kxCreateImage(3, width, height);
        pixels_ = src == nullptr ? nullptr : kxCreateImage(3, static_cast<int>(cols), static_cast<int>(rows));
        if (pixels_ != nullptr) {
            for (int i = 0; i < height; ++i)
                std::memcpy(src->rowData[i], pixels + int64_t(i) * src->stride, static_cast<size_t>(src->stride));
            kxClear2D(pixels_->stride, pixels_->height, pixels_->rowData);
            if (w == width && h == height)
                copyWindow(src);
            else
                remapWindow(src, w, h);
        }
        kxReleaseImage(&src);
        return pixels_ != nullptr;
    }

    /* The resized pixel at (row, col), which lies inside the window. */
    const uint8_t* at(int64_t row, int64_t col) const
    {
        return pixels_->rowData[row - top_] + 3 * (col - left_);
    }

private:
    /* Same size: the resize copies the picture. */
    void copyWindow(const KxImage* src)
    {
        for (int r = 0; r < pixels_->height; ++r)
            std::memcpy(pixels_->rowData[r], src->rowData[top_ + r] + 3 * left_, 3 * size_t(pixels_->width));
    }

    /* The resize's source positions about the centres, in its own single
     * precision arithmetic, for the window's pixels only; positions outside
     * the picture stay 0 as in the resize. */
    void remapWindow(const KxImage* src, int w, int h)
    {
        const float ws = static_cast<float>(src->width);
        const float hs = static_cast<float>(src->height);
        const float wd = static_cast<float>(w);
        const float hd = static_cast<float>(h);
        const float stepX = wd / ws;
        const float stepY = hd / hs;
        const bool rowsEven = remapRowsEvenlySpaced(src);
        const int cols = pixels_->width;
        std::vector<float> entries(2 * size_t(cols));
        for (int r = 0; r < pixels_->height; ++r) {
            const float y = hs / 2.0f + (static_cast<float>(top_ + r) - hd / 2.0f) / stepY;
            const bool rowInside = 0.0f <= y && y < hs;
            for (int c = 0; c < cols; ++c) {
                const float x = ws / 2.0f + (static_cast<float>(left_ + c) - wd / 2.0f) / stepX;
                const bool inside = rowInside && 0.0f <= x && x < ws;
                entries[2 * size_t(c)] = inside ? x : -1.0f;
                entries[2 * size_t(c) + 1] = inside ? y : -1.0f;
            }
            kxRemapSpan(src, VIEW_FLAG_BILINEAR, entries.data(), pixels_->rowData[r], cols, nullptr, rowsEven);
        }
    }

    int64_t left_, top_;
    KxImage* pixels_ = nullptr;
};

}  // namespace

CarCorners carCornersOf(const KxBowlContext& ctx, const KxCameraParam& virtualCamera)
{
    const PinholePose pose = pinholePoseOf(virtualCamera);
    const float x0 = virtualCamera.worldOriginX, y0 = virtualCamera.worldOriginY;
    const float halfW = static_cast<float>(ctx.carWidth) * 0.5f, halfL = static_cast<float>(ctx.carLength) * 0.5f;
    auto project = [&](float x, float y, int* u, int* v) {
        const float xc = pose.m[0][0] * x + pose.m[0][1] * y + pose.m[0][3];
        const float yc = pose.m[1][0] * x + pose.m[1][1] * y + pose.m[1][3];
        float zc = pose.m[2][0] * x + pose.m[2][1] * y + pose.m[2][3];
        if (zc == 0.0f)
            zc = 1.0f;
        *u = roundOr(xc / zc * pose.mu + pose.cx, 0);
        *v = roundOr(yc / zc * pose.mv + pose.cy, 0);
    };
    CarCorners car;
    project(x0 - halfW, y0 - halfL, &car.ax, &car.ay);
    project(x0 + halfW, y0 - halfL, &car.bx, &car.by);
    project(x0 - halfW, y0 + halfL, &car.cx, &car.cy);
    project(x0 + halfW, y0 + halfL, &car.dx, &car.dy);
    return car;
}

void buildBowlMask(KxBowlContext& ctx, const CarCorners& car)
{
    KxImage* mask = ctx.mask;
    const Edge ab = edgeThrough(car.ax, car.ay, car.bx, car.by);
    const Edge cd = edgeThrough(car.cx, car.cy, car.dx, car.dy);
    const Edge ac = edgeThrough(car.ax, car.ay, car.cx, car.cy);
    const Edge bd = edgeThrough(car.bx, car.by, car.dx, car.dy);
    float a = std::atan2(spanOf(car.ay, car.by), spanOf(car.ax, car.bx)) * 180.0f /
              static_cast<float>(3.141592653589793);
    // A front edge standing upright is at -90 or 90 degrees exactly.
    if (car.ax == car.bx && car.ay != car.by)
        a = car.by < car.ay ? -90.0f : 90.0f;
    // Type 1 lays an upright front edge out on its own; type 2 counts it as
    // seen upside down.
    const bool axisAligned = ctx.type == 1 && car.ax == car.bx && car.ay != car.by;
    const bool flipped = !axisAligned && (a <= -90.0f || a >= 90.0f);
    for (int i = 0; i < mask->height; ++i) {
        uint8_t* row = mask->rowData[i];
        const float fi = static_cast<float>(i);
        for (int j = 0; j < mask->width; ++j) {
            const float wF = ctx.weight[SLOT_FRONT][i][j];
            const float wR = ctx.weight[SLOT_REAR][i][j];
            Code code;
            if (axisAligned) {
                code = axisAlignedCode(car, car.by < car.ay, i, j, wF, wR);
            } else {
                const float yab = ab.at(j), ycd = cd.at(j), yac = ac.at(j), ybd = bd.at(j);
                bool ahead, behind, left, right;
                if (!flipped) {
                    ahead = fi < yab;
                    behind = !ahead && fi >= ycd;
                    left = (ac.m >= 0.0f && fi >= yac) || (ac.m < 0.0f && fi < yac);
                    right = (bd.m >= 0.0f && fi < ybd) || (bd.m < 0.0f && fi >= ybd);
                } else {
                    behind = fi < ycd;
                    ahead = !behind && fi >= yab;
                    left = (ac.m >= 0.0f && fi < yac) || (ac.m < 0.0f && fi >= yac);
                    right = (bd.m >= 0.0f && fi >= ybd) || (bd.m < 0.0f && fi < ybd);
                }
                code = zoneCode(ahead, behind, left, right && !left, wF, wR);
            }
            row[3 * j] = code.b;
            row[3 * j + 1] = code.g;
            row[3 * j + 2] = code.r;
        }
    }
}

void layCarLayer(KxBowlContext& ctx)
{
    if (ctx.carLayer != nullptr && ctx.mask != nullptr)
        overlay(ctx.carLayer, ctx.mask);
}

int bowlApply(KxHandle* handle, const uint8_t* front, const uint8_t* left, const uint8_t* right, const uint8_t* rear,
              uint8_t* out)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    // Every camera picture is read at the size Init took.
    KxImage* camera = ctx->cameraImage;
    const uint8_t* pictures[TOPVIEW_SLOTS] = {front, left, right, rear};
    for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
        // A camera without a picture keeps its last warped picture.
        if (pictures[s] == nullptr || camera == nullptr || ctx->warped[s] == nullptr)
            continue;
        for (int i = 0; i < camera->height; ++i)
            std::memcpy(camera->rowData[i], pictures[s] + int64_t(i) * camera->stride,
                        static_cast<size_t>(camera->stride));
        kxRemap(camera, ctx->warped[s], ctx->lut[s], ctx->flags, kUnseen);
    }
    if (out == nullptr)
        return 0;
    ComposeTint tint = ComposeTint::None;
    if (ctx->type == 1 && (ctx->flags & VIEW_FLAG_BLEND_TINT) != 0)
        tint = ComposeTint::All;
    composeByMask(ctx->mask, ctx->warped, tint, out, ctx->mask->stride);
    return 0;
}

int bowlGetMaskLen(KxHandle* handle, int* length, int format)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return refusedLength(handle, length);
    const int64_t bytes = format == MASK_FORMAT_RGB24 ? -1 : maskEncodedLength(format, ctx->width, ctx->height);
    if (length != nullptr)
        *length = bytes < 0 ? 0 : static_cast<int>(bytes);
    return 0;
}

int bowlGetMask(KxHandle* handle, uint8_t* dst, int length, int format)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (dst == nullptr || ctx->mask == nullptr || format == MASK_FORMAT_RGB24)
        return 0;
    const int64_t bytes = maskEncodedLength(format, ctx->width, ctx->height);
    // The caller's length must hold the whole mask.
    if (bytes < 0 || length < bytes)
        return 0;
    const size_t stride = static_cast<size_t>(ctx->mask->stride);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(stride * static_cast<size_t>(ctx->height)));
    if (buffer == nullptr)
        return 0;
    for (int i = 0; i < ctx->height; ++i)
        std::memcpy(buffer + stride * i, ctx->mask->rowData[i], stride);
    encodeMask(format, ctx->width, ctx->height, buffer, dst);
    std::free(buffer);
    return 0;
}

int bowlSaveImage(KxHandle* handle, const char* path)
{
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (path == nullptr || ctx->mask == nullptr)
        return 0;
    int32_t size = 0;
    uint8_t* bmp = kxImageToBmp(ctx->mask, &size);
    if (bmp == nullptr || size <= 0) {
        std::free(bmp);
        return 0;
    }
    const bool written = writeWholeFile(path, bmp, static_cast<size_t>(size));
    std::free(bmp);
    return written ? 0 : -1;
}

int bowlSetImage(KxHandle* handle, KxMultiviewParam* /*view*/, int width, int height, const uint8_t* pixels, int mode,
                 int x, int y, int rectWidth, int rectHeight)
{
    // The layer and the mask are those of the view Init built.
    KxBowlContext* ctx = readyContext<KxBowlContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (mode == kReplaceMask) {
        if (ctx->mask != nullptr && pixels != nullptr && width == ctx->width && height == ctx->height)
            for (int i = 0; i < height; ++i)
                std::memcpy(ctx->mask->rowData[i], pixels + int64_t(i) * ctx->mask->stride,
                            static_cast<size_t>(ctx->mask->stride));
        return 0;
    }
    KxImage* layer = ctx->carLayer;
    if (layer == nullptr || ctx->mask == nullptr)
        return 0;
    if (ctx->type == 1 && mode == kClearCarLayer) {
        kxClear2D(layer->stride, layer->height, layer->rowData);
        return 0;
    }
    if (pixels == nullptr || width <= 0 || height <= 0 || rectWidth <= 0 || rectHeight <= 0)
        return 0;
    const int64_t W = layer->width, H = layer->height;
    if (ctx->type == 1) {
        // A border of two pixels stays empty; pixels with a byte of 0 or 255
        // are the picture's transparent key.
        const int64_t dstX = std::max(x, 0), skipX = std::max(-int64_t(x), int64_t(0));
        const int64_t dstY = std::max(y, 0), skipY = std::max(-int64_t(y), int64_t(0));
        const int64_t right = std::min(W, int64_t(x) + rectWidth), bottom = std::min(H, int64_t(y) + rectHeight);
        const int64_t firstRow = dstY + 2, lastRow = bottom - 3, firstCol = dstX + 2, lastCol = right - 3;
        ResizedWindow picture(firstCol - dstX + skipX, firstRow - dstY + skipY);
        if (!picture.build(width, height, pixels, rectWidth, rectHeight, lastCol - firstCol + 1, lastRow - firstRow + 1))
            return 0;
        kxClear2D(layer->stride, layer->height, layer->rowData);
        for (int64_t i = firstRow; i <= lastRow; ++i)
            for (int64_t j = firstCol; j <= lastCol; ++j) {
                const uint8_t* p = picture.at(i - dstY + skipY, j - dstX + skipX);
                if (p[0] >= 1 && p[0] <= 254 && p[1] >= 1 && p[1] <= 254 && p[2] >= 1 && p[2] <= 254)
                    std::memcpy(layer->rowData[i] + 3 * j, p, 3);
            }
    } else {
        // Every pixel is placed, its bytes kept off the mask's camera codes.
        const int64_t rows = std::min<int64_t>(rectHeight, H - y), cols = std::min<int64_t>(rectWidth, W - x);
        const int64_t firstRow = std::max<int64_t>(y, 0), lastRow = std::min<int64_t>(int64_t(y) + rows, H) - 1;
        const int64_t firstCol = std::max<int64_t>(x, 0), lastCol = std::min<int64_t>(int64_t(x) + cols, W) - 1;
        ResizedWindow picture(firstCol - x, firstRow - y);
        if (!picture.build(width, height, pixels, rectWidth, rectHeight, lastCol - firstCol + 1, lastRow - firstRow + 1))
            return 0;
        kxClear2D(layer->stride, layer->height, layer->rowData);
        for (int64_t i = firstRow; i <= lastRow; ++i)
            for (int64_t j = firstCol; j <= lastCol; ++j) {
                const uint8_t* p = picture.at(i - y, j - x);
                uint8_t* q = layer->rowData[i] + 3 * j;
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<uint8_t>(std::min(254, std::max(1, int(p[c]))));
            }
    }
    overlay(layer, ctx->mask);
    return 0;
}

}  // namespace kx
