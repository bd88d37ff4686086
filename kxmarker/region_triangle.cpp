// Windowed triangle detector: start threshold, sweep, blob labelling and the
// candidate search in each window.
#include "region_triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "corner_refine.h"
#include "marker_image.h"
#include "triangle_lines.h"

namespace kx {

namespace {

// Row-major index, widened before multiplying so that large images do not overflow int. A negative
// coordinate would wrap to a huge index, so callers check bounds first.
inline size_t at(int x, int y, int w)
{
    return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
}

// Labels share a byte with two reserved values, 0 for background and 255 for foreground not yet
// labelled, which leaves 1 to 254.
constexpr int kMaxBlobLabels = 254;

/* The labelling gives up: no blobs. */
KxBlobLabels noBlobs(KxBlobLabels labels)
{
    labels.count = 0;
    labels.boxes.clear();
    labels.labels.clear();
    return labels;
}

// Copies the half-open box, so the blob's last column and row are left out. The box must not be
// empty; the strict test in KeepBlobsAbove sees to that for the caller here.
std::vector<uint8_t> cropBox(const uint8_t* image, int w, const KxBlobBox& box)
{
    std::vector<uint8_t> out(static_cast<size_t>(box.width) * static_cast<size_t>(box.height));
    for (int r = 0; r < box.height; ++r)
        std::memcpy(&out[at(0, r, box.width)], image + at(box.x, box.y + r, w), static_cast<size_t>(box.width));
    (void)w;
    return out;
}

void invertMask(std::vector<uint8_t>& mask)
{
    for (uint8_t& v : mask)
        v = v == 255 ? 0 : 255;
}

}  // namespace

// Picks the grey level at which the sweep starts: it finds the histogram's peaks, brightest first,
// and returns a level between a bright and a dark one.
int TriangleStartThreshold(const uint8_t* window, int w, int h)
{
    int hist[256] = {};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ++hist[window[at(x, y, w)]];
    int m[256];
    for (int i = 0; i < 256; ++i) {
        int sum = 0;
        // Level 0 is left out of the smoothing, so pure black pixels cannot form a peak. The sum
        // is divided by 3 even at the ends, where fewer bins contribute.
        for (int j = i - 1; j <= i + 1; ++j)
            if (j >= 1 && j <= 255)
                sum += hist[j];
        m[i] = sum / 3;
    }
    int d[256];
    d[0] = 0;
    for (int i = 1; i <= 254; ++i) {
        // Positive where counts fall towards brighter levels, negative where they rise. A change
        // under 100 is taken as noise and keeps the previous slope: 40 after 250 stays 250. At the
        // start there is none to keep, so -100, rising, is assumed.
        int v = m[i - 1] - m[i + 1];
        if (std::abs(v) < 100)
            v = d[i - 1] != 0 ? d[i - 1] : -100;
        d[i] = v;
    }
    d[255] = 0;
    int peaks[20], found = 0;
    // A peak is where rising turns to falling. Scanning downwards leaves the list sorted from
    // bright to dark, which the steps below rely on.
    for (int c = 254; c >= 3 && found < 20; --c)
        if (d[c - 1] < 0 && d[c] > 0)
            peaks[found++] = c;
    const int64_t massLimit = static_cast<int64_t>(w) * w / 100;
    int p[20], n = 0;
    for (int i = 0; i < found; ++i) {
        const int c = peaks[i];
        // A peak darker than 64 counts only if its three smoothed bins hold enough pixels. For a
        // window 200 wide the limit is 400.
        if (c < 64 && m[c - 1] + m[c] + m[c + 1] < massLimit)
            continue;
        p[n++] = c;
    }
    if (n == 0)
        return 0;
    if (n == 1)
        return p[0] / 2;
    // Two peaks give their midpoint: 200 and 40 start the sweep at 120.
    if (n == 2)
        return (p[0] + p[1]) / 2;
    const int64_t brightLimit = static_cast<int64_t>(w) * w / 18;
    int bright = 0;
    int64_t atLeast = 0;
    // Finds the brightest level with more than w * w / 18 pixels at or above it. It stays 0 if
    // that is never reached, and then every peak passes as bright.
    for (int i = 255; i >= 1; --i) {
        atLeast += hist[i];
        if (atLeast > brightLimit) {
            bright = i;
            break;
        }
    }
    // A becomes the dimmest peak still at or above bright, never the last one, and stays at the
    // brightest if none qualifies. Peaks 220, 180, 90 and 30 with bright at 150 give A = 180 and e
    // = 3, so B is 30 and the result 180 - 75 = 105.
    int A = p[0], e = 0;
    for (int j = 0; j <= n - 2; ++j) {
        e = j + 1;
        if (p[j] < bright)
            break;
        A = p[j];
    }
    if (e < n && p[e] >= 250)
        ++e;
    // The step past a peak of 250 or more can leave e equal to n. These two then fall back to
    // level 0 instead of reading past the list.
    auto valueAt = [&](int pos) { return pos < n ? p[pos] : 0; };
    auto countAt = [&](int pos) { return pos < n ? hist[p[pos]] : hist[0]; };
    int B = valueAt(e), best = countAt(e);
    // B is the most populated remaining peak by the raw histogram. With >= a tie goes to the
    // darker one.
    for (int pos = e + 1; pos < n; ++pos)
        if (countAt(pos) >= best) {
            best = countAt(pos);
            B = valueAt(pos);
        }
    return A - (A - B) / 2;
}

// Numbers the 4-connected blobs of 255 pixels and boxes them. The input may hold only 0 and 255,
// since any other value would later be read as a label.
KxBlobLabels LabelBlobs(const uint8_t* image, int w, int h, int minPixels)
{
    KxBlobLabels out;
    out.width = std::max(w, 0);
    out.height = std::max(h, 0);
    out.minPixels = minPixels;
    out.data.assign(image, image + static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    std::vector<uint8_t>& px = out.data;
    std::vector<size_t> stack;
    int count = 0;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            if (px[at(x, y, w)] != 255)
                continue;
            // One blob too many discards the whole result instead of returning the first 254.
            if (count >= kMaxBlobLabels)
                return noBlobs(std::move(out));
            const uint8_t label = static_cast<uint8_t>(++count);
            int minX = x, maxX = x, minY = y, maxY = y;
            // A pixel gets its label before it is pushed, so it enters the stack only once. The
            // explicit stack keeps a large blob from exhausting the call stack.
            px[at(x, y, w)] = label;
            stack.assign(1, at(x, y, w));
            while (!stack.empty()) {
                const size_t i = stack.back();
                stack.pop_back();
                const int cx = static_cast<int>(i % static_cast<size_t>(w)), cy = static_cast<int>(i / static_cast<size_t>(w));
                minX = std::min(minX, cx);
                maxX = std::max(maxX, cx);
                minY = std::min(minY, cy);
                maxY = std::max(maxY, cy);
                const int nx[4] = {cx - 1, cx + 1, cx, cx};
                const int ny[4] = {cy, cy, cy - 1, cy + 1};
                for (int k = 0; k < 4; ++k)
                    if (nx[k] >= 0 && nx[k] < w && ny[k] >= 0 && ny[k] < h && px[at(nx[k], ny[k], w)] == 255) {
                        px[at(nx[k], ny[k], w)] = label;
                        stack.push_back(at(nx[k], ny[k], w));
                    }
            }
            // The size test counts the half-open box: its last column and
            // last row are left out.
            int pixels = 0;
            // A solid 10 x 4 rectangle therefore counts 9 * 3 = 27 pixels, and a line one pixel
            // wide counts none.
            for (int yy = minY; yy < maxY; ++yy)
                for (int xx = minX; xx < maxX; ++xx)
                    pixels += px[at(xx, yy, w)] == label;
            if (pixels < minPixels) {
                // Erasing covers the full box, last row and column included, and tests the label
                // so that other blobs reaching into the box survive.
                for (int yy = minY; yy <= maxY; ++yy)
                    for (int xx = minX; xx <= maxX; ++xx)
                        if (px[at(xx, yy, w)] == label)
                            px[at(xx, yy, w)] = 0;
                // The number is used again for the next blob, which keeps the labels running from
                // 1 to count without gaps.
                --count;
                if (count > 250)
                    return noBlobs(std::move(out));
            }
        }
    out.count = count;
    std::vector<int> minX(static_cast<size_t>(count) + 1, w), minY(static_cast<size_t>(count) + 1, h),
        maxX(static_cast<size_t>(count) + 1, -1), maxY(static_cast<size_t>(count) + 1, -1);
    // The boxes are measured without the image's outermost rows and columns, so a blob touching
    // the left edge starts at 1. One lying wholly in that frame is never seen here and gets an
    // empty box.
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const int l = px[at(x, y, w)];
            if (l == 0 || l > count)
                continue;
            minX[l] = std::min(minX[l], x);
            maxX[l] = std::max(maxX[l], x);
            minY[l] = std::min(minY[l], y);
            maxY[l] = std::max(maxY[l], y);
        }
    // Width and height are differences of coordinates, one less than the pixels covered: columns 5
    // to 14 give a width of 9.
    for (int l = 1; l <= count; ++l) {
        if (maxX[l] < 0)
            out.boxes.push_back({0, 0, 0, 0});
        else
            out.boxes.push_back({minX[l], minY[l], maxX[l] - minX[l], maxY[l] - minY[l]});
        out.labels.push_back(l);
    }
    return out;
}

