// Camera-record-driven triangle detector: segmentation of the smoothed plane
// into dark-marker candidates and the triangle search in each image half.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "camera_triangle_detector.h"
#include "kx_internal.h"

namespace kx {

namespace {

// Labels are stored as uint16_t with 0 for background, so 65535 is the highest that fits. Blobs
// past it keep label 0, which removeSmallBlobs leaves in place and searchHalf skips.
constexpr int kMaxLabels = 65535;
// A trace otherwise ends only on coming back to its start pixel, so this bounds one that circles
// without reaching it.
constexpr int kMaxTrace = 65000;
constexpr float kDegPerRad = 57.29578f;

/* Direction table of the outline tracing: image coordinates, y downwards. */
constexpr int kDirX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Index 0 is right, 2 up, 4 left and 6 down, so a rising index turns counter-clockwise as seen on
// the screen. traceFrom depends on this order.
constexpr int kDirY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

inline size_t at(int x, int y, int w)
{
    // Widening before the multiplication keeps large planes from overflowing int. A negative
    // coordinate would turn into a huge index, so callers have to stay inside the plane.
    return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
}

/* dst[i] |= src[i] for i < n. */
inline void orInto(uint8_t* dst, const uint8_t* src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    // Unaligned loads, because dilatePlane passes pointers shifted by single columns. The loop
    // below takes the last n % 16 bytes, or all of them without SSE2.
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_or_si128(a, b));
    }
#endif
    for (; i < n; ++i)
        dst[i] |= src[i];
}

/* First column from x on whose pixel is zero (when `zero`) or non-zero;
 * w when there is none. */
inline int findFrom(const uint8_t* row, int x, int w, bool zero)
{
#if defined(__SSE2__)
    const __m128i none = _mm_setzero_si128();
    for (; x + 16 <= w; x += 16) {
        const int zeros =
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), none));
        // Bit i stands for column x + i. The complement also sets the bits above 15, which must be
        // masked off or a block without a match would report a column beyond it.
        const int hits = zero ? zeros : (~zeros & 0xFFFF);
        if (hits != 0)
            return x + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    // The condition holds while the pixel is of the unwanted kind. This finishes the last columns,
    // fewer than 16 after the SSE2 loop, and stops at w when nothing matches.
    while (x < w && (row[x] == 0) != zero)
        ++x;
    return x;
}

float distance(IntPoint a, IntPoint b)
{
    const float dx = static_cast<float>(b.x - a.x), dy = static_cast<float>(b.y - a.y);
    return std::sqrt(dx * dx + dy * dy);
}

/* Direction of the vector from a to b in degrees, 0..360, y downwards. */
float angleTo(IntPoint a, IntPoint b)
{
    // atan2 gives -180 to 180. With y downwards, 90 points down and 270 up: from (0, 0) to (0, -5)
    // it yields -90, which becomes 270.
    float deg = std::atan2(static_cast<float>(b.y - a.y), static_cast<float>(b.x - a.x)) * kDegPerRad;
    if (deg < 0.0f)
        deg += 360.0f;
    return deg;
}

/* Traces the outlines of a one-blob image from the start pixels that `scan`
 * offers in raster order (scan(visit) calls visit(x, y) and stops when it
 * answers false); see traceBlobOutline. Only set pixels can start a trace, so
 * a scan may skip pixels known to be clear. */
template <class Scan>
bool traceBlobScanning(const uint8_t* blob, int w, int h, Scan scan, std::vector<uint8_t>& traced, Outline* outline)
{
    // Counts only the outlines long enough to matter. While it is 0, a trace writes into the
    // result and a rejected one is overwritten by the next; after that, traces go to scratch so
    // the first outline survives.
    int counted = 0;
    IntPoint scratch[kOutlineCapacity];
    scan([&](int x, int y) {
        const uint8_t v = blob[at(x, y, w)];
        // A start is a set pixel whose upper neighbour differs and that no earlier trace passed.
        // The upper edge of a blob and the lower edge of a hole both qualify. Reading row y - 1
        // means that a scan must not offer row 0.
        if (v != 255 || blob[at(x, y - 1, w)] == v || traced[at(x, y, w)] != 0)
            return true;
        IntPoint* target = counted == 0 ? outline->points : scratch;
        const int length = traceFrom(blob, w, h, x, y, traced.data(), target, kOutlineCapacity);
        // Outlines under 50 points are ignored, though their pixels stay marked as traced. One
        // beyond the capacity is dropped because only its first points were stored.
        if (length < 50 || length > kOutlineCapacity)
            return true;
        // A second long outline, for example that of a large hole, settles that the blob is not a
        // plain shape, so the scan stops and the blob is refused.
        if (++counted >= 2)
            return false;
        outline->count = length;
        return true;
    });
    if (counted != 1)
        return false;
    float perimeter = 0.0f;
    // The modulo adds the closing step from the last point back to the first.
    for (int i = 0; i < outline->count; ++i)
        perimeter += distance(outline->points[i], outline->points[(i + 1) % outline->count]);
    outline->perimeter = perimeter;
    return true;
}

}  // namespace

