/*
 * kxview.h - view-synthesis library: single-camera views, top views, device
 * encodings and parking guide lines. The library also exports every function
 * of the camera-geometry core (kxcore.h).
 */
#ifndef KXVIEW_H
#define KXVIEW_H

#include "kxcore.h"

/* ---------------------------------------------------------------------------
 * Top-view record.
 * ------------------------------------------------------------------------- */
enum {
    AVM2D_TOP = 0,
    AVM2D_FTOP = 1,
    AVM2D_BTOP = 2,
    AVM2D_LTOP = 3,
    AVM2D_RTOP = 4
};
#define KX_TOP_VIEW_COUNT 5

/* Mask types (maskType). */
enum {
    MASK_BLEND_AUTO = 0,
    MASK_BLEND_FOV = 1,
    MASK_LINE = 2,
    MASK_NONE = 4
};

typedef struct KxMultiviewParam {
    int32_t viewId;
    uint32_t flags;
    int32_t carWidth;           /* mm */
    int32_t carLength;          /* mm */
    int32_t carHeight;          /* mm */
    int32_t wheelBase;          /* mm */
    int32_t tread;              /* mm */
    int32_t rearOverhang;       /* mm */
    float frontFov;             /* deg */
    float rearFov;              /* deg */
    float blendWidth;           /* deg */
    uint32_t lineColor;         /* 0x00BBGGRR */
    int32_t lineWidth;          /* px */
    int32_t maskType;
    int32_t carTop;             /* car rectangle, output px (written by SetImage) */
    int32_t carLeft;
    int32_t carRight;
    int32_t carBottom;
    float scale;                /* mm per output pixel, at least 1 */
    int32_t spare1;
    int32_t width;              /* output size, after any turn */
    int32_t height;
    float carCenterX;           /* car centre in the output, px */
    float carCenterY;
    int32_t spare2;
    int32_t spare3;
    float bowl[4];              /* bowl shape of the 3-D views, mm */
    char name[20];
    int32_t valid;
    KxCameraParam* cameras;     /* the camera set (record 0 of a KxCameraSet) */
} KxMultiviewParam;

/* ---------------------------------------------------------------------------
 * Parking guide lines.
 * ------------------------------------------------------------------------- */
#define KX_PGS_LINE_COUNT 3

typedef struct KxPgsLine {
    int32_t width;              /* display pixels */
    uint32_t colour;            /* 0x00BBGGRR */
    int32_t pointCount;         /* points of this segment in the output, separator included */
    int32_t distance;           /* mm, where this segment ends */
} KxPgsLine;

typedef struct KxPgsParam {
    int32_t tread;              /* mm, distance between the two guide lines */
    int32_t wheelBase;          /* mm */
    float segEnd;               /* work field */
    int32_t steerAngle;         /* deg, 0 = straight */
    int32_t carWidth;           /* mm */
    int32_t carLength;          /* mm */
    int32_t carHeight;          /* mm */
    int32_t startOffset;        /* mm */
    int32_t rearOverhang;       /* mm */
    int32_t segStart;           /* work field */
    float turnRadius;           /* work field, mm */
    float turnCenterY;          /* work field */
    int32_t pgsMode;
    int32_t steps;              /* steering positions held by the buffers */
    int32_t pointsPerStep;      /* in: wanted (at most 100); out: written */
    float* worldPoints;         /* steps x pointsPerStep (x, y) pairs, mm */
    float* imagePoints;         /* same layout, px */
    int32_t lineCount;          /* 3 */
    KxPgsLine lines[KX_PGS_LINE_COUNT];
} KxPgsParam;

