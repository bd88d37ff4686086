// Camera-record-driven triangle detector: segmentation of the smoothed plane
// into dark-marker candidates and the triangle search in each image half.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "camera_triangle_detector.h"
#include "kx_internal.h"

namespace kx {
namespace before {

namespace {

// Turns the smoothed plane into a black and white image whose white blobs are marker candidates,
// then looks in each image half for the largest blob with a plausible triangular outline.
// segmentAndSearch is the entry: cameras 0 and 1 are segmented as a whole image, the others
// through two enlarged side windows. The plane operations work in place and depend on their order.
// The search then labels the blobs, traces and simplifies an outline and tests its geometry.
// Accepted corners are appended to the shared marker list in full-image coordinates, left half
// first.
constexpr int kMaxLabels = 65535;
constexpr int kMaxTrace = 65000;
constexpr float kDegPerRad = 57.29578f;

/* Direction table of the outline tracing: image coordinates, y downwards. */
constexpr int kDirX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Index 0 points right, 2 up, 4 left and 6 down, with the diagonals between them, so adding 1
// turns 45 degrees counter-clockwise on the screen.
constexpr int kDirY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

inline size_t at(int x, int y, int w)
{
    return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
}

float distance(IntPoint a, IntPoint b)
{
    const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
    return std::sqrt(dx * dx + dy * dy);
}

/* Direction of the vector from a to b in degrees, 0..360, y downwards. */
float angleTo(IntPoint a, IntPoint b)
{
    // Straight down is 90 and straight up is 270. The triangle tests use 360 minus this value to
    // get the usual counter-clockwise angle.
    float deg = std::atan2(static_cast<float>(b.y - a.y), static_cast<float>(b.x - a.x)) * kDegPerRad;
    if (deg < 0.0f)
        deg += 360.0f;
    return deg;
}

// All four bounds are inclusive pixel indices.
struct Box {
    int x0, y0, x1, y1;
};

/* Traces every outline inside box (absolute coordinates) of a one-blob image;
 * see traceBlobOutline. */
bool traceBlobInBox(const uint8_t* blob, int w, int h, const Box& box, std::vector<uint8_t>& traced,
                    Outline* outline)
{
    // Counts outlines of 50 points up to the capacity. Exactly one must exist, so a blob with a
    // sizeable hole, whose rim is traced as a second outline, is refused, while shorter outlines
    // are ignored.
    int counted = 0;
    IntPoint scratch[kOutlineCapacity];
    // Starts at 1 because the test below reads the pixel above.
    for (int y = std::max(1, box.y0); y <= box.y1 && y < h; ++y)
        for (int x = std::max(1, box.x0); x <= box.x1 && x < w; ++x) {
            const uint8_t v = blob[at(x, y, w)];
            // An outline starts at a white pixel whose upper neighbour is not white and that no
            // earlier trace has passed; without the last test one outline would be counted again
            // from its other edge pixels.
            if (v != 255 || blob[at(x, y - 1, w)] == v || traced[at(x, y, w)] != 0)
                continue;
            // Once an outline has counted, later traces go to scratch so that they do not
            // overwrite its points.
            IntPoint* target = counted == 0 ? outline->points : scratch;
            const int length = traceFrom(blob, w, h, x, y, traced.data(), target, kOutlineCapacity);
            if (length < 50 || length > kOutlineCapacity)
                continue;
            if (++counted >= 2)
                return false;
            outline->count = length;
        }
    if (counted != 1)
        return false;
    float perimeter = 0.0f;
    // The modulo closes the outline by joining the last point to the first.
    for (int i = 0; i < outline->count; ++i)
        perimeter += distance(outline->points[i], outline->points[(i + 1) % outline->count]);
    outline->perimeter = perimeter;
    return true;
}

}  // namespace

// Sets a pixel to 255 when it is strictly brighter than the mean of the b x b window around it,
// else to 0, so an evenly coloured area turns black. An even b is lowered by one. The image stays
// as it was when b is 2 or less or not smaller than the height.
void adaptiveThreshold(uint8_t* image, int w, int h, int b)
{
    if (b % 2 == 0)
        b -= 1;
    if (w <= 0 || h <= 0 || b <= 2 || b >= h)
        return;
    // Integral image with a zero first row and column.
    const int iw = w + 1;
    // The sums are complete before the first pixel is overwritten, which is what allows the result
    // to go into the same image. Differences of the unsigned sums stay right even if a total
    // wraps, as long as one window's sum fits.
    std::vector<uint32_t> sums(static_cast<size_t>(iw) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += image[at(x, y, w)];
            sums[at(x + 1, y + 1, iw)] = sums[at(x + 1, y, iw)] + row;
        }
    }
    const int r = b / 2;
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
            const uint32_t sum = sums[at(x1 + 1, y1 + 1, iw)] - sums[at(x0, y1 + 1, iw)] -
                                 sums[at(x1 + 1, y0, iw)] + sums[at(x0, y0, iw)];
            // Windows are clipped at the image edge and divided by the pixels they really cover:
            // with b = 35 the corner window holds 18 x 18 = 324.
            const float count = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
            const float mean = static_cast<float>(sum) / count;
            image[at(x, y, w)] = static_cast<float>(image[at(x, y, w)]) > mean ? 255 : 0;
        }
    }
}