// Sets each pixel to 255 when it is strictly brighter than the mean of the b x b window around it,
// else to 0; an evenly lit area therefore turns to 0. The image may be overwritten in place
// because the window sums come from the integral image built beforehand.
void adaptiveThreshold(uint8_t* image, int w, int h, int b)
{
    // A centred window needs an odd side: 36 becomes 35, which is 17 pixels either way plus the
    // centre.
    if (b % 2 == 0)
        b -= 1;
    // A window under 3 or not smaller than the height leaves the image as it was, grey values
    // included.
    if (w <= 0 || h <= 0 || b <= 2 || b >= h)
        return;
    // Integral image with a zero first row and column.
    const int iw = w + 1;
    // Entry (x, y) holds the sum of all pixels left of x and above y, so the zero row and column
    // spare the window sums a special case at the edges. Should the totals wrap, the differences
    // still come out right in unsigned arithmetic.
    std::vector<uint32_t> sums(static_cast<size_t>(iw) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        uint32_t row = 0;
        for (int x = 0; x < w; ++x) {
            row += image[at(x, y, w)];
            sums[at(x + 1, y + 1, iw)] = sums[at(x + 1, y, iw)] + row;
        }
    }
    const int r = b / 2;
    if (b <= 255) {
        // With at most 65025 pixels in the window the float test "pixel >
        // sum / count" is the integer test "pixel * count > sum": the sum is
        // below 2^24, so it converts exactly; a quotient below the pixel lies
        // at least 1/count under it, more than the half spacing of floats
        // below 256 (2^-17), so rounding never lifts it to the pixel; and a
        // quotient at or above the pixel never rounds below it.
        for (int y = 0; y < h; ++y) {
            // At the borders the window is clipped and the count shrinks with it: for b = 35 the
            // corner pixel is compared with the mean of 18 x 18 = 324 pixels.
            const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
            const uint32_t* upper = &sums[at(0, y0, iw)];
            const uint32_t* lower = &sums[at(0, y1 + 1, iw)];
            const uint32_t rows = static_cast<uint32_t>(y1 - y0 + 1);
            uint8_t* row = image + at(0, y, w);
            for (int x = 0; x < w; ++x) {
                const int x0 = x - r < 0 ? 0 : x - r, x1 = x + r > w - 1 ? w - 1 : x + r;
                // Everything up to the lower right corner, less the strips to the left and above;
                // the part above and to the left was taken off twice and is added back.
                const uint32_t sum = lower[x1 + 1] - lower[x0] - upper[x1 + 1] + upper[x0];
                const uint32_t count = static_cast<uint32_t>(x1 - x0 + 1) * rows;
                row[x] = row[x] * count > sum ? 255 : 0;
            }
        }
        return;
    }
    // From 257 x 257 pixels on, the sum can pass 2^24 and be rounded when converted to float, so
    // the integer shortcut is no longer proven equal and the float comparison is done as such.
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(0, y - r), y1 = std::min(h - 1, y + r);
        for (int x = 0; x < w; ++x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
            const uint32_t sum = sums[at(x1 + 1, y1 + 1, iw)] - sums[at(x0, y1 + 1, iw)] -
                                 sums[at(x1 + 1, y0, iw)] + sums[at(x0, y0, iw)];
            const float count = static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
            const float mean = static_cast<float>(sum) / count;
            image[at(x, y, w)] = static_cast<float>(image[at(x, y, w)]) > mean ? 255 : 0;
        }
    }
}

// Keeps a pixel only when it and its left, upper and upper-left neighbours are all at least 127.
// The 2 x 2 window is not centred: a set area loses its first row and first column while its right
// and lower edges stay. Planes under 3 x 3 are left alone.
void erodePlane(uint8_t* image, int w, int h)
{
    if (w < 3 || h < 3)
        return;
    // The result goes to a second buffer, since each pixel needs the unchanged values of its left
    // and upper neighbours.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = 1; y <= h - 2; ++y) {
        const uint8_t* above = image + at(0, y - 1, w);
        const uint8_t* row = image + at(0, y, w);
        uint8_t* o = &out[at(0, y, w)];
        int x = 1;
#if defined(__SSE2__)
        // The smallest of the four is at least 127 when all are.
        const __m128i limit = _mm_set1_epi8(127);
        for (; x + 16 <= w - 1; x += 16) {
            auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
            const __m128i least = _mm_min_epu8(_mm_min_epu8(load(above + x - 1), load(above + x)),
                                               _mm_min_epu8(load(row + x - 1), load(row + x)));
            // SSE2 has no unsigned "greater or equal" for bytes. The maximum with 127 equals the
            // value exactly when the value is at least 127, and the comparison already yields 255
            // or 0.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x),
                             _mm_cmpeq_epi8(_mm_max_epu8(least, limit), least));
        }
#endif
        for (; x <= w - 2; ++x) {
            // "Above 126" and "at least 127" are the same test on bytes.
            const bool set = (above[x - 1] >= 127) & (above[x] >= 127) & (row[x - 1] >= 127) & (row[x] >= 127);
            o[x] = set ? 255 : 0;
        }
    }
    // The outer rows and columns have no result of their own and repeat their inner neighbours.
    // Rows come first so that the column copies below also give the corners a value.
    std::memcpy(&out[at(0, 0, w)], &out[at(0, 1, w)], static_cast<size_t>(w));
    std::memcpy(&out[at(0, h - 1, w)], &out[at(0, h - 2, w)], static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        out[at(0, y, w)] = out[at(1, y, w)];
        out[at(w - 1, y, w)] = out[at(w - 2, y, w)];
    }
    std::memcpy(image, out.data(), out.size());
}