// Filters only the lists. The pixels of dropped blobs stay in data, and the kept ones retain their
// label numbers, so afterwards a blob must be looked up through labels and not by its position.
void KeepBlobsAbove(KxBlobLabels& b, int minWidth, int minHeight)
{
    std::vector<KxBlobBox> boxes;
    std::vector<int> labels;
    for (size_t i = 0; i < b.boxes.size(); ++i)
        if (b.boxes[i].width > minWidth && b.boxes[i].height > minHeight) {
            boxes.push_back(b.boxes[i]);
            labels.push_back(b.labels[i]);
        }
    b.boxes.swap(boxes);
    b.labels.swap(labels);
    b.count = static_cast<int>(b.boxes.size());
}

void KeepBlobsBelow(KxBlobLabels& b, int maxWidth, int maxHeight)
{
    std::vector<KxBlobBox> boxes;
    std::vector<int> labels;
    for (size_t i = 0; i < b.boxes.size(); ++i)
        if (b.boxes[i].width < maxWidth && b.boxes[i].height < maxHeight) {
            boxes.push_back(b.boxes[i]);
            labels.push_back(b.labels[i]);
        }
    b.boxes.swap(boxes);
    b.labels.swap(labels);
    b.count = static_cast<int>(b.boxes.size());
}

