// BMP files for the canvas tests: 24-bit pictures whose every pixel tells
// where it lies, so a turn or a copy that moves one pixel shows.
#ifndef KX_CANVAS_TEST_UTIL_H
#define KX_CANVAS_TEST_UTIL_H

#include <cstdint>
#include <vector>

#include "bmp_bytes.h"

namespace canvastest {

/* Blue, green, red of pixel (x, y) (top row first) of the test pictures;
 * never all zero, so none of them is transparent. */
inline void pixelOf(int x, int y, uint8_t bgr[3])
{
    bgr[0] = static_cast<uint8_t>(x);
    bgr[1] = static_cast<uint8_t>(y);
    bgr[2] = static_cast<uint8_t>(0x80 | ((x >> 8) << 4) | (y >> 8));
}

/* A width x height 24-bit BMP file, rows bottom-up, padded to 4 bytes. */
inline std::vector<uint8_t> makeBmp(int width, int height, uint32_t imageSizeField = 0)
{
    std::vector<uint8_t> b = kxtest::bmpBytes(width, height, 24);
    kxtest::putLe32(b, 34, imageSizeField);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixelOf(x, y, kxtest::bmpPixel(b, x, y));
    return b;
}

}  // namespace canvastest

#endif