// Sets a pixel when any pixel of its window is at least 128. For s = 3 the window is 2 x 2 and for
// s = 5 it is 4 x 4, reaching one pixel further up and left than down and right.
void dilatePlane(uint8_t* image, int w, int h, int s)
{
    const int c = s / 2;
    // At least one row and one column must have a complete window, because the borders are copied
    // from them.
    if (c < 0 || w < 2 * c + 1 || h < 2 * c + 1 || w < 3)
        return;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    // The window (rows y-c .. y+c-1, columns x-c .. x+c-1) holds the pixel
    // itself whenever c > 0, and is empty when c is 0; either way the test
    // is an OR of rows of ORs of columns.
    // A byte is at least 128 exactly when its top bit is set, and the top
    // bit of an OR of bytes is set when any of theirs is: OR the raw bytes
    // and look at the top bit once.
    const int span = w - 2 * c;  /* columns c .. w-c-1 */
    // First pass: each byte collects the 2c pixels beside it in its own row. Combining 2c of these
    // rows then covers the window with 4c ORs per pixel instead of 4c * c.
    std::vector<uint8_t> across(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = image + at(0, y, w);
        uint8_t* a = &across[at(c, y, w)];
        for (int k = -c; k <= c - 1; ++k)
            orInto(a, row + c + k, span);
    }
    std::vector<uint8_t> any(static_cast<size_t>(span));
    for (int y = c; y <= h - c - 1; ++y) {
        // Starting from the pixel itself turns the empty window of c = 0 into a plain threshold at
        // 128; for larger c the pixel is in the window anyway.
        std::memcpy(any.data(), image + at(c, y, w), static_cast<size_t>(span));
        for (int yy = y - c; yy <= y + c - 1; ++yy)
            orInto(any.data(), &across[at(c, yy, w)], span);
        uint8_t* o = &out[at(c, y, w)];
        for (int x = 0; x < span; ++x)
            o[x] = (any[static_cast<size_t>(x)] & 0x80) != 0 ? 255 : 0;
    }
    // The c outer rows repeat the nearest computed row. The c outer columns follow and must come
    // second, as they also fill the corners from the rows written here.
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

namespace {

/* Horizontal runs of the pixels that are non-zero (or zero, when `zeros`),
 * in raster order, joined 4-connected into blobs. A blob's first run in this
 * order holds its first pixel, so numbering blobs by their first run numbers
 * them in raster order of their first pixel. */
struct Runs {
    struct Run {
        int32_t y, x0, x1;  /* columns x0 .. x1 - 1 */
    };
    std::vector<Run> runs;
    std::vector<int32_t> parent;  /* union-find over the runs, a root being its blob's first run */
    std::vector<int32_t> label;   /* per run after numbering: 1.., or 0 past the last label */
    std::vector<int> counts;      /* per label, counts[0] unused */

    // Follows the parents to the blob's first run, pointing each visited run at its grandparent on
    // the way so that later searches are shorter.
    int32_t root(int32_t r)
    {
        while (parent[static_cast<size_t>(r)] != r) {
            parent[static_cast<size_t>(r)] = parent[static_cast<size_t>(parent[static_cast<size_t>(r)])];
            r = parent[static_cast<size_t>(r)];
        }
        return r;
    }

    // The lower index always becomes the root. Numbering in build relies on it: a root is met
    // before every other run of its blob.
    void join(int32_t a, int32_t b)
    {
        a = root(a);
        b = root(b);
        if (a < b)
            parent[static_cast<size_t>(b)] = a;
        else if (b < a)
            parent[static_cast<size_t>(a)] = b;
    }

    /* Finds the runs and blobs and numbers the blobs, at most `maxLabels`. */
    int build(const uint8_t* image, int w, int h, bool zeros, int maxLabels)
    {
        // Allows one object to be built again for another image.
        runs.clear();
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = image + static_cast<size_t>(y) * w;
            int x = 0;
            while (x < w) {
                x = findFrom(row, x, w, zeros);
                if (x == w)
                    break;
                const int x0 = x;
                // The search for the end starts on a matching pixel, so a run is never empty and
                // the loop always advances.
                x = findFrom(row, x, w, !zeros);
                runs.push_back({y, x0, x});
            }
        }
        // Every run starts as its own blob.
        parent.resize(runs.size());
        for (size_t i = 0; i < runs.size(); ++i)
            parent[i] = static_cast<int32_t>(i);
        // Join each run with the runs of the row above that share a column.
        size_t above = 0;
        // Both rows are sorted by column, so one forward sweep with `above` finds the neighbours
        // without comparing every pair of runs.
        for (size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[i];
            // Skips runs of rows further up. They cannot touch this run, which also covers an
            // empty row in between.
            while (above < i && runs[above].y < r.y - 1)
                ++above;
            for (size_t j = above; j < i && runs[j].y == r.y - 1; ++j) {
                // x1 is one past the run, so a run over columns 3 and 4 (x1 = 5) shares none with
                // a run starting at 5. Touching at a corner does not join: blobs are 4-connected.
                if (runs[j].x1 <= r.x0)
                    continue;
                // The runs further right in the row above start later still, so none of them can
                // overlap.
                if (runs[j].x0 >= r.x1)
                    break;
                join(static_cast<int32_t>(i), static_cast<int32_t>(j));
            }
            // Runs of the row above that end before this one starts are
            // never needed again by the later runs of this row.
            while (above < i && runs[above].y == r.y - 1 && runs[above].x1 <= r.x0)
                ++above;
        }
        label.assign(runs.size(), 0);
        counts.assign(1, 0);
        int next = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const int32_t top = root(static_cast<int32_t>(i));
            if (static_cast<size_t>(top) == i) {
                // Once the limit is reached, a new blob keeps label 0 and its other runs copy that
                // 0 from their root.
                if (next < maxLabels) {
                    label[i] = ++next;
                    counts.push_back(0);
                }
            } else {
                label[i] = label[static_cast<size_t>(top)];
            }
            // Unlabelled runs are left out, so counts[0] stays 0 and the other entries are blob
            // sizes in pixels.
            if (label[i] != 0)
                counts[static_cast<size_t>(label[i])] += runs[i].x1 - runs[i].x0;
        }
        return next;
    }
};

}  // namespace

// Writes each pixel's blob number (0 for clear pixels) and returns how many there are. `counts` is
// indexed by label, so it has one entry more than the number returned.
int labelPlane(const uint8_t* image, int w, int h, std::vector<uint16_t>& labels, std::vector<int>& counts)
{
    const size_t total = static_cast<size_t>(w) * h;
    labels.assign(total, 0);
    Runs blobs;
    const int n = blobs.build(image, w, h, false, kMaxLabels);
    for (size_t i = 0; i < blobs.runs.size(); ++i)
        if (blobs.label[i] != 0) {
            const Runs::Run& r = blobs.runs[i];
            std::fill_n(labels.begin() + static_cast<ptrdiff_t>(at(r.x0, r.y, w)), r.x1 - r.x0,
                        static_cast<uint16_t>(blobs.label[i]));
        }
    counts = std::move(blobs.counts);
    return n;
}