/* ---------------------------------------------------------------------------
 * View object families.
 *
 * Create takes a type number (single view: 0; multi view: 0 = 2-D top view,
 * 1 and 2 = bowl views) and returns a handle, or null for an unknown type or
 * when memory runs out. Every other export takes that handle first and
 * returns 0, or -1 for a null handle, a handle of the other family, a type
 * without that operation, or an object whose working record could not be
 * made.
 *
 * Init answers 0 when it built the view and otherwise a negative code:
 * KX_ERR_NULL for a missing record (or the single view's camera, the multi
 * views' camera set), KX_ERR_ALLOC for a size it cannot hold (below) or
 * memory that runs out, KX_ERR_HANDLE for values it cannot build from:
 * - a lens or pose value that is not a finite number in a camera the view
 *   reads: the single view's camera; cameras 0..3 of every multi view; of
 *   the bowl views' virtual camera (record 4) its pose, sensor scales and
 *   principal point, which type 1 takes from the car centre;
 * - a number of the view's own record that is not finite: the single
 *   view's geometry (projectionAngle, perspectiveX and Y, offsetX and Y,
 *   rotation, scaleX and Y, shearX and Y, splitGap, centerX and Y); the
 *   multi views' frontFov, rearFov and blendWidth; the 2-D top view's scale
 *   and car centre; the bowl views' bowl and type 1's car centre;
 * - a 2-D top view's scale below 1; a bowl view's bowl[1], or the sensor
 *   scales of one of its cameras, 0.
 * A refused Init changes nothing in the record or its cameras. Until an Init
 * succeeds, after Create and again after any refused Init, the object is not
 * ready: Apply, GetLUTLen, GetLUT, SaveLUT, GetMaskLen, GetMask, SaveImage,
 * GetFOV and the multi views' SetImage and AdjustCameraPose answer -1 and
 * write nothing in the caller's buffers, files or records (the two Len
 * exports give a length of 0). The single view's SetImage and SetOverlay
 * take their pictures at any time, for the next Init.
 *
 * On a ready object a slot that rejects its input (wrong length, missing
 * picture, nothing to write) still returns 0. The SaveLUT and SaveImage
 * exports of both families return -1 when their file could not be written
 * (missing or read-only folder, a folder at the path, full disk); the target
 * then keeps what it held. kxSingleviewGetFOV alone answers 0 for a missing
 * handle (and writes nothing). Release takes the address of the caller's
 * handle variable, frees the object, clears the variable and returns 0 (0
 * also for a null address or handle).
 *
 * Pictures are 3-byte blue-green-red pixels, top row first, each row padded
 * to a multiple of 4 bytes.
 *
 * Sizes: every view object (single view, 2-D top view, bowl views) takes
 * views, and camera pictures (the view's camera for the single view, camera
 * record 0 for the multi views), of 1 to KX_VIEW_MAX_SIDE pixels in width
 * and in height, so at most 2048 x 2048 (a turned top view measured as it is
 * output); the working tables take up to some 66 bytes a view pixel. Init
 * refuses any other size with KX_ERR_ALLOC before it allocates anything. An
 * object works at the sizes its last successful Init took, whatever the
 * records say meanwhile: Apply reads camera pictures of that camera size
 * (every camera of a multi view) and writes frames of that view size. A
 * view or camera picture changes size only through Init.
 *
 * Threads: the calls on one object of either family, any type, may come from
 * several threads; each waits until the object's previous call has finished.
 * Calls on distinct objects run side by side. Release must not overlap any
 * other call on the same object: it frees what that call would read.
 * ------------------------------------------------------------------------- */

#define KX_VIEW_MAX_SIDE 2048

KX_API KxHandle* kxSingleviewCreate(int32_t type);
/* Builds the view from the record, which the object keeps by pointer: keep it
 * alive and in place until the next Init or Release. */
KX_API int32_t kxSingleviewInit(KxHandle* h, KxSingleviewParam* view);
/* Renders one frame: cameraPixels at the camera size Init took, outPixels at
 * the view size Init took; without camera pixels the last frame again. A
 * view with split bars draws them where the kept record puts them now: a
 * centre or gap that is no longer a finite number gives -1 and writes
 * nothing. */
