// The scrolling dialog's unit arithmetic against hand-computed tables.
#include "scroll_units.h"

#include <gtest/gtest.h>

namespace {

// The rows sit on both sides of a whole unit: 7 pixels over gives 0 and 8 gives 1, with the mirror
// pair below zero, where a flooring division would differ.
TEST(ScrollUnits, ExcessInUnitsTruncatesTowardZero)
{
    struct Row {
        int needed, client, unit, excess;
    };
    const Row rows[] = {
        {1400, 1280, SCROLL_UNIT_X, 15},   // 120 / 8
        {1000, 860, SCROLL_UNIT_Y, 35},    // 140 / 4
        {1287, 1280, SCROLL_UNIT_X, 0},    // 7 / 8
        {1288, 1280, SCROLL_UNIT_X, 1},
        {1273, 1280, SCROLL_UNIT_X, 0},    // -7 / 8 truncates to 0, not -1
        {1272, 1280, SCROLL_UNIT_X, -1},
        {857, 860, SCROLL_UNIT_Y, 0},      // -3 / 4
        {0, 860, SCROLL_UNIT_Y, -215},
        {100, 50, 0, 0},                   // no unit: nothing to scroll
    };
    for (const Row& r : rows)
        EXPECT_EQ(ScrollExcess(r.needed, r.client, r.unit), r.excess) << r.needed << " " << r.client;
    // The excess may be negative, but the end of the range may not.
    EXPECT_EQ(ScrollMaximum(-3), 0);
    EXPECT_EQ(ScrollMaximum(0), 0);
    EXPECT_EQ(ScrollMaximum(15), 15);
}

// One request with the thumb, position and range it acts on, and the signed step expected. The
// vertical test wraps it to add an excess.
struct StepRow {
    ScrollRequest request;
    int thumb, position, maximum, step;
};

TEST(ScrollUnits, HorizontalStepsAreLinesOfOnePagesOfEightAndStayInRange)
{
    using R = ScrollRequest;
    // Rows near either end show the clamp: a page back from 3 gives -3, and a page forward from 10
    // gives 5. Thumb targets 20 and -4 lie outside 0..15 and stop at its ends. ThumbPosition and
    // EndScroll carry a thumb that differs from the position, so a step of 0 proves it is ignored.
    const StepRow rows[] = {
        {R::LineBack, 0, 3, 15, -1},     {R::LineBack, 0, 0, 15, 0},      {R::LineForward, 0, 3, 15, 1},
        {R::LineForward, 0, 15, 15, 0},  {R::PageBack, 0, 10, 15, -8},    {R::PageBack, 0, 3, 15, -3},
        {R::PageForward, 0, 0, 15, 8},   {R::PageForward, 0, 10, 15, 5},  {R::ThumbTrack, 12, 3, 15, 9},
        {R::ThumbTrack, 20, 3, 15, 12},  {R::ThumbTrack, -4, 3, 15, -3},  {R::ThumbPosition, 12, 3, 15, 0},
        {R::ToStart, 0, 7, 15, -7},      {R::ToEnd, 0, 7, 15, 8},         {R::EndScroll, 9, 7, 15, 0},
        {R::LineForward, 0, 0, 0, 0},
    };
    for (const StepRow& r : rows)
        EXPECT_EQ(HorizontalScrollStep(r.request, r.thumb, r.position, r.maximum), r.step)
            << static_cast<int>(r.request) << " at " << r.position;
}

TEST(ScrollUnits, VerticalPagesAreTheWholeExcess)
{
    using R = ScrollRequest;
    // The excess is given apart from the maximum, so a row can pair maximum 3 with excess 0 and
    // see the one-unit page without the clamp hiding it.
    struct Row {
        StepRow s;
        int excess;
    };
    const Row rows[] = {
        {{R::PageForward, 0, 0, 35, 35}, 35},  {{R::PageForward, 0, 20, 35, 15}, 35},
        {{R::PageBack, 0, 35, 35, -35}, 35},   {{R::PageBack, 0, 10, 35, -10}, 35},
        {{R::LineForward, 0, 0, 35, 1}, 35},   {{R::LineBack, 0, 1, 35, -1}, 35},
        {{R::ThumbTrack, 30, 10, 35, 20}, 35}, {{R::ThumbPosition, 30, 10, 35, 0}, 35},
        {{R::ToEnd, 0, 10, 35, 25}, 35},       {{R::ToStart, 0, 10, 35, -10}, 35},
        // An excess below 1 pages by one unit, which nothing beyond the
        // range allows.
        {{R::PageForward, 0, 0, 3, 1}, 0},     {{R::PageBack, 0, 2, 3, -1}, -5},
        {{R::PageForward, 0, 0, 0, 0}, -5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VerticalScrollStep(r.s.request, r.s.thumb, r.s.position, r.s.maximum, r.excess), r.s.step)
            << static_cast<int>(r.s.request) << " at " << r.s.position;
}

}  // namespace
