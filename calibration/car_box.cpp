/*
 * Decides whether a car rectangle of whole pixels around a centre lies inside a top view, counting
 * a record it cannot measure as outside.
 */
#include "car_box.h"

#include "float_to_int.h"

int CheckCarBox(const KxMultiviewParam* record, int32_t cy, int32_t cx, int32_t carWidth, int32_t carLength)
{
    if (!record)
        return 1;
    const int64_t s = kx::truncOr(record->scale, 0);
    if (s < 1)
        return 1;
    // 64-bit throughout: no edit value or record size can overflow.
    const int64_t hw = 4 * ((carWidth / s + 3) / 4) / 2;
    const int64_t hl = 4 * ((carLength / s + 3) / 4) / 2;
    int64_t extentX = record->width, extentY = record->height;
    int64_t px = cx, py = cy;
    if (record->flags & VIEW_FLAG_ROTATE_CCW) {
        extentX = record->height;
        extentY = record->width;
        px = int64_t{record->height} - cy;
        py = cx;
    }
    // The low edges must be at least 1, while the high edges may equal the extent.
    if (px - hw < 1 || py - hl < 1 || px + hw > extentX || py + hl > extentY)
        return 1;
    return 0;
}
