// Pictures for the Preview's picture buttons: a car seen from above and
// ground marks to lay over a view.
#ifndef CALIBRATION_PICTURE_SAMPLES_TEST_UTIL_H
#define CALIBRATION_PICTURE_SAMPLES_TEST_UTIL_H

#include <cstdint>
#include <functional>
#include <vector>

#include "canvas_test_util.h"

namespace picturetest {

// A 24-bit BMP drawn by `pixel`(x, y, bgr) for each pixel, top row first.
inline std::vector<uint8_t> drawnBmp(int width, int height, const std::function<void(int, int, uint8_t*)>& pixel)
{
    std::vector<uint8_t> b = canvastest::makeBmp(width, height);
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixel(x, y, &b[54 + size_t(height - 1 - y) * stride + size_t(x) * 3]);
    return b;
}

// A car seen from above on black (black is transparent): a red body with
// dark windows front and back.
inline std::vector<uint8_t> carBmp()
{
    return drawnBmp(96, 240, [](int x, int y, uint8_t* p) {
        const bool body = x >= 8 && x < 88 && y >= 4 && y < 236;
        const bool window = x >= 18 && x < 78 && ((y >= 60 && y < 90) || (y >= 170 && y < 190));
        p[0] = body ? (window ? 60 : 30) : 0;
        p[1] = body ? (window ? 50 : 30) : 0;
        p[2] = body ? (window ? 50 : 200) : 0;
    });
}

// Ground marks at 10 mm per pixel: yellow lines every metre across, green
// lines every metre along, on black.
inline std::vector<uint8_t> overlayBmp(int width, int height)
{
    return drawnBmp(width, height, [](int x, int y, uint8_t* p) {
        const bool across = y % 100 < 6, along = x % 100 < 6;
        p[0] = 0;
        p[1] = across || along ? 230 : 0;
        p[2] = across ? 230 : 0;
    });
}

}  // namespace picturetest

#endif
