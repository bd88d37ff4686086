// Image operations of the square-marker and windowed triangle detectors.
#include "marker_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "kx_internal.h"

namespace kx {

namespace {

// Turns a colour image into a smoothed grey plane and a region of that plane into a list of traced
// blobs. The masks in between use one convention: a pixel is foreground only when it is exactly
// 255, which the thresholding writes and which both the border clearing and the contour tracer
// test for. Smoothing, border clearing and blob collection all rewrite the plane they are given.
// Scratch byte planes come from allocateBytes, where a null result means failure and makes the
// caller return early, while the tracer's maps are vectors and throw instead.
std::unique_ptr<uint8_t[]> allocateBytes(int width, int height)
{
    // Sides below 1 count as 1, so a negative size cannot wrap to a huge count. The factors are
    // widened before they are multiplied.
    const size_t n = static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1));
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]);
}

/* Contour-tracing directions as (row, column) steps, clockwise from "right". */
constexpr int kStepRow[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Read with kStepRow: 0 is right, 2 down, 4 left, 6 up, and the odd indices are the diagonals
// between them. The turns in step() and trace() are arithmetic on these indices, so both tables
// must keep this order.
constexpr int kStepCol[8] = {1, 1, 0, -1, -1, -1, 0, 1};

/* Label and contour maps of one region; int per pixel. */
class ContourTracer {
public:
    // Keeps the caller's row pointers without copying, so the rows must outlive the tracer.
    ContourTracer(uint8_t* const* f, int w, int h)
        : f_(f), w_(w), labels_(static_cast<size_t>(w) * h, 0), contour_(static_cast<size_t>(w) * h, 0),
          stepLimit_(8 * static_cast<int64_t>(w) * h + 8)
    {
    }

    int& label(int r, int c) { return labels_[static_cast<size_t>(r) * w_ + c]; }
    int& contour(int r, int c) { return contour_[static_cast<size_t>(r) * w_ + c]; }

    /* One move along the contour from (r, c): the first foreground neighbour
     * of up to 7 directions from d; the background ones tried on the way are
     * marked -1. */
    void step(int& r, int& c, int& d)
    {
        // If all 7 directions are background, r and c stay as they were, which is how trace()
        // recognises an isolated pixel.
        for (int i = 0; i < 7; ++i) {
            const int nr = r + kStepRow[d], nc = c + kStepCol[d];
            if (f_[nr][nc] == 255) {
                r = nr;
                c = nc;
                return;
            }
            // The mark tells run() that a contour has already passed this background pixel, so it
            // does not trace the same hole again.
            label(nr, nc) = -1;
            d = (d + 1) % 8;
        }
    }

    /* Follows one contour from the start pixel. Foreground never touches the
     * region's outermost rows and columns, so every neighbour exists. */
    void trace(int sr, int sc, int value, int d)
    {
        int tr = sr, tc = sc;
        // The first move fixes the second contour pixel, which the stopping test below needs
        // together with the start pixel.
        step(tr, tc, d);
        contour(tr, tc) = value;
        if (tr == sr && tc == sc)
            return;
        int r = tr, c = tc;
        // Reaching the start pixel is not enough to stop, since a contour can pass through it
        // several times where thin parts meet. The walk ends only when the start is followed
        // directly by the same second pixel as at the beginning.
        bool atStart = false;
        // The walk is a function of (pixel, direction), so it cannot take
        // more steps than there are such states before it repeats.
        for (int64_t n = 0; n < stepLimit_; ++n) {
            // Resumes the search two directions back from the last move. After a move right (0) it
            // tries up (6) first, and the seventh and last try is left (4), the pixel just left,
            // so the walk can turn round at the end of a one-pixel line.
            d = (d + 6) % 8;
            label(r, c) = value;
            step(r, c, d);
            contour(r, c) = value;
            if (r == sr && c == sc) {
                atStart = true;
            } else if (atStart) {
                if (r == tr && c == tc)
                    return;
                atStart = false;
            }
        }
    }

    /* Scans rows 1..h-2 and columns 1..w-2; returns the number of labels. */
    int run(int h)
    {
        int count = 0;
        for (int r = 1; r <= h - 2; ++r) {
            // Label of the foreground run being crossed in this row, 0 while in background.
            int b = 0;
            for (int c = 1; c <= w_ - 2; ++c) {
                if (f_[r][c] == 255) {
                    if (b != 0) {
                        label(r, c) = b;
                    } else {
                        // The first pixel of a run takes the label an earlier trace left on it; 0
                        // means that no contour has reached it, so a new blob starts here.
                        b = label(r, c);
                        if (b == 0) {
                            b = ++count;
                            trace(r, c, b, 0);
                            // trace() returns before labelling anything when the pixel is
                            // isolated, so the label is set here.
                            label(r, c) = b;
                        }
                    }
                } else if (b != 0) {
                    // An unmarked background pixel right after foreground borders a contour not
                    // yet followed, such as a hole's. The trace starts from the foreground pixel
                    // on its left, at direction 1 because direction 0 is this background pixel.
                    if (label(r, c) == 0)
                        trace(r, c - 1, b, 1);
                    b = 0;
                }
            }
        }
        return count;
    }

private:
    uint8_t* const* f_;
    int w_;
    // 0 is unvisited, -1 is background touched by a trace, and a positive value is a blob's
    // number, counted from 1.
    std::vector<int> labels_;
    std::vector<int> contour_;
    int64_t stepLimit_;
};

}  // namespace

