// Marker corner detection: each of two fixed search windows of a camera
// picture is undistorted onto a rectilinear canvas, where the marker's edges
// are straight; the marker is the largest dark region there, its outer
// triangle and the triangle of its hole are fitted to the region's borders,
// and the corners are taken back into the camera picture.
#include "marker_corners.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "kx_internal.h"
#include "kxview.h"
#include "lens.h"

namespace kx {

namespace {

/* First and last row, then first and last column, of windows 0 and 1. */
constexpr ImageWindow kSearchWindows[4][2] = {
    {{277, 356, 32, 137}, {284, 365, 578, 687}},
    {{249, 348, 61, 155}, {242, 344, 563, 659}},
    {{63, 141, 75, 121}, {173, 288, 640, 683}},
    {{211, 322, 56, 102}, {42, 114, 586, 642}},
};

constexpr uint8_t kDark = 0;
constexpr uint8_t kLight = 255;
// Third value used only in the scratch plane of removeBorderRegions; it has to differ from kDark
// and kLight, since a pixel's value there is also its visited state.
constexpr uint8_t kReached = 128;
// Upper bound on the sweeps. A region that winds so much that 20 forward and backward scans do not
// reach all of it keeps its unreached rest dark.
constexpr int kBorderPasses = 20;
constexpr int kLabelIterations = 19;
// In canvas pixels and compared strictly: a contour point exactly 3 away from an edge takes no
// part in that edge's fit.
constexpr float kEdgeBand = 3.0f;

/* Rounded canvas coordinate, kept on the canvas; what no pixel can be (not
 * a number) goes to 0. */
int canvasCoordinate(float v, int last)
{
    // The comparison is negated so that NaN, for which every ordering test is false, takes this
    // branch together with the negative values. Infinity is caught by the next test, so only
    // finite values in range are rounded.
    if (!(v >= 0.0f))
        return 0;
    if (v >= static_cast<float>(last))
        return last;
    return roundOr(v, 0);
}

/* The straight line through two points, as a x + b y + c = 0. */
struct Line {
    float a, b, c;
    bool defined() const { return a != 0.0f || b != 0.0f; }
    float distance(const ContourPoint& p) const
    {
        // Divides by the length of (a, b), so callers check defined() first; a line through two
        // equal points would give 0 / 0 here.
        return std::fabs(a * static_cast<float>(p.x) + b * static_cast<float>(p.y) + c) / std::sqrt(a * a + b * b);
    }
};

// For (10,0) and (0,10) this gives a = 10, b = 10, c = -100, that is x + y = 10. Unlike a slope
// form it also holds vertical lines, which triangleCorners needs while it is still searching for
// corners. Two equal points give a = b = 0, which defined() reports.
Line lineThrough(const ContourPoint& p, const ContourPoint& q)
{
    const float x1 = static_cast<float>(p.x), y1 = static_cast<float>(p.y);
    const float x2 = static_cast<float>(q.x), y2 = static_cast<float>(q.y);
    return {y2 - y1, x1 - x2, x2 * y1 - x1 * y2};
}

/* Index of the first point of strictly greatest distance. */
template <class Distance>
size_t farthest(const std::vector<ContourPoint>& points, Distance distance)
{
    // Needs at least one point. On a tie the earlier point stays, so the result depends on the
    // order of the contour, which boundaryPoints delivers row by row.
    size_t best = 0;
    float bestDistance = distance(points[0]);
    for (size_t i = 1; i < points.size(); ++i) {
        const float d = distance(points[i]);
        if (d > bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

size_t farthestFromPoint(const std::vector<ContourPoint>& points, const ContourPoint& from)
{
    return farthest(points, [&](const ContourPoint& p) {
        const float dx = static_cast<float>(p.x - from.x), dy = static_cast<float>(p.y - from.y);
        return std::sqrt(dx * dx + dy * dy);
    });
}

size_t farthestFromLine(const std::vector<ContourPoint>& points, const Line& line)
{
    return farthest(points, [&](const ContourPoint& p) { return line.distance(p); });
}

/* Where two fitted lines cross; kNoCorner when either is missing or they do
 * not cross. */
Corner intersection(const FittedLine& l1, const FittedLine& l2)
{
    // Equal slopes mean parallel or identical lines and would divide by zero below. Vertical edges
    // never get this far as valid lines, because fitLine rejects them.
    if (!l1.valid || !l2.valid || l1.slope == l2.slope)
        return kNoCorner;
    // Solves l1.slope x + l1.intercept = l2.slope x + l2.intercept. For y = -x + 10 and y = 0: x =
    // (0 - 10) / (-1 - 0) = 10, y = 0.
    const float x = (l2.intercept - l1.intercept) / (l1.slope - l2.slope);
    const float y = l1.slope * x + l1.intercept;
    if (!std::isfinite(x) || !std::isfinite(y))
        return kNoCorner;
    return {x, y};
}

}  // namespace

bool searchWindowsOf(int type, ImageWindow (&windows)[2])
{
    // The type indexes the table directly, so it is checked first. On false the windows are left
    // unwritten and the caller has to fill them itself.
    if (type < 0 || type > 3)
        return false;
    windows[0] = kSearchWindows[type][0];
    windows[1] = kSearchWindows[type][1];
    return true;
}

CanvasWindow canvasWindowOf(const KxCameraParam& camera, const ImageWindow& window)
{
    const int rows[4] = {window.row0, window.row0, window.row1, window.row1};
    const int cols[4] = {window.col0, window.col1, window.col0, window.col1};
    // Starts inside out, with the minimum at the far end and the maximum at 0, so the first corner
    // sets both ends. Afterwards x0 <= x1 and y0 <= y1, so the box is at least one pixel wide and
    // high.
    CanvasWindow box{kCanvasWidth - 1, kCanvasHeight - 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
        // Offset from the principal point in units of the lens scale; r is then the image height
        // that the lens model turns into an angle off the axis.
        const float a = (static_cast<float>(cols[i]) - camera.cx) / camera.mu;
        const float b = (static_cast<float>(rows[i]) - camera.cy) / camera.mv;
        const float r = std::sqrt(a * a + b * b);
        // The principal point looks along the axis: the canvas centre.
        float x = kCanvasCenterX, y = kCanvasCenterY;
        if (r != 0.0f) {
            const float theta = lensAngleOfHeight(&camera, r);
            // A rectilinear picture puts a ray at the tangent of its angle, while a / r and b / r
            // keep its direction around the axis. Near 90 degrees the tangent grows without limit,
            // which is why the result is clamped to the canvas below.
            const float t = std::tan(theta);
            x = camera.mu * t * a / r + kCanvasCenterX;
            y = camera.mv * t * b / r + kCanvasCenterY;
        }
        const int cx = canvasCoordinate(x, kCanvasWidth - 1);
        const int cy = canvasCoordinate(y, kCanvasHeight - 1);
        box.x0 = std::min(box.x0, cx);
        box.x1 = std::max(box.x1, cx);
        box.y0 = std::min(box.y0, cy);
        box.y1 = std::max(box.y1, cy);
    }
    return box;
}

Plane greyOf(const uint8_t* bgr, int width, int height)
{
    Plane grey(width, height);
    // The picture must hold 3 x n bytes without row padding, as pixel i is read at byte 3 i.
    const size_t n = grey.pixels.size();
    for (size_t i = 0; i < n; ++i)
        grey.pixels[i] = lumaOf(bgr + 3 * i);
    return grey;
}

// Inverse of the projection in canvasWindowOf. It is used twice: to find where each canvas pixel
// is sampled, and at the end to carry the fitted corners back, so both follow the same geometry.
Corner cameraPointOf(const KxCameraParam& camera, const CanvasWindow& window, Corner point)
{
    // An exact comparison is enough because the marker value is handed on unchanged and never
    // computed. Only the pair (-1, -1) counts as missing.
    if (point.x == kNoCorner.x && point.y == kNoCorner.y)
        return kNoCorner;
    // The point is relative to the window, so the window's origin is added before the canvas
    // centre is taken off. The tangent offsets e and g result, and atan(t) below is the ray's
    // angle.
    const float e = (static_cast<float>(window.x0) + point.x - kCanvasCenterX) / camera.mu;
    const float g = (static_cast<float>(window.y0) + point.y - kCanvasCenterY) / camera.mv;
    const float t = std::sqrt(e * e + g * g);
    // On the axis there is no direction, and e / t would be 0 / 0.
    if (t == 0.0f)
        return {camera.cx, camera.cy};
    const float rho = lensHeightOfAngle(&camera, std::atan(t));
    return {camera.cx + (e / t) * rho * camera.mu, camera.cy + (g / t) * rho * camera.mv};
}

namespace {

// Grey is either Plane or BgrLuma; it needs width, height and at(row, col). The loop runs over the
// output pixels and looks up the source of each, so the canvas gets no gaps where it is stretched.
template <class Grey>
Plane reprojectFrom(const Grey& grey, const KxCameraParam& camera, const CanvasWindow& window)
{
    // Filled with 0, so canvas pixels whose source lies outside the picture stay black, and
    // adaptiveThreshold then takes them as dark.
    Plane out(window.width(), window.height());
    // For a picture of width 0 this is -1 and for width 1 it is 0; the range test below then fails
    // for every point and no pixel is read.
    const float lastX = static_cast<float>(grey.width - 1);
    const float lastY = static_cast<float>(grey.height - 1);
    for (int r = 0; r < out.height; ++r)
        for (int c = 0; c < out.width; ++c) {
            const Corner p = cameraPointOf(camera, window, {static_cast<float>(c), static_cast<float>(r)});
            // Both neighbours of the interpolation must lie in the picture.
            if (!(p.x >= 0.0f && p.x < lastX && p.y >= 0.0f && p.y < lastY))
                continue;
            // Truncation equals rounding down because the range test has already excluded
            // negatives; it also guarantees that ix + 1 and iy + 1 exist.
            const int ix = static_cast<int>(p.x), iy = static_cast<int>(p.y);
            const float fx = p.x - static_cast<float>(ix), fy = p.y - static_cast<float>(iy);
            const float v = (1.0f - fx) * (1.0f - fy) * grey.at(iy, ix) + fx * (1.0f - fy) * grey.at(iy, ix + 1) +
                            (1.0f - fx) * fy * grey.at(iy + 1, ix) + fx * fy * grey.at(iy + 1, ix + 1);
            out.at(r, c) = static_cast<uint8_t>(std::min(255, roundOr(v, 0)));
        }
    return out;
}

}  // namespace

Plane reprojectWindow(const Plane& grey, const KxCameraParam& camera, const CanvasWindow& window)
{
    return reprojectFrom(grey, camera, window);
}

Plane reprojectWindow(const BgrLuma& grey, const KxCameraParam& camera, const CanvasWindow& window)
{
    return reprojectFrom(grey, camera, window);
}

Plane adaptiveThreshold(const Plane& in)
{
    const int W = in.width, H = in.height;
    Plane out(W, H);
    // Sums reach 255 x the window's area, beyond 32 bits on large canvases.
    const size_t stride = static_cast<size_t>(W) + 1;
    // One extra row and column of zeros, so that the window sums below need no special case at row
    // or column 0.
    std::vector<int64_t> integral(stride * (static_cast<size_t>(H) + 1), 0);
    for (int y = 0; y < H; ++y) {
        int64_t rowSum = 0;
        for (int x = 0; x < W; ++x) {
            rowSum += in.at(y, x);
            // Entry (y + 1, x + 1) is the sum of all pixels in rows 0..y and columns 0..x: the
            // total above plus this row's part so far.
            integral[(y + 1) * stride + x + 1] = integral[y * stride + x + 1] + rowSum;
        }
    }
    // For 33 x 40 this is 9.9, cut to 9. A shorter side under 4 gives 0, which leads to the empty
    // window handled below.
    const int b = static_cast<int>(0.3f * static_cast<float>(std::min(W, H)));
    for (int y = 0; y < H; ++y) {
        // The window reaches b - 1 rows and columns back and b forward, except
        // along the top rows, where it also reaches b columns back.
        const bool top = y < b;
        int r0 = top ? 0 : y - b + 1;
        int r1 = (top || y + b < H) ? y + b : H - 1;
        for (int x = 0; x < W; ++x) {
            int c0, c1;
            if (x < b) {
                c0 = 0;
                c1 = x + b;
            } else {
                c0 = top ? x - b : x - b + 1;
                c1 = x + b <= W - 1 ? x + b : W - 1;
            }
            // The window never leaves the picture, and a radius of 0 leaves
            // it empty: then the pixel is compared with itself.
            c0 = std::max(c0, 0);
            c1 = std::min(c1, W - 1);
            const int rr0 = std::max(r0, 0), rr1 = std::min(r1, H - 1);
            const int64_t value = in.at(y, x);
            int64_t count = 0, sum = 0;
            if (c1 >= c0 && rr1 >= rr0) {
                count = static_cast<int64_t>(rr1 - rr0 + 1) * (c1 - c0 + 1);
                // Sum of the window from four table entries: all up to its lower right corner,
                // less the part above and the part to the left, plus the corner taken off twice.
                // The cost does not depend on the radius.
                sum = integral[(rr1 + 1) * stride + c1 + 1] - integral[rr0 * stride + c1 + 1] -
                      integral[(rr1 + 1) * stride + c0] + integral[rr0 * stride + c0];
            } else {
                count = 1;
                sum = value;
            }
            // value > sum / count, without the division.
            const bool light = value > 140 || (value >= 70 && value * count > sum);
            // With radius 3 an inner window has 6 x 6 = 36 pixels. If all are 100, then 3600 >
            // 3600 fails and the pixel is dark; with one of them at 0 the sum is 3500 and it is
            // light. Even areas of up to 140 therefore come out dark.
            out.at(y, x) = light ? kLight : kDark;
        }
    }
    return out;
}

void removeBorderRegions(Plane& plane)
{
    const int W = plane.width, H = plane.height;
    // Marks go into a copy; the plane itself changes only in the last loop, once it is known which
    // dark pixels are connected to the border.
    Plane mark = plane;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if ((y == 0 || y == H - 1 || x == 0 || x == W - 1) && mark.at(y, x) == kDark)
                mark.at(y, x) = kReached;
    // Marks a dark pixel that has a marked neighbour above, below, left or right, and tells
    // whether it did. It works in place, so one scan can carry a mark along a whole run of pixels.
    auto reach = [&](int y, int x) {
        if (mark.at(y, x) != kDark)
            return false;
        const bool next = (y > 0 && mark.at(y - 1, x) == kReached) || (y < H - 1 && mark.at(y + 1, x) == kReached) ||
                          (x > 0 && mark.at(y, x - 1) == kReached) || (x < W - 1 && mark.at(y, x + 1) == kReached);
        if (next)
            mark.at(y, x) = kReached;
        return next;
    };
    // The forward scan carries marks right and down, the backward scan left and up. Bends against
    // both directions need further passes; a full pass without a change means nothing more can be
    // reached.
    for (int pass = 0; pass < kBorderPasses; ++pass) {
        bool changed = false;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                changed |= reach(y, x);
        for (int y = H - 1; y >= 0; --y)
            for (int x = W - 1; x >= 0; --x)
                changed |= reach(y, x);
        if (!changed)
            break;
    }
    for (size_t i = 0; i < plane.pixels.size(); ++i)
        if (mark.pixels[i] == kReached)
            plane.pixels[i] = kLight;
}

// Every inner dark pixel starts with its own number in row order and repeatedly takes the smallest
// label among its four neighbours. The outermost rows and columns stay 0, which lets settle read
// all four neighbours without bounds checks.
std::vector<int32_t> labelDarkRegions(const Plane& plane)
{
    const int W = plane.width, H = plane.height;
    std::vector<int32_t> labels(plane.pixels.size(), 0);
    auto at = [&](int y, int x) -> int32_t& { return labels[static_cast<size_t>(y) * W + x]; };
    int32_t next = 0;
    for (int y = 1; y < H - 1; ++y)
        for (int x = 1; x < W - 1; ++x)
            if (plane.at(y, x) == kDark)
                at(y, x) = ++next;
    auto settle = [&](int y, int x) {
        int32_t& v = at(y, x);
        if (v == 0)
            return;
        // Zero is background and is skipped, otherwise it would spread as the smallest value.
        // Labels only ever go down, so a region settles on the number of its first pixel unless
        // the iterations end earlier.
        for (int32_t n : {at(y - 1, x), at(y + 1, x), at(y, x - 1), at(y, x + 1)})
            if (n != 0 && n < v)
                v = n;
    };
    // The labels after the previous iteration's backward pass; nothing at first,
    // so that every labelled pixel counts as changed in the first iteration.
    std::vector<int32_t> previous(labels.size(), 0);
    for (int iteration = 0; iteration < kLabelIterations; ++iteration) {
        // With three rows or fewer the backward pass would have no row to visit, so the initial
        // labels are returned unmerged.
        if (H - 2 < 2)
            break;
        for (int y = 1; y <= H - 2; ++y)
            for (int x = 1; x <= W - 2; ++x)
                settle(y, x);
        int64_t changed = 0;
        // Ends at row and column 2, so row 1 and column 1 are settled by the forward pass alone.
        // Changes there are not counted either and do not keep the iterations going.
        for (int y = H - 2; y >= 2; --y)
            for (int x = W - 2; x >= 2; --x) {
                settle(y, x);
                const size_t i = static_cast<size_t>(y) * W + x;
                if (labels[i] != 0 && (iteration == 0 || labels[i] != previous[i]))
                    ++changed;
                previous[i] = labels[i];
            }
        if (changed == 0)
            break;
    }
    return labels;
}

// labels must hold width x height entries in row order, since the output is filled by the same
// index.
Plane largestRegion(const std::vector<int32_t>& labels, int width, int height)
{
    int32_t top = 0;
    for (int32_t v : labels)
        top = std::max(top, v);
    std::vector<int64_t> counts(static_cast<size_t>(top) + 1, 0);
    for (int32_t v : labels)
        if (v > 0)
            ++counts[v];
    // Stays 0 when nothing is labelled. Every label then equals the winner and the whole plane
    // turns dark, which leaves no light neighbour and so no boundary points.
    int32_t winner = 0;
    int64_t most = 0;
    // The strict comparison keeps the smaller label on a tie. Pieces of one region whose labels
    // were not fully merged are counted separately.
    for (int32_t v = 1; v <= top; ++v)
        if (counts[v] > most) {
            winner = v;
            most = counts[v];
        }
    Plane out(width, height);
    for (size_t i = 0; i < labels.size(); ++i)
        out.pixels[i] = labels[i] == winner ? kDark : kLight;
    return out;
}

std::vector<ContourPoint> boundaryPoints(const Plane& plane)
{
    std::vector<ContourPoint> points;
    // Leaving out the outermost rows and columns keeps the 3 x 3 lookup inside the plane; a plane
    // under three pixels either way gives no points.
    for (int y = 1; y < plane.height - 1; ++y)
        for (int x = 1; x < plane.width - 1; ++x) {
            if (plane.at(y, x) != kDark)
                continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (plane.at(y + dy, x + dx) != kDark) {
                        edge = true;
                        break;
                    }
            if (edge)
                points.push_back({x, y});
        }
    return points;
}

FittedLine fitLine(const std::vector<ContourPoint>& points)
{
    // Whole-pixel coordinates: the sums are exact in double precision, so the
    // denominator is exactly 0 when every point lies in one column.
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (const ContourPoint& p : points) {
        sx += p.x;
        sy += p.y;
        sxy += static_cast<double>(p.x) * p.y;
        sxx += static_cast<double>(p.x) * p.x;
    }
    const double n = static_cast<double>(points.size());
    // For (0,0), (1,1), (2,1), (3,3) the sums are 6, 5, 12 and 14, so this is 4 x 14 - 36 = 20,
    // the slope 18 / 20 = 0.9 and the intercept (70 - 72) / 20 = -0.1.
    const double denominator = n * sxx - sx * sx;
    if (points.size() < 2 || denominator == 0.0)
        return {false, 0.0f, 0.0f};
    const float slope = static_cast<float>((n * sxy - sx * sy) / denominator);
    const float intercept = static_cast<float>((sxx * sy - sx * sxy) / denominator);
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return {false, 0.0f, 0.0f};
    return {true, slope, intercept};
}

// Looks for the corners by distance alone: p1 is farthest from the first contour point, p2 from
// p1, and p3 from the line p1 p2. Then p4 and p5 are searched again, each as the point farthest
// from the edge opposite. These points only choose which contour points belong to which edge; the
// returned corners are crossings of fitted lines.
Triangle triangleCorners(const std::vector<ContourPoint>& contour)
{
    if (contour.size() < 3)
        return noTriangle();
    const ContourPoint p1 = contour[farthestFromPoint(contour, contour[0])];
    const ContourPoint p2 = contour[farthestFromPoint(contour, p1)];
    const Line l12 = lineThrough(p1, p2);
    // p1 equals p2 only when all points coincide.
    if (!l12.defined())
        return noTriangle();
    const ContourPoint p3 = contour[farthestFromLine(contour, l12)];
    const Line l32 = lineThrough(p3, p2);
    // On a straight contour all distances are 0, so farthest returns the first point as p3. For
    // (0,5) to (3,5) p1 is (3,5) and p2 is (0,5), which p3 repeats, and the search ends here.
    if (!l32.defined())
        return noTriangle();
    const ContourPoint p4 = contour[farthestFromLine(contour, l32)];
    const Line l43 = lineThrough(p4, p3);
    if (!l43.defined())
        return noTriangle();
    const ContourPoint p5 = contour[farthestFromLine(contour, l43)];
    // The order fixes the order of the result: edges 0 and 1 meet at p5, 1 and 2 at p3, and 0 and
    // 2 at p4.
    const Line edges[3] = {lineThrough(p5, p4), lineThrough(p3, p5), l43};
    FittedLine fitted[3];
    for (int e = 0; e < 3; ++e) {
        // Has to come before the distance test, which cannot work with a line through two equal
        // points. The two corners on this edge are then missing, while the third can still be
        // found.
        if (!edges[e].defined()) {
            fitted[e] = {false, 0.0f, 0.0f};
            continue;
        }
        // A point close to a corner can lie in the band of two edges and then counts in both fits.
        std::vector<ContourPoint> near;
        for (const ContourPoint& p : contour)
            if (edges[e].distance(p) < kEdgeBand)
                near.push_back(p);
        fitted[e] = fitLine(near);
    }
    return {intersection(fitted[0], fitted[1]), intersection(fitted[1], fitted[2]),
            intersection(fitted[0], fitted[2])};
}

WindowTriangles detectInWindow(const Plane& reprojected)
{
    const int W = reprojected.width, H = reprojected.height;
    Plane binary = adaptiveThreshold(reprojected);
    // Must run before the regions are compared by size, or a large dark area at the window's edge
    // could win over the marker.
    removeBorderRegions(binary);
    const Plane region = largestRegion(labelDarkRegions(binary), W, H);
    WindowTriangles found;
    found.outer = triangleCorners(boundaryPoints(region));
    // The region's holes: everything else, less what reaches the border.
    Plane holes = region;
    // Swapping dark and light lets the same border removal work on the surroundings: they touch
    // the border and vanish, while light areas enclosed by the region remain as dark ones. All
    // enclosed areas go into one triangle search, without a choice by size.
    for (uint8_t& v : holes.pixels)
        v = v == kDark ? kLight : kDark;
    removeBorderRegions(holes);
    found.inner = triangleCorners(boundaryPoints(holes));
    return found;
}

}  // namespace kx

KX_API void kxDetectCorner(const uint8_t* image, KxCameraParam* camera, int32_t type)
{
    // Returns before anything is written, so the record keeps its old points and count.
    if (image == nullptr || camera == nullptr)
        return;
    for (int i = 0; i < KX_MAX_POINTS; ++i)
        for (int j = 0; j < 2; ++j) {
            camera->imagePoints[i][j] = 0.0f;
            camera->worldPoints[i][j] = 0.0f;
        }
    camera->pointCount = 0;

    kx::ImageWindow windows[2];
    if (!kx::searchWindowsOf(type, windows)) {
        std::printf("Invalid mode\n");
        // An unknown type does not end the call. Both windows become the single pixel (0, 0),
        // whose canvas window is 1 x 1 and has no inner pixels, so all corners come out as not
        // found.
        windows[0] = windows[1] = {0, 0, 0, 0};
    }
    const KxCameraParam& cam = *camera;
    // Only the pixels the two windows sample are read, and their luma taken
    // there: the picture the record claims may be far larger than they are.
    const kx::BgrLuma grey{image, std::max(cam.ssize_width, 0), std::max(cam.ssize_height, 0)};
    for (int w = 0; w < 2; ++w) {
        // Without the memory for a window its corners stay not found.
        kx::WindowTriangles found{kx::noTriangle(), kx::noTriangle()};
        const kx::CanvasWindow canvas = kx::canvasWindowOf(cam, windows[w]);
        try {
            // The three stages allocate their planes inside the try block; when one fails, found
            // keeps its initial value and the loop goes on with the other window.
            found = kx::detectInWindow(kx::reprojectWindow(grey, cam, canvas));
        } catch (const std::bad_alloc&) {
        }
        for (int c = 0; c < 3; ++c) {
            const kx::Corner outer = kx::cameraPointOf(cam, canvas, found.outer[c]);
            const kx::Corner inner = kx::cameraPointOf(cam, canvas, found.inner[c]);
            // Outer corners fill slots 0 to 5 and inner ones 6 to 11, three per window: corner 2
            // of window 1 goes to slots 5 and 11.
            camera->imagePoints[3 * w + c][0] = outer.x;
            camera->imagePoints[3 * w + c][1] = outer.y;
            camera->imagePoints[6 + 3 * w + c][0] = inner.x;
            camera->imagePoints[6 + 3 * w + c][1] = inner.y;
        }
    }
    // Always 12, even if corners are missing; those hold (-1, -1), so a caller has to test the
    // points and not the count.
    camera->pointCount = 12;
}
