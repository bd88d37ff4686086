// Camera-record-driven triangle detector: corner refinement on the plain grey
// plane and the fixed order of each marker's corners.
#include <cmath>
#include <cstring>
#include <vector>

#include "camera_triangle_detector.h"
#include "kx_internal.h"

namespace kx {
namespace before {

namespace {

// Moves each detected marker corner to the tip of the marker's edge inside a small grey patch,
// then stores the corners of the first two markers in the camera record in a fixed order. Each
// patch is thresholded, cleaned and reduced to one outline, and the outline point farthest from
// where it leaves the patch becomes the new corner. The patch helpers rewrite the patch in place,
// so their order matters. Refinement runs before ordering, because the ordering works on the
// refined positions.
constexpr int kPatch = 26;
constexpr int kPatchPixels = kPatch * kPatch;

/* Keeps only the 4-connected blob of set pixels nearest to the patch centre. */
void keepCentreBlob(uint8_t* patch)
{
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    labelPlane(patch, kPatch, kPatch, labels, counts);
    // This starting distance exceeds any in the patch (at most sqrt(338), about 18.4), so any set
    // pixel can win. With none set, keep stays 0 and the patch is cleared.
    float nearest = std::sqrt(1352.0f);
    int keep = 0;
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < kPatch; ++x) {
            const int label = labels[static_cast<size_t>(y * kPatch + x)];
            if (label == 0)
                continue;
            const float d = std::sqrt(static_cast<float>((x - 13) * (x - 13) + (y - 13) * (y - 13)));
            if (d < nearest) {
                nearest = d;
                keep = label;
            }
        }
    for (int i = 0; i < kPatchPixels; ++i)
        patch[i] = keep != 0 && labels[static_cast<size_t>(i)] == keep ? 255 : 0;
}

/* Keeps only the largest region of set pixels (labels 1..675, the first on
 * ties). */
void keepLargestRegion(uint8_t* patch)
{
    std::vector<uint16_t> labels;
    std::vector<int> counts;
    const int n = labelPlane(patch, kPatch, kPatch, labels, counts);
    int keep = 0, best = 0;
    for (int label = 1; label <= n && label <= 675; ++label) {
        const int count = label < 675 ? counts[static_cast<size_t>(label)] : 0;
        if (count > best) {
            best = count;
            keep = label;
        }
    }
    for (int i = 0; i < kPatchPixels; ++i)
        patch[i] = keep != 0 && labels[static_cast<size_t>(i)] == keep ? 255 : 0;
}

// Picks the grey level that best separates the patch into two classes by between-class variance.
// The strict comparison keeps the lowest level on ties, and a uniform patch scores 0 throughout
// and returns 0.
int otsuThreshold(const uint8_t* patch)
{
    int histogram[256] = {};
    for (int i = 0; i < kPatchPixels; ++i)
        ++histogram[patch[i]];
    float meanTotal = 0.0f;
    for (int i = 0; i < 256; ++i)
        meanTotal += static_cast<float>(i) * static_cast<float>(histogram[i]) / kPatchPixels;
    float w = 0.0f, m = 0.0f, bestScore = 0.0f;
    int threshold = 0;
    for (int k = 0; k < 256; ++k) {
        const float p = static_cast<float>(histogram[k]) / kPatchPixels;
        w += p;
        m += static_cast<float>(k) * p;
        const float spread = w * (1.0f - w);
        const float between = meanTotal * w - m;
        // The floor on the divisor avoids dividing by zero while one class is still empty.
        const float score = between * between / (spread > 1e-6f ? spread : 1e-6f);
        if (score > bestScore) {
            bestScore = score;
            threshold = k;
        }
    }
    return threshold;
}

}  // namespace

// Returns the refined corner in image coordinates, or the input corner unchanged when the patch
// does not fit in the image or no usable edge is found.
IntPoint refineCorner(const uint8_t* grey, int w, int h, IntPoint corner)
{
    const int x0 = corner.x - 13, y0 = corner.y - 13;
    // The patch spans corner - 13 to corner + 12, so at width 1280 only x from 13 to 1267 is
    // refined.
    if (x0 < 0 || y0 < 0 || corner.x + 12 > w - 1 || corner.y + 12 > h - 1)
        return corner;
    uint8_t patch[kPatchPixels];
    for (int y = 0; y < kPatch; ++y)
        std::memcpy(patch + y * kPatch, grey + static_cast<size_t>(y0 + y) * w + x0, kPatch);

    const int t = otsuThreshold(patch);
    // Dark pixels become the set ones; level t itself counts as bright.
    for (int i = 0; i < kPatchPixels; ++i)
        patch[i] = patch[i] < t ? 255 : 0;
    for (int y = 1; y <= 24; ++y)
        for (int x = 1; x <= 24; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += patch[(y + dy) * kPatch + x + dx];
            uint8_t& p = patch[y * kPatch + x];
            // A clear pixel is filled when at least 7 neighbours are set (7 * 255 = 1785), and a
            // set one is dropped when fewer than 3 of the 9 are set, itself included. The pass
            // works in place, so later pixels see earlier changes.
            if (p == 0 && sum > 1784)
                p = 255;
            else if (p == 255 && sum < 765)
                p = 0;
        }
    keepCentreBlob(patch);
    // Inverting turns the surroundings into the set region; holes inside the blob become separate
    // regions, which the next step drops unless one is the largest.
    for (int i = 0; i < kPatchPixels; ++i)
        patch[i] = static_cast<uint8_t>(255 - patch[i]);
    keepLargestRegion(patch);

    // Outline of the region around the marker: its edge towards the marker
    // is the marker's edge inside the patch.
    uint8_t outline[kPatchPixels] = {};
    IntPoint discard[1];
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < kPatch; ++x) {
            const uint8_t v = patch[y * kPatch + x];
            const uint8_t above = y > 0 ? patch[(y - 1) * kPatch + x] : 0;
            if (v == 255 && above != v && outline[y * kPatch + x] == 0)
                traceFrom(patch, kPatch, kPatch, x, y, outline, discard, 0);
        }
    // Where the region touches the patch border, its outline follows the frame rather than the
    // marker, so the border ring is cleared.
    for (int i = 0; i < kPatch; ++i) {
        outline[i] = 0;
        outline[(kPatch - 1) * kPatch + i] = 0;
        outline[i * kPatch] = 0;
        outline[i * kPatch + kPatch - 1] = 0;
    }

