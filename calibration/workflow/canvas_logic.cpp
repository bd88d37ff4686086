/*
 * Geometry and picture helpers for a canvas: rectangle tests, drag handles, arrow-key moves, guide
 * lines, polyline segments, and checking and quarter-turning BMP files. The functions keep no
 * shared state; each works only on its arguments, and rectangles are changed through a pointer or
 * returned as copies. CheckPictureFile is the gate for the picture code: TurnPicture and
 * PicturePixels go through it before touching pixel rows. TurnPicture rewrites the file's bytes in
 * place, while PicturePixels copies rows out top first and can undo such a turn.
 */
#include "canvas_logic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "float_to_int.h"
#include "little_endian.h"

namespace {

// A picture TurnPicture and PicturePixels can rework: 24-bit, uncompressed,
// bottom-up, both sides multiples of 4 (so rows carry no padding).
bool turnable(const std::vector<uint8_t>& file, BmpFields* f)
{
    // The check must come first, since it fills f only for a usable picture. With sides that are
    // multiples of 4, a row of 3-byte pixels is a multiple of 12 bytes, before and after the turn.
    return CheckPictureFile(file, f) == PictureCheck::Usable && f->bitCount == 24 && f->compression == 0;
}

// Rows top first of a W x H picture of 3-byte pixels turned into an H x W
// one: clockwise (x, y) -> (H - 1 - y, x), counter-clockwise (x, y) -> (y, W - 1 - x).
std::vector<uint8_t> turnTopFirst(const uint8_t* src, int W, int H, bool clockwise)
{
    std::vector<uint8_t> out(size_t(W) * H * 3);
    const int outW = H;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // For W = 4, H = 8, clockwise, pixel (1, 2) lands at (8 - 1 - 2, 1) = (5, 1): byte 27
            // of the source goes to byte (1 * 8 + 5) * 3 = 39.
            const int X = clockwise ? H - 1 - y : y;
            const int Y = clockwise ? x : W - 1 - x;
            std::memcpy(&out[(size_t(Y) * outW + X) * 3], src + (size_t(y) * W + x) * 3, 3);
        }
    return out;
}

}  // namespace

