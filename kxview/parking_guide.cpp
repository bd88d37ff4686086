// Parking guide lines: the two rear guide lines on the ground for one
// steering angle, their projection into a camera picture and the display
// unit's 16-bit point format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "finite_inputs.h"
#include "kx_internal.h"
#include "kxview.h"
#include "little_endian.h"

namespace {

constexpr float kSeparator = -1.0f;
// The most points one steering position holds (the record's limit).
constexpr int kMaxPointsPerStep = 100;

// One side of one segment: n points from the segment's start to its end.
struct SegmentFrame {
    float C;            // wheelBase / 2 + rearOverhang
    float ofs;          // carLength / 2 - wheelBase / 2
    float y0;           // startOffset + ofs + segStart
    float segStart;
    float segEnd;
    float R;            // turning radius
    bool straight;
    bool firstSegment;
};

void sidePoint(const SegmentFrame& s, float xs, int i, int n, float* out)
{
    // A segment of a single point per side has no spacing: it sits at the
    // segment's start rather than dividing by n - 1 = 0.
    const float steps = n > 1 ? static_cast<float>(n - 1) : 1.0f;
    const float t = n > 1 ? static_cast<float>(i) : 0.0f;
    float x, y;
    if (s.straight) {
        const float dy = (s.segEnd - s.segStart) / steps;
        x = xs;
        y = s.C + (s.y0 + t * dy);
    } else {
        const float u = xs - s.R;
        const float phiEnd = (s.segEnd + s.ofs) / s.R;
        const float phi0 = s.firstSegment ? s.y0 / (s.R - xs) : s.y0 / s.R;
        const float phi = phi0 + t * (phiEnd - phi0) / steps;
        x = s.R + u * std::cos(phi);
        y = s.C - u * std::sin(phi);
    }
    out[0] = x;
    out[1] = -y;
}

// The most guide points projected at a time.
constexpr int kProjectionChunk = 256;

// Pixels of up to kProjectionChunk guide points. The guide points lie behind
// the car at negative y; the camera model works in the ground frame where
// the rear is positive y, so they are turned over first (separators stay).
void projectGuidePoints(const KxCameraParam* camera, const float* world, float* pixels, int count)
{
    float ground[2 * kProjectionChunk];
    for (int i = 0; i < count; ++i) {
        const float x = world[2 * i];
        const float y = world[2 * i + 1];
        const bool separator = x == kSeparator && y == kSeparator;
        ground[2 * i] = x;
        ground[2 * i + 1] = separator ? y : -y;
    }
    kxWorldToImage2D(camera, ground, pixels, count);
}

}  // namespace

KX_API int kxGetPGSWorldPoints(KxPgsParam* record, float* out)
{
    if (!record || !out)
        return KX_ERR_NULL;
    // Each side of a segment is at most the record's 100-point limit; fewer
    // than 2 leaves no room for the separators.
    if (record->pointsPerStep < 2 || record->pointsPerStep > kMaxPointsPerStep)
        return KX_ERR_HANDLE;

    // The points and the record's work fields are made on copies and handed
    // out only when every point is a number: a turning radius of 0 (a wheel
    // base of 0) or one at a guide line's own x has no arc.
    KxPgsParam work = *record;
    KxPgsParam* const pgs = &work;
    float points[2 * kMaxPointsPerStep];
    pgs->lineCount = KX_PGS_LINE_COUNT;
    pgs->turnCenterY = 0.0f;
    const float a = static_cast<float>(-(static_cast<double>(pgs->steerAngle) * 0.017453292519943295));
    const float tanA = std::tan(a);
    pgs->turnRadius = static_cast<float>(static_cast<double>(pgs->wheelBase) / static_cast<double>(tanA));

    SegmentFrame s{};
    s.ofs = static_cast<float>(pgs->carLength) / 2.0f - static_cast<float>(pgs->wheelBase) / 2.0f;
    const float xR = static_cast<float>(pgs->tread) / 2.0f;
    const float xL = -static_cast<float>(pgs->tread) / 2.0f;
    s.C = static_cast<float>(pgs->wheelBase) / 2.0f + static_cast<float>(pgs->rearOverhang);
    s.R = pgs->turnRadius;
    s.straight = pgs->steerAngle == 0;

    const int half = (pgs->pointsPerStep - 2) / 2;
    const int first = 4 * half / 10;
    const int second = 4 * (half - first) / 10;
    const int counts[KX_PGS_LINE_COUNT] = {first, second, half - first - second};

    float* p = points;
    for (int k = 0; k < KX_PGS_LINE_COUNT; ++k) {
        // Distances are signed millimetres, at both ends of a segment.
        pgs->segStart = k == 0 ? 0 : pgs->lines[k - 1].distance;
        pgs->segEnd = static_cast<float>(pgs->lines[k].distance);
        s.segStart = static_cast<float>(pgs->segStart);
        s.segEnd = pgs->segEnd;
        s.y0 = static_cast<float>(pgs->startOffset) + s.ofs + s.segStart;
        s.firstSegment = k == 0;
        const int n = counts[k];
        pgs->lines[k].pointCount = 0;
        for (int i = 0; i < n; ++i, p += 2)
            sidePoint(s, xR, i, n, p);
        for (int i = n - 1; i >= 0; --i, p += 2)
            sidePoint(s, xL, i, n, p);
        pgs->lines[k].pointCount += 2 * n;
        if (k < KX_PGS_LINE_COUNT - 1) {
            p[0] = kSeparator;
            p[1] = kSeparator;
            p += 2;
            pgs->lines[k].pointCount += 1;
        }
    }
    pgs->pointsPerStep = 2 * half + 2;
    const int written = static_cast<int>(p - points) / 2;
    if (!kx::allFinite(points, 2 * written))
        return KX_ERR_HANDLE;
    std::memcpy(out, points, sizeof(float) * 2 * static_cast<size_t>(written));
    *record = work;
    return KX_OK;
}