// Keeps a pixel white when it and its left, upper and upper-left neighbours are all white. Blobs
// thus lose pixels at their top and left sides, and a 2 x 2 blob shrinks to its lower right pixel.
// Planes smaller than 3 x 3 are left alone.
void erodePlane(uint8_t* image, int w, int h)
{
    if (w < 3 || h < 3)
        return;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const bool set = image[at(x, y, w)] > 126 && image[at(x - 1, y - 1, w)] >= 127 &&
                             image[at(x, y - 1, w)] >= 127 && image[at(x - 1, y, w)] >= 127 &&
                             image[at(x, y, w)] >= 127;
            out[at(x, y, w)] = set ? 255 : 0;
        }
    // Rows are copied before columns, so a corner gets its value through the copied row: pixel (0,
    // 0) ends up equal to (1, 1).
    std::memcpy(&out[at(0, 0, w)], &out[at(0, 1, w)], static_cast<size_t>(w));
    std::memcpy(&out[at(0, h - 1, w)], &out[at(0, h - 2, w)], static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        out[at(0, y, w)] = out[at(1, y, w)];
        out[at(w - 1, y, w)] = out[at(w - 2, y, w)];
    }
    std::memcpy(image, out.data(), out.size());
}

// Sets a pixel when a white one lies in the window reaching c pixels left and up and c - 1 right
// and down. For s = 3 that is 2 x 2 pixels and for s = 5 it is 4 x 4. Planes too small for the
// window are left alone.
void dilatePlane(uint8_t* image, int w, int h, int s)
{
    const int c = s / 2;
    if (c < 0 || w < 2 * c + 1 || h < 2 * c + 1 || w < 3)
        return;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = c; y <= h - c - 1; ++y)
        for (int x = c; x <= w - c - 1; ++x) {
            // With c = 0 the window loops are empty and this test alone decides.
            bool set = image[at(x, y, w)] >= 128;
            for (int yy = y - c; yy <= y + c - 1 && !set; ++yy)
                for (int xx = x - c; xx <= x + c - 1; ++xx)
                    if (image[at(xx, yy, w)] >= 128) {
                        set = true;
                        break;
                    }
            out[at(x, y, w)] = set ? 255 : 0;
        }
    // The top and bottom rows must be filled first, because the column pass below reads them to
    // fill the corners.
    for (int y = 0; y < c; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            out[at(x, y, w)] = out[at(x, c, w)];
            out[at(x, h - 1 - y, w)] = out[at(x, h - c - 1, w)];
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < c; ++x) {
            out[at(x, y, w)] = out[at(c, y, w)];
            out[at(w - 1 - x, y, w)] = out[at(w - c - 1, y, w)];
        }
    std::memcpy(image, out.data(), out.size());
}

// Numbers the 4-connected non-zero regions from 1 in the order their first pixel appears, row by
// row, and returns how many there are. counts[label] is the region's size and entry 0 is a
// placeholder. Labels are 16 bits wide, so numbering stops at 65535 and pixels of later regions
// keep label 0.
int labelPlane(const uint8_t* image, int w, int h, std::vector<uint16_t>& labels, std::vector<int>& counts)
{
    const size_t total = static_cast<size_t>(w) * h;
    labels.assign(total, 0);
    counts.assign(1, 0);
    auto isSet = [&](size_t i) { return image[i] != 0; };
    std::vector<size_t> stack;
    int next = 0;
    for (size_t start = 0; start < total && next < kMaxLabels; ++start) {
        if (!isSet(start) || labels[start] != 0)
            continue;
        const uint16_t label = static_cast<uint16_t>(++next);
        int count = 0;
        labels[start] = label;
        stack.assign(1, start);
        while (!stack.empty()) {
            const size_t i = stack.back();
            stack.pop_back();
            ++count;
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            // The value total stands for a missing neighbour. The x tests keep the fill from
            // running over a row's end into the next row.
            const size_t neighbours[4] = {x > 0 ? i - 1 : total, x + 1 < w ? i + 1 : total,
                                          y > 0 ? i - w : total, y + 1 < h ? i + w : total};
            for (size_t n : neighbours)
                if (n != total && labels[n] == 0 && isSet(n)) {
                    // Labelled when pushed, not when popped, so that no pixel enters the stack
                    // twice and the count stays right.
                    labels[n] = label;
                    stack.push_back(n);
                }
        }
        counts.push_back(count);
    }
    return next;
}