// Clears every blob of at most `limit` pixels, a blob of exactly that size included. Larger blobs
// keep their pixel values. Clearing while looping is possible because the runs and sizes were
// collected beforehand.
void removeSmallBlobs(uint8_t* image, int w, int h, int limit)
{
    Runs blobs;
    blobs.build(image, w, h, false, kMaxLabels);
    for (size_t i = 0; i < blobs.runs.size(); ++i) {
        const int label = blobs.label[i];
        if (label != 0 && blobs.counts[static_cast<size_t>(label)] <= limit) {
            const Runs::Run& r = blobs.runs[i];
            std::memset(image + at(r.x0, r.y, w), 0, static_cast<size_t>(r.x1 - r.x0));
        }
    }
}

// Sets the zero region that holds the first zero pixel in raster order to 255. With invertPlane
// afterwards, that region and everything bright become 0, and only dark regions cut off from it,
// such as a marker inside a bright surround, are left set. Without a zero pixel nothing changes.
void floodFirstDarkRegion(uint8_t* image, int w, int h)
{
    Runs dark;
    // With a limit of one label, only the first region is numbered and all others get 0.
    dark.build(image, w, h, true, 1);
    for (size_t i = 0; i < dark.runs.size(); ++i)
        if (dark.label[i] == 1) {
            const Runs::Run& r = dark.runs[i];
            std::memset(image + at(r.x0, r.y, w), 255, static_cast<size_t>(r.x1 - r.x0));
        }
}

// Turns the remaining dark regions into set ones, which is the kind the blob functions and the
// outline tracing look for.
void invertPlane(uint8_t* image, int w, int h)
{
    const size_t total = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < total; ++i)
        image[i] = static_cast<uint8_t>(255 - image[i]);
}

// Enlarges the window 1.5 times with bilinear sampling; `right` and `bottom` belong to it. An
// invalid window, which includes one starting at row or column 0, gives an empty vector and sizes
// of 0, and sideWindowImage then returns an all-zero image.
std::vector<uint8_t> cropEnlarge(const uint8_t* image, int w, int h, int left, int top, int right, int bottom,
                                 int* outWidth, int* outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    if (left <= 0 || top <= 0 || right <= 0 || bottom <= 0 || right < left || bottom < top || w < 2 || h < 2)
        return {};
    // The size is cut to a multiple of 4: a window of 100 columns gives 150.5 and ends up 148
    // wide.
    const int ow = truncOr(1.5f * static_cast<float>(right - left + 1) + 0.5f, 0) & ~3;
    const int oh = truncOr(1.5f * static_cast<float>(bottom - top + 1) + 0.5f, 0) & ~3;
    if (ow <= 0 || oh <= 0)
        return {};
    std::vector<uint8_t> out(static_cast<size_t>(ow) * oh, 0);
    // Every row samples the same columns: work them out once.
    std::vector<int> columns(static_cast<size_t>(ow));
    std::vector<float> ax(static_cast<size_t>(ow)), axRest(static_cast<size_t>(ow));
    for (int j = 0; j < ow; ++j) {
        // Output column j looks back to left + j / 1.5: j = 2 lies 1.33 columns in, a third of the
        // way from one source column to the next.
        const float fx = static_cast<float>(left) + static_cast<float>(j) / 1.5f;
        int x0 = truncOr(fx, w);
        float a = fx - static_cast<float>(x0);
        // The blend reads column x0 + 1 as well. Stepping back to w - 2 keeps that read inside the
        // image, and the weight of 0 discards its value. Rows are treated the same way below.
        if (x0 >= w - 1) {
            x0 = w - 2;
            a = 0.0f;
        }
        columns[static_cast<size_t>(j)] = x0;
        ax[static_cast<size_t>(j)] = a;
        axRest[static_cast<size_t>(j)] = 1.0f - a;
    }
    for (int i = 0; i < oh; ++i) {
        const float fy = static_cast<float>(top) + static_cast<float>(i) / 1.5f;
        int y0 = truncOr(fy, h);
        float ay = fy - static_cast<float>(y0);
        if (y0 >= h - 1) {
            y0 = h - 2;
            ay = 0.0f;
        }
        const float ayRest = 1.0f - ay;
        const uint8_t* upper = image + at(0, y0, w);
        const uint8_t* lower = image + at(0, y0 + 1, w);
        uint8_t* o = &out[at(0, i, ow)];
        for (int j = 0; j < ow; ++j) {
            const int x0 = columns[static_cast<size_t>(j)];
            const float a = ax[static_cast<size_t>(j)], aRest = axRest[static_cast<size_t>(j)];
            // The four weights are products of the horizontal and vertical shares and add up to 1
            // apart from rounding, so the result stays in the range of the pixels.
            const float v = aRest * ayRest * upper[x0] + a * ayRest * upper[x0 + 1] + aRest * ay * lower[x0] +
                            a * ay * lower[x0 + 1];
            o[j] = static_cast<uint8_t>(truncOr(v, 0));
        }
    }
    *outWidth = ow;
    *outHeight = oh;
    return out;
}

// The kernel's weights add up to 1, so an even area keeps its value (100 gives 400 - 800 + 500 =
// 100) while differences from the neighbours are amplified. The outermost rows and columns stay 0.
std::vector<uint8_t> sharpenPlane(const uint8_t* image, int w, int h)
{
    // Kernel rows (1, -2, 1), (-2, 5, -2), (1, -2, 1).
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* r0 = image + at(0, y - 1, w);
        const uint8_t* r1 = image + at(0, y, w);
        const uint8_t* r2 = image + at(0, y + 1, w);
        uint8_t* o = &out[at(0, y, w)];
        for (int x = 1; x < w - 1; ++x) {
            const int sum = (r0[x - 1] + r0[x + 1] + r2[x - 1] + r2[x + 1]) -
                            2 * (r0[x] + r1[x - 1] + r1[x + 1] + r2[x]) + 5 * r1[x];
            // The sum can leave the byte range on both sides, and a plain cast would wrap bright
            // to dark.
            o[x] = static_cast<uint8_t>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
        }
    }
    return out;
}

