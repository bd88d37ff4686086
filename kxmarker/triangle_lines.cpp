// Windowed triangle detector: RANSAC sides, corners, validation and order.
#include "triangle_lines.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kx_internal.h"
#include "marker_geometry.h"

namespace kx {

namespace {

// Turns the outline points of a blob into the three corners of a triangle. The points are
// undistorted so that straight sides become straight lines, then a random search finds the line
// with the most points near it, takes those points away and searches the rest for the next side.
// Crossing the three lines pairwise gives the corners, which go back through the lens and are
// checked for position, size and shape in the image. Putting the corners in a fixed order is a
// separate step, and the fitting does not call it.
constexpr double kPi = 3.141592653589793;

/* Hypotheses per line: confidence 0.99, inlier share 0.5, two points each. */
const int kHypotheses = static_cast<int>(std::log(0.010000000000000009) / std::log(1.0 - 0.5 * 0.5) + 1);

/* Bounds that keep a hopeless outline from searching for ever. */
constexpr int kMaxLineSearches = 20000;
constexpr int kMaxDraws = 100000;

// Perpendicular distance from the cross product. Dividing by the direction's length matters
// because RemoveLineInliers leaves a direction as long as the side, not a unit vector.
double lineDistance(const KxLine2D& l, double x, double y)
{
    return std::fabs((x - l.pointX) * l.dirY - (y - l.pointY) * l.dirX) / std::sqrt(l.dirX * l.dirX + l.dirY * l.dirY);
}

/* Image pixels per undistorted unit across a line at its point; 1 without a
 * camera (distances stay in undistorted units). */
double pixelScale(const KxLine2D& l, const KxCameraParam* camera)
{
    if (camera == nullptr)
        return 1.0;
    const float p[2] = {static_cast<float>(l.pointX), static_cast<float>(l.pointY)};
    const float q[2] = {static_cast<float>(l.pointX + l.dirX), static_cast<float>(l.pointY + l.dirY)};
    return pixelsAcrossLine(camera, p, q);
}

struct Fitter {
    const KxCameraParam* camera;   /* null: thresholds in undistorted units */

    // Returns the point count of the best hypothesis, or 0 when no two different points exist. The
    // line is written only when a hypothesis has at least one point near it.
    double ransac(const float* points, int count, KxLine2D* line, double threshold) const
    {
        if (count < 2)
            return 0.0;
        int best = 0;
        std::vector<int> inliers(static_cast<size_t>(count));
        std::vector<float> chosen;
        // log(0.01) / log(0.75) is 16.01, so adding 1 and truncating gives 17 hypotheses.
        for (int h = 0; h < kHypotheses; ++h) {
            int pair[2];
            if (!DrawDistinctPair(points, count, pair))
                return 0.0;
            const float two[4] = {points[2 * pair[0]], points[2 * pair[0] + 1], points[2 * pair[1]],
                                  points[2 * pair[1] + 1]};
            KxLine2D candidate;
            FitPrincipalAxis(two, 2, &candidate);
            const double scale = pixelScale(candidate, camera);
            // The threshold is in pixels but the points are in undistorted units, so it is divided
            // by the scale at this candidate: at 500 pixels per unit, 2.5 becomes 0.005. Without a
            // camera the scale is 1.
            const int n = CountLineInliers(candidate, points, count, threshold / scale, inliers.data());
            if (n > best) {
                best = n;
                chosen.clear();
                for (int i = 0; i < n; ++i) {
                    chosen.push_back(points[2 * inliers[static_cast<size_t>(i)]]);
                    chosen.push_back(points[2 * inliers[static_cast<size_t>(i)] + 1]);
                }
                // The line handed back is refitted through all the near points, not just the drawn
                // pair. The returned count still belongs to the pair's line, and on equal counts
                // the earlier hypothesis stays.
                FitPrincipalAxis(chosen.data(), n, line);
            }
        }
        return best;
    }