// Blobs of exactly limit pixels go too: a limit of 300 removes 300 pixels and keeps 301.
void removeSmallBlobs(uint8_t* image, int w, int h, int limit)
{
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    labelPlane(image, w, h, labels, counts);
    for (size_t i = 0; i < labels.size(); ++i)
        if (labels[i] != 0 && counts[labels[i]] <= limit)
            image[i] = 0;
}

// Whitens the 4-connected dark region that holds the first zero pixel in row order. The zeros that
// remain are dark areas cut off from it, and inverting the plane afterwards turns those into white
// blobs. A plane without a zero is left unchanged.
void floodFirstDarkRegion(uint8_t* image, int w, int h)
{
    const size_t total = static_cast<size_t>(w) * h;
    size_t start = 0;
    while (start < total && image[start] != 0)
        ++start;
    if (start == total)
        return;
    std::vector<size_t> stack(1, start);
    image[start] = 255;
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
        const size_t neighbours[4] = {x > 0 ? i - 1 : total, x + 1 < w ? i + 1 : total, y > 0 ? i - w : total,
                                      y + 1 < h ? i + w : total};
        for (size_t n : neighbours)
            if (n != total && image[n] == 0) {
                image[n] = 255;
                stack.push_back(n);
            }
    }
}

void invertPlane(uint8_t* image, int w, int h)
{
    const size_t total = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < total; ++i)
        image[i] = static_cast<uint8_t>(255 - image[i]);
}

// Cuts out the window, bounds included, and enlarges it 1.5 times with bilinear interpolation. The
// bounds must be positive and ordered; a window starting at column or row 0 yields an empty vector
// and sizes of 0.
std::vector<uint8_t> cropEnlarge(const uint8_t* image, int w, int h, int left, int top, int right, int bottom,
                                 int* outWidth, int* outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    if (left <= 0 || top <= 0 || right <= 0 || bottom <= 0 || right < left || bottom < top || w < 2 || h < 2)
        return {};
    // Sizes are rounded down to a multiple of 4: a window 100 pixels wide gives 150.5, cut to 150
    // and then to 148.
    const int ow = truncOr(1.5f * static_cast<float>(right - left + 1) + 0.5f, 0) & ~3;
    const int oh = truncOr(1.5f * static_cast<float>(bottom - top + 1) + 0.5f, 0) & ~3;
    if (ow <= 0 || oh <= 0)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh, 0);
    for (int i = 0; i < oh; ++i) {
        const float fy = static_cast<float>(top) + static_cast<float>(i) / 1.5f;
        int y0 = truncOr(fy, h);
        float ay = fy - static_cast<float>(y0);
        // At or beyond the last row, row h - 2 is taken unblended, so that reading y0 + 1 stays
        // inside the image. Columns are handled the same way.
        if (y0 >= h - 1) {
            y0 = h - 2;
            ay = 0.0f;
        }
        for (int j = 0; j < ow; ++j) {
            const float fx = static_cast<float>(left) + static_cast<float>(j) / 1.5f;
            int x0 = truncOr(fx, w);
            float ax = fx - static_cast<float>(x0);
            if (x0 >= w - 1) {
                x0 = w - 2;
                ax = 0.0f;
            }
            const float v = (1.0f - ax) * (1.0f - ay) * image[at(x0, y0, w)] +
                            ax * (1.0f - ay) * image[at(x0 + 1, y0, w)] +
                            (1.0f - ax) * ay * image[at(x0, y0 + 1, w)] + ax * ay * image[at(x0 + 1, y0 + 1, w)];
            out[at(j, i, ow)] = static_cast<uint8_t>(truncOr(v, 0));
        }
    }
    *outWidth = ow;
    *outHeight = oh;
    return out;
}

std::vector<uint8_t> sharpenPlane(const uint8_t* image, int w, int h)
{
    // The entries add up to 1, so flat areas keep their value, while a pixel 10 brighter than flat
    // surroundings comes out 50 brighter before clamping. The outermost pixels of the result stay
    // 0.
    static const int kernel[3][3] = {{1, -2, 1}, {-2, 5, -2}, {1, -2, 1}};
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += kernel[dy + 1][dx + 1] * image[at(x + dx, y + dy, w)];
            out[at(x, y, w)] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
        }
    return out;
}

