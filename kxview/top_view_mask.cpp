// Which camera shows each pixel of the 2-D top view: seam parameters, the
// blend weights of the four corner regions, the seam lines of the "Line" mask
// type, and the final mask with the car picture laid over it.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kx_internal.h"
#include "top_view_2d.h"

namespace kx {

namespace {

constexpr float kSeamLimit = 88.0f;
constexpr float kHalfLimit = 44.0f;
constexpr float kMinHalf = 0.01f;
// With the half width of 44 the automatic band runs from 4 to 92 degrees, as seamParamsOf does not
// pass it through limitBand.
constexpr float kAutoSeam = 48.0f;

// Keeps the blending band inside 0..88 degrees around its seam.
void limitBand(float fov, float half, float* seam, float* bandHalf)
{
    // The edge of a camera's view lies fov / 2 from straight ahead, hence 90 - fov / 2 from
    // sideways: 130 degrees give a seam at 25.
    float s = (180.0f - fov) * 0.5f;
    if (s > kSeamLimit)
        s = kSeamLimit;
    // The band stays symmetric, so the nearer limit cuts both sides: a seam at 25 with a half
    // width of 44 gets 25, a band of 0 to 50.
    if (s - half < 0.0f)
        half = s;
    if (s + half > kSeamLimit)
        half = kSeamLimit - s;
    *seam = s;
    *bandHalf = half;
}

void setPixel(uint8_t* px, uint8_t b, uint8_t g, uint8_t r)
{
    px[0] = b;
    px[1] = g;
    px[2] = r;
}

// A layer colour has no channel at 0 or 255, which keeps it apart from the camera codes, whose B
// and G are 0 or 255. Other car picture pixels let the seam mask through.
bool isLayerColour(const uint8_t* px)
{
    return px[0] >= 1 && px[0] <= 254 && px[1] >= 1 && px[1] <= 254 && px[2] >= 1 && px[2] <= 254;
}

}  // namespace

// MASK_LINE gets nearly hard seams from the fields of view, MASK_BLEND_FOV blends over blendWidth
// degrees on each side of them, and other types keep the automatic values.
SeamParams seamParamsOf(int maskType, float frontFov, float rearFov, float blendWidth)
{
    SeamParams p{kAutoSeam, kHalfLimit, kAutoSeam, kHalfLimit};
    if (maskType == MASK_BLEND_FOV || maskType == MASK_LINE) {
        float half = kMinHalf;
        if (maskType == MASK_BLEND_FOV) {
            half = blendWidth;
            if (half > kHalfLimit)
                half = kHalfLimit;
            if (half <= 0.0f)
                half = kMinHalf;
        }
        limitBand(frontFov, half, &p.frontSeam, &p.frontHalf);
        limitBand(rearFov, half, &p.rearSeam, &p.rearHalf);
    }
    return p;
}

// Weight of the side camera at point (a, b), from its direction as seen from the car corner (c,
// d). Callers mirror coordinates so that outward is positive. With a seam at 48 and a half width
// of 44, an angle of 70 gives 128 - 63 = 65.
uint8_t cornerWeight(float a, float b, float c, float d, float seam, float half)
{
    float g;
    if (b == d)
        g = a >= c ? 0.0f : 180.0f;
    else
        g = std::atan2(b - d, a - c) * 57.29578f;
    float h = g - seam;
    if (h > 180.0f)
        h -= 360.0f;
    // A half width of 0, which limitBand can return, fails this test and so is not divided by. In
    // the band the result is at least 1, while 0 is kept for a camera shown alone.
    if (std::fabs(h) < half)
        return static_cast<uint8_t>(128 - truncOr(127.0f * h / half, 0));
    return h >= 0.0f ? 0 : 255;
}

namespace {

/* Directions clearly outside a corner's blending band, as slopes: a point
 * whose direction from the car corner lies more than kBandMargin degrees
 * beyond the band's edges gets the weight of its side without an arc
 * tangent. The margin is far above the few 1e-5 degrees by which the
 * single-precision angle can differ from the true one, so the weight is the
 * one cornerWeight gives. */
constexpr double kBandMargin = 0.01;

struct BandSlopes {
    double above;   // slope (rise over run) beyond which the angle passes the band's far edge
    double below;   // slope under which it stays below the band's near edge
};

BandSlopes bandSlopesOf(float seam, float half)
{
    const double degree = 3.14159265358979323846 / 180.0;
    const double hi = static_cast<double>(seam) + static_cast<double>(half) + kBandMargin;
    const double lo = static_cast<double>(seam) - static_cast<double>(half) - kBandMargin;
    BandSlopes s;
    // Near and past 90 degrees the tangent blows up and changes sign, so infinity switches this
    // shortcut off; the automatic band, with its edge at 92.01, takes that way.
    s.above = hi < 89.0 ? std::tan(hi * degree) : std::numeric_limits<double>::infinity();
    // A slope of -1 cannot match a positive rise and run, so a band starting near 0 has no
    // shortcut on this side.
    s.below = lo > 1.0 ? std::tan(lo * degree) : -1.0;
    return s;
}

inline uint8_t cornerWeightOf(float a, float b, float c, float d, float seam, float half, const BandSlopes& s)
{
    const float run = a - c, rise = b - d;
    // Only with both differences positive does the slope grow with the angle from 0 to 90, so
    // comparing slopes ranks the angles; other directions take the arc tangent.
    if (run > 0.0f && rise > 0.0f) {
        const double r = run, q = rise;
        if (q >= r * s.above)
            return 0;
        if (q <= r * s.below)
            return 255;
    }
    return cornerWeight(a, b, c, d, seam, half);
}

}  // namespace

// Writes every seam mask pixel as a camera code in B and G with the side camera's weight in R. The
// car rectangle cuts the picture into nine regions: the corners are blended, the strips between
// them show one camera and the middle gets the line colour.
void buildSeamWeights(KxTopview2DContext& ctx)
{
    KxImage* mask = ctx.seamMask;
    if (mask == nullptr || mask->rowData == nullptr)
        return;
    const SeamParams seams = seamParamsOf(ctx.maskType, ctx.frontFov, ctx.rearFov, ctx.blendWidth);
    const float hw = static_cast<float>(ctx.carWidthPx / 2);
    const float hl = static_cast<float>(ctx.carLengthPx / 2);
    const uint8_t carR = static_cast<uint8_t>(ctx.lineColor & 0xFF);
    const uint8_t carG = static_cast<uint8_t>((ctx.lineColor >> 8) & 0xFF);
    const uint8_t carB = static_cast<uint8_t>((ctx.lineColor >> 16) & 0xFF);
    const BandSlopes front = bandSlopesOf(seams.frontSeam, seams.frontHalf);
    const BandSlopes rear = bandSlopesOf(seams.rearSeam, seams.rearHalf);
    for (int i = 0; i < mask->height; ++i) {
        uint8_t* px = mask->rowData[i];
        const float dy = static_cast<float>(i - ctx.workCenterY);
        for (int j = 0; j < mask->width; ++j, px += 3) {
            const float dx = static_cast<float>(j - ctx.workCenterX);
            // The comparisons are strict, so the rectangle's own border columns belong to the
            // middle, as do its border rows below.
            const bool left = j < ctx.rectLeft;
            const bool right = j > ctx.rectRight;
            if (i < ctx.rectTop) {
                if (left) {
                    setPixel(px, 0, 0, cornerWeightOf(-dx, -dy, hw, hl, seams.frontSeam, seams.frontHalf, front));
                } else if (right) {
                    const uint8_t r = cornerWeightOf(dx, -dy, hw, hl, seams.frontSeam, seams.frontHalf, front);
                    // (0, 255) with weight 0 would mean the right camera alone, so a zero weight
                    // has to change the code to (0, 0), the front camera. The rear-left corner
                    // switches to (255, 255) for the same reason.
                    setPixel(px, 0, r != 0 ? 255 : 0, r);
                } else {
                    setPixel(px, 0, 0, 0);
                }
            } else if (i > ctx.rectBottom) {
                if (left) {
                    const uint8_t r = cornerWeightOf(-dx, dy, hw, hl, seams.rearSeam, seams.rearHalf, rear);
                    setPixel(px, 255, r != 0 ? 0 : 255, r);
                } else if (right) {
                    setPixel(px, 255, 255, cornerWeightOf(dx, dy, hw, hl, seams.rearSeam, seams.rearHalf, rear));
                } else {
                    setPixel(px, 255, 255, 0);
                }
            } else if (left) {
                setPixel(px, 255, 0, 0);
            } else if (right) {
                setPixel(px, 0, 255, 0);
            } else {
                // composeOf takes this for a plain colour if B or G is something other than 0 and
                // 255.
                setPixel(px, carB, carG, carR);
            }
        }
    }
}

// Runs each seam from its rectangle corner to the left or right border; if it arrives above or
// below the picture, it is cut at the top or bottom row instead. The order is front-left,
// front-right, rear-right, rear-left.
void seamLinesOf(const KxTopview2DContext& ctx, SeamLine (&lines)[4])
{
    const float W = static_cast<float>(ctx.workWidth);
    const float H = static_cast<float>(ctx.workHeight);
    const float T = static_cast<float>(ctx.rectTop);
    const float L = static_cast<float>(ctx.rectLeft);
    const float R = static_cast<float>(ctx.rectRight);
    const float B = static_cast<float>(ctx.rectBottom);
    const float lw = static_cast<float>(ctx.lineWidth);
    // The factor is a little below pi / 180, so a field of view of 0 still
    // gives a finite slope.
    const float tF = std::tan((90.0f - ctx.frontFov * 0.5f) * 0.017453f);
    const float tR = std::tan((90.0f - ctx.rearFov * 0.5f) * 0.017453f);
    const float xL = L - lw + 1.0f;
    const float yB = B - lw + 1.0f;

    // With a slope of 1, xL = 100 and T = 50 the left border is met at y = -50, so the line ends
    // in the top row at x = 100 - 50 = 50.
    float x1, y1 = T - tF * xL;
    if (y1 < 0.0f) {
        y1 = 0.0f;
        x1 = (tF * xL - T) / tF;
    } else {
        x1 = 0.0f;
    }
    float x3, y3 = T - tF * (W - 1.0f - R);
    if (y3 < 0.0f) {
        y3 = 0.0f;
        x3 = (T + tF * R) / tF;
    } else {
        x3 = W - 1.0f;
    }
    float x4, y4 = yB + tR * (W - 1.0f - R);
    if (y4 >= H) {
        y4 = H - 1.0f;
        x4 = (H - 1.0f - yB + tR * R) / tR;
    } else {
        x4 = W - 1.0f;
    }
    float x2, y2 = yB + tR * xL;
    if (y2 >= H) {
        y2 = H - 1.0f;
        x2 = (H - 1.0f - yB - tR * xL) / (-tR);
    } else {
        x2 = 0.0f;
    }
    // An end point that does not convert lies outside, so its line is not drawn.
    const auto px = [](float v) { return truncOr(v, -1); };
    lines[0] = {px(xL), px(T), px(x1), px(y1)};
    lines[1] = {px(R - 1.0f), px(T), px(x3), px(y3)};
    lines[2] = {px(R - 1.0f), px(yB), px(x4), px(y4)};
    lines[3] = {px(xL), px(yB), px(x2), px(y2)};
}

// Draws into the seam mask, so it has to run after buildSeamWeights, which rewrites each pixel,
// and before buildFinalMask copies the result.
void drawSeamLines(KxTopview2DContext& ctx)
{
    if (ctx.seamMask == nullptr)
        return;
    SeamLine lines[4];
    seamLinesOf(ctx, lines);
    for (const SeamLine& l : lines)
        kxDrawLineBresenham(ctx.seamMask, l.x0, l.y0, l.x1, l.y1, static_cast<int32_t>(ctx.lineColor), ctx.lineWidth);
}

void buildFinalMask(KxTopview2DContext& ctx)
{
    const KxImage* seam = ctx.seamMask;
    const KxImage* layer = ctx.carPicture;
    KxImage* out = ctx.finalMask;
    // With a missing or differently sized image the old final mask, its stamp and its plan stay as
    // they were.
    if (seam == nullptr || layer == nullptr || out == nullptr || seam->width != layer->width ||
        seam->height != layer->height || out->width != seam->width || out->height != seam->height)
        return;
    for (int i = 0; i < seam->height; ++i) {
        const uint8_t* s = seam->rowData[i];
        const uint8_t* c = layer->rowData[i];
        uint8_t* o = out->rowData[i];
        for (int j = 0; j < seam->width; ++j, s += 3, c += 3, o += 3) {
            const uint8_t* from = isLayerColour(c) ? c : s;
            o[0] = from[0];
            o[1] = from[1];
            o[2] = from[2];
        }
    }
    ++ctx.maskStamp;
    // The plan holds positions and weights taken from the final mask, so without this step
    // composing by plan would follow the old layout.
    buildComposePlan(ctx);
}

namespace {

/* What a final mask pixel (B, G, R) asks for: the camera codes name the
 * camera shown alone (weight 0) and the front-or-rear and side pair blended
 * otherwise; any other colour is shown itself. */
ComposeSegment composeOf(uint8_t b, uint8_t g, uint8_t r)
{
    int alone = -1, primary = -1, side = -1;
    if (g == 0 && b == 0) {
        alone = SLOT_FRONT, primary = SLOT_FRONT, side = SLOT_LEFT;
    } else if (g == 0 && b == 255) {
        // The left camera's code also serves the rear-left corner: (255, 0, 0) is left alone,
        // (255, 0, 64) is rear blended with left at a share of 64.
        alone = SLOT_LEFT, primary = SLOT_REAR, side = SLOT_LEFT;
    } else if (g == 255 && b == 0) {
        alone = SLOT_RIGHT, primary = SLOT_FRONT, side = SLOT_RIGHT;
    } else if (g == 255 && b == 255) {
        alone = SLOT_REAR, primary = SLOT_REAR, side = SLOT_RIGHT;
    }
    if (alone < 0)
        return {0, 0, COMPOSE_MASK_COLOUR, 0, 0, 0};
    if (r == 0)
        return {0, 0, COMPOSE_ALONE, static_cast<uint8_t>(alone), 0, 0};
    return {0, 0, COMPOSE_BLEND, static_cast<uint8_t>(primary), static_cast<uint8_t>(side), 0};
}

/* A small code for what composeOf says of a pixel, equal for pixels that
 * compose alike: the camera code of (B, G) and whether R is 0, or 8 for a
 * plain colour. */
inline int composeClass(const uint8_t* px)
{
    const uint8_t b = px[0], g = px[1];
    if (!((b == 0 || b == 255) && (g == 0 || g == 255)))
        return 8;
    // The low bit tells 255 from 0: (255, 0, 64) gives 2 + 1 = 3, and (0, 255, 0) gives 4.
    return ((g & 1) << 2) | ((b & 1) << 1) | (px[2] != 0 ? 1 : 0);
}

// Notes that a slot's picture is read over [start, end) in the current row. Touching spans are
// joined: front alone over 0..10 and front blended over 10..20 become one read 0..20. Within a
// row, calls must come in rising order.
void addRead(ComposePlan& plan, int slot, int32_t start, int32_t end)
{
    std::vector<ReadSpan>& reads = plan.reads[slot];
    const size_t rowFirst = static_cast<size_t>(plan.readRow[slot].back());
    if (reads.size() > rowFirst && reads.back().end == start)
        reads.back().end = end;
    else
        reads.push_back({start, end});
}

}  // namespace

void freeComposePlan(KxTopview2DContext& ctx)
{
    ctx.plan.reset();
}

// For each row, first cuts the final mask into segments of like pixels, then notes which columns
// each camera is read at and gathers the blend weights. A failed allocation leaves ctx.plan null
// rather than half built.
void buildComposePlan(KxTopview2DContext& ctx)
{
    const KxImage* mask = ctx.finalMask;
    if (mask == nullptr) {
        freeComposePlan(ctx);
        return;
    }
    try {
        if (ctx.plan == nullptr)
            ctx.plan.reset(new ComposePlan());
        ComposePlan& plan = *ctx.plan;
        plan.segments.clear();
        // Row i owns the segments from segmentRow[i] up to segmentRow[i + 1], so the list starts
        // with 0 and gains one entry per row; readRow works alike.
        plan.segmentRow.assign(1, 0);
        plan.blendWeights.clear();
        for (int s = 0; s < TOPVIEW_SLOTS; ++s) {
            plan.reads[s].clear();
            plan.readRow[s].assign(1, 0);
        }
        for (int i = 0; i < mask->height; ++i) {
            const uint8_t* m = mask->rowData[i];
            const size_t rowFirst = plan.segments.size();
            for (int j = 0; j < mask->width;) {
                const uint8_t* px = m + 3 * int64_t(j);
                const int cls = composeClass(px);
                ComposeSegment c = composeOf(px[0], px[1], px[2]);
                c.start = j;
                for (++j; j < mask->width && composeClass(m + 3 * int64_t(j)) == cls; ++j) {
                }
                c.end = j;
                ComposeSegment* last = plan.segments.size() > rowFirst ? &plan.segments.back() : nullptr;
                if (last != nullptr && last->kind == c.kind && last->first == c.first && last->second == c.second)
                    last->end = c.end;
                else
                    plan.segments.push_back(c);
            }
            for (size_t k = rowFirst; k < plan.segments.size(); ++k) {
                ComposeSegment& c = plan.segments[k];
                if (c.kind == COMPOSE_ALONE) {
                    addRead(plan, c.first, c.start, c.end);
                } else if (c.kind == COMPOSE_BLEND) {
                    addRead(plan, c.first, c.start, c.end);
                    addRead(plan, c.second, c.start, c.end);
                    // weightAt is a 32-bit index, so the count is limited before the cast; the
                    // throw shares the path of a failed allocation.
                    if (plan.blendWeights.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
                        throw std::bad_alloc();
                    c.weightAt = static_cast<int32_t>(plan.blendWeights.size());
                    // The weight is stored once per channel, so blendBytes can work on plain
                    // bytes: R values 40 and 41 become 40 40 40 41 41 41.
                    for (int32_t j = c.start; j < c.end; ++j)
                        plan.blendWeights.insert(plan.blendWeights.end(), 3, m[3 * int64_t(j) + 2]);
                }
            }
            plan.segmentRow.push_back(static_cast<int32_t>(plan.segments.size()));
            for (int s = 0; s < TOPVIEW_SLOTS; ++s)
                plan.readRow[s].push_back(static_cast<int32_t>(plan.reads[s].size()));
        }
    } catch (const std::bad_alloc&) {
        freeComposePlan(ctx);
    }
}

namespace {

/* blendChannel over `bytes` bytes, each with its own side share. */
void blendBytes(const uint8_t* p, const uint8_t* s, const uint8_t* r, uint8_t* d, size_t bytes)
{
    size_t k = 0;
#if defined(__SSE2__)
    // P (256 - R) + S R is at most 255 x 256: the 16-bit lanes hold it.
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    const auto half = [&](__m128i pv, __m128i sv, __m128i rv) {
        // Sums reach 65280, above the signed 16-bit range, so the shift must be the logical one. P
        // = 100, S = 200, R = 64 give 32000 >> 8 = 125.
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(pv, _mm_sub_epi16(full, rv)), _mm_mullo_epi16(sv, rv)), 8);
    };
    // Sixteen bytes end inside a pixel, which does not matter because each byte has its own
    // weight. Loads and stores are unaligned, as a segment can start at any column.
    for (; k + 16 <= bytes; k += 16) {
        const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + k));
        const __m128i low = half(_mm_unpacklo_epi8(pv, zero), _mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(rv, zero));
        const __m128i high =
            half(_mm_unpackhi_epi8(pv, zero), _mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(rv, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_packus_epi16(low, high));
    }
#endif
    for (; k < bytes; ++k)
        d[k] = blendChannel(p[k], s[k], r[k]);
}

}  // namespace