    // Finds the sides one by one in a private copy of the points, which shrinks with each accepted
    // side. The caller's corners are written only if all three sides cross.
    bool fit(const float* input, int count, float corners[3][2]) const
    {
        std::vector<float> p(input, input + 2 * static_cast<size_t>(std::max(count, 0)));
        int n = count;
        double minInliers = 10.0, previous = 0.0;
        int repeats = 0, accepted = 0;
        KxLine2D lines[3];
        for (int search = 0; accepted < 3; ++search) {
            if (search >= kMaxLineSearches)
                return false;
            KxLine2D line{};
            const double c = ransac(p.data(), n, &line, 2.5);
            // No two distinct points are left: no side can be found.
            if (c == 0.0)
                return false;
            // A side needs 10 points at first. A weaker result is retried, since the next random
            // pairs may do better.
            if (c >= minInliers) {
                n = RemoveLineInliers(p.data(), &line, n, 2.5 / pixelScale(line, camera));
                lines[accepted++] = line;
            } else if (c == previous) {
                // The 101st time a weak count equals the one just before it, that count becomes
                // the new minimum. The repeats need not be consecutive, and the lowered minimum
                // also holds for the sides still to be found.
                if (++repeats > 100) {
                    minInliers = c;
                    repeats = 0;
                }
            }
            previous = c;
        }
        float ends[3][2][2];
        for (int i = 0; i < 3; ++i) {
            const KxLine2D& l = lines[i];
            // The direction now spans the whole side, so this reaches 500 side lengths each way
            // from its start, not 500 units. Sides that stop short of each other can therefore
            // still cross.
            ends[i][0][0] = static_cast<float>(l.pointX - 500.0 * l.dirX);
            ends[i][0][1] = static_cast<float>(l.pointY - 500.0 * l.dirY);
            ends[i][1][0] = static_cast<float>(l.pointX + 500.0 * l.dirX);
            ends[i][1][1] = static_cast<float>(l.pointY + 500.0 * l.dirY);
        }
        float out[3][2];
        for (int i = 0; i < 3; ++i) {
            // Corner i is where sides i and i + 1 meet, with side 2 wrapping round to side 0.
            const int j = (i + 1) % 3;
            if (!IntersectSegments(out[i], ends[i][0], ends[i][1], ends[j][0], ends[j][1]))
                return false;
        }
        for (int i = 0; i < 3; ++i) {
            corners[i][0] = out[i][0];
            corners[i][1] = out[i][1];
        }
        return true;
    }
};

}  // namespace

bool DrawDistinctPair(const float* points, int count, int pair[2])
{
    if (count < 2)
        return false;
    // Without two different points the drawing could never stop.
    bool distinct = false;
    // Comparing with point 0 alone is enough: if none differs from it, all points are equal.
    for (int i = 1; i < count && !distinct; ++i)
        distinct = points[2 * i] != points[0] || points[2 * i + 1] != points[1];
    if (!distinct)
        return false;
    int taken = 0;
    // Different points may be rare among many copies of one point, so the number of draws is
    // bounded too. The second draw is compared by coordinates, not by index.
    for (int draw = 0; draw < kMaxDraws && taken < 2; ++draw) {
        const int i = crtRand() % count;
        if (taken == 1 && points[2 * i] == points[2 * pair[0]] && points[2 * i + 1] == points[2 * pair[0] + 1])
            continue;
        pair[taken++] = i;
    }
    return taken == 2;
}

// Fits by perpendicular distance, so steep lines need no special case. The result is a unit
// direction through the mean point. For (0, 0) and (2, 2), e is 0 and k is 2, giving 45 degrees
// through (1, 1). The count must be above 0, as the sums are divided by it.
void FitPrincipalAxis(const float* points, int count, KxLine2D* line)
{
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = 0; i < count; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double n = count;
    const double e = (sxx - sx * sx / n) / n - (syy - sy * sy / n) / n;
    const double k = 2.0 * (sxy - sx * sy / n) / n;
    // Only a spread without any direction (e and k both 0) has no axis; with
    // e alone 0 the axis lies at 45 degrees, which atan2 gives.
    const double angle = e == 0.0 && k == 0.0 ? 0.0 : std::atan2(k, e) / 2.0;
    *line = {std::cos(angle), std::sin(angle), sx / n, sy / n};
}

int CountLineInliers(const KxLine2D& line, const float* points, int count, double threshold, int* inliers)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (lineDistance(line, points[2 * i], points[2 * i + 1]) < threshold) {
            if (inliers != nullptr)
                inliers[n] = i;
            ++n;
        }
    return n;
}