std::vector<uint8_t> weightedAbsoluteSum(const uint8_t* image, int w, int h)
{
    static const int rowWeight[5] = {1, 4, 6, 4, 1};
    static const int columnWeight[5] = {-1, -2, 0, 2, 1};
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            // The absolute value is taken per term, so the negative column weights do not cancel
            // the positive ones. The weights then add up to 16 * 6 = 96, and a flat area of value
            // v gives 96 * v / 25: 66 becomes 253 and 67 already reaches the limit of 255.
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    sum += std::abs(image[at(x + dx, y + dy, w)] * rowWeight[dy + 2] * columnWeight[dx + 2]);
            out[at(x, y, w)] = static_cast<uint8_t>(std::min(sum / 25, 255));
        }
    return out;
}

// Follows non-zero pixels from (sx, sy), marks them in traced and returns the number of steps.
// That number can exceed capacity, because surplus points are counted without being stored; the
// caller must check it before using the points.
int traceFrom(const uint8_t* image, int w, int h, int sx, int sy, uint8_t* traced, IntPoint* points, int capacity)
{
    int x = sx, y = sy, d = 4, length = 0;
    for (;;) {
        int found = -1;
        for (int i = 0; i < 8; ++i) {
            const int dd = (d + i) % 8;
            const int nx = x + kDirX[dd], ny = y + kDirY[dd];
            if (0 <= nx && nx < w && 0 <= ny && ny < h && image[at(nx, ny, w)] != 0) {
                found = dd;
                break;
            }
        }
        // Happens at an isolated start pixel, which returns 0 and stays unmarked. After a step
        // there is at least the pixel just left to go back to.
        if (found < 0)
            return length;
        if (length < capacity)
            points[length] = {x, y};
        traced[at(x, y, w)] = 255;
        ++length;
        x += kDirX[found];
        y += kDirY[found];
        // The next search starts from (found + 5) modulo 7, not 8.
        d = (found + 5) % 7;
        // The trace ends when it meets the start pixel again. The step limit ends walks that
        // settle into a loop which does not pass through the start.
        if ((x == sx && y == sy) || length >= kMaxTrace)
            return length;
    }
}

// Uses a fresh trace plane and the whole image as the box, whereas searchHalf reuses one plane and
// restricts the work to a blob's own box.
bool traceBlobOutline(const uint8_t* blob, int w, int h, Outline* outline)
{
    std::vector<uint8_t> traced(static_cast<size_t>(w) * h, 0);
    return traceBlobInBox(blob, w, h, Box{0, 0, w - 1, h - 1}, traced, outline);
}

// Reduces a closed outline to its corner points by splitting arcs at the point farthest from their
// chord until the rest lies within epsilon. A true result does not promise a triangle, so the
// caller still checks the number of corners.
bool approximatePolygon(const IntPoint* p, int n, float epsilon, std::vector<IntPoint>* polygon)
{
    polygon->clear();
    if (n < 3)
        return false;
    // The two points farthest apart split the outline into its first two arcs. Every pair is
    // compared, which stays affordable because searchHalf passes at most 449 points, about 100,000
    // pairs.
    int64_t best = -1;
    int i0 = 0, j0 = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const int64_t dx = p[j].x - p[i].x, dy = p[j].y - p[i].y;
            const int64_t d2 = dx * dx + dy * dy;
            if (d2 > best) {
                best = d2;
                i0 = i;
                j0 = j;
            }
        }
    const float e2 = epsilon * epsilon;
    // A tolerance as large as the whole outline would leave nothing to tell apart.
    if (e2 >= static_cast<float>(best))
        return false;

    std::vector<IntPoint> out;
    std::vector<std::pair<int, int>> arcs = {{j0, i0}, {i0, j0}};
    while (!arcs.empty()) {
        const auto [s, t] = arcs.back();
        arcs.pop_back();
        // Neighbouring points have nothing between them. An arc emits just its start point, as its
        // end is the start of the arc that follows.
        if ((s + 1) % n == t) {
            out.push_back(p[s]);
            continue;
        }
        int64_t farthest = -1;
        int k = -1;
        for (int i = (s + 1) % n; i != t; i = (i + 1) % n) {
            // The cross product is the distance from the chord times the chord's length, computed
            // in 64 bits to avoid overflow.
            const int64_t c = std::llabs(static_cast<int64_t>(p[i].y - p[s].y) * (p[t].x - p[s].x) -
                                         static_cast<int64_t>(p[i].x - p[s].x) * (p[t].y - p[s].y));
            if (c > farthest) {
                farthest = c;
                k = i;
            }
        }
        const float dx = static_cast<float>(p[t].x - p[s].x), dy = static_cast<float>(p[t].y - p[s].y);
        const float chord2 = dx * dx + dy * dy;
        const float f = static_cast<float>(farthest);
        // Compares squares to avoid a root and a division. With epsilon 5, a chord of 100 and a
        // cross product of 400, the distance is 4: 250000 >= 160000, so the arc counts as
        // straight.
        if (e2 * chord2 >= f * f) {
            out.push_back(p[s]);
            continue;
        }
        // The later part is pushed first so that the earlier one is popped next and the corners
        // come out in outline order.
        arcs.push_back({k, t});
        arcs.push_back({s, k});
    }

    // One pass removing vertices that lie on the line between their
    // neighbours.
    const int m = static_cast<int>(out.size());
    std::vector<bool> alive(static_cast<size_t>(m), true);
    int remaining = m;
    auto nextAlive = [&](int i) {
        do
            i = (i + 1) % m;
        while (!alive[static_cast<size_t>(i)]);
        return i;
    };
    int pred = m - 1, cand = 0;
    // Visits each vertex at most once, with pred being the last one kept. The test on remaining
    // stops the pass when fewer than three are left, so a result of two points is possible.
    for (int step = 0; step < m && remaining >= 3; ++step) {
        const int succ = nextAlive(cand);
        const IntPoint a = out[static_cast<size_t>(pred)], b = out[static_cast<size_t>(cand)],
                       c = out[static_cast<size_t>(succ)];
        const float cross = static_cast<float>(b.x - a.x) * static_cast<float>(c.y - a.y) -
                            static_cast<float>(b.y - a.y) * static_cast<float>(c.x - a.x);
        const float span2 = static_cast<float>((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y));
        const int dot = (c.x - b.x) * (b.x - a.x) + (c.y - b.y) * (b.y - a.y);
        // Drops b when its squared distance from the line through a and c is at most half the
        // squared tolerance and the path does not turn back at b. Neighbours sharing a column or a
        // row are exempt, so such a vertex is kept.
        if (cross * cross <= e2 / 2.0f * span2 && a.x != c.x && a.y != c.y && dot >= 0) {
            alive[static_cast<size_t>(cand)] = false;
            --remaining;
        } else {
            pred = cand;
        }
        cand = succ;
    }
    for (int i = 0; i < m; ++i)
        if (alive[static_cast<size_t>(i)])
            polygon->push_back(out[static_cast<size_t>(i)]);
    return true;
}