// Copies or blends whole runs instead of deciding per pixel. The caller must provide a final mask,
// a plan built from it and warped pictures of its size. Row padding in out is not written.
void composeTopviewByPlan(const KxTopview2DContext& ctx, uint8_t* out, int outStride)
{
    const KxImage* mask = ctx.finalMask;
    const ComposePlan& plan = *ctx.plan;
    const bool tint = (ctx.flags & VIEW_FLAG_BLEND_TINT) != 0;
    for (int i = 0; i < mask->height; ++i) {
        const uint8_t* m = mask->rowData[i];
        uint8_t* o = out + int64_t(i) * outStride;
        for (int32_t k = plan.segmentRow[i]; k < plan.segmentRow[i + 1]; ++k) {
            const ComposeSegment& c = plan.segments[static_cast<size_t>(k)];
            const int64_t at = 3 * int64_t(c.start);
            const size_t bytes = 3 * static_cast<size_t>(c.end - c.start);
            if (c.kind == COMPOSE_MASK_COLOUR) {
                std::memcpy(o + at, m + at, bytes);
            } else if (c.kind == COMPOSE_ALONE) {
                std::memcpy(o + at, ctx.warped[c.first]->rowData[i] + at, bytes);
            } else {
                blendBytes(ctx.warped[c.first]->rowData[i] + at, ctx.warped[c.second]->rowData[i] + at,
                           plan.blendWeights.data() + c.weightAt, o + at, bytes);
            }
        }
        // Runs after the segments because it averages the finished red with the mask: 100 under a
        // weight of 201 becomes 150. Plain colours keep their red, which is averaged with itself.
        if (tint) {
            for (int j = 0; j < mask->width; ++j) {
                const uint8_t r = m[3 * j + 2];
                if (r >= 1 && r <= 254)
                    o[3 * j + 2] = static_cast<uint8_t>((o[3 * j + 2] + r) >> 1);
            }
        }
    }
}