bool RectContains(const CanvasRect& r, int x, int y)
{
    // Right and bottom are exclusive, so neighbours sharing an edge never both contain a point,
    // and a rectangle with right <= left contains none.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

bool RectsOverlap(const CanvasRect& a, const CanvasRect& b)
{
    // The comparisons are strict: rectangles that merely touch do not overlap, nor does an empty
    // one overlap anything.
    return std::max(a.left, b.left) < std::min(a.right, b.right) &&
           std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

CanvasRect InnerClientRect(int width, int height)
{
    return CanvasRect{10, 10, width - 10, height - 10};
}

void OffsetRect(CanvasRect* r, int dx, int dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

int SnapCoordinate(int v, int grid)
{
    // Division truncates toward zero, so with grid 10 both 7 and -7 give 0, and 27 gives 20. A
    // grid of zero or less leaves the value alone and avoids dividing by zero.
    return grid > 0 ? grid * (v / grid) : v;
}

CanvasRect HandleRect(const CanvasRect& r, int handle)
{
    const int midX = r.left + (r.right - r.left) / 2;
    const int midY = r.top + (r.bottom - r.top) / 2;
    int x = 0, y = 0;
    switch (handle) {
    case 1: x = r.left, y = r.top; break;
    case 2: x = midX, y = r.top; break;
    case 3: x = r.right, y = r.top; break;
    case 4: x = r.left, y = midY; break;
    case 5: x = r.right, y = midY; break;
    case 6: x = r.left, y = r.bottom; break;
    case 7: x = midX, y = r.bottom; break;
    case 8: x = r.right, y = r.bottom; break;
    default: return CanvasRect{};
    }
    // The box is centred on the handle's point; as right and bottom are exclusive, it covers x - 4
    // to x + 3.
    return CanvasRect{x - 4, y - 4, x + 4, y + 4};
}

int HandleAt(const CanvasRect& r, int x, int y)
{
    // On a small rectangle the boxes overlap and the lowest number wins.
    for (int handle = 1; handle <= 8; ++handle)
        if (RectContains(HandleRect(r, handle), x, y))
            return handle;
    return 0;
}

void MoveHandle(CanvasRect* r, int handle, int dx, int dy)
{
    // Only the edges the handle sits on move. An edge may pass its opposite, leaving right < left
    // or bottom < top; NormaliseRect puts them back in order.
    switch (handle) {
    case 1: r->left += dx, r->top += dy; break;
    case 2: r->top += dy; break;
    case 3: r->right += dx, r->top += dy; break;
    case 4: r->left += dx; break;
    case 5: r->right += dx; break;
    case 6: r->left += dx, r->bottom += dy; break;
    case 7: r->bottom += dy; break;
    case 8: r->right += dx, r->bottom += dy; break;
    default: break;
    }
}

int16_t NormaliseRect(CanvasRect* r)
{
    // Collects the axes whose edges were swapped: left 50, right 30 becomes 30, 50 and sets
    // ITEM_FLIPPED_X. Equal edges are not swapped.
    int16_t toggled = 0;
    if (r->right < r->left) {
        std::swap(r->left, r->right);
        toggled |= ITEM_FLIPPED_X;
    }
    if (r->bottom < r->top) {
        std::swap(r->top, r->bottom);
        toggled |= ITEM_FLIPPED_Y;
    }
    return toggled;
}

CanvasRect KeyedRect(const CanvasRect& r, CanvasKey key, bool shift, int stepX, int stepY)
{
    CanvasRect out = r;
    if (shift) {
        switch (key) {
        case CanvasKey::Left:
            // The size is tested before the step: 12 wide with a step of 5 becomes 7, and further
            // presses leave it there.
            if (r.right - r.left > 10)
                out.right -= stepX;
            break;
        case CanvasKey::Up:
            if (r.bottom - r.top > 10)
                out.bottom -= stepY;
            break;
        case CanvasKey::Right: out.right += stepX; break;
        case CanvasKey::Down: out.bottom += stepY; break;
        default: break;
        }
        return out;
    }
    switch (key) {
    case CanvasKey::Left: OffsetRect(&out, -stepX, 0); break;
    case CanvasKey::Right: OffsetRect(&out, stepX, 0); break;
    case CanvasKey::Up: OffsetRect(&out, 0, -stepY); break;
    case CanvasKey::Down: OffsetRect(&out, 0, stepY); break;
    default: break;
    }
    return out;
}

std::vector<int> GuidePositions(int size, int64_t spacing)
{
    std::vector<int> out;
    if (spacing <= 0 || size <= 0)
        return out;
    // Lines run from the middle outward, so the result is not sorted: size 100 and spacing 25 give
    // 50, 75, 25. Positions 0 and size are left out.
    const int64_t middle = size / 2;
    for (int64_t v = middle; v < size; v += spacing)
        out.push_back(static_cast<int>(v));
    for (int64_t v = middle - spacing; v > 0; v -= spacing)
        out.push_back(static_cast<int>(v));
    return out;
}

std::vector<PolylineSegment> PolylineSegments(const float (*points)[2], int count, int lineCount)
{
    std::vector<PolylineSegment> out;
    if (!points || count <= 0 || lineCount < 1 || lineCount > 3)
        return out;
    // A drawable point: finite, positive in both coordinates, and a whole
    // pixel position once rounded.
    auto pixel = [points](int i, int* x, int* y) {
        const float px = points[i][0], py = points[i][1];
        if (!(std::isfinite(px) && std::isfinite(py) && px > 0.0f && py > 0.0f))
            return false;
        *x = kx::roundOr(px, -1);
        *y = kx::roundOr(py, -1);
        return *x >= 0 && *y >= 0;
    };
    auto separator = [points](int i) { return points[i][0] == -1.0f && points[i][1] == -1.0f; };

    // The walk goes from the last point to the first, with (sx, sy) holding the later end of the
    // next segment. Undrawable points at the tail, separators included, are skipped without
    // changing the line number.
    int i = count - 1;
    int sx = 0, sy = 0;
    while (i >= 0 && !pixel(i, &sx, &sy))
        --i;
    if (i < 0)
        return out;
    int line = lineCount - 1;
    bool newStart = false;
    for (int j = i - 1; j >= 0; --j) {
        int x, y;
        if (separator(j)) {
            // Each separator steps to the previous line and wraps: with three lines, 2, 1, 0, 2.
            // Adding lineCount keeps the remainder from going negative.
            line = (line - 1 + lineCount) % lineCount;
            newStart = true;
        } else if (pixel(j, &x, &y)) {
            // The first drawable point after a separator only starts a new run, so nothing joins
            // across the gap. Other undrawable points are passed over and their neighbours joined.
            if (!newStart)
                out.push_back(PolylineSegment{x, y, sx, sy, line});
            newStart = false;
            sx = x, sy = y;
        }
    }
    return out;
}

int64_t PictureRowsBytes(int64_t width, int64_t height, int bitCount)
{
    // These limits keep the product below within 64 bits: at most 2^26 bytes a row times 2^24
    // rows.
    if (width <= 0 || height <= 0 || bitCount <= 0 || bitCount > 32 || width > (1 << 24) || height > (1 << 24))
        return -1;
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, rounded up to 16
    // bytes.
    return (width * bitCount + 31) / 32 * 4 * height;
}

PictureCheck CheckPictureFile(const std::vector<uint8_t>& file, BmpFields* fields)
{
    BmpFields f;
    if (!ReadBmpFields(file.data(), file.size(), &f))
        return PictureCheck::Refused;
    // The order of the tests decides the answer: a picture both too large and of unsuitable sides
    // reports TooLarge.
    if (f.imageSize > PICTURE_MAX_IMAGE_BYTES)
        return PictureCheck::TooLarge;
    if (f.height % 4 != 0 || f.width % 4 != 0)
        return PictureCheck::NotMultipleOf4;
    // Empty and top-down pictures are not placed; the rows must lie inside
    // the file, where the canvas and "Apply" read them (compressed rows have
    // no length of their own: their offset must lie inside it).
    if (f.width <= 0 || f.height <= 0 || f.infoSize < BMP_INFO_HEADER_BYTES)
        return PictureCheck::Refused;
    const uint16_t depths[] = {1, 4, 8, 16, 24, 32};
    if (std::find(std::begin(depths), std::end(depths), f.bitCount) == std::end(depths))
        return PictureCheck::Refused;
    const int64_t rows =
        f.compression == 0 || f.compression == 3 ? PictureRowsBytes(f.width, f.height, f.bitCount) : 0;
    // The negative result must be caught before the cast, which would turn it into a huge unsigned
    // length.
    if (rows < 0 || !BmpPixelsInFile(f, static_cast<uint64_t>(rows), file.size(), nullptr))
        return PictureCheck::Refused;
    if (fields)
        *fields = f;
    return PictureCheck::Usable;
}

bool TurnPicture(std::vector<uint8_t>* file, int turn)
{
    BmpFields f;
    if (!file || (turn != PICTURE_TURN_CW && turn != PICTURE_TURN_CCW) || !turnable(*file, &f))
        return false;
    const int W = f.width, H = f.height;
    uint8_t* rows = file->data() + f.pixelOffset;
    const size_t stride = size_t(W) * 3;
    // Bottom-up rows to top first, turned, and back to bottom-up.
    std::vector<uint8_t> top(stride * H);
    // The rows are copied out first because the turned ones are written over the same bytes. Both
    // shapes take W * H * 3 bytes, so the file keeps its length and pixel offset.
    for (int y = 0; y < H; ++y)
        std::memcpy(&top[size_t(y) * stride], rows + size_t(H - 1 - y) * stride, stride);
    const std::vector<uint8_t> turned = turnTopFirst(top.data(), W, H, turn == PICTURE_TURN_CW);
    const size_t outStride = size_t(H) * 3;
    for (int Y = 0; Y < W; ++Y)
        std::memcpy(rows + size_t(W - 1 - Y) * outStride, &turned[size_t(Y) * outStride], outStride);
    // Offsets 18 and 22 hold the BMP width and height, which trade places after a quarter turn.
    kxp::writeLe32(file->data() + 18, static_cast<uint32_t>(H));
    kxp::writeLe32(file->data() + 22, static_cast<uint32_t>(W));
    return true;
}

bool PicturePixels(const std::vector<uint8_t>& file, uint8_t* buffer, size_t length, int turn)
{
    BmpFields f;
    if (!buffer || CheckPictureFile(file, &f) != PictureCheck::Usable || (f.compression != 0 && f.compression != 3))
        return false;
    const int64_t rowsBytes = PictureRowsBytes(f.width, f.height, f.bitCount);
    // The buffer must match the padded rows exactly, neither shorter nor longer.
    if (rowsBytes < 0 || static_cast<uint64_t>(rowsBytes) != length)
        return false;
    const bool turned = turn == PICTURE_TURN_CW || turn == PICTURE_TURN_CCW;
    if (turned && !turnable(file, &f))
        return false;
    // The stride includes row padding, which is copied to the buffer along with the pixels.
    const size_t stride = static_cast<size_t>(rowsBytes / f.height);
    const uint8_t* rows = file.data() + f.pixelOffset;
    if (!turned) {
        for (int y = 0; y < f.height; ++y)
            std::memcpy(buffer + size_t(y) * stride, rows + size_t(f.height - 1 - y) * stride, stride);
        return true;
    }
    std::vector<uint8_t> top(static_cast<size_t>(rowsBytes));
    for (int y = 0; y < f.height; ++y)
        std::memcpy(&top[size_t(y) * stride], rows + size_t(f.height - 1 - y) * stride, stride);
    // The inverse of the turn made at loading.
    const std::vector<uint8_t> back = turnTopFirst(top.data(), f.width, f.height, turn == PICTURE_TURN_CCW);
    std::memcpy(buffer, back.data(), back.size());
    return true;
}