// Rejects outlines with a long level run that does not fit the corners found. For front and rear
// cameras, more than 27 points within one row of the reference fail unless their rightmost x is
// that of a corner. For side cameras at most 27 points may lie on either side of the first corner
// at its row.
bool passesFlatRun(const Outline& o, const IntPoint tri[3], bool sideCamera)
{
    if (!sideCamera) {
        int reference;
        // Two corners at most 30 rows apart count as the level side, and the remaining corner
        // supplies the row to examine. Corner 1 is used when neither tested pair is level.
        if (std::abs(tri[0].y - tri[1].y) <= 30)
            reference = tri[2].y;
        else if (std::abs(tri[1].y - tri[2].y) <= 30)
            reference = tri[0].y;
        else
            reference = tri[1].y;
        int count = 0, maxX = 0;
        for (int i = 0; i < o.count; ++i)
            if (std::abs(o.points[i].y - reference) < 2) {
                if (count == 0 || o.points[i].x > maxX)
                    maxX = o.points[i].x;
                ++count;
            }
        return !(count > 27 && maxX != tri[0].x && maxX != tri[1].x && maxX != tri[2].x);
    }
    int right = 0, leftCount = 0;
    for (int i = 0; i < o.count; ++i)
        if (std::abs(o.points[i].y - tri[0].y) < 2) {
            if (o.points[i].x >= tri[0].x)
                ++right;
            else
                ++leftCount;
        }
    return right < 28 && leftCount < 28;
}

// Checks size and orientation of a triangle seen by camera 0 or 1. After sorting, the tip is the
// leftmost corner in the left half and the rightmost in the right half; U and L are the upper and
// lower ends of the opposite side.
bool frontRearTriangleTest(const IntPoint tri[3])
{
    IntPoint p[3] = {tri[0], tri[1], tri[2]};
    // Largest x first; ties keep their order.
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && p[j].x > p[j - 1].x; --j)
            std::swap(p[j], p[j - 1]);
    // The 640 split is fixed: it is the middle of a 1280-wide image.
    const bool rightHalf = static_cast<unsigned>(p[0].x) > 640u || static_cast<unsigned>(p[1].x) > 640u ||
                           static_cast<unsigned>(p[2].x) > 640u;
    if (!rightHalf) {
        const bool upperIsFirst = p[0].y <= p[1].y;
        const IntPoint U = upperIsFirst ? p[0] : p[1];
        const IntPoint L = upperIsFirst ? p[1] : p[0];
        const float diff = distance(U, p[2]) - distance(U, L);
        // With the rightmost corner on top the two sides may differ by at most 70 either way;
        // otherwise just the side from U to the tip is kept from being longer by more than 70.
        if (upperIsFirst ? std::fabs(diff) > 70.0f : diff > 70.0f)
            return false;
        // U has to lie above and to the right of the tip, and the tip at more than 110 degrees
        // seen from L, where 90 is straight down and 180 is left.
        return 360.0f - angleTo(p[2], U) < 90.0f && angleTo(L, p[2]) > 110.0f && distance(L, p[2]) > 20.0f;
    }
    const bool upperIsLast = p[1].y > p[2].y;
    const IntPoint U = upperIsLast ? p[2] : p[1];
    const IntPoint L = upperIsLast ? p[1] : p[2];
    if (distance(L, U) - distance(U, p[0]) > 70.0f)
        return false;
    // The side from L to U must be within 40 degrees of vertical.
    const float up = 360.0f - angleTo(L, U);
    if (!(50.0f < up && up < 130.0f))
        return false;
    const float toTip = angleTo(L, p[0]);
    // Seen from L, the tip may lie up to 70 degrees above the horizontal or at most 1 degree below
    // it. The second range is needed because angles wrap from 360 to 0.
    if (!(360.0f - toTip < 70.0f || (0.0f <= toTip && toTip <= 1.0f)))
        return false;
    return distance(L, p[0]) > 20.0f;
}

