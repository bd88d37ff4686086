// Geometry of the 2-D top view: the working frame and its turns, the car
// size in pixels, the per-camera lookup tables, and the turned copies of
// working pictures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "kx_internal.h"
#include "lens.h"
#include "top_view_2d.h"

namespace kx {

namespace {

// Working centres far outside any picture are held in a range where pixel
// arithmetic on them cannot overflow.
constexpr int64_t kCentreLimit = int64_t(1) << 29;

int clampCentre(int64_t v)
{
    return static_cast<int>(std::max(-kCentreLimit, std::min(kCentreLimit, v)));
}

}  // namespace

int topviewSlotOfCamera(int cameraId)
{
    switch (cameraId) {
    case CAMERA_FRONT:
        return SLOT_FRONT;
    case CAMERA_LEFT:
        return SLOT_LEFT;
    case CAMERA_RIGHT:
        return SLOT_RIGHT;
    case CAMERA_REAR:
        return SLOT_REAR;
    default:
        return -1;
    }
}

bool workingFrameOf(const KxMultiviewParam& view, WorkingFrame* frame)
{
    const int64_t width = view.width, height = view.height;
    if (width <= 0 || height <= 0)
        return false;
    // Every buffer of the view must be addressable with an int: the pictures
    // (padded rows), the output layout and the device lookup table.
    const int64_t maxInt = std::numeric_limits<int32_t>::max();
    if (pixelRowBytes(width) * height > maxInt || pixelRowBytes(height) * width > maxInt ||
        4 * width * height > maxInt)
        return false;
    const int64_t cx = truncOr(view.carCenterX, 0);
    const int64_t cy = truncOr(view.carCenterY, 0);
    if (view.flags & VIEW_FLAG_ROTATE_CCW) {
        *frame = {kTurnCcw, static_cast<int>(height), static_cast<int>(width), clampCentre(height - cy),
                  clampCentre(cx)};
    } else if (view.flags & VIEW_FLAG_ROTATE_CW) {
        *frame = {kTurnCw, static_cast<int>(height), static_cast<int>(width), clampCentre(cy),
                  clampCentre(width - cx)};
    } else {
        *frame = {kTurnNone, static_cast<int>(width), static_cast<int>(height), clampCentre(cx), clampCentre(cy)};
    }
    return true;
}

int64_t carPixels(int32_t mm, int32_t scaleDivisor)
{
    if (scaleDivisor <= 0)
        return 0;
    return (int64_t(mm / scaleDivisor) + 3) / 4 * 4;
}

void fillCameraTable(float** lut, int workWidth, int workHeight, int centerX, int centerY, float scale,
                     const float (&P)[3][4], const KxCameraParam& camera, int imageWidth, int imageHeight)
{
    const float w0 = static_cast<float>(imageWidth);
    const float h0 = static_cast<float>(imageHeight);
    // The ground plane's Z is 0; its column still enters the sum as the
    // projection writes it.
    const float z0 = P[0][2] * 0.0f, z1 = P[1][2] * 0.0f, z2 = P[2][2] * 0.0f;
    for (int i = 0; i < workHeight; ++i) {
        float* entry = lut[i];
        const float Y = static_cast<float>(i - centerY) * scale;
        const float yu = P[0][1] * Y, yv = P[1][1] * Y, yw = P[2][1] * Y;
        for (int j = 0; j < workWidth; ++j, entry += 2) {
            entry[0] = -1.0f;
            entry[1] = -1.0f;
            const float X = static_cast<float>(j - centerX) * scale;
            const float u = P[0][0] * X + yu + z0 + P[0][3];
            const float v = P[1][0] * X + yv + z1 + P[1][3];
            const float w = P[2][0] * X + yw + z2 + P[2][3];
            // A ground point behind the camera (or in its focal plane) is not
            // seen; its projection would be a mirrored pixel.
            if (!(w > 0.0f))
                continue;
            const float x = u / w;
            const float y = v / w;
            const float r = std::sqrt(x * x + y * y);
            float sx, sy;
            if (r == 0.0f) {
                // On the optical axis: the principal point.
                sx = camera.cx;
                sy = camera.cy;
            } else {
                const float rho = lensHeightOfAngle(&camera, std::atan(r));
                sx = x * rho / r * camera.mu + camera.cx;
                sy = y * rho / r * camera.mv + camera.cy;
            }
            if (0.0f <= sx && sx < w0 && 0.0f <= sy && sy < h0) {
                entry[0] = sx;
                entry[1] = sy;
            }
        }
    }
}

void turnPicture(int turn, int workWidth, int workHeight, uint8_t* const* rows, uint8_t* out)
{
    const int outW = outputWidth(turn, workWidth, workHeight);
    const int outH = outputHeight(turn, workWidth, workHeight);
    const int64_t outStride = pixelRowBytes(outW);
    for (int r = 0; r < outH; ++r) {
        uint8_t* dst = out + r * outStride;
        for (int c = 0; c < outW; ++c, dst += 3) {
            int row, col;
            workingPixelOf(turn, workWidth, workHeight, r, c, &row, &col);
            const uint8_t* src = rows[row] + 3 * int64_t(col);
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        // Padding bytes are defined.
        std::memset(dst, 0, static_cast<size_t>(outStride - 3 * int64_t(outW)));
    }
}

}  // namespace kx
