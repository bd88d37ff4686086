// The 2-D top view (multi-view type 0): its context and the routines its
// units share. Internal to the view library.
#ifndef KXVIEW_TOP_VIEW_2D_H
#define KXVIEW_TOP_VIEW_2D_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kxview.h"

namespace kx {

/* Turn codes of the output (the record's flag bits). */
constexpr int kTurnNone = 0;
constexpr int kTurnCw = static_cast<int>(VIEW_FLAG_ROTATE_CW);
constexpr int kTurnCcw = static_cast<int>(VIEW_FLAG_ROTATE_CCW);

/* Per-camera tables and warped pictures are held in this order. */
enum TopviewSlot { SLOT_FRONT = 0, SLOT_LEFT = 1, SLOT_RIGHT = 2, SLOT_REAR = 3, TOPVIEW_SLOTS = 4 };

/* Table slot of a camera id (CAMERA_FRONT..CAMERA_RIGHT), -1 for any other. */
int topviewSlotOfCamera(int cameraId);

/* What the final mask asks of each working pixel, as runs along each row:
 * a plain mask colour, one camera alone, or a blend of a front-or-rear
 * camera (first) and a side camera (second). */
enum ComposeKind : uint8_t { COMPOSE_MASK_COLOUR = 0, COMPOSE_ALONE = 1, COMPOSE_BLEND = 2 };
struct ComposeSegment {
    int32_t start, end;       // columns [start, end)
    uint8_t kind;
    uint8_t first, second;    // table slots
    int32_t weightAt;         // blends: the segment's first byte in ComposePlan::blendWeights
};
struct ReadSpan {
    int32_t start, end;
};
/* Built with the final mask, so that Apply samples each camera only where
 * the mask reads it and composes run by run. */
struct ComposePlan {
    std::vector<ComposeSegment> segments;
    std::vector<int32_t> segmentRow;                // row i: segments [segmentRow[i], segmentRow[i + 1])
    std::vector<ReadSpan> reads[4];                 // per slot, the columns the mask reads
    std::vector<int32_t> readRow[4];
    std::vector<uint8_t> blendWeights;              // side camera share R, once per channel of each blend pixel
};

/*
 * All buffers hold the view unturned: car front at the top, its width along x
 * and its length along y (the working frame). With a turn the output is the
 * working picture turned by 90 degrees.
 */
struct KxTopview2DContext {
    // True after an Init that built the view; Apply, every reader of the
    // tables or mask, SetImage and AdjustCameraPose refuse until then, and
    // after a refused Init.
    bool ready = false;
    uint32_t flags = 0;
    float** lut[TOPVIEW_SLOTS] = {};    // workHeight rows of 2 * workWidth floats
    KxImage* carPicture = nullptr;      // car picture layer, 0 = empty
    KxImage* seamMask = nullptr;        // camera choice and blend weight per pixel
    KxImage* finalMask = nullptr;       // seam mask with the car picture laid over it
    KxImage* warped[TOPVIEW_SLOTS] = {};
    int turn = kTurnNone;
    KxImage* cameraImage = nullptr;     // camera record 0's size at Init: the size of every camera picture
    float frontFov = 0.0f;
    float rearFov = 0.0f;
    float blendWidth = 0.0f;
    int lineWidth = 0;
    uint32_t lineColor = 0;
    int maskType = 0;
    uint8_t* deviceMaskBuffer = nullptr;  // the final mask in output layout
    uint8_t fillColor[3] = {0, 0, 255};   // red where a camera sees nothing
    int workWidth = 0;
    int workHeight = 0;
    int workCenterX = 0;
    int workCenterY = 0;
    uint8_t* composeBuffer = nullptr;   // finalMask stride x workHeight
    int rectTop = 0;                    // car rectangle, working frame, inclusive
    int rectLeft = 0;
    int rectRight = 0;
    int rectBottom = 0;
    int carWidthPx = 0;
    int carLengthPx = 0;