template <class Rows>
void GreyFromBgr(const uint8_t* image, int width, int height, Rows grey)
{
    // Width 5 has 15 pixel bytes and a stride of (15 + 3) / 4 * 4 = 16. The product is taken in 64
    // bits so that 3 * width cannot overflow.
    const size_t stride = static_cast<size_t>(3 * static_cast<int64_t>(width) + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = image + static_cast<size_t>(y) * stride;
        uint8_t* out = grey[y];
        for (int x = 0; x < width; ++x, p += 3)
            out[x] = static_cast<uint8_t>(0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]);
    }
}

template <class Rows>
int SmoothGrey(int width, int height, Rows grey)
{
    if (width <= 0 || height <= 0)
        return 0;
    static const int kCentre = static_cast<int>(std::exp(-0.0 / 5.545182571098195) * 100 + 0.5);
    // About 83.499 before the 0.5 is added, so it truncates to 83.
    static const int kSide = static_cast<int>(std::exp(-1.0 / 5.545182571098195) * 100 + 0.5);
    const int sum = kCentre + 2 * kSide;
    auto temp = allocateBytes(width, height);
    if (!temp)
        return -2;
    const GreyBlock t{temp.get(), width};
    // Runs over every row because the vertical pass reads the rows above and below. The outer
    // columns of the temporary plane stay unset, and the vertical pass never reads them.
    for (int y = 0; y < height; ++y)
        for (int x = 1; x <= width - 2; ++x)
            t[y][x] = static_cast<uint8_t>((kCentre * grey[y][x] + kSide * (grey[y][x - 1] + grey[y][x + 1])) / sum);
    for (int y = 1; y <= height - 2; ++y)
        for (int x = 1; x <= width - 2; ++x)
            grey[y][x] = static_cast<uint8_t>((kCentre * t[y][x] + kSide * (t[y - 1][x] + t[y + 1][x])) / sum);
    // Cleared last, because the horizontal pass still needs the original border columns.
    for (int x = 0; x < width; ++x)
        grey[0][x] = grey[height - 1][x] = 0;
    for (int y = 0; y < height; ++y)
        grey[y][0] = grey[y][width - 1] = 0;
    return 0;
}

