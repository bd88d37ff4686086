/*
 * Turns scroll-bar requests into signed steps in scroll units and sizes the range they run in.
 * ScrollExcess measures the overflow, ScrollMaximum floors it at zero to give the end of the
 * range, and the two step functions pick a raw step by request and pass it through clampStep.
 * Nothing is stored, so position and maximum come in with each call.
 */
#include "scroll_units.h"

#include <algorithm>

namespace {

// Limits the step, not the position: at 10 of 15, a step of 8 becomes 5. A position already past
// maximum gets a negative step back to it, even for a raw step of 0.
int clampStep(int step, int position, int maximum)
{
    return std::min(std::max(step, -position), maximum - position);
}

}  // namespace

int ScrollExcess(int needed, int client, int unit)
{
    if (unit <= 0)
        return 0;
    // Integer division truncates toward zero, as the scroll units are meant to.
    return static_cast<int>((static_cast<long long>(needed) - client) / unit);
}

int ScrollMaximum(int excess)
{
    return std::max(excess, 0);
}

int HorizontalScrollStep(ScrollRequest request, int thumb, int position, int maximum)
{
    int step = 0;
    switch (request) {
    case ScrollRequest::LineBack: step = -1; break;
    case ScrollRequest::LineForward: step = 1; break;
    case ScrollRequest::PageBack: step = -8; break;
    case ScrollRequest::PageForward: step = 8; break;
    case ScrollRequest::ThumbTrack: step = thumb - position; break;
    case ScrollRequest::ToStart: step = -position; break;
    case ScrollRequest::ToEnd: step = maximum - position; break;
    // ThumbPosition and EndScroll end here with a raw step of 0.
    default: break;
    }
    return clampStep(step, position, maximum);
}

int VerticalScrollStep(ScrollRequest request, int thumb, int position, int maximum, int excess)
{
    // The raw excess can be zero or negative, which would stop paging or reverse its direction.
    const int page = excess < 1 ? 1 : excess;
    int step = 0;
    switch (request) {
    case ScrollRequest::LineBack: step = -1; break;
    case ScrollRequest::LineForward: step = 1; break;
    case ScrollRequest::PageBack: step = -page; break;
    case ScrollRequest::PageForward: step = page; break;
    case ScrollRequest::ThumbTrack: step = thumb - position; break;
    case ScrollRequest::ToStart: step = -position; break;
    case ScrollRequest::ToEnd: step = maximum - position; break;
    default: break;
    }
    return clampStep(step, position, maximum);
}