    // Apply remaps a camera's picture only where the final mask reads it and
    // keeps a copy of the picture: the rest of its warped picture is made
    // from that copy, with the table and kernel of that Apply, before a new
    // mask or new tables could show it.
    std::unique_ptr<ComposePlan> plan;    // null: whole remaps, per-pixel compose
    unsigned maskStamp = 0;               // counts final mask rebuilds
    KxImage* pictureCopy[TOPVIEW_SLOTS] = {};
    bool warpPartial[TOPVIEW_SLOTS] = {};
    uint32_t warpFlags[TOPVIEW_SLOTS] = {};
    unsigned warpMaskStamp[TOPVIEW_SLOTS] = {};
    std::vector<uint8_t*> callerRows;     // row pointers into the picture being remapped
    std::vector<uint8_t> rowsRead[TOPVIEW_SLOTS];  // picture rows the tables can read; empty: all
};

/* The working frame a record asks for. */
struct WorkingFrame {
    int turn;
    int width, height;        // working size
    int centerX, centerY;     // working car centre
};

/* Working frame of a record's flags, size and car centre; false when the
 * size is not positive or a buffer of it would not fit an int. */
bool workingFrameOf(const KxMultiviewParam& view, WorkingFrame* frame);

/* Output size of a working frame. */
inline int outputWidth(int turn, int workWidth, int workHeight)
{
    return turn == kTurnNone ? workWidth : workHeight;
}
inline int outputHeight(int turn, int workWidth, int workHeight)
{
    return turn == kTurnNone ? workHeight : workWidth;
}

/* Working pixel (row, column) that output pixel (r, c) comes from. */
inline void workingPixelOf(int turn, int workWidth, int workHeight, int r, int c, int* row, int* col)
{
    if (turn == kTurnCcw) {
        *row = c;
        *col = workWidth - 1 - r;
    } else if (turn == kTurnCw) {
        *row = workHeight - 1 - c;
        *col = r;
    } else {
        *row = r;
        *col = c;
    }
}

/* Bytes of a row of 3-byte pixels padded to 4. */
inline int64_t pixelRowBytes(int64_t width)
{
    return (3 * width + 3) & ~int64_t(3);
}

/* Copies a working picture (rows of srcStride bytes) into an output-layout
 * buffer (rows padded to 4), turned as the context says. */
void turnPicture(int turn, int workWidth, int workHeight, uint8_t* const* rows, uint8_t* out);

/* Integer car size in pixels: ((mm / trunc(scale)) + 3) / 4 x 4. */
int64_t carPixels(int32_t mm, int32_t scaleDivisor);

/* Fills one camera's table from its 3 x 4 projection (rows of 4 floats). The
 * ground point of working pixel (i, j) is ((j - centerX) scale, (i - centerY)
 * scale, 0); entries the camera does not see are (-1, -1). With `rowsRead`
 * (imageHeight bytes, zeroed by the caller) every picture row that a remap
 * kernel may read for an entry of the table is set to 1 (a few more may be). */
void fillCameraTable(float** lut, int workWidth, int workHeight, int centerX, int centerY, float scale,
                     const float (&projection)[3][4], const KxCameraParam& camera, int imageWidth,
                     int imageHeight, uint8_t* rowsRead = nullptr);

/* Seam parameters of a mask type, in degrees. */
struct SeamParams {
    float frontSeam, frontHalf, rearSeam, rearHalf;
};
SeamParams seamParamsOf(int maskType, float frontFov, float rearFov, float blendWidth);

/* Weight of the side camera at point (a, b) seen from car corner (c, d). */
uint8_t cornerWeight(float a, float b, float c, float d, float seam, float half);

/* Mask construction, run at the end of Init: the seam codes and weights, the
 * seam lines of the "Line" mask type, and the final mask (also after SetImage). */
void buildSeamWeights(KxTopview2DContext& ctx);
struct SeamLine {
    int x0, y0, x1, y1;
};
/* Front left, front right, rear right, rear left. */
void seamLinesOf(const KxTopview2DContext& ctx, SeamLine (&lines)[4]);
void drawSeamLines(KxTopview2DContext& ctx);
void buildFinalMask(KxTopview2DContext& ctx);

/* Blend of the primary camera P with the side camera S at side share r/256. */
inline uint8_t blendChannel(uint8_t p, uint8_t s, uint8_t r)
{
    return static_cast<uint8_t>((p * (256 - r) + s * r) >> 8);
}

/* Composes the working picture from the warped pictures and the final mask. */
void composeTopview(const KxTopview2DContext& ctx, uint8_t* out, int outStride);

/* The compose rule shared by the top views: per mask pixel one warped
 * picture (front, left, right, rear), a blend of two, or the mask's own
 * colour; rows of outStride bytes. With a tint the red of blended pixels
 * (Blends) or of every pixel (All) is averaged with the mask's third byte. */
enum class ComposeTint { None, Blends, All };
void composeByMask(const KxImage* mask, KxImage* const (&warped)[TOPVIEW_SLOTS], ComposeTint tint,
                   uint8_t* out, int outStride);
/* The same composition driven by the context's plan (which must exist). */
void composeTopviewByPlan(const KxTopview2DContext& ctx, uint8_t* out, int outStride);

/* Rebuilds the context's compose plan from the final mask; on failure the
 * plan is dropped and Apply falls back to whole remaps. */
void buildComposePlan(KxTopview2DContext& ctx);
void freeComposePlan(KxTopview2DContext& ctx);

/* Bilinear rescale of one pixel of a sw x sh picture (rows padded to 4) onto
 * a dw x dh one; black outside the source's reach. */
void rescalePixel(const uint8_t* picture, int sw, int sh, int dw, int dh, int row, int col, uint8_t* out);

/* Slots of the type-0 table of operations (kTopview2DOps). */
KxHandle* topview2DCreate(int type);
int topview2DInit(KxHandle* handle, KxMultiviewParam* view);
int topview2DApply(KxHandle* handle, const uint8_t* front, const uint8_t* left, const uint8_t* right,
                   const uint8_t* rear, uint8_t* out);
int topview2DGetLUTLen(KxHandle* handle, int* length);
int topview2DGetLUT(KxHandle* handle, uint8_t* dst, int length, int cameraId);
int topview2DSaveLUT(KxHandle* handle, const char* path, int cameraId);
int topview2DGetMaskLen(KxHandle* handle, int* length, int format);
int topview2DGetMask(KxHandle* handle, uint8_t* dst, int length, int format);
int topview2DSetImage(KxHandle* handle, KxMultiviewParam* view, int width, int height, const uint8_t* pixels,
                      int mode, int x, int y, int rectWidth, int rectHeight);
int topview2DSaveImage(KxHandle* handle, const char* path);
int topview2DAdjustCameraPose(KxHandle* handle, KxMultiviewParam* view, const float delta[6], int cameraId);
int topview2DRelease(KxHandle** handle);

}  // namespace kx

#endif