// The weights add up to 6 along a row and 16 down a column, 96 in all, and the sum is divided by
// 25. An even area thus grows about 3.84 times: 66 gives 253, and from 67 on it is capped at 255.
// Two rows and columns at each edge stay 0.
std::vector<uint8_t> weightedAbsoluteSum(const uint8_t* image, int w, int h)
{
    // Pixels are never negative, so |pixel * row weight * column weight| is
    // pixel * row weight * |column weight|: the sum splits into a pass along
    // the rows with (1, 2, 0, 2, 1) and one down the columns with
    // (1, 4, 6, 4, 1), in exact integers.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h, 0);
    if (w < 5 || h < 5)
        return out;
    // A row sum is at most 6 * 255 = 1530, which fits 16 bits.
    std::vector<uint16_t> across(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* r = image + at(0, y, w);
        uint16_t* a = &across[at(0, y, w)];
        for (int x = 2; x < w - 2; ++x)
            a[x] = static_cast<uint16_t>(r[x - 2] + 2 * r[x - 1] + 2 * r[x + 1] + r[x + 2]);
    }
    for (int y = 2; y < h - 2; ++y) {
        const uint16_t* a0 = &across[at(0, y - 2, w)];
        const uint16_t* a1 = &across[at(0, y - 1, w)];
        const uint16_t* a2 = &across[at(0, y, w)];
        const uint16_t* a3 = &across[at(0, y + 1, w)];
        const uint16_t* a4 = &across[at(0, y + 2, w)];
        uint8_t* o = &out[at(0, y, w)];
        for (int x = 2; x < w - 2; ++x) {
            const int sum = a0[x] + 4 * a1[x] + 6 * a2[x] + 4 * a3[x] + a4[x];
            const int v = sum / 25;
            o[x] = static_cast<uint8_t>(v < 255 ? v : 255);
        }
    }
    return out;
}

// Walks along the blob's edge from a set pixel, at each step taking the first set neighbour in
// turning order, and marks the pixels it leaves in `traced`. Returns the number of steps, which
// may exceed `capacity`; only the first `capacity` points are stored.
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
        // Happens only at the start, for a pixel without set neighbours: after a move, the pixel
        // just left is always one. The length is then 0 and nothing has been marked.
        if (found < 0)
            return length;
        // Counting goes on past the capacity without storing, which lets the caller recognise an
        // outline that did not fit.
        if (length < capacity)
            points[length] = {x, y};
        traced[at(x, y, w)] = 255;
        ++length;
        x += kDirX[found];
        y += kDirY[found];
        // The next search starts from (found + 5) modulo 7, not 8.
        d = (found + 5) % 7;
        // The first return to the start ends the trace, and the start is not stored a second time.
        // The outline is closed implicitly, so users wrap from the last point to the first.
        if ((x == sx && y == sy) || length >= kMaxTrace)
            return length;
    }
}

// Scans the whole plane for start pixels, where searchHalf offers only those of its blob. Row 0 is
// left out because the start test reads the row above. Pixels of the blob must be exactly 255.
bool traceBlobOutline(const uint8_t* blob, int w, int h, Outline* outline)
{
    std::vector<uint8_t> traced(static_cast<size_t>(w) * h, 0);
    auto everyPixel = [w, h](auto visit) {
        for (int y = 1; y < h; ++y)
            for (int x = 1; x < w; ++x)
                if (!visit(x, y))
                    return;
    };
    return traceBlobScanning(blob, w, h, everyPixel, traced, outline);
}