    IntPoint crossings[96];
    int crossingCount = 0;
    auto meet = [&](int x, int y) {
        if (outline[y * kPatch + x] != 0 && crossingCount < 96)
            crossings[crossingCount++] = {x, y};
    };
    // Walks the ring one pixel inside the border, where the marker's edge leaves the patch. The
    // rows skip the ring's corners already visited by the columns, giving at most 92 crossings.
    for (int y = 1; y <= 24; ++y)
        meet(1, y);
    for (int y = 1; y <= 24; ++y)
        meet(24, y);
    for (int x = 2; x <= 23; ++x)
        meet(x, 1);
    for (int x = 2; x <= 23; ++x)
        meet(x, 24);

    IntPoint e1{}, e2{};
    bool ends = false;
    if (crossingCount == 2) {
        e1 = crossings[0];
        e2 = crossings[1];
        ends = true;
    } else if (crossingCount >= 3) {
        // An edge can cross the ring in several adjacent pixels, so the ends must be more than 3
        // pixels apart. There is no early exit: the last such pair wins.
        for (int i = 0; i < crossingCount; ++i)
            for (int j = i + 1; j < crossingCount; ++j) {
                const float dx = static_cast<float>(crossings[j].x - crossings[i].x);
                const float dy = static_cast<float>(crossings[j].y - crossings[i].y);
                if (std::sqrt(dx * dx + dy * dy) > 3.0f) {
                    e1 = crossings[i];
                    e2 = crossings[j];
                    ends = true;
                }
            }
    }
    if (!ends)
        return corner;

