// Lines longer than 2^30 pixels, as a caller's picture record taller than
// 2^30 rows allows: their doubled extent does not fit 32 bits. The walk that
// kxDrawLineBresenham stamps its squares along is followed point by point (a
// picture of that many rows would need 8 GB of row pointers).
#include <gtest/gtest.h>

#include <cstdint>

#include "line_drawing.h"

namespace {

/* A walk down the rows from (0, 0) to (1, last), in one pass. */
struct Walk {
    int64_t points = 0;
    int64_t skips = 0;       // points not on the row after the one before
    int32_t lastX = -1, lastY = -1;
    int32_t stepRow = -1;    // the first row on which x is 1
};

Walk follow(int32_t last)
{
    Walk w;
    kx::walkLine(0, 0, 1, last, [&w](int32_t x, int32_t y) {
        w.skips += y != w.lastY + 1;
        if (x != w.lastX && x == 1)
            w.stepRow = y;
        w.lastX = x;
        w.lastY = y;
        ++w.points;
    });
    return w;
}

// Before, 2 (2^30 + 1) wrapped to a negative number: the walk took the
// column for a horizontal line and stopped at its first point.
TEST(LineExtent, AColumnOfMoreThanTwoToTheThirtyRowsIsWalkedWhole)
{
    const int32_t last = (int32_t(1) << 30) + 1;
    const Walk w = follow(last);
    EXPECT_EQ(w.points, int64_t(last) + 1);
    EXPECT_EQ(w.skips, 0);
    EXPECT_EQ(w.lastX, 1);
    EXPECT_EQ(w.lastY, last);
    // The ideal line x = y / last reaches one half at y = last / 2 =
    // 536870912.5: the walk moves over at the next row.
    EXPECT_EQ(w.stepRow, 536870913);
}

}  // namespace