KX_API int kxGetPGSWorldToImage(KxCameraParam* camera, const float* world, float* image, int n)
{
    if (!camera || !world || !image)
        return KX_ERR_NULL;
    if (n < 0)
        return KX_ERR_HANDLE;
    if (n == 0)
        return KX_OK;
    if (!kx::cameraLensIsFinite(*camera) || !kx::cameraPoseIsFinite(*camera) || !kx::allFinite(world, 2 * int64_t(n)))
        return KX_ERR_HANDLE;
    // Points are handled a chunk at a time, so that no count a caller passes
    // makes a buffer. Every pixel is checked before any is written, so that
    // a refusal leaves the caller's buffer as it was: a run of one chunk
    // (each steering position is) is projected once and copied; a longer run
    // is projected twice, to check it and then into the caller's buffer (the
    // same points give the same pixels).
    float pixels[2 * kProjectionChunk];
    for (int64_t first = 0; first < n; first += kProjectionChunk) {
        const int count = static_cast<int>(std::min<int64_t>(kProjectionChunk, n - first));
        projectGuidePoints(camera, world + 2 * first, pixels, count);
        if (!kx::allFinite(pixels, 2 * int64_t{count}))
            return KX_ERR_HANDLE;
    }
    if (n <= kProjectionChunk) {
        std::memcpy(image, pixels, sizeof(float) * 2 * static_cast<size_t>(n));
        return KX_OK;
    }
    for (int64_t first = 0; first < n; first += kProjectionChunk) {
        const int count = static_cast<int>(std::min<int64_t>(kProjectionChunk, n - first));
        projectGuidePoints(camera, world + 2 * first, image + 2 * first, count);
    }
    return KX_OK;
}

KX_API void kxMakeBinPGS(KxPgsParam* pgs, uint8_t* dst, int* length, int pointSpace, int dynamic)
{
    if (length)
        *length = 0;
    if (!pgs || !dst)
        return;
    const float* source = pointSpace ? pgs->imagePoints : pgs->worldPoints;
    if (!source || pgs->steps < 1 || pgs->pointsPerStep < 1 || pgs->pointsPerStep > kMaxPointsPerStep)
        return;
    const int64_t perStep = pgs->pointsPerStep;
    int64_t first = 0;
    int64_t count = perStep;
    if (dynamic) {
        count = int64_t{pgs->steps} * perStep;
    } else {
        first = int64_t{(pgs->steps - 1) / 2} * perStep;
    }
    if (4 * count > std::numeric_limits<int>::max())
        return;
    const float* pair = source + 2 * first;
    for (int64_t i = 0; i < count; ++i, pair += 2) {
        for (int c = 0; c < 2; ++c) {
            const uint16_t v = static_cast<uint16_t>(static_cast<uint32_t>(kx::roundOr(pair[c], 0)) & 0xFFFFu);
            kxp::writeLe16(dst + 4 * i + 2 * c, v);
        }
    }
    if (length)
        *length = static_cast<int>(4 * count);
}