KX_API int32_t kxSingleviewApply(KxHandle* h, const uint8_t* cameraPixels, uint8_t* outPixels);
/* Byte length of the device lookup table (4 per view pixel). */
KX_API int32_t kxSingleviewGetLUTLen(KxHandle* h, int32_t* length);
/* Device lookup table, written only when length equals GetLUTLen's. */
KX_API int32_t kxSingleviewGetLUT(KxHandle* h, uint8_t* dst, int32_t length);
/* Lookup-table text file: "col row x y" per view pixel, CR LF line ends,
 * 36245.000000 for a negative coordinate. -1 when it could not be written. */
KX_API int32_t kxSingleviewSaveLUT(KxHandle* h, const char* path);
/* Horizontal and vertical field of view in degrees, from the table and the
 * camera's lens as the record holds it now; -1 and nothing written when a
 * lens value is not a finite number or the lens gives no angle. */
KX_API int32_t kxSingleviewGetFOV(KxHandle* h, float* horizontal, float* vertical);
/* Renders the overlay at the display scale and codes it as a palette mask;
 * *length (when not null) receives the code's byte length, 0 when there is
 * no mask: no overlay, a display width whose view cannot be coded (0 or
 * below among them), a display width that squeezes the view to more than
 * the KX_FRAME_MAX_PIXELS pixels of the unit's largest frame (refused before
 * any rendering), or a code longer than the KX_FRAME_MAX_PIXELS bytes the
 * object holds (kxcore.h). The overlay is rendered from the record as it is
 * now: -1 and a length of 0 when a value Init would refuse as not finite
 * (its camera's lens or pose, the view's geometry) is one now. The view
 * record is left as it was. */
KX_API int32_t kxSingleviewGetMaskLen(KxHandle* h, int32_t* length, int32_t displayWidth);
/* Copies the mask code when length equals GetMaskLen's. */
KX_API int32_t kxSingleviewGetMask(KxHandle* h, uint8_t* dst, int32_t length);
/* Overlay picture (ground, 10 mm per pixel, centred on ground point (0, 0));
 * clear != 0 blackens the held picture instead. Used from the next Init. */
KX_API int32_t kxSingleviewSetImage(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels, int32_t clear);
/* Overlay colour picture at the view's size; black is transparent and
 * pictures add up. Used from the next Init. */
KX_API int32_t kxSingleviewSetOverlay(KxHandle* h, int32_t width, int32_t height, const uint8_t* pixels);
/* The display-scaled overlay as a BMP file; -1 when it could not be written,
 * or, as for GetMaskLen, for a record whose values are not finite now. */
KX_API int32_t kxSingleviewSaveImage(KxHandle* h, const char* path);
KX_API int32_t kxSingleviewRelease(KxHandle** handleAddress);

KX_API KxHandle* kxMultiviewCreate(int32_t type);
KX_API int32_t kxMultiviewInit(KxHandle* h, KxMultiviewParam* view);
KX_API int32_t kxMultiviewApply(KxHandle* h, const uint8_t* front, const uint8_t* left, const uint8_t* right,
                                const uint8_t* rear, uint8_t* out);
KX_API int32_t kxMultiviewGetLUTLen(KxHandle* h, int32_t* length);
KX_API int32_t kxMultiviewGetLUT(KxHandle* h, uint8_t* dst, int32_t length, int32_t cameraId);
/* One camera's lookup table as a text file (as kxSingleviewSaveLUT's), in the
 * view's unturned frame; -1 when it could not be written. */
KX_API int32_t kxMultiviewSaveLUT(KxHandle* h, const char* path, int32_t cameraId);
KX_API int32_t kxMultiviewGetMaskLen(KxHandle* h, int32_t* length, int32_t format);
KX_API int32_t kxMultiviewGetMask(KxHandle* h, uint8_t* dst, int32_t length, int32_t format);
/* Car picture of the 2-D top view (3-byte pixels, rows padded to 4; black is
 * transparent), scaled onto the car (or, with "Manual Fitting", onto the
 * rectangle x, y, rectWidth, rectHeight in output pixels) and clipped to the
 * view Init built; mode 5 clears it. The view's size and turn are those Init
 * took, whatever the record says now; the record gives the car's centre and
 * size and the fit. The car rectangle goes into the record's
 * carTop..carBottom in output pixels, so that it can be handed back as the
 * manual rectangle. A record whose scale is below 1 or not a number, or whose
 * car centre is not a finite number, places nothing: 0, and nothing written
 * in the view or the record. */