// Takes the longest side as the base, with lower end L and upper end U, and the remaining corner
// as apex A. The apex must lie on or above the base, with nearly equal legs, enough height and
// angles that suit the image half.
bool sideTriangleTest(const IntPoint tri[3], int camIndex)
{
    // Tolerance of |LA| - |UA| and the longest side's maximum per camera and
    // image half: the mirror cameras see the marker ahead of them larger.
    static const float tolerance[2][2] = {{36.0f, 46.0f}, {46.0f, 36.0f}};
    static const float longest[2][2] = {{100.0f, 180.0f}, {180.0f, 100.0f}};
    const int cam = camIndex == 3 ? 1 : 0;

    const IntPoint P0 = tri[0], P1 = tri[1], P2 = tri[2];
    const float g = distance(P0, P1), hh = distance(P0, P2), l = distance(P2, P1);
    IntPoint a, b, A;  // ends of the longest side (first end takes equal-y ties) and the opposite vertex
    if (hh < g) {
        if (g > l)
            a = P1, b = P0, A = P2;
        else
            a = P1, b = P2, A = P0;
    } else {
        if (hh > l)
            a = P2, b = P0, A = P1;
        else
            a = P1, b = P2, A = P0;
    }
    IntPoint L, U;
    if (a.y == b.y) {
        L = a;
        U = b;
    } else if (a.y > b.y) {
        L = a;
        U = b;
    } else {
        L = b;
        U = a;
    }
    // One corner left of column 640 is enough for the left half, so a triangle across the middle
    // counts as left.
    const bool leftHalf = static_cast<unsigned>(P0.x) < 640u || static_cast<unsigned>(P1.x) < 640u ||
                          static_cast<unsigned>(P2.x) < 640u;
    const int half = leftHalf ? 0 : 1;

    const float s = static_cast<float>(L.y - U.y) / static_cast<float>(L.x - U.x);
    // The vertical offset of A from the line through L and U, negative above it. For L (100, 300),
    // U (200, 200) and A (120, 220) the line passes row 280 and the offset is -60.
    const float below = static_cast<float>(A.y) -
                        (s * static_cast<float>(A.x) + (static_cast<float>(L.y) - s * static_cast<float>(L.x)));
    // Written as a negation so that NaN fails too, which is what a vertical base produces through
    // its infinite slope.
    if (!(below <= 0.0f))
        return false;
    const float la = distance(L, A), ua = distance(U, A);
    const float dot = static_cast<float>((L.x - A.x) * (U.x - A.x) + (L.y - A.y) * (U.y - A.y));
    // The clamp keeps rounding errors from pushing the cosine outside the range acos accepts.
    const float apex = std::acos(clampUnit(dot / (la * ua))) * kDegPerRad;
    if (!(std::fabs(la - ua) <= tolerance[cam][half]))
        return false;
    const float ul = distance(U, L);
    const float cross = static_cast<float>((U.x - L.x) * (A.y - L.y) - (U.y - L.y) * (A.x - L.x));
    // The cross product over the base length is the apex height, which must round to at least 7
    // pixels.
    if (!(roundOr(std::fabs(cross) / ul, 0) > 6))
        return false;
    const float toApex = 360.0f - angleTo(L, A);
    if (leftHalf) {
        return 70.0f < toApex && toApex <= 180.0f && 75.0f <= apex && apex <= 170.0f && angleTo(U, L) > 85.0f &&
               20.0f < ul && ul <= longest[cam][half];
    }
    // As U lies above L, the test for more than 180 degrees excludes just a level base.
    return 50.0f <= toApex && toApex < 130.0f && 75.0f <= apex && apex <= 150.0f && angleTo(L, U) > 180.0f &&
           20.0f < ul && ul <= longest[cam][half];
}