// Walks once around the first blob found and returns x, y pairs in one flat list, or an empty list
// if no pixel is 255.
std::vector<float> TraceOuterBoundary(const uint8_t* mask, int w, int h)
{
    std::vector<float> out;
    if (w <= 0 || h <= 0)
        return out;
    const size_t total = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t first = 0;
    // The start is the leftmost pixel of the topmost row, so nothing of the blob lies above it or
    // directly to its left.
    while (first < total && mask[first] != 255)
        ++first;
    if (first == total)
        return out;
    // Eight directions, clockwise on screen from the right, as y grows downwards.
    static const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    static const int dy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const int sx = static_cast<int>(first % static_cast<size_t>(w)), sy = static_cast<int>(first / static_cast<size_t>(w));
    int x = sx, y = sy, d = 0, failures = 0;
    // Each point appended is bounded by w * h and each run of failures by 8.
    for (;;) {
        const int nx = x + dx[d], ny = y + dy[d];
        if (nx >= 0 && nx < w && ny >= 0 && ny < h && mask[at(nx, ny, w)] == 255) {
            out.push_back(static_cast<float>(x));
            out.push_back(static_cast<float>(y));
            if (out.size() / 2 >= total)
                break;
            x = nx;
            y = ny;
            failures = 0;
            // The search resumes a quarter turn back from the move just made, which keeps the walk
            // on the outer edge: after a step right it first tries up.
            d = (d + 6) % 8;
            if (x == sx && y == sy && d == 0)
                break;
        } else {
            // All eight neighbours failed, so the blob is a single pixel and gives one point.
            if (failures == 7) {
                out.push_back(static_cast<float>(x));
                out.push_back(static_cast<float>(y));
                break;
            }
            ++failures;
            d = (d + 1) % 8;
            // Back at the start with the search turned round to its first direction, the outline
            // is closed. Two pixels side by side give two points.
            if (x == sx && y == sy && d == 0)
                break;
        }
    }
    return out;
}