KX_API int32_t kxMultiviewSetImage(KxHandle* h, KxMultiviewParam* view, int32_t width, int32_t height,
                                   const uint8_t* pixels, int32_t mode, int32_t x, int32_t y, int32_t rectWidth,
                                   int32_t rectHeight);
/* The view's mask as a BMP file; -1 when it could not be written. */
KX_API int32_t kxMultiviewSaveImage(KxHandle* h, const char* path);
/* Ground points of camera cameraId (0..3) seen through its pose plus delta
 * (x, y, height in mm; tilt, rotate, pan in degrees): each image point's ray
 * through the lens model meets the ground, and the point goes to worldPoints
 * (world frame); a point that was not found, (-1, -1), stays (-1, -1). The
 * pose itself is not changed; the 2-D top view's tables are rebuilt from the
 * records, at the camera picture size Init took. -1, nothing written and the
 * tables kept, when camera record 0's picture size is not the one Init took
 * (Init takes a new size), for a camera id outside 0..3 or a missing record
 * or delta, when the delta, the camera's image points, any of the four
 * cameras' lens or pose (the tables are rebuilt from all four) are not
 * finite numbers or give ground points that are not, when the record's scale
 * is below 1 or not a number, or when a point has no ground point: the camera has no rays (mu or mv 0),
 * or the ray does not reach the ground (above the horizon, or the camera at
 * height 0). A bowl view changes nothing: 0, or -1 for a camera picture size
 * other than Init's. */
KX_API int32_t kxMultiviewAdjustCameraPose(KxHandle* h, KxMultiviewParam* view, const float delta[6], int32_t cameraId);
KX_API int32_t kxMultiviewRelease(KxHandle** handleAddress);


/* ---------------------------------------------------------------------------
 * Device encodings.
 * ------------------------------------------------------------------------- */

/* Device view table of a width x height lookup table given as one array of
 * (x, y) float pairs, row 0 first. dst (4 * width * height bytes) receives per
 * entry int16 X, int16 Y, little-endian, 6 fraction bits: X in camera pixels,
 * Y in half-height rows, only the low 16 bits of each value kept; 0xFFFF,
 * 0xFFFF where the table has no source ((-1, -1), or a value that is not a
 * number). All even rows come first, then all odd rows. mode 1 keeps
 * sub-pixel positions, any other value whole pixels. *length (when not null)
 * receives the byte count, 0 for sizes that are not positive or do not fit. */
KX_API void kxMakeBinView(int32_t width, int32_t height, const float* table, uint8_t* dst, int32_t* length,
                          int32_t mode);

/* The same for a camera picture sampled at half horizontal resolution: x is
 * halved first, and every entry with x < 0 and y < 0 has no source. */
KX_API void kxMakeBinViewHalf(int32_t width, int32_t height, const float* table, uint8_t* dst, int32_t* length,
                              int32_t mode);

/*
 * Device masks. `mask` is a width x height picture of 3-byte pixels (blue,
 * green, red), top row first, rows of (3 * width + 3) & ~3 bytes. A pixel whose
 * green and blue bytes are each 0 or 255 is a camera code (front G 0 B 0, left
 * G 0 B 255, rear G 255 B 255, right G 255 B 0) with its red byte as the blend
 * weight; every other pixel is a literal colour. The 16- and 32-bit formats hold
 * all even rows first, then all odd rows, width little-endian words per row;
 * the 24-bit format is the picture itself. `dst` has room for the length the
 * matching Len function gives; `length` (may be null) receives the bytes
 * written, 0 when a size is not positive or too large or a buffer is null.
 */
