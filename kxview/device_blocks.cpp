// Small device payloads: the marker points of the four cameras as 16-bit
// pairs, the nine-rectangle layout of a top view, and the car rectangle of a
// top view in mask pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kx_internal.h"
#include "kxview.h"
#include "little_endian.h"

namespace {

constexpr int kTopviewBlockBytes = 72;
constexpr int kBlockCameras = 4;

void put16(uint8_t* p, int64_t v)
{
    // Only the low 16 bits go to the unit.
    kxp::writeLe16(p, static_cast<uint16_t>(v & 0xFFFF));
}

// A point that does not convert (NaN, far outside) is sent as the unit's
// "not found" value -1.
int64_t rnd(float v)
{
    return kx::roundOr(v, -1);
}

// Up to the next multiple of 4, with the remainder taking the sign of v.
int64_t up4(int64_t v)
{
    const int64_t r = v % 4;
    return r == 0 ? v : v + 4 - r;
}

enum class PointKind { Image, World };

void makePointBlock(const KxCameraParam* cameras, uint8_t* dst, int* length, PointKind kind)
{
    int written = 0;
    if (cameras != nullptr && dst != nullptr) {
        // The unit's block holds 20 points in all; a record never holds more.
        for (int c = 0; c < kBlockCameras && written < KX_MAX_POINTS; ++c) {
            const KxCameraParam& cam = cameras[c];
            const int count = std::min(std::max(cam.pointCount, 0), KX_MAX_POINTS);
            for (int k = 0; k < count && written < KX_MAX_POINTS; ++k, ++written) {
                const float* p = kind == PointKind::Image ? cam.imagePoints[k] : cam.worldPoints[k];
                put16(dst + 4 * written, rnd(p[0]));
                put16(dst + 4 * written + 2, rnd(p[1]));
            }
        }
    }
    if (length != nullptr)
        *length = 4 * written;
}

struct CarSize {
    int64_t width;   // cw, across the car
    int64_t length;  // cl, along the car
};

bool usableScale(const KxMultiviewParam* view)
{
    return view != nullptr && view->scale > 0.0f && std::isfinite(view->scale);
}

CarSize carSizePx(const KxMultiviewParam& view)
{
    return {up4(rnd(static_cast<float>(view.carWidth) / view.scale)),
            up4(rnd(static_cast<float>(view.carLength) / view.scale))};
}

int64_t limit(int64_t v, int64_t hi)
{
    return std::max<int64_t>(0, std::min(v, hi));
}

struct Edges {
    int64_t x0, x1, y0, y1;
};

void writeRects(uint8_t* dst, const int64_t (&rects)[9][4])
{
    for (int r = 0; r < 9; ++r)
        for (int v = 0; v < 4; ++v)
            put16(dst + 8 * r + 2 * v, rects[r][v] / 2);
}

}  // namespace

KX_API void kxMakeBinIPoint(const KxCameraParam* cameras, uint8_t* dst, int* length)
{
    makePointBlock(cameras, dst, length, PointKind::Image);
}

KX_API void kxMakeBinWPoint(const KxCameraParam* cameras, uint8_t* dst, int* length)
{
    makePointBlock(cameras, dst, length, PointKind::World);
}

KX_API void kxMakeTopviewParam(const KxMultiviewParam* view, uint8_t* dst, int* length)
{
    if (!usableScale(view) || dst == nullptr) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    const CarSize car = carSizePx(*view);
    const int64_t x0 = up4(rnd(view->carCenterX - static_cast<float>(car.width / 2)));
    const int64_t y0 = up4(rnd(view->carCenterY - static_cast<float>(car.length / 2)));
    const int64_t W = view->width, H = view->height;
    const Edges e{limit(x0, W), limit(x0 + car.width, W), limit(y0, H), limit(y0 + car.length, H)};
    // Counter-clockwise around the car from above it, then the car.
    const int64_t rects[9][4] = {
        {e.x0, 0, e.x1 - e.x0, e.y0},
        {0, 0, e.x0, e.y0},
        {0, e.y0, e.x0, e.y1 - e.y0},
        {0, e.y1, e.x0, H - e.y1},
        {e.x0, e.y1, e.x1 - e.x0, H - e.y1},
        {e.x1, e.y1, W - e.x1, H - e.y1},
        {e.x1, e.y0, W - e.x1, e.y1 - e.y0},
        {e.x1, 0, W - e.x1, e.y0},
        {e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0},
    };
    writeRects(dst, rects);
    if (length != nullptr)
        *length = kTopviewBlockBytes;
}

KX_API void kxMakeFullTopviewParam(const KxMultiviewParam* view, uint8_t* dst, int* length)
{
    if (!usableScale(view) || dst == nullptr) {
        if (length != nullptr)
            *length = 0;
        return;
    }
    // The car's length runs across this view.
    const CarSize car = carSizePx(*view);
    const int64_t x0 = up4(rnd(view->carCenterX - static_cast<float>(car.length / 2)));
    const int64_t y1 = up4(rnd(view->carCenterY + static_cast<float>(car.width / 2)));
    const int64_t W = view->width, H = view->height;
    const Edges e{limit(x0, W), limit(x0 + car.length, W), limit(y1 - car.width, H), limit(y1, H)};
    // Counter-clockwise around the car from its left, then the car.
    const int64_t rects[9][4] = {
        {0, e.y0, e.x0, e.y1 - e.y0},
        {0, e.y1, e.x0, H - e.y1},
        {e.x0, e.y1, e.x1 - e.x0, H - e.y1},
        {e.x1, e.y1, W - e.x1, H - e.y1},
        {e.x1, e.y0, W - e.x1, e.y1 - e.y0},
        {e.x1, 0, W - e.x1, e.y0},
        {e.x0, 0, e.x1 - e.x0, e.y0},
        {0, 0, e.x0, e.y0},
        {e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0},
    };
    writeRects(dst, rects);
    if (length != nullptr)
        *length = kTopviewBlockBytes;
}

KX_API void kxGetMaskCarPos(const KxMultiviewParam* view, int* top, int* left, int* right, int* bottom)
{
    int64_t t = 0, l = 0, r = 0, b = 0;
    if (usableScale(view)) {
        const CarSize car = carSizePx(*view);
        int64_t W = view->width, H = view->height;
        float cx = view->carCenterX, cy = view->carCenterY;
        // The frame of the top view before its output is turned; the
        // clockwise turn has its own frame, as the top view builds it.
        if (view->flags & VIEW_FLAG_ROTATE_CCW) {
            W = view->height;
            H = view->width;
            cx = static_cast<float>(view->height) - view->carCenterY;
            cy = view->carCenterX;
        } else if (view->flags & VIEW_FLAG_ROTATE_CW) {
            W = view->height;
            H = view->width;
            cx = view->carCenterY;
            cy = static_cast<float>(view->width) - view->carCenterX;
        }
        const int64_t x0 = up4(rnd(cx - static_cast<float>(car.width / 2)));
        const int64_t y0 = up4(rnd(cy - static_cast<float>(car.length / 2)));
        l = std::max<int64_t>(x0, 0);
        t = std::max<int64_t>(y0, 0);
        r = std::min(x0 + car.width, W);
        b = std::min(y0 + car.length, H);
    }
    const auto narrow = [](int64_t v) {
        return static_cast<int>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
    };
    if (top != nullptr)
        *top = narrow(t);
    if (left != nullptr)
        *left = narrow(l);
    if (right != nullptr)
        *right = narrow(r);
    if (bottom != nullptr)
        *bottom = narrow(b);
}