// Moves the points farther than the threshold to the front of the array, in their order, and
// returns how many there are. The line becomes the side itself: its point is one end and its
// direction reaches to the other.
int RemoveLineInliers(float* points, KxLine2D* line, int count, double threshold)
{
    const KxLine2D l = *line;
    const double norm2 = l.dirX * l.dirX + l.dirY * l.dirY;
    double a = 1000.0, b = -1000.0;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        if (lineDistance(l, x, y) > threshold) {
            points[2 * kept] = points[2 * i];
            points[2 * kept + 1] = points[2 * i + 1];
            ++kept;
            continue;
        }
        // Position along the line in multiples of its direction; the smallest and largest values
        // mark the two ends of the side.
        const double t = ((x - l.pointX) * l.dirX + (y - l.pointY) * l.dirY) / norm2;
        a = std::min(a, t);
        b = std::max(b, t);
    }
    *line = {(b - a) * l.dirX, (b - a) * l.dirY, l.pointX + a * l.dirX, l.pointY + a * l.dirY};
    return kept;
}

// Solves for the fractions s and r along the two segments. For (0, 0)-(4, 0) and (1, -1)-(1, 1), u
// is 8, s is 2 / 8 and r is 4 / 8, so they cross at (1, 0). Parallel segments give u = 0 and no
// point.
bool IntersectSegments(float out[2], const float p1[2], const float q1[2], const float p2[2], const float q2[2])
{
    const float d1x = q1[0] - p1[0], d1y = q1[1] - p1[1];
    const float d2x = q2[0] - p2[0], d2y = q2[1] - p2[1];
    const float u = d1x * d2y - d1y * d2x;
    if (u == 0.0f)
        return false;
    const float sn = d2x * (p1[1] - p2[1]) - d2y * (p1[0] - p2[0]);
    const float rn = d1x * (p1[1] - p2[1]) - d1y * (p1[0] - p2[0]);
    if (sn == 0.0f && rn == 0.0f)
        return false;
    const float s = sn / u, r = rn / u;
    // Written so that NaN fails.
    if (!(s >= 0.0f && s <= 1.0f && r >= 0.0f && r <= 1.0f))
        return false;
    out[0] = p1[0] + s * d1x;
    out[1] = p1[1] + s * d1y;
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// Returns 1 for an acceptable triangle and 0 otherwise. The comparison is written so that a NaN
// corner fails.
int ValidateTriangle(const float c[3][2], int width, int height)
{
    for (int i = 0; i < 3; ++i)
        if (!(0.0f < c[i][0] && c[i][0] < static_cast<float>(width - 1) && 0.0f < c[i][1] &&
              c[i][1] < static_cast<float>(height - 1)))
            return 0;
    int len[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float dx = c[j][0] - c[i][0], dy = c[j][1] - c[i][1];
        len[i] = roundOr(std::sqrt(dx * dx + dy * dy), 0);
    }
    std::sort(len, len + 3, [](int x, int y) { return x > y; });
    if (len[2] <= 9)
        return 0;
    // The lengths are sorted longest first. Sides 40, 35, 10 pass, since 4 * 10 reaches 40; 41,
    // 35, 10 fail.
    return len[1] + len[2] >= len[0] && 4 * len[2] >= len[0] ? 1 : 0;
}

// Angle in [0, 360) of a corner seen from the centroid, with y pointing down: left is 0, below is
// 90, right is 180 and above is 270. It grows anticlockwise on the screen.
double CentroidAngle(double cx, double cy, double x, double y)
{
    const double f = cx - x, e = cy - y;
    if (e == 0.0)
        return f >= 0.0 ? 0.0 : 180.0;
    if (f == 0.0)
        return e < 0.0 ? 90.0 : 270.0;
    double a = std::atan2(-e, f) * 180.0 / kPi;
    if (a < 0.0)
        a += 360.0;
    // Adding 360 to a tiny negative angle can round to exactly 360, which would break the
    // half-open range.
    if (a >= 360.0)
        a -= 360.0;
    return a;
}

// Corner 0 is the lowest in the image, and the others follow clockwise on the screen. With camera
// 2, (0, 10), (10, 10), (5, 0) becomes (0, 10), (5, 0), (10, 10).
void OrderTriangle(float c[3][2], int width, int camIndex)
{
    const float cx = (c[0][0] + c[1][0] + c[2][0]) / 3.0f;
    const float cy = (c[0][1] + c[1][1] + c[2][1]) / 3.0f;
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return c[a][1] > c[b][1]; });
    // For these two cameras corner 0 is chosen from the two lowest corners by x: the right one if
    // the centroid is in the left half of the image, otherwise the left one.
    if (camIndex == 0 || camIndex == 1) {
        const float x0 = c[order[0]][0], x1 = c[order[1]][0];
        if (cx < static_cast<float>(width / 2)) {
            if (x1 > x0)
                std::swap(order[0], order[1]);
        } else if (x1 <= x0) {
            std::swap(order[0], order[1]);
        }
    }
    float in[3][2];
    for (int i = 0; i < 3; ++i) {
        in[i][0] = c[order[i]][0];
        in[i][1] = c[order[i]][1];
    }
    // Every slot gets a corner, also when two corners share an angle: those
    // fill the free slots in their sorted order.
    int slot[3] = {0, -1, -1};
    const double a0 = CentroidAngle(cx, cy, in[0][0], in[0][1]);
    int unplaced[2], left = 0;
    for (int i = 1; i < 3; ++i) {
        double diff = CentroidAngle(cx, cy, in[i][0], in[i][1]) - a0;
        if (diff < 0.0)
            diff += 360.0;
        // Angles grow anticlockwise, so a corner less than half a turn ahead of corner 0 comes
        // last in clockwise order and takes slot 2.
        const int target = (diff > 0.0 && diff < 180.0) ? 2 : (diff >= 180.0 && diff < 360.0) ? 1 : -1;
        if (target > 0 && slot[target] < 0)
            slot[target] = i;
        else
            unplaced[left++] = i;
    }
    for (int i = 0; i < left; ++i)
        for (int s = 1; s < 3; ++s)
            if (slot[s] < 0) {
                slot[s] = unplaced[i];
                break;
            }
    for (int s = 0; s < 3; ++s) {
        c[s][0] = in[slot[s]][0];
        c[s][1] = in[slot[s]][1];
    }
}

bool FitTriangleLines(const float* points, int count, float corners[3][2])
{
    return Fitter{nullptr}.fit(points, count, corners);
}

double RansacLine(const float* points, int count, KxLine2D* line, double threshold)
{
    return Fitter{nullptr}.ransac(points, count, line, threshold);
}

// Returns 1 when the outline gives an acceptable triangle. The corners are in image pixels and may
// already have been written when the result is 0, so use them only after a 1.
int FitTriangleCandidate(const float* points, int count, const KxCameraParam* camera, float corners[3][2],
                         int width, int height)
{
    std::vector<float> ideal(2 * static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i)
        kxFeatureUndistortion(points + 2 * i, &ideal[2 * static_cast<size_t>(i)], camera);
    float fitted[3][2];
    if (!Fitter{camera}.fit(ideal.data(), count, fitted))
        return 0;
    for (int i = 0; i < 3; ++i) {
        kxFeatureDistortion(fitted[i], corners[i], camera);
        if (!std::isfinite(corners[i][0]) || !std::isfinite(corners[i][1]))
            return 0;
    }
    return ValidateTriangle(corners, width, height);
}

}  // namespace kx