// Tries the blobs from largest to smallest and stops at the first that passes, so one call adds at
// most one triangle. A triangle found while the list is full still returns true but is not stored.
bool searchHalf(const uint8_t* half, int w, int h, int camIndex, bool sideCamera, MarkerList* list)
{
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    const int labelCount = labelPlane(half, w, h, labels, counts);
    if (labelCount == 0)
        return false;
    // Boxes start inverted so that the first pixel sets all four bounds. Entry 0 is unused because
    // labels begin at 1.
    std::vector<Box> boxes(static_cast<size_t>(labelCount) + 1, Box{w, h, -1, -1});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t label = labels[at(x, y, w)];
            if (label == 0)
                continue;
            Box& b = boxes[label];
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    // Largest blob first, the lowest label on ties.
    std::vector<int> order(static_cast<size_t>(labelCount));
    for (int i = 0; i < labelCount; ++i)
        order[static_cast<size_t>(i)] = i + 1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });

    const int minPoints = sideCamera ? 51 : 91;
    const int maxPoints = sideCamera ? 359 : 449;
    // The polygon tolerance is this share of the perimeter: a front outline of 300 pixels allows
    // 15, a side one 9.
    const float tolerance = sideCamera ? 0.03f : 0.05f;
    // Both planes are allocated once and stay zero between candidates, so each blob costs work on
    // its own box alone. The boxes are in full-image coordinates, as are the resulting corners.
    std::vector<uint8_t> blob(static_cast<size_t>(w) * h, 0);
    std::vector<uint8_t> traced(static_cast<size_t>(w) * h, 0);
    std::vector<IntPoint> polygon;
    auto outline = std::make_unique<Outline>();
    for (int label : order) {
        const Box b = boxes[static_cast<size_t>(label)];
        // Other blobs reaching into the box are left out, so the trace cannot step onto them.
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                blob[at(x, y, w)] = labels[at(x, y, w)] == label ? 255 : 0;
        *outline = Outline();
        bool accepted = false;
        if (traceBlobInBox(blob.data(), w, h, b, traced, outline.get())) {
            const int n = outline->count;
            outline->valid = n >= minPoints && n <= maxPoints && (!sideCamera || outline->perimeter < 430.0f);
            if (outline->valid &&
                approximatePolygon(outline->points, n, tolerance * outline->perimeter, &polygon) &&
                polygon.size() == 3) {
                const IntPoint tri[3] = {polygon[0], polygon[1], polygon[2]};
                accepted = passesFlatRun(*outline, tri, sideCamera) &&
                           (sideCamera ? sideTriangleTest(tri, camIndex) : frontRearTriangleTest(tri));
                if (accepted && list->count < kMarkerListCapacity) {
                    for (int i = 0; i < 3; ++i)
                        list->corners[list->count][i] = tri[i];
                    ++list->count;
                }
            }
        }
        // Boxes of different blobs may overlap, so leftovers here would disturb the next
        // candidate's outline or suppress its start points.
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) {
                blob[at(x, y, w)] = 0;
                traced[at(x, y, w)] = 0;
            }
        if (accepted)
            return true;
    }
    return false;
}

namespace {

// Gives 2 for both halves, 4 for the left alone, 3 for the right alone and 5 for neither.
// detectCameraTriangles can succeed with 2 alone.
int cameraState(bool left, bool right)
{
    if (left && right)
        return 2;
    if (left)
        return 4;
    if (right)
        return 3;
    return 5;
}

}  // namespace