// Reduces a closed outline to its corners: it splits at the two points farthest apart, then splits
// each arc at the point farthest from its chord until all lie within `epsilon` pixels, and last
// drops nearly straight vertices. False for fewer than 3 points or when epsilon reaches the
// outline's full extent.
bool approximatePolygon(const IntPoint* p, int n, float epsilon, std::vector<IntPoint>* polygon)
{
    polygon->clear();
    if (n < 3)
        return false;
    int64_t best = -1;
    int i0 = 0, j0 = 0;
    // Compares all pairs, which is affordable because searchHalf passes at most 449 points, about
    // 100,000 pairs. The first of equally distant pairs is kept.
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
    // Also catches an outline whose points all coincide (best = 0), so the two arcs below always
    // have a real chord to start with.
    if (e2 >= static_cast<float>(best))
        return false;

    std::vector<IntPoint> out;
    // Used as a stack: the last arc is handled first, so the corners come out in outline order
    // beginning at i0.
    std::vector<std::pair<int, int>> arcs = {{j0, i0}, {i0, j0}};
    while (!arcs.empty()) {
        const auto [s, t] = arcs.back();
        arcs.pop_back();
        if ((s + 1) % n == t) {
            // An arc emits only its start. Its end is the start of the following arc, so no corner
            // appears twice.
            out.push_back(p[s]);
            continue;
        }
        int64_t farthest = -1;
        int k = -1;
        for (int i = (s + 1) % n; i != t; i = (i + 1) % n) {
            // The cross product is the distance from the chord times the chord's length. The
            // length is the same for the whole arc, so comparing products finds the farthest point
            // without a division.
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
        // The same as farthest / chord <= epsilon, squared and multiplied out. It avoids the root
        // and also holds for a chord of length 0.
        if (e2 * chord2 >= f * f) {
            out.push_back(p[s]);
            continue;
        }
        // The second half goes on the stack first so that the first half is taken next, which
        // keeps the output order.
        arcs.push_back({k, t});
        arcs.push_back({s, k});
    }

    // One pass removing vertices that lie on the line between their
    // neighbours.
    const int m = static_cast<int>(out.size());
    std::vector<bool> alive(static_cast<size_t>(m), true);
    int remaining = m;
    // Would not end without a vertex left; the loop's demand for at least 3 remaining guarantees
    // one.
    auto nextAlive = [&](int i) {
        do
            i = (i + 1) % m;
        while (!alive[static_cast<size_t>(i)]);
        return i;
    };
    int pred = m - 1, cand = 0;
    for (int step = 0; step < m && remaining >= 3; ++step) {
        const int succ = nextAlive(cand);
        const IntPoint a = out[static_cast<size_t>(pred)], b = out[static_cast<size_t>(cand)],
                       c = out[static_cast<size_t>(succ)];
        const float cross = static_cast<float>(b.x - a.x) * static_cast<float>(c.y - a.y) -
                            static_cast<float>(b.y - a.y) * static_cast<float>(c.x - a.x);
        const float span2 = static_cast<float>((c.x - a.x) * (c.x - a.x) + (c.y - a.y) * (c.y - a.y));
        const int dot = (c.x - b.x) * (b.x - a.x) + (c.y - b.y) * (b.y - a.y);
        // Drops b when it lies within epsilon / sqrt(2) of the line through a and c, that line is
        // neither horizontal nor vertical, and the path does not turn back at b. Multiplying by
        // span2 again saves the division.
        if (cross * cross <= e2 / 2.0f * span2 && a.x != c.x && a.y != c.y && dot >= 0) {
            alive[static_cast<size_t>(cand)] = false;
            --remaining;
        } else {
            // The predecessor moves on only when the vertex stays. After a removal the next vertex
            // is judged against the same predecessor, so the test never uses a vertex already
            // gone.
            pred = cand;
        }
        cand = succ;
    }
    for (int i = 0; i < m; ++i)
        if (alive[static_cast<size_t>(i)])
            polygon->push_back(out[static_cast<size_t>(i)]);
    return true;
}

// Refuses blobs whose outline runs level for too long at the height of one chosen vertex. Points
// within one row of that height count.
bool passesFlatRun(const Outline& o, const IntPoint tri[3], bool sideCamera)
{
    if (!sideCamera) {
        int reference;
        // Two vertices at most 30 rows apart are taken as a level pair and the third gives the
        // height: for y = 100, 110 and 180 it is 180. Without such a pair, or when only vertices 0
        // and 2 form one, vertex 1 is used.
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
        // A level stretch of 28 or more points is still accepted when its right end shares its x
        // with a vertex.
        return !(count > 27 && maxX != tri[0].x && maxX != tri[1].x && maxX != tri[2].x);
    }
    // For side cameras the height is that of vertex 0, and the stretches to its right and left are
    // limited separately to 27 points. Points in the vertex's own column count as right.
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

// Checks the shape expected of a marker in the left or right part of the image: a tip pointing
// left or right and two vertices on the other side, with limits on side lengths and directions.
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
    // Reached with no vertex beyond x = 640. The tip is then p[2], the leftmost vertex, and U and
    // L are the upper and lower of the other two.
    if (!rightHalf) {
        const bool upperIsFirst = p[0].y <= p[1].y;
        const IntPoint U = upperIsFirst ? p[0] : p[1];
        const IntPoint L = upperIsFirst ? p[1] : p[0];
        const float diff = distance(U, p[2]) - distance(U, L);
        // The limit on the length difference works both ways only when the rightmost vertex is the
        // upper one; otherwise only a tip too far from U is refused.
        if (upperIsFirst ? std::fabs(diff) > 70.0f : diff > 70.0f)
            return false;
        // U must lie up and to the right of the tip. For a tip at (100, 200), U (150, 150) and L
        // (150, 230), the angles are 360 - 315 = 45 and 211 and the distance from L to the tip is
        // 58.3, so all three conditions hold.
        return 360.0f - angleTo(p[2], U) < 90.0f && angleTo(L, p[2]) > 110.0f && distance(L, p[2]) > 20.0f;
    }
    // Here the tip is p[0], the rightmost vertex, and U and L come from the two others.
    const bool upperIsLast = p[1].y > p[2].y;
    const IntPoint U = upperIsLast ? p[2] : p[1];
    const IntPoint L = upperIsLast ? p[1] : p[2];
    if (distance(L, U) - distance(U, p[0]) > 70.0f)
        return false;
    // Turns the downward angle into an elevation, where 90 is straight up: U has to stand within
    // 40 degrees of vertical over L.
    const float up = 360.0f - angleTo(L, U);
    if (!(50.0f < up && up < 130.0f))
        return false;
    const float toTip = angleTo(L, p[0]);
    // A tip exactly level with L has angle 0, which the first test would read as 360. The second
    // range admits it, along with a tip up to one degree below level.
    if (!(360.0f - toTip < 70.0f || (0.0f <= toTip && toTip <= 1.0f)))
        return false;
    return distance(L, p[0]) > 20.0f;
}

// Takes the longest side as the base and the vertex opposite as the apex A, then requires A on or
// above the base, two similar legs, a minimum height, and angles and a base length that depend on
// camera and image half.
bool sideTriangleTest(const IntPoint tri[3], int camIndex)
{
    // Tolerance of |LA| - |UA| and the longest side's maximum per camera and
    // image half: the mirror cameras see the marker ahead of them larger.
    static const float tolerance[2][2] = {{36.0f, 46.0f}, {46.0f, 36.0f}};
    // Indexed by camera (camera 3 is row 1, any other row 0) and image half (0 left). The two rows
    // mirror each other.
    static const float longest[2][2] = {{100.0f, 180.0f}, {180.0f, 100.0f}};
    const int cam = camIndex == 3 ? 1 : 0;

    const IntPoint P0 = tri[0], P1 = tri[1], P2 = tri[2];
    const float g = distance(P0, P1), hh = distance(P0, P2), l = distance(P2, P1);
    IntPoint a, b, A;  // ends of the longest side (first end takes equal-y ties) and the opposite vertex
    // With g = 50, hh = 80 and l = 60 the longest side is P0-P2, so A becomes P1. When l ties for
    // the longest, P1-P2 is chosen.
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
    // L becomes the lower end on screen (larger y) and U the upper one. The direction tests below
    // count on L never being above U.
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
    // One vertex left of 640 is enough for the left half, so a triangle across the middle counts
    // as left here, whereas frontRearTriangleTest counts it as right.
    const bool leftHalf = static_cast<unsigned>(P0.x) < 640u || static_cast<unsigned>(P1.x) < 640u ||
                          static_cast<unsigned>(P2.x) < 640u;
    const int half = leftHalf ? 0 : 1;

    const float s = static_cast<float>(L.y - U.y) / static_cast<float>(L.x - U.x);
    const float below = static_cast<float>(A.y) -
                        (s * static_cast<float>(A.x) + (static_cast<float>(L.y) - s * static_cast<float>(L.x)));
    // `below` is how far A lies under the line through the base. With L (100, 200), U (160, 100)
    // and A (110, 120) the line passes y = 183.3 at A, giving -63.3, which passes. The negated
    // form also refuses NaN, the result for a vertical base, whose slope is infinite.
    if (!(below <= 0.0f))
        return false;
    const float la = distance(L, A), ua = distance(U, A);
    const float dot = static_cast<float>((L.x - A.x) * (U.x - A.x) + (L.y - A.y) * (U.y - A.y));
    // Rounding can push the cosine slightly beyond 1, where acos has no result, hence the clamp.
    const float apex = std::acos(clampUnit(dot / (la * ua))) * kDegPerRad;
    if (!(std::fabs(la - ua) <= tolerance[cam][half]))
        return false;
    const float ul = distance(U, L);
    const float cross = static_cast<float>((U.x - L.x) * (A.y - L.y) - (U.y - L.y) * (A.x - L.x));
    // The cross product is twice the triangle's area, so dividing it by the base length gives the
    // height of A over the base.
    if (!(roundOr(std::fabs(cross) / ul, 0) > 6))
        return false;
    // Elevation of A as seen from L: 90 is straight above L, and 180 is level to its left.
    const float toApex = 360.0f - angleTo(L, A);
    if (leftHalf) {
        return 70.0f < toApex && toApex <= 180.0f && 75.0f <= apex && apex <= 170.0f && angleTo(U, L) > 85.0f &&
               20.0f < ul && ul <= longest[cam][half];
    }
    // As L is never above U, the angle from L to U exceeds 180 for every base that is not level,
    // so that condition only refuses level bases.
    return 50.0f <= toApex && toApex < 130.0f && 75.0f <= apex && apex <= 150.0f && angleTo(L, U) > 180.0f &&
           20.0f < ul && ul <= longest[cam][half];
}

// Tries the blobs of one half from the largest down and stops at the first that passes every test,
// so a half adds at most one triangle to the list. True when one was accepted, even if the full
// list could not take it.
bool searchHalf(const uint8_t* half, int w, int h, int camIndex, bool sideCamera, MarkerList* list)
{
    Runs blobs;
    const int labelCount = blobs.build(half, w, h, false, kMaxLabels);
    if (labelCount == 0)
        return false;
    const std::vector<int>& counts = blobs.counts;
    // The runs of each blob, in raster order: a blob is drawn, traced and
    // cleared from its runs alone.
    std::vector<int32_t> firstRun(static_cast<size_t>(labelCount) + 2, 0);
    // Counting sort of the runs by label. Counts go one slot further so that after the running sum
    // label k owns the entries firstRun[k] up to firstRun[k + 1]: labels 1, 2, 1 give 0, 0, 2, 3.
    for (int32_t label : blobs.label)
        if (label != 0)
            ++firstRun[static_cast<size_t>(label) + 1];
    for (size_t i = 1; i < firstRun.size(); ++i)
        firstRun[i] += firstRun[i - 1];
    std::vector<int32_t> runsOf(static_cast<size_t>(firstRun.back()));
    {
        // A copy of the start positions that advances as runs are placed, leaving firstRun intact
        // for the lookups below.
        std::vector<int32_t> fill(firstRun.begin(), firstRun.end() - 1);
        for (size_t i = 0; i < blobs.runs.size(); ++i)
            if (blobs.label[i] != 0)
                runsOf[static_cast<size_t>(fill[static_cast<size_t>(blobs.label[i])]++)] = static_cast<int32_t>(i);
    }
    // Largest blob first, the lowest label on ties.
    std::vector<int> order(static_cast<size_t>(labelCount));
    for (int i = 0; i < labelCount; ++i)
        order[static_cast<size_t>(i)] = i + 1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return counts[a] > counts[b]; });

    // Bounds on the outline's length in points, both inclusive.
    const int minPoints = sideCamera ? 51 : 91;
    const int maxPoints = sideCamera ? 359 : 449;
    // A fraction of the perimeter: at a perimeter of 300, approximatePolygon may deviate by 15
    // pixels, or by 9 for side cameras.
    const float tolerance = sideCamera ? 0.03f : 0.05f;
    // Both planes are shared by all blobs and must be all zero at the start of each round, which
    // the clearing at the end of the loop ensures.
    std::vector<uint8_t> blob(static_cast<size_t>(w) * h, 0);
    std::vector<uint8_t> traced(static_cast<size_t>(w) * h, 0);
    std::vector<IntPoint> polygon;
    auto outline = std::make_unique<Outline>();
    for (int label : order) {
        const int32_t* first = runsOf.data() + firstRun[static_cast<size_t>(label)];
        const int32_t* last = runsOf.data() + firstRun[static_cast<size_t>(label) + 1];
        // Draws this blob alone in 255, the value the start test demands, so that a trace cannot
        // step over to a neighbouring blob that touches at a corner.
        for (const int32_t* r = first; r != last; ++r) {
            const Runs::Run& run = blobs.runs[static_cast<size_t>(*r)];
            std::memset(&blob[at(run.x0, run.y, w)], 255, static_cast<size_t>(run.x1 - run.x0));
        }
        auto blobPixels = [&](auto visit) {
            for (const int32_t* r = first; r != last; ++r) {
                const Runs::Run& run = blobs.runs[static_cast<size_t>(*r)];
                // Row 0, and column 0 below, are left out to offer the same start pixels as
                // traceBlobOutline.
                if (run.y < 1)
                    continue;
                for (int x = std::max(1, run.x0); x < run.x1; ++x)
                    if (!visit(x, run.y))
                        return;
            }
        };
        *outline = Outline();
        bool accepted = false;
        if (traceBlobScanning(blob.data(), w, h, blobPixels, traced, outline.get())) {
            const int n = outline->count;
            outline->valid = n >= minPoints && n <= maxPoints && (!sideCamera || outline->perimeter < 430.0f);
            // The order matters for cost: the polygon, which compares all pairs of points, is
            // worked out only for outlines of acceptable length.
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
        // Traces only mark pixels of the blob.
        for (const int32_t* r = first; r != last; ++r) {
            const Runs::Run& run = blobs.runs[static_cast<size_t>(*r)];
            // Done before the return and for refused blobs too; a leftover would merge with the
            // next blob or suppress its start pixels.
            std::memset(&blob[at(run.x0, run.y, w)], 0, static_cast<size_t>(run.x1 - run.x0));
            std::memset(&traced[at(run.x0, run.y, w)], 0, static_cast<size_t>(run.x1 - run.x0));
        }
        if (accepted)
            return true;
    }
    return false;
}

