/*
 * scroll_units.h - the arithmetic of the scrolling dialog: how far its
 * contents exceed the window, in scroll units of 8 pixels across and 4 down,
 * and how far one scroll-bar request moves them. Plain functions, so the
 * numbers are checked without a window.
 */
#ifndef KX_SCROLL_UNITS_H
#define KX_SCROLL_UNITS_H

constexpr int SCROLL_UNIT_X = 8;   /* pixels per horizontal scroll unit */
constexpr int SCROLL_UNIT_Y = 4;   /* pixels per vertical scroll unit */

/* What a scroll bar asks for. */
enum class ScrollRequest {
    LineBack,       /* arrow left / up */
    LineForward,    /* arrow right / down */
    PageBack,
    PageForward,
    ThumbTrack,     /* the thumb dragged to a position */
    ThumbPosition,  /* the thumb released at a position */
    ToStart,
    ToEnd,
    EndScroll
};

/* (needed - client) / unit, truncated toward zero (negative when the
 * contents fit with room to spare). */
int ScrollExcess(int needed, int client, int unit);

/* The largest position: the excess, or 0 when the contents fit. */
int ScrollMaximum(int excess);

/* Units the horizontal position moves for a request: line 1, page 8, the
 * thumb to `thumb`, to the start or the end; clamped so the position stays
 * within 0..maximum. */
int HorizontalScrollStep(ScrollRequest request, int thumb, int position, int maximum);

/* The same vertically, where a page is the whole excess (at least 1). */
int VerticalScrollStep(ScrollRequest request, int thumb, int position, int maximum, int excess);

#endif