// Looks for a dark ring around a light hole and fits a triangle to its outline. Returns the fit's
// code for the largest such blob, or 0 if there is none.
int FindTriangleCandidate(const KxTriangleRegionContext* context, const uint8_t* binary, int w, int h,
                          float out[3][2], float offX, float offY)
{
    KxBlobLabels outer = LabelBlobs(binary, w, h, 40);
    // In a window 200 wide a blob must be wider than 5 and narrower than 160.
    KeepBlobsAbove(outer, static_cast<int>(0.025 * w), static_cast<int>(0.025 * h));
    KeepBlobsBelow(outer, static_cast<int>(0.8 * w), static_cast<int>(0.8 * h));
    float best = 0.0f;
    int result = 0;
    for (int b = 0; b < outer.count; ++b) {
        const KxBlobBox box = outer.boxes[static_cast<size_t>(b)];
        std::vector<uint8_t> crop = cropBox(binary, w, box);
        // Light pixels become the foreground, so the same labelling now finds the holes inside the
        // blob.
        invertMask(crop);
        KxBlobLabels holes = LabelBlobs(crop.data(), box.width, box.height, 20);
        KeepBlobsAbove(holes, static_cast<int>(0.3 * box.width), static_cast<int>(0.3 * box.height));
        KeepBlobsBelow(holes, static_cast<int>(0.98 * box.width), static_cast<int>(0.98 * box.height));
        bool hasHole = false;
        // A true hole keeps 3 pixels from each side. Light areas open to the crop's edge fail:
        // their boxes start at 1 on the left or top, or leave just 2 on the right or bottom.
        for (const KxBlobBox& hole : holes.boxes)
            if (hole.x >= 3 && hole.y >= 3 && box.width - hole.width - hole.x >= 3 &&
                box.height - hole.height - hole.y >= 3) {
                hasHole = true;
                break;
            }
        if (!hasHole)
            continue;
        // The margin also takes in the last column and row that the half-open box omits, so the
        // outline is complete. It is clipped to the window.
        const int x0 = std::max(box.x - 10, 0), y0 = std::max(box.y - 10, 0);
        const int gw = x0 + box.width + 20 < w ? box.width + 20 : w - x0;
        const int gh = y0 + box.height + 20 < h ? box.height + 20 : h - y0;
        const float area = static_cast<float>(gw) * static_cast<float>(gh);
        // Only a larger area replaces the best so far; on a tie the earlier blob stays. The fit
        // below overwrites the result, so the largest blob decides even when its fit fails.
        if (!(area > best))
            continue;
        best = area;
        const int label = outer.labels[static_cast<size_t>(b)];
        std::vector<uint8_t> mask(static_cast<size_t>(gw) * static_cast<size_t>(gh));
        // Only this blob's label is copied, so a neighbour inside the margin cannot be traced by
        // mistake.
        for (int r = 0; r < gh; ++r)
            for (int c = 0; c < gw; ++c)
                mask[at(c, r, gw)] = outer.data[at(x0 + c, y0 + r, w)] == label ? 255 : 0;
        std::vector<float> points = TraceOuterBoundary(mask.data(), gw, gh);
        for (size_t i = 0; i < points.size(); i += 2) {
            // Moves the points from the mask to the window and then to the whole image, because
            // the fit is given the size of the whole image.
            points[i] += static_cast<float>(x0) + offX;
            points[i + 1] += static_cast<float>(y0) + offY;
        }
        result = FitTriangleCandidate(points.data(), static_cast<int>(points.size() / 2), context->camera, out,
                                      context->width, context->height);
    }
    return result;
}