KX_API void kxMakeBinMaskRGB16(int width, int height, const uint8_t* mask, uint8_t* dst, int* length);
KX_API void kxMakeBinMaskRGB32(int width, int height, const uint8_t* mask, uint8_t* dst, int* length);
KX_API void kxMakeBinMaskYCbCr(int width, int height, const uint8_t* mask, uint8_t* dst, int* length);
KX_API void kxMakeBinMaskRGB24(int width, int height, const uint8_t* mask, uint8_t* dst, int* length);
/* 2 * width * height; 4 * width * height; 2 * width * height;
 * ((3 * width + 3) & ~3) * height. 0 for sizes that are not usable. */
KX_API void kxMakeBinMaskRGB16Len(int width, int height, int* length);
KX_API void kxMakeBinMaskRGB32Len(int width, int height, int* length);
KX_API void kxMakeBinMaskYCbCrLen(int width, int height, int* length);
KX_API void kxMakeBinMaskRGB24Len(int width, int height, int* length);

/*
 * Marker point blocks: the first pointCount points of camera records 0..3
 * (front, rear, left, right) in that order, each point int16 x then int16 y,
 * rounded half away from zero, little-endian. The image block takes
 * imagePoints (px), the ground block worldPoints (mm). The block holds at most
 * 20 points in all; `length` (may be null) receives 4 x the points written.
 */
KX_API void kxMakeBinIPoint(const KxCameraParam* cameras, uint8_t* dst, int* length);
KX_API void kxMakeBinWPoint(const KxCameraParam* cameras, uint8_t* dst, int* length);

/*
 * Top-view layout: 72 bytes, nine rectangles (x, y, width, height) of uint16
 * values, each halved, walking counter-clockwise around the car and ending
 * with the car. The plain block has the car's length down the view, the full
 * block across it. `length` (may be null) receives 72; a record whose scale is
 * not positive writes nothing and gives length 0.
 */
KX_API void kxMakeTopviewParam(const KxMultiviewParam* view, uint8_t* dst, int* length);
KX_API void kxMakeFullTopviewParam(const KxMultiviewParam* view, uint8_t* dst, int* length);

/* Car rectangle of a top view in mask pixels, in the view's frame before any
 * turn of its output; each non-null pointer is written (0 for a record
 * without a positive scale). */
KX_API void kxGetMaskCarPos(const KxMultiviewParam* view, int* top, int* left, int* right, int* bottom);


/* ---------------------------------------------------------------------------
 * Parking guide functions.
 * ------------------------------------------------------------------------- */

/* Guide points on the ground for the record's steerAngle: three segments,
 * each the right line from near to far then the left line from far to near,
 * segments 0 and 1 followed by the separator (-1, -1); millimetres, x across
 * the car, the lines at negative y (behind). `out` holds pointsPerStep pairs.
 * pointsPerStep (2..100) comes back as the number of pairs written; lineCount,
 * each line's pointCount and the work fields are set. Returns 0, -5 for a
 * null record or output, -1 for pointsPerStep outside 2..100 or a turn whose
 * lines have no arc (a wheel base of 0, a turning radius at a line's own x):
 * nothing written then. */
KX_API int kxGetPGSWorldPoints(KxPgsParam* pgs, float* out);

/* Projects n guide points into the camera's picture (pixels); separators stay
 * (-1, -1) and `world` is not changed. Returns 0, -5 for a null argument, -1
 * for a negative n, a camera lens or pose value or point that is not a finite
 * number, or a pixel that would not be one (nothing written). No memory is
 * taken, whatever n is. */
KX_API int kxGetPGSWorldToImage(KxCameraParam* camera, const float* world, float* image, int n);

/* Packs guide points as little-endian int16 (x, y) pairs, 4 bytes a point,
 * rounded half away from zero: image points when pointSpace is not 0, else
 * world points; all steps when dynamic is not 0, else the middle step. `dst`
 * must hold them; `length` (may be null) receives the byte count, 0 when
 * nothing was packed (null record, output or source buffer, no steps, or
 * pointsPerStep outside 1..100). */