// Segments one enlarged side window and maps the result back into an otherwise black image of full
// size, so the search needs no coordinate offset. A window that cannot be cropped gives an
// all-black image.
std::vector<uint8_t> sideWindowImage(const TrianglePlanes& planes, const SideWindow& win)
{
    const int w = planes.width, h = planes.height;
    std::vector<uint8_t> full(static_cast<size_t>(w) * h, 0);
    int ew = 0, eh = 0;
    std::vector<uint8_t> work =
        cropEnlarge(planes.smoothed.data(), w, h, win.left, win.top, win.right, win.bottom, &ew, &eh);
    if (work.empty())
        return full;
    work = sharpenPlane(work.data(), ew, eh);
    work = weightedAbsoluteSum(work.data(), ew, eh);
    adaptiveThreshold(work.data(), ew, eh, 101);
    // Small white specks go before the dilation can enlarge them, and the dilation closes gaps in
    // the white before the flood, which would otherwise leak through them into enclosed dark
    // areas.
    removeSmallBlobs(work.data(), ew, eh, 5000);
    dilatePlane(work.data(), ew, eh, 5);
    floodFirstDarkRegion(work.data(), ew, eh);
    invertPlane(work.data(), ew, eh);
    // After the inversion the white blobs are the enclosed dark areas, so this limit applies to
    // marker candidates and no longer to the bright surroundings.
    removeSmallBlobs(work.data(), ew, eh, 900);
    for (int y = std::max(0, win.top); y < win.bottom && y < h; ++y)
        for (int x = std::max(0, win.left); x < win.right && x < w; ++x) {
            if (planes.mask[at(x, y, w)] != 255)
                continue;
            // Picks the nearest enlarged pixel: 3 rows below the window top gives 4.5 + 0.5 = 5.
            const int sy = truncOr(static_cast<float>(y - win.top) * 1.5f + 0.5f, eh);
            const int sx = truncOr(static_cast<float>(x - win.left) * 1.5f + 0.5f, ew);
            // The enlarged window is rounded down to a multiple of 4: its last
            // rows and columns have no source.
            if (0 <= sx && sx < ew && 0 <= sy && sy < eh)
                full[at(x, y, w)] = work[at(sx, sy, ew)];
        }
    return full;
}

// Places a window on each side of the centre band, between the margins, with starts rounded up and
// ends rounded down to even numbers. With w = 1280, a band of 40 and a side margin of 15, the
// columns run from 16 to 600 and from 680 to 1264.
void sideCameraWindows(const KxCameraParam* camera, int w, int h, SideWindow* left, SideWindow* right)
{
    const int c = truncOr(camera->centerBandHalfWidth, 0);
    const int ms = camera->marginSide, mt = camera->marginTop;
    const int m = w / 2 - c;
    // 64 bits: the bottom margin may be any non-zero value, INT_MIN included.
    const int64_t n = int64_t{h} - camera->marginBottom;
    const int d = w / 2 + c;
    const int e = w - ms;
    const int top = std::max(0, mt + mt % 2);
    // The height limit is applied before narrowing, so a strongly negative margin cannot overflow
    // the int.
    const int bottom = static_cast<int>(std::min<int64_t>(h, n - n % 2));
    *left = SideWindow{std::max(0, ms + ms % 2), top, std::min(w / 2, m - m % 2), bottom};
    *right = SideWindow{std::max(w / 2, d + d % 2), top, std::min(w, e - e % 2), bottom};
}

// Works on copies and leaves the smoothed plane as it is. Found triangles go into planes.markers,
// which the caller must have emptied, and the returned state tells which halves had one.
int segmentAndSearch(TrianglePlanes& planes, const KxCameraParam* camera, int camIndex)
{
    const int w = planes.width, h = planes.height;
    const size_t total = static_cast<size_t>(w) * h;
    MarkerList* list = &planes.markers;
    bool left = false, right = false;
    if (camIndex == 0 || camIndex == 1) {
        std::vector<uint8_t> image(planes.smoothed.begin(), planes.smoothed.begin() + static_cast<long>(total));
        adaptiveThreshold(image.data(), w, h, 35);
        erodePlane(image.data(), w, h);
        // The limits shrink along the chain: 6000 clears white specks in the surroundings before
        // the dilation and the flood, 300 then sorts the inverted dark areas, and 100 removes what
        // the second erosion leaves over.
        removeSmallBlobs(image.data(), w, h, 6000);
        dilatePlane(image.data(), w, h, 3);
        floodFirstDarkRegion(image.data(), w, h);
        invertPlane(image.data(), w, h);
        removeSmallBlobs(image.data(), w, h, 300);
        erodePlane(image.data(), w, h);
        removeSmallBlobs(image.data(), w, h, 100);
        std::vector<uint8_t> leftHalf(image), rightHalf(image);
        // Each half keeps the full image size with the other side blanked, so coordinates need no
        // shift. A blob across the middle column is cut in two.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                (x < w / 2 ? rightHalf : leftHalf)[at(x, y, w)] = 0;
        // Both halves are searched whatever the first one gives, since the state distinguishes a
        // left from a right miss.
        left = searchHalf(leftHalf.data(), w, h, camIndex, false, list);
        right = searchHalf(rightHalf.data(), w, h, camIndex, false, list);
        return cameraState(left, right);
    }

    SideWindow leftWindow{}, rightWindow{};
    sideCameraWindows(camera, w, h, &leftWindow, &rightWindow);
    const std::vector<uint8_t> leftImage = sideWindowImage(planes, leftWindow);
    const std::vector<uint8_t> rightImage = sideWindowImage(planes, rightWindow);
    left = searchHalf(leftImage.data(), w, h, camIndex, true, list);
    right = searchHalf(rightImage.data(), w, h, camIndex, true, list);
    return cameraState(left, right);
}

}  // namespace before
}  // namespace kx
