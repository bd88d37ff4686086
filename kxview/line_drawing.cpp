// Thick straight lines (split bars, seam lines): Bresenham's walk stamping a
// square brush that hangs right of and below each point.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kxcore.h"
#include "kxview.h"
#include "line_drawing.h"

namespace {

bool usable(const KxImage* image)
{
    return image != nullptr && image->rowData != nullptr && image->channels >= 3 && image->width > 0 &&
           image->height > 0 && static_cast<int64_t>(image->stride) >= static_cast<int64_t>(image->width) * image->channels;
}

/* The part of the size x size square at (x, y) that lies in the picture. */
void stamp(KxImage* image, int32_t x, int32_t y, int32_t size, const uint8_t bgr[3])
{
    const int32_t left = std::max(x, 0);
    const int32_t top = std::max(y, 0);
    const int32_t right = static_cast<int32_t>(std::min<int64_t>(int64_t(x) + size, image->width));
    const int32_t bottom = static_cast<int32_t>(std::min<int64_t>(int64_t(y) + size, image->height));
    for (int32_t r = top; r < bottom; ++r) {
        uint8_t* p = image->rowData[r] + static_cast<std::ptrdiff_t>(left) * image->channels;
        for (int32_t c = left; c < right; ++c, p += image->channels) {
            p[0] = bgr[0];
            p[1] = bgr[1];
            p[2] = bgr[2];
        }
    }
}

}  // namespace

KX_API int32_t kxDrawLineBresenham(KxImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour,
                                   int32_t size)
{
    if (!usable(image))
        return 0;
    const auto inside = [image](int32_t x, int32_t y) {
        return 0 <= x && x < image->width && 0 <= y && y < image->height;
    };
    if (!inside(x0, y0) || !inside(x1, y1) || (x0 == x1 && y0 == y1))
        return 0;
    // A brush wider than the picture paints nothing more than one as wide.
    size = std::min(size, std::max(image->width, image->height));
    const uint8_t bgr[3] = {static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                            static_cast<uint8_t>(colour)};
    kx::walkLine(x0, y0, x1, y1, [&](int32_t x, int32_t y) { stamp(image, x, y, size, bgr); });
    return 0;
}