KX_API void kxMakeBinPGS(KxPgsParam* pgs, uint8_t* dst, int* length, int pointSpace, int dynamic);


/* ---------------------------------------------------------------------------
 * Image helpers: colour conversions, labelling, drawing.
 * ------------------------------------------------------------------------- */

/*
 * Colour conversions of a width x height picture of 3-byte pixels (blue,
 * green, red), top row first, rows padded to a multiple of 4 bytes (the
 * stride). Outputs are contiguous rows; the caller provides room for them. A
 * null buffer or a size that is not positive converts nothing.
 */
/* R, G, B, A per pixel; A is 0 for black (the transparent key), 255 otherwise.
 * Returns the source stride, also when nothing is converted. */
KX_API int kxRGB24toRGB32(const uint8_t* src, uint8_t* dst, int width, int height);
/* RGB565 words, little-endian. */
KX_API void kxRGB24toRGB565(const uint8_t* src, uint16_t* dst, int width, int height);
/* U, Y0, V, Y1 per pixel pair (BT.709, values within 1..254), ceil(width / 2)
 * pairs per row; the chroma of a pair is that of its first pixel, and the last
 * pixel of an odd row stands for both of its pair. Returns the source stride. */
KX_API int kxRGB24toYUV422(const uint8_t* src, uint8_t* dst, int width, int height);
/* Cb, Y0, Cr, Y1 per pixel pair (BT.601 studio range) from an unpadded source
 * read as height x floor(width / 2) consecutive pairs. */
KX_API void kxRGB24toYUV_UY_VY(const uint8_t* src, uint8_t* dst, int width, int height);

/* Labels the 8-connected regions of a binary picture (rows of `width` bytes;
 * 0 = object, 255 = background) by contour tracing. `labels` (rows of `width`
 * ints, written): 0 background never examined, -1 background examined, 1 and
 * up the region's label. `contours` (may be null): the label on every traced
 * border pixel, 0 elsewhere. The outermost rows and columns count as
 * background. Returns the number of regions, also stored in *count when not
 * null (0 for a picture with a side of 0, which is not read); -5 for a
 * missing picture or label map or a negative size, -2 without memory. */
KX_API int32_t kxCCL(int32_t width, int32_t height, uint8_t** image, int32_t** labels, int32_t** contours,
                     int32_t* count);

/* Draws a line of size x size squares (each hanging right of and below its
 * point, clipped to the picture) into a 3-channel picture; colour is
 * 0x00BBGGRR. Nothing is drawn when an end point lies outside the picture or
 * the two are equal. Returns 0. */
KX_API int32_t kxDrawLineBresenham(KxImage* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour,
                                   int32_t size);

/* Finds two triangular markers, each with a triangular hole, in a camera
 * picture (unpadded rows of 3 x ssize_width bytes, blue, green, red,
 * ssize_height rows). Each of two search windows of the camera type is
 * undistorted onto a rectilinear canvas (3000 x 1800, centre (1500, 900), mu
 * and mv pixels per unit of tangent), where the largest dark region is the
 * marker. Windows (rows, columns, both inclusive):
 *   type 0: 277..356, 32..137 and 284..365, 578..687
 *   type 1: 249..348, 61..155 and 242..344, 563..659
 *   type 2: 63..141, 75..121 and 173..288, 640..683
 *   type 3: 211..322, 56..102 and 42..114, 586..642
 * Clears the record's 20 image and world points, writes the outer corners of
 * the window-0 and window-1 markers as image points 0..2 and 3..5 and the
 * corners of their holes as 6..8 and 9..11 (camera pixels), and sets
 * pointCount to 12. A corner that cannot be found (no dark region, fewer than
 * three border points, an edge without a fit) is (-1, -1). Any other type
 * prints "Invalid mode" and finds nothing. A null picture or record does
 * nothing. */
KX_API void kxDetectCorner(const uint8_t* image, KxCameraParam* camera, int32_t type);


#endif /* KXVIEW_H */
