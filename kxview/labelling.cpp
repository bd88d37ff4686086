// Connected-component labelling of a binary picture by contour tracing:
// each region's outer border and the borders of its holes are followed once,
// which labels the first pixel of every run, and a raster scan carries the
// labels along the runs.
#include <cstdint>

#include "kxcore.h"
#include "kxview.h"

namespace {

constexpr uint8_t kBackground = 255;

/* Neighbour steps, clockwise with y downwards: right, down-right, down,
 * down-left, left, up-left, up, up-right. */
constexpr int kRowStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kColStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};

struct Tracer {
    uint8_t* const* work;   // outermost rows and columns forced to background
    int32_t** labels;
    int32_t** contours;     // may be null

    /* One step from (row, col) in direction *d: the first object neighbour
     * clockwise from *d (at most 7 tried), marking each background neighbour
     * examined. The tracer only ever stands on inner pixels, so every
     * neighbour lies inside the picture. */
    void step(int32_t* row, int32_t* col, int* d) const
    {
        for (int tries = 0; tries < 7; ++tries) {
            const int32_t r = *row + kRowStep[*d];
            const int32_t c = *col + kColStep[*d];
            if (work[r][c] != kBackground) {
                *row = r;
                *col = c;
                return;
            }
            labels[r][c] = -1;
            *d = (*d + 1) % 8;
        }
    }

    void markContour(int32_t row, int32_t col, int32_t label) const
    {
        if (contours != nullptr)
            contours[row][col] = label;
    }

    void trace(int32_t startRow, int32_t startCol, int32_t label, int d, int64_t stepLimit) const
    {
        int32_t row = startRow, col = startCol;
        step(&row, &col, &d);
        markContour(row, col, label);
        if (row == startRow && col == startCol)
            return;  // isolated pixel
        const int32_t secondRow = row, secondCol = col;
        // A closed border visits each pixel at most four times; the limit
        // only guards against a picture changed under the tracer.
        for (int64_t n = 0; n < stepLimit; ++n) {
            d = (d + 6) % 8;
            labels[row][col] = label;
            const bool fromStart = row == startRow && col == startCol;
            step(&row, &col, &d);
            markContour(row, col, label);
            if (fromStart && row == secondRow && col == secondCol)
                return;
        }
    }
};

}  // namespace

KX_API int32_t kxCCL(int32_t width, int32_t height, uint8_t** image, int32_t** labels, int32_t** contours,
                     int32_t* count)
{
    if (image == nullptr || labels == nullptr || width < 0 || height < 0)
        return KX_ERR_NULL;
    // A picture with a side of 0 has no region; its working copy would still
    // cost one allocation a row.
    if (width == 0 || height == 0) {
        if (count != nullptr)
            *count = 0;
        return 0;
    }
    uint8_t** work = kxAlloc2D(width, height);
    if (work == nullptr)
        return KX_ERR_ALLOC;
    for (int32_t r = 0; r < height; ++r) {
        const bool edgeRow = r == 0 || r == height - 1;
        for (int32_t c = 0; c < width; ++c) {
            // The outermost ring counts as background: the scan never starts
            // there and the tracer never steps onto it.
            const bool edge = edgeRow || c == 0 || c == width - 1;
            work[r][c] = edge ? kBackground : image[r][c];
            labels[r][c] = 0;
            if (contours != nullptr)
                contours[r][c] = 0;
        }
    }
    const Tracer tracer{work, labels, contours};
    const int64_t stepLimit = 4 * static_cast<int64_t>(width) * height + 8;
    int32_t n = 0;
    for (int32_t r = 1; r < height - 1; ++r) {
        int32_t current = 0;
        for (int32_t c = 1; c < width - 1; ++c) {
            if (work[r][c] == 0) {
                if (current != 0) {
                    labels[r][c] = current;
                } else {
                    current = labels[r][c];
                    if (current == 0) {
                        current = n + 1;
                        tracer.trace(r, c, current, 0, stepLimit);
                        labels[r][c] = current;
                        n = current;
                    }
                }
            } else {
                if (current != 0 && labels[r][c] == 0)
                    tracer.trace(r, c - 1, current, 1, stepLimit);
                current = 0;
            }
        }
    }
    kxFree2D(height, work);
    if (count != nullptr)
        *count = n;
    return n;
}