void composeByMask(const KxImage* mask, KxImage* const (&warped)[TOPVIEW_SLOTS], ComposeTint tint,
                   uint8_t* out, int outStride)
{
    if (mask == nullptr)
        return;
    // A missing or differently sized picture ends the call before out is touched, even if the mask
    // would not show that camera.
    for (const KxImage* w : warped)
        if (w == nullptr || w->width != mask->width || w->height != mask->height)
            return;
    for (int i = 0; i < mask->height; ++i) {
        const uint8_t* m = mask->rowData[i];
        const uint8_t* front = warped[SLOT_FRONT]->rowData[i];
        const uint8_t* left = warped[SLOT_LEFT]->rowData[i];
        const uint8_t* right = warped[SLOT_RIGHT]->rowData[i];
        const uint8_t* rear = warped[SLOT_REAR]->rowData[i];
        uint8_t* o = out + int64_t(i) * outStride;
        for (int j = 0; j < mask->width; ++j, m += 3, o += 3) {
            const int64_t at = 3 * int64_t(j);
            const uint8_t b = m[0], g = m[1], r = m[2];
            // A camera code names the camera shown alone (weight 0) and the
            // front-or-rear and side pair blended otherwise.
            const uint8_t* alone = nullptr;
            const uint8_t* primary = nullptr;
            const uint8_t* side = nullptr;
            if (g == 0 && b == 0) {
                alone = front;
                primary = front;
                side = left;
            } else if (g == 0 && b == 255) {
                alone = left;
                primary = rear;
                side = left;
            } else if (g == 255 && b == 0) {
                alone = right;
                primary = front;
                side = right;
            } else if (g == 255 && b == 255) {
                alone = rear;
                primary = rear;
                side = right;
            }
            if (alone == nullptr) {
                o[0] = b;
                o[1] = g;
                o[2] = r;
            } else if (r == 0) {
                o[0] = alone[at];
                o[1] = alone[at + 1];
                o[2] = alone[at + 2];
            } else {
                for (int c = 0; c < 3; ++c)
                    o[c] = blendChannel(primary[at + c], side[at + c], r);
            }
            // All also tints where the weight is 0, so a red of 200 drops to 100 there; Blends
            // leaves weights 0 and 255 alone.
            if (tint == ComposeTint::All || (tint == ComposeTint::Blends && r >= 1 && r <= 254))
                o[2] = static_cast<uint8_t>((o[2] + r) >> 1);
        }
    }
}

// Works from the mask alone, so it also serves a context whose plan could not be built.
void composeTopview(const KxTopview2DContext& ctx, uint8_t* out, int outStride)
{
    const ComposeTint tint = (ctx.flags & VIEW_FLAG_BLEND_TINT) != 0 ? ComposeTint::Blends : ComposeTint::None;
    composeByMask(ctx.finalMask, ctx.warped, tint, out, outStride);
}

}  // namespace kx