namespace {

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

// Segments one window at 1.5 times its size and copies the result back at its place in a plane of
// full size, so the later tests work in image coordinates. Everything outside the window or the
// mask stays 0.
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
    // The sizes here count enlarged pixels, 2.25 to one image pixel: 5000 is about 2222 of them,
    // and the 900 further down is 400.
    removeSmallBlobs(work.data(), ew, eh, 5000);
    // Thickening the bright areas closes small gaps around a dark marker. Through a gap, the flood
    // that follows would reach the marker and wipe it out.
    dilatePlane(work.data(), ew, eh, 5);
    floodFirstDarkRegion(work.data(), ew, eh);
    invertPlane(work.data(), ew, eh);
    removeSmallBlobs(work.data(), ew, eh, 900);
    for (int y = std::max(0, win.top); y < win.bottom && y < h; ++y)
        for (int x = std::max(0, win.left); x < win.right && x < w; ++x) {
            if (planes.mask[at(x, y, w)] != 255)
                continue;
            // Maps an image pixel to the nearest enlarged one. For a window of 103 columns,
            // enlarged to 155 and cut to 152, an offset of 101 maps to 152, which is just outside.
            const int sy = truncOr(static_cast<float>(y - win.top) * 1.5f + 0.5f, eh);
            const int sx = truncOr(static_cast<float>(x - win.left) * 1.5f + 0.5f, ew);
            // The enlarged window is rounded down to a multiple of 4: its last
            // rows and columns have no source.
            if (0 <= sx && sx < ew && 0 <= sy && sy < eh)
                full[at(x, y, w)] = work[at(sx, sy, ew)];
        }
    return full;
}

