// The car picture of the 2-D top view: the caller's picture of the car is
// scaled onto the car rectangle (or onto a rectangle the operator drew) and
// laid into the car picture layer, over which the final mask is rebuilt.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "finite_inputs.h"
#include "kx_internal.h"
#include "kx_object.h"
#include "top_view_2d.h"
#include "view_object.h"

namespace kx {

namespace {

constexpr int kClearMode = 5;

struct RescaleWeight {
    float share;  // k / 1024
    float rest;   // 1 - k / 1024
};

const RescaleWeight* rescaleWeights()
{
    static const RescaleWeight* const table = [] {
        static RescaleWeight t[1025];
        for (int k = 0; k <= 1024; ++k) {
            const float share = static_cast<float>(k) / 1024.0f;
            t[k] = {share, 1.0f - share};
        }
        return t;
    }();
    return table;
}

bool isBlack(const uint8_t* px)
{
    return px[0] == 0 && px[1] == 0 && px[2] == 0;
}

uint8_t layerByte(uint8_t v)
{
    return v == 0 ? 1 : (v == 255 ? 254 : v);
}

struct Rect {
    int64_t left, top, width, height;
};

// Left and right black margins of the picture's middle row: where the car's
// body starts and ends.
void blackMargins(const uint8_t* pixels, int width, int height, int* leftMargin, int* rightMargin)
{
    const uint8_t* row = pixels + (height >> 1) * pixelRowBytes(width);
    const auto black = [row](int i) { return isBlack(row + 3 * int64_t(i)); };
    *leftMargin = 0;
    for (int i = 1; i <= width / 2 - 1; ++i)
        if (black(i - 1) && !black(i + 1)) {
            *leftMargin = i;
            break;
        }
    *rightMargin = 0;
    for (int i = width - 2; i >= 2; --i)
        if (black(i + 1) && !black(i - 1)) {
            *rightMargin = width - i - 1;
            break;
        }
}

// The record's car rectangle is kept in output pixels, whatever the fit: the
// caller draws the car in output pixels and hands the rectangle back as its
// own, and a manual fit takes the caller's rectangle as it is. A rectangle of
// the working frame is turned back as the output is, so that handing it back
// to a manual fit places the picture on the same working pixels.
struct Edges {
    int64_t top, left, right, bottom;
};
Edges outputEdgesOf(int turn, int64_t workWidth, int64_t workHeight, const Edges& w)
{
    if (turn == kTurnCcw)
        return {workWidth - w.right, w.top, w.bottom, workWidth - w.left};
    if (turn == kTurnCw)
        return {w.left, workHeight - w.bottom, workHeight - w.top, w.right};
    return w;
}

void clearLayer(KxTopview2DContext& ctx)
{
    if (ctx.carPicture != nullptr)
        kxClear2D(ctx.carPicture->stride, ctx.carPicture->height, ctx.carPicture->rowData);
}

}  // namespace

void rescalePixel(const uint8_t* picture, int sw, int sh, int dw, int dh, int row, int col, uint8_t* out)
{
    float x = static_cast<float>(sw >> 1) +
              static_cast<float>(sw) / static_cast<float>(dw) * static_cast<float>(col - (dw >> 1));
    float y = static_cast<float>(sh >> 1) +
              static_cast<float>(sh) / static_cast<float>(dh) * static_cast<float>(row - (dh >> 1));
    if (!(0.0f <= x && x < static_cast<float>(sw)) || !(0.0f <= y && y < static_cast<float>(sh))) {
        x = -1.0f;
        y = -1.0f;
    }
    const int32_t X = roundOr(1024.0f * x, -1024);
    const int32_t Y = roundOr(1024.0f * y, -1024);
    const int32_t x0 = X >> 10, fx = X & 1023;
    const int32_t y0 = Y >> 10, fy = Y & 1023;
    // Compared as unsigned, so negative positions fail too; the last source
    // row and column never contribute.
    if (static_cast<uint32_t>(x0) >= static_cast<uint32_t>(sw - 1) ||
        static_cast<uint32_t>(y0) >= static_cast<uint32_t>(sh - 1)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    const RescaleWeight* w = rescaleWeights();
    const RescaleWeight a = w[fx], b = w[fy];
    const int64_t stride = pixelRowBytes(sw);
    const uint8_t* tl = picture + y0 * stride + 3 * int64_t(x0);
    const uint8_t* bl = tl + stride;
    for (int c = 0; c < 3; ++c) {
        const float top = static_cast<float>(tl[c]) * a.rest + static_cast<float>(tl[3 + c]) * a.share;
        const float bottom = static_cast<float>(bl[c]) * a.rest + static_cast<float>(bl[3 + c]) * a.share;
        const float v = top * b.rest + bottom * b.share;
        out[c] = static_cast<uint8_t>(truncOr(v + 0.5f, 0));
    }
}

int topview2DSetImage(KxHandle* handle, KxMultiviewParam* view, int width, int height, const uint8_t* pixels,
                      int mode, int x, int y, int rectWidth, int rectHeight)
{
    // The layer and the masks are those of the view Init built.
    KxTopview2DContext* ctx = readyContext<KxTopview2DContext>(handle);
    if (ctx == nullptr)
        return KX_ERR_HANDLE;
    if (mode == kClearMode) {
        clearLayer(*ctx);
        buildFinalMask(*ctx);
        return 0;
    }
    // The scale's integer part divides the car size: below 1 it would be 0.
    // A car centre that is no number places the car nowhere. The row bytes
    // against the limit per row: the picture's byte count of two sizes near
    // the 32-bit limit would not fit even 64 bits.
    if (view == nullptr || !(view->scale >= 1.0f) || !carCentreIsFinite(*view) || pixels == nullptr || width <= 0 ||
        height <= 0 || pixelRowBytes(width) > std::numeric_limits<int32_t>::max() / height)
        return 0;
    // One size per object, the one Init took: the car is placed in the
    // working frame of the layer (Init's turn and size), whatever size the
    // record asks for now; its centre and size are the record's.
    KxMultiviewParam framed = *view;
    framed.flags = (view->flags & ~(VIEW_FLAG_ROTATE_CW | VIEW_FLAG_ROTATE_CCW)) | static_cast<uint32_t>(ctx->turn);
    framed.width = outputWidth(ctx->turn, ctx->workWidth, ctx->workHeight);
    framed.height = outputHeight(ctx->turn, ctx->workWidth, ctx->workHeight);
    WorkingFrame frame;
    if (!workingFrameOf(framed, &frame))
        return 0;
    const int32_t s = truncOr(view->scale, 1);
    const int64_t cw = carPixels(view->carWidth, s);
    const int64_t cl = carPixels(view->carLength, s);
    const int64_t iw = frame.width, ih = frame.height;
    const int64_t cx = frame.centerX, cy = frame.centerY;

    const auto narrow = [](int64_t v) {
        return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
    };
    // The car's rectangle in the working frame, not clipped.
    const Edges car = {cy - cl / 2, cx - cw / 2, cx + cw / 2, cy + cl / 2};
    const int64_t topClip = std::max<int64_t>(car.top, 0), bottomClip = std::min(car.bottom, ih - 1);
    const int64_t leftClip = std::max<int64_t>(car.left, 0), rightClip = std::min(car.right, iw - 1);

    Rect target;
    Edges reported;
    if (view->flags & VIEW_FLAG_CAR_RECT) {
        // The operator's rectangle, in output pixels.
        reported = {y, x, int64_t(x) + rectWidth, int64_t(y) + rectHeight};
        if (frame.turn == kTurnCcw)
            target = {iw - y - rectHeight, x, rectHeight, rectWidth};
        else if (frame.turn == kTurnCw)
            target = {y, ih - x - rectWidth, rectHeight, rectWidth};
        else
            target = {x, y, rectWidth, rectHeight};
    } else {
        int leftMargin, rightMargin;
        blackMargins(pixels, width, height, &leftMargin, &rightMargin);
        const int content = width - rightMargin - leftMargin;
        float factor = 1.0f;
        int64_t scaled = width;
        if (content > 0) {
            factor = static_cast<float>(cw) / static_cast<float>(content);
            scaled = roundOr(static_cast<float>(width) * factor, 0);
        }
        const int64_t shift = truncOr(factor * static_cast<float>(leftMargin), 0);
        target.width = scaled / 4 * 4;
        target.height = cl;
        target.left = leftClip == 0 ? rightClip - shift - cw : leftClip - shift;
        target.top = topClip == 0 ? bottomClip - cl : topClip;
        reported = outputEdgesOf(frame.turn, iw, ih, car);
    }
    view->carTop = narrow(reported.top);
    view->carLeft = narrow(reported.left);
    view->carRight = narrow(reported.right);
    view->carBottom = narrow(reported.bottom);

    // The layer Init made bounds what is written.
    KxImage* layer = ctx->carPicture;
    if (layer == nullptr || target.width <= 0 || target.height <= 0 ||
        target.width > std::numeric_limits<int32_t>::max() || target.height > std::numeric_limits<int32_t>::max())
        return 0;
    int64_t left = target.left, top = target.top;
    const int64_t right = std::min<int64_t>(std::min<int64_t>(iw, layer->width), left + target.width);
    const int64_t bottom = std::min<int64_t>(std::min<int64_t>(ih, layer->height), top + target.height);
    int64_t skipX = 0, skipY = 0;
    if (left < 0) {
        skipX = -left;
        left = 0;
    }
    if (top < 0) {
        skipY = -top;
        top = 0;
    }
    const int dw = static_cast<int>(target.width), dh = static_cast<int>(target.height);
    // The pixels are rescaled where they are written; a border of one pixel
    // around the target stays as it was.
    for (int64_t row = top + 1; row <= bottom - 2; ++row) {
        uint8_t* dst = layer->rowData[row];
        for (int64_t col = left + 1; col <= right - 2; ++col) {
            uint8_t px[3];
            rescalePixel(pixels, width, height, dw, dh, static_cast<int>(row - top + skipY),
                         static_cast<int>(col - left + skipX), px);
            if (isBlack(px))
                continue;
            uint8_t* d = dst + 3 * col;
            d[0] = layerByte(px[0]);
            d[1] = layerByte(px[1]);
            d[2] = layerByte(px[2]);
        }
    }
    buildFinalMask(*ctx);
    return 0;
}

}  // namespace kx
