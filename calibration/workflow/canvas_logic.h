/*
 * canvas_logic.h - what the Preview's canvas computes, apart from its window:
 * the picture item, its eight sizing handles, snapping to the grid, moving
 * and sizing by mouse and keys, the guide lines, the parking-guide polylines,
 * and the checks, turns and pixel copies of the BMP files it places.
 */
#ifndef KX_CANVAS_LOGIC_H
#define KX_CANVAS_LOGIC_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bmp_file.h"

constexpr int32_t CANVAS_ITEM_PICTURE = 5;

/* Turns of a picture loaded for a turned view. */
constexpr int PICTURE_TURN_CW = 0x800;
constexpr int PICTURE_TURN_CCW = 0x8000;

/* Direction bits of an item flipped by a drag that crossed over. */
constexpr int16_t ITEM_FLIPPED_X = 0x1;
constexpr int16_t ITEM_FLIPPED_Y = 0x2;

/* Largest image size a placed picture's header may give. */
constexpr uint32_t PICTURE_MAX_IMAGE_BYTES = 0x2A4000;

/* Canvas pixels; right and bottom are exclusive. */
struct CanvasRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const CanvasRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

/* One item of the canvas: in this system always a picture. Pen, brush, text
 * and font are defaults every item carries; a picture does not show them. */
struct CanvasItem {
    int32_t kind = CANVAS_ITEM_PICTURE;
    CanvasRect rect;
    int16_t direction = 0;
    int16_t penWidth = 3;
    uint32_t penColour = 0;
    uint32_t brushColour = 0x00FF00;
    std::vector<uint8_t> picture;   /* the whole BMP file as read (turned when loaded turned) */
    int32_t pictureLength = 0;
    uint32_t textColour = 0;
    char fontName[32] = "Arial";
    int32_t fontSize = 10;
};

/* A point inside a rectangle (left and top inclusive, right and bottom not). */
bool RectContains(const CanvasRect& r, int x, int y);
/* Two rectangles share at least one pixel. */
bool RectsOverlap(const CanvasRect& a, const CanvasRect& b);
/* The client rectangle shrunk by 10 pixels on every side: an item must
 * overlap it to stay reachable. */
CanvasRect InnerClientRect(int width, int height);
void OffsetRect(CanvasRect* r, int dx, int dy);

/* grid x (v / grid), integer division; a grid step of 0 or less leaves v. */
int SnapCoordinate(int v, int grid);

/* Handles 1..8: top-left, top-centre, top-right, middle-left, middle-right,
 * bottom-left, bottom-centre, bottom-right; 8 x 8 squares centred on the
 * rectangle's corners and edge middles (integer halves). */
CanvasRect HandleRect(const CanvasRect& r, int handle);
/* The first handle whose square holds the point, or 0. */
int HandleAt(const CanvasRect& r, int x, int y);
/* The edges a handle moves follow the pointer by (dx, dy). */
void MoveHandle(CanvasRect* r, int handle, int dx, int dy);
/* Swaps left and right, top and bottom where they crossed; returns the
 * direction bits that toggle. */
int16_t NormaliseRect(CanvasRect* r);

enum class CanvasKey { Left, Right, Up, Down, Other };
/* Arrow keys on the selected item: move by the step, or with Shift size it
 * (Left and Up shrink only while the side is above 10 pixels). Returns the
 * rectangle the key asks for. */
CanvasRect KeyedRect(const CanvasRect& r, CanvasKey key, bool shift, int stepX, int stepY);

/* Positions of the guide lines across a side of `size` pixels: from the
 * middle (size / 2) every `spacing` pixels both ways, inside (0, size). None
 * when the spacing is not positive. */
std::vector<int> GuidePositions(int size, int64_t spacing);

/* One straight piece of a parking-guide polyline, in whole pixels, drawn with
 * line `line` of the guide-line table. */
struct PolylineSegment {
    int x0, y0, x1, y1;
    int line;
    bool operator==(const PolylineSegment& o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && line == o.line;
    }
};
/* The pieces of the polylines in a point list walked from its end: the last
 * polyline takes line lineCount - 1, every separator (-1, -1) steps to the line
 * before. Points are rounded half away from zero; a point that is not finite
 * or not positive in both coordinates is skipped. Nothing for a lineCount
 * outside 1..3. */
std::vector<PolylineSegment> PolylineSegments(const float (*points)[2], int count, int lineCount);

enum class PictureCheck {
    Usable,
    Refused,            /* not a BMP file, or one that cannot be shown: no message */
    TooLarge,           /* "Image size is not correct. It must be below 2MB" */
    NotMultipleOf4      /* "Both the width and the height of image must each be a multiple of 4 !" */
};
PictureCheck CheckPictureFile(const std::vector<uint8_t>& file, BmpFields* fields);

/* Bytes of the pixel rows of a width x height picture of bitCount bits
 * (rows padded to 4 bytes); -1 when it cannot be one. */
int64_t PictureRowsBytes(int64_t width, int64_t height, int bitCount);

/* Turns a checked 24-bit picture in place (clockwise for PICTURE_TURN_CW,
 * counter-clockwise for PICTURE_TURN_CCW): width and height swap, the rows
 * are rewritten. False, with the file unchanged, for any other picture or turn. */
bool TurnPicture(std::vector<uint8_t>* file, int turn);

/* The picture's rows top row first into `buffer`, which must hold exactly the
 * rows' bytes; for a turn, turned back to the orientation the file had before
 * it was loaded turned (24-bit pictures only). */
bool PicturePixels(const std::vector<uint8_t>& file, uint8_t* buffer, size_t length, int turn);

#endif