template <class Rows>
void ClearBorderBlobs(Rows f, int w, int h, int a, int b)
{
    if (w <= 0 || h <= 0)
        return;
    auto copy = allocateBytes(w, h);
    if (!copy)
        return;
    // In this copy 128 means "to be removed"; the caller's plane is not touched until the final
    // loop.
    const GreyBlock m{copy.get(), w};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool band = y < a || y >= h - b || x < a || x >= w - b;
            m[y][x] = (band && f[y][x] == 255) ? 128 : f[y][x];
        }
    auto spread = [&](int y, int x) {
        if (m[y][x] != 255)
            return false;
        // Only the four side neighbours count, so a part joined by a corner alone is not removed.
        // The contour tracer, in contrast, does follow diagonals.
        if ((x > 0 && m[y][x - 1] == 128) || (x + 1 < w && m[y][x + 1] == 128) || (y > 0 && m[y - 1][x] == 128) ||
            (y + 1 < h && m[y + 1][x] == 128)) {
            m[y][x] = 128;
            return true;
        }
        return false;
    };
    for (int round = 0; round < 20; ++round) {
        bool changed = false;
        // Marks are made in place, so one forward scan can carry a removal any distance right or
        // down; the backward scan does the same for left and up.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                changed |= spread(y, x);
        for (int y = h - 1; y >= 0; --y)
            for (int x = w - 1; x >= 0; --x)
                changed |= spread(y, x);
        if (!changed)
            break;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m[y][x] == 128)
                f[y][x] = 0;
}

// The template bodies live in this source file, so each row type used elsewhere needs an
// instantiation here or the link fails.
template void GreyFromBgr<uint8_t**>(const uint8_t*, int, int, uint8_t**);
template void GreyFromBgr<GreyBlock>(const uint8_t*, int, int, GreyBlock);
template int SmoothGrey<uint8_t**>(int, int, uint8_t**);
template int SmoothGrey<GreyBlock>(int, int, GreyBlock);
template void ClearBorderBlobs<uint8_t**>(uint8_t**, int, int, int, int);
template void ClearBorderBlobs<GreyBlock>(GreyBlock, int, int, int, int);

void CropWindow(uint8_t* const* grey, int x, int y, int w, int h, uint8_t** region)
{
    for (int r = 0; r < h; ++r)
        std::memcpy(region[r], grey[y + r] + x, static_cast<size_t>(std::max(w, 0)));
}