// Leaves out the margins and a band of c columns on each side of the middle. Bounds are moved
// inwards to even numbers and kept inside their half: for w = 1280, c = 40 and a side margin of 5,
// the windows span columns 6 to 600 and 680 to 1274.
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
    const int bottom = static_cast<int>(std::min<int64_t>(h, n - n % 2));
    *left = SideWindow{std::max(0, ms + ms % 2), top, std::min(w / 2, m - m % 2), bottom};
    *right = SideWindow{std::max(w / 2, d + d % 2), top, std::min(w, e - e % 2), bottom};
}

// Cameras 0 and 1 are segmented once over the whole plane and then split; the others get a
// separate segmentation per window. Returns 2 when both halves hold a triangle, 4 for the left
// only, 3 for the right only and 5 for none.
int segmentAndSearch(TrianglePlanes& planes, const KxCameraParam* camera, int camIndex)
{
    const int w = planes.width, h = planes.height;
    const size_t total = static_cast<size_t>(w) * h;
    MarkerList* list = &planes.markers;
    bool left = false, right = false;
    if (camIndex == 0 || camIndex == 1) {
        // Works on a copy, so the smoothed plane stays as it was.
        std::vector<uint8_t> image(planes.smoothed.begin(), planes.smoothed.begin() + static_cast<long>(total));
        adaptiveThreshold(image.data(), w, h, 35);
        // Shrinks the bright areas first so that thin bright links break and small remains fall
        // under the size limit; the dilation after the removal widens what is left again.
        erodePlane(image.data(), w, h);
        removeSmallBlobs(image.data(), w, h, 6000);
        dilatePlane(image.data(), w, h, 3);
        floodFirstDarkRegion(image.data(), w, h);
        invertPlane(image.data(), w, h);
        removeSmallBlobs(image.data(), w, h, 300);
        // Trims the candidates and cuts thin links between them; the removal after it clears the
        // fragments of up to 100 pixels this leaves.
        erodePlane(image.data(), w, h);
        removeSmallBlobs(image.data(), w, h, 100);
        std::vector<uint8_t> leftHalf(image), rightHalf(image);
        // Each pixel is cleared in the half it does not belong to, and column w / 2 goes to the
        // right. A blob across the middle is cut and judged as two.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                (x < w / 2 ? rightHalf : leftHalf)[at(x, y, w)] = 0;
        // The left half goes first, so its triangle comes before the right one in the shared list.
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

}  // namespace kx