    // The tip of a V-shaped edge has the largest summed distance to its two ends. With ends (1,
    // 20) and (24, 20), a tip at (13, 5) scores about 37.8, while either end scores 23.
    float best = 0.0f;
    IntPoint tip{};
    bool found = false;
    for (int y = 0; y < kPatch; ++y)
        for (int x = 0; x < kPatch; ++x) {
            if (outline[y * kPatch + x] == 0)
                continue;
            const float d1 = std::sqrt(static_cast<float>((x - e1.x) * (x - e1.x) + (y - e1.y) * (y - e1.y)));
            const float d2 = std::sqrt(static_cast<float>((x - e2.x) * (x - e2.x) + (y - e2.y) * (y - e2.y)));
            if (d1 + d2 > best) {
                best = d1 + d2;
                tip = {x, y};
                found = true;
            }
        }
    if (!found)
        return corner;
    return {x0 + tip.x, y0 + tip.y};
}

// Angle in degrees of (x, y) around (cx, cy), with image y pointing down: 0 is left, 90 below, 180
// right and 270 above. For centre (100, 100), the point (90, 110) gives 45.
float cornerAngle(int cx, int cy, int x, int y)
{
    const int dy = cy - y, dx = cx - x;
    if (dy == 0)
        return dx >= 0 ? 0.0f : 180.0f;
    if (dx == 0)
        return dy < 0 ? 90.0f : 270.0f;
    const float r = std::atan(static_cast<float>(dy) / static_cast<float>(dx)) * 180.0f / 3.1415927f;
    if (dx > 0)
        return dy < 0 ? -r : 360.0f - r;
    return 180.0f - r;
}

// Puts a leading bottom corner first and the others clockwise on screen after it. For camera 0 at
// width 1280, corners (100, 200), (140, 200), (120, 160) come out as (140, 200), (100, 200), (120,
// 160): the angles from the lead are 250 and 125.
void orderCorners(const IntPoint in[3], int camIndex, int imageWidth, IntPoint out[3])
{
    const int cx = (in[0].x + in[1].x + in[2].x) / 3;
    const int cy = (in[0].y + in[1].y + in[2].y) / 3;
    IntPoint s[3] = {in[0], in[1], in[2]};
    // Insertion sort by descending y, lowest corner in the image first; equal rows keep their
    // input order.
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && s[j].y > s[j - 1].y; --j)
            std::swap(s[j], s[j - 1]);
    if (camIndex == 0 || camIndex == 1) {
        const bool leftOfMiddle = cx < imageWidth / 2;
        // Of the two bottom corners, the one nearer the image's middle leads.
        if (leftOfMiddle ? s[1].x > s[0].x : s[0].x > s[1].x)
            std::swap(s[0], s[1]);
    }
    // Prefilling gives every slot a value even if a corner matches neither angle range below.
    for (int i = 0; i < 3; ++i)
        out[i] = in[i];
    out[0] = s[0];
    const float a0 = cornerAngle(cx, cy, s[0].x, s[0].y);
    for (int i = 1; i < 3; ++i) {
        float d = cornerAngle(cx, cy, s[i].x, s[i].y) - a0;
        if (d < 0.0f)
            d += 360.0f;
        if (0.0f < d && d < 180.0f)
            out[2] = s[i];
        else if (180.0f <= d && d < 360.0f)
            out[1] = s[i];
    }
}

// Refines every listed marker in place, but only the first two reach the record: marker 0 fills
// points 0 to 2, marker 1 points 3 to 5.
void writeRefinedCorners(TrianglePlanes& planes, KxCameraParam* camera, int camIndex)
{
    MarkerList& list = planes.markers;
    for (int m = 0; m < list.count; ++m)
        for (int c = 0; c < 3; ++c)
            list.corners[m][c] = refineCorner(planes.grey.data(), planes.width, planes.height, list.corners[m][c]);
    for (int m = 0; m < 2 && m < list.count; ++m) {
        IntPoint ordered[3];
        orderCorners(list.corners[m], camIndex, camera->ssize_width, ordered);
        for (int c = 0; c < 3; ++c) {
            camera->imagePoints[m * 3 + c][0] = static_cast<float>(ordered[c].x);
            camera->imagePoints[m * 3 + c][1] = static_cast<float>(ordered[c].y);
        }
    }
    camera->pointCount = 6;
}

}  // namespace before
}  // namespace kx