int SquareOtsuThreshold(uint8_t* const* region, int w, int h)
{
    int hist[256] = {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ++hist[region[y][x]];
    const float total = static_cast<float>(static_cast<int64_t>(std::max(w, 0)) * std::max(h, 0));
    // An empty region has no probabilities, so no cost: threshold 0.
    if (total == 0.0f)
        return 0;
    float p[256];
    for (int i = 0; i < 256; ++i)
        p[i] = static_cast<float>(hist[i]) / total;
    // Above any possible cost, as a spread cannot exceed 255 * 255 = 65025, so a non-empty region
    // always gets a threshold of at least 1.
    float best = 1e8f;
    int threshold = 0;
    for (int t = 1; t <= 254; ++t) {
        float w0 = 0.0f, m0 = 0.0f, w1 = 0.0f, m1 = 0.0f;
        for (int i = 0; i <= t; ++i) {
            w0 += p[i];
            m0 += static_cast<float>(i) * p[i];
        }
        for (int i = t + 1; i < 256; ++i) {
            w1 += p[i];
            m1 += static_cast<float>(i) * p[i];
        }
        // An empty class would divide 0 by 0; any finite mean will do, since its spread sums to 0.
        const float mu0 = w0 == 0.0f ? static_cast<float>(t) : m0 / w0;
        const float mu1 = w1 == 0.0f ? static_cast<float>(t) : m1 / w1;
        float s0 = 0.0f, s1 = 0.0f;
        for (int i = 0; i <= t; ++i)
            s0 += (static_cast<float>(i) - mu0) * (static_cast<float>(i) - mu0) * p[i];
        for (int i = t + 1; i < 256; ++i)
            s1 += (static_cast<float>(i) - mu1) * (static_cast<float>(i) - mu1) * p[i];
        const float cost = w0 * s0 + w1 * s1;
        // Strict, so the lowest of equal thresholds wins. With half the pixels at 50 and half at
        // 200, t = 49 costs 75 * 75 = 5625 and t = 50 costs 0; later zeros do not replace it.
        if (cost < best) {
            best = cost;
            threshold = t;
        }
    }
    return threshold;
}

void ThresholdAbove(uint8_t* const* region, uint8_t** foreground, int w, int h, int t)
{
    // The threshold itself belongs to the dark class, matching the split at i <= t in
    // SquareOtsuThreshold.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            foreground[y][x] = region[y][x] > t ? 255 : 0;
}

std::vector<KxContourBlob> CollectContourBlobs(uint8_t** f, int w, int h, float offX, float offY)
{
    std::vector<KxContourBlob> blobs;
    if (w <= 0 || h <= 0)
        return blobs;
    // The tracer reads neighbours without bounds checks and relies on this background frame.
    for (int x = 0; x < w; ++x)
        f[0][x] = f[h - 1][x] = 0;
    for (int y = 0; y < h; ++y)
        f[y][0] = f[y][w - 1] = 0;
    ContourTracer tracer(f, w, h);
    const int count = tracer.run(h);
    blobs.resize(static_cast<size_t>(count));
    for (int r = 1; r <= h - 2; ++r)
        for (int c = 1; c <= w - 2; ++c) {
            // The contour map has one entry per pixel, so a pixel passed by both an outer and an
            // inner contour is counted once.
            const int l = tracer.label(r, c), k = tracer.contour(r, c);
            if (l > 0)
                ++blobs[static_cast<size_t>(l - 1)].area;
            if (k > 0)
                ++blobs[static_cast<size_t>(k - 1)].contourLength;
        }
    const int64_t longest = 2 * (static_cast<int64_t>(w) + h);
    // Rejected blobs stay in the result with their area, so callers have to check contourLength.
    for (KxContourBlob& blob : blobs)
        if (!(100 < blob.contourLength && blob.contourLength < longest))
            blob.contourLength = 0;
        else
            blob.points.reserve(2 * static_cast<size_t>(blob.contourLength));
    std::vector<int> maxX(static_cast<size_t>(count), 0), maxY(static_cast<size_t>(count), 0);
    for (int r = 1; r <= h - 2; ++r)
        for (int c = 1; c <= w - 2; ++c) {
            const int k = tracer.contour(r, c);
            if (k <= 0)
                continue;
            KxContourBlob& blob = blobs[static_cast<size_t>(k - 1)];
            if (blob.contourLength == 0)
                continue;
            if (blob.filled == 0) {
                blob.minX = maxX[k - 1] = c;
                blob.minY = maxY[k - 1] = r;
            } else {
                // minY needs no update, because the raster scan meets the topmost row first.
                blob.minX = std::min(blob.minX, c);
                maxX[k - 1] = std::max(maxX[k - 1], c);
                maxY[k - 1] = std::max(maxY[k - 1], r);
            }
            // Difference of the extremes, not a pixel count: columns 10 to 36 give 26.
            blob.width = maxX[k - 1] - blob.minX;
            blob.height = maxY[k - 1] - blob.minY;
            blob.points.push_back(static_cast<float>(c) + offX);
            blob.points.push_back(static_cast<float>(r) + offY);
            ++blob.filled;
        }
    // Largest area first; equal areas keep the label order.
    std::stable_sort(blobs.begin(), blobs.end(),
                     [](const KxContourBlob& a, const KxContourBlob& b) { return a.area > b.area; });
    // The offsets are added only now because the box sizes above are computed from minX and minY
    // in region coordinates.
    for (KxContourBlob& blob : blobs)
        if (blob.contourLength > 0) {
            blob.minX = truncOr(static_cast<float>(blob.minX) + offX, blob.minX);
            blob.minY = truncOr(static_cast<float>(blob.minY) + offY, blob.minY);
        }
    return blobs;
}

}  // namespace kx