int SearchTriangleMarker(const KxTriangleRegionContext* context, const uint8_t* window, int w, int h,
                         float out[3][2], int camIndex, float offX, float offY)
{
    std::vector<uint8_t> binary;
    try {
        binary.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        const int t0 = TriangleStartThreshold(window, w, h);
        int t = t0, step = 5;
        // Tries thresholds upwards to 220, then from just below the start down to 30. A start of
        // 120 gives 120, 125 and so on to 220, then 115, 110 and so on to 30.
        for (;;) {
            for (size_t i = 0; i < binary.size(); ++i)
                binary[i] = window[i] < t ? 255 : 0;
            ClearBorderBlobs(GreyBlock{binary.data(), w}, w, h, 1, 1);
            const int r = FindTriangleCandidate(context, binary.data(), w, h, out, offX, offY);
            // Any nonzero code ends the sweep, though DetectTriangleRegions accepts only 1.
            if (r != 0) {
                OrderTriangle(out, context->width, camIndex);
                return r;
            }
            t += step;
            if (step > 0 && t > 220) {
                t = t0 - 5;
                step = -5;
            }
            if (step < 0 && t < 30)
                return 0;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as finding nothing in this window.
        return 0;
    }
}

int DetectTriangleRegions(KxTriangleRegionContext* c, const uint8_t* image, const KxMarkerRegions* regions,
                          KxCameraParam* camera, int camIndex)
{
    if (image == nullptr || camera == nullptr)
        return -5;
    c->regionResult[0] = c->regionResult[1] = 0;
    // FindTriangleCandidate reads the camera from the context, so it must be set before the
    // search.
    c->camera = camera;
    const int W = c->width, H = c->height;
    // Tested before the record is written, so an object without a size or buffers leaves the
    // caller's record as it was.
    if (c->grey == nullptr || c->work == nullptr || W <= 0 || H <= 0)
        return -1;
    const GreyBlock grey{c->grey, W};
    GreyFromBgr(image, W, H, grey);
    if (SmoothGrey(W, H, grey) != 0)
        return -2;
    // Old points are cleared only once the grey image is ready. Null regions are refused after
    // this, so that -1 comes with an emptied record.
    camera->pointCount = 0;
    for (int i = 0; i < 10; ++i)
        camera->imagePoints[i][0] = camera->imagePoints[i][1] = 0.0f;
    if (regions == nullptr)
        return -1;
    for (int k = 0; k < 2; ++k) {
        // The window is clipped to the image; one outside it finds nothing.
        const KxRect& r = regions->region[k];
        // 64-bit sums keep x + width from overflowing. A window at x = -20 with width 100 is
        // clipped to columns 0 to 79.
        const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
        const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, W);
        const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, H);
        if (x1 <= x0 || y1 <= y0)
            continue;
        const int ww = static_cast<int>(x1 - x0), wh = static_cast<int>(y1 - y0);
        // The window is packed into work with its own width as the row length. Being clipped, it
        // fits a buffer made for the whole image.
        for (int y = 0; y < wh; ++y)
            std::memcpy(c->work + at(0, y, ww), c->grey + at(static_cast<int>(x0), static_cast<int>(y0) + y, W),
                        static_cast<size_t>(ww));
        float pts[3][2] = {};
        c->regionResult[k] = SearchTriangleMarker(c, c->work, ww, wh, pts, camIndex, static_cast<float>(x0),
                                                  static_cast<float>(y0));
        if (c->regionResult[k] != 1)
            continue;
        // Refinement runs on the whole smoothed image, not the window copy, as pts is already in
        // image coordinates.
        RefineTriangleCorners(W, H, c->grey, pts, 3, 3, -1, -1, kMarkerCriteria);
        for (int i = 0; i < 3; ++i) {
            camera->imagePoints[3 * k + i][0] = pts[i][0];
            camera->imagePoints[3 * k + i][1] = pts[i][1];
        }
        // The first window owns slots 0 to 2 and the second 3 to 5. A second window found alone
        // gives 6 with the first three slots at zero, so callers must check the return code.
        camera->pointCount = 3 * (k + 1);
    }
    // Success needs a marker in both windows; one alone still answers -1, with its points left in
    // the record.
    return c->regionResult[0] == 1 && c->regionResult[1] == 1 ? 0 : -1;
}

}  // namespace kx
