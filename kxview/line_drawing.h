// Bresenham's walk of the line drawing, shared with its tests.
#ifndef KX_LINE_DRAWING_H
#define KX_LINE_DRAWING_H

#include <cstdint>

namespace kx {

/* Calls visit(x, y) for every point of the walk from (x0, y0) to (x1, y1),
 * both ends included, in order. The doubled extents and the error are kept
 * in 64 bits: a line over more than 2^30 rows (a picture record may have
 * them) doubles past 32 bits, and the error's sums reach twice that. */
template <class Visit>
void walkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit)
{
    int32_t x = x0, y = y0;
    visit(x, y);
    const int64_t dx2 = 2 * (x1 > x0 ? int64_t(x1) - x0 : int64_t(x0) - x1);
    const int64_t dy2 = 2 * (y1 > y0 ? int64_t(y1) - y0 : int64_t(y0) - y1);
    const int32_t sx = x1 >= x0 ? 1 : -1;
    const int32_t sy = y1 >= y0 ? 1 : -1;
    if (dy2 < dx2) {
        int64_t e = dy2 - (dx2 >> 1);
        while (x != x1) {
            x += sx;
            if (e >= 0)
                y += sy;
            visit(x, y);
            e = e < 0 ? dy2 + e : dy2 + e - dx2;
        }
    } else {
        int64_t e = dx2 - (dy2 >> 1);
        while (y != y1) {
            if (e >= 0)
                x += sx;
            y += sy;
            visit(x, y);
            e = e < 0 ? dx2 + e : dx2 + e - dy2;
        }
    }
}

}  // namespace kx

#endif
