/*
 * marker_image.h - image operations of the square-marker detector and the
 * windowed triangle detector: grey conversion, smoothing, border clearing,
 * region thresholds and the contour-tracing blob labelling. Internal to the
 * library.
 *
 * The square detector keeps its grey images as arrays of row pointers, the
 * windowed triangle detector as blocks of rows; every operation takes either
 * form through its row access (`uint8_t**` or GreyBlock), so both detectors
 * run the same code.
 */
#ifndef KX_MARKER_IMAGE_H
#define KX_MARKER_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx {

/* True when a B, G, R image of width x height, rows padded to a multiple
 * of 4 bytes, can be addressed at all: both sizes positive (a side of 0 is
 * no image, yet would cost a row each) and the padded rows, one and all
 * together, within an int32 byte count. Sizes from callers are checked with
 * this before any region arithmetic or allocation, which would otherwise
 * wrap (a negative width puts the side regions at columns near 2^31). The
 * row count is compared with the limit divided by the row length: the
 * product of two sides near 2^31 passes even 2^63. */
inline bool markerImageFits(int width, int height)
{
    if (width < 1 || height < 1)
        return false;
    const int64_t stride = (3 * static_cast<int64_t>(width) + 3) / 4 * 4;
    return stride <= INT32_MAX && height <= INT32_MAX / stride;
}

/* A block of `height` rows of `width` bytes, read and written by row. */
struct GreyBlock {
    uint8_t* base;
    int width;
    uint8_t* operator[](int y) const { return base + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

/* Grey value trunc(0.299 b0 + 0.587 b1 + 0.114 b2) of each pixel of a B, G, R
 * image with rows of (3 * width + 3) rounded down to a multiple of 4 bytes. */
template <class Rows>
void GreyFromBgr(const uint8_t* image, int width, int height, Rows grey);

/* Separable 3-tap smoothing (weights 83, 100, 83 over 266) in integer
 * arithmetic; the outermost rows and columns become 0. 0, or -2 with the
 * image unchanged when the temporary image cannot be allocated. */
template <class Rows>
int SmoothGrey(int width, int height, Rows grey);

/* Removes every foreground (255) blob that reaches the band of `nearBand`
 * rows and columns at the top and left or `farBand` at the bottom and right.
 * The removal spreads through at most 20 rounds of a forward and a backward
 * scan, so a blob reachable only through a longer path may survive. The
 * image is unchanged when the working copy cannot be allocated. */
template <class Rows>
void ClearBorderBlobs(Rows foreground, int width, int height, int nearBand, int farBand);

/* ---- square-marker regions (row-pointer images) ---- */

/* Copies the region (x, y, w, h) of `grey` into the top-left of `region`. The
 * caller keeps the region inside both images. */
void CropWindow(uint8_t* const* grey, int x, int y, int w, int h, uint8_t** region);

/* The region's threshold: the first t of 1..254 with the smallest
 * w0 S0 + w1 S1 (each class's spread carries its probability), 0 for an
 * empty region. */
int SquareOtsuThreshold(uint8_t* const* region, int width, int height);

/* foreground = 255 where region > t, else 0. */
void ThresholdAbove(uint8_t* const* region, uint8_t** foreground, int width, int height, int t);

/* One blob of a thresholded region with its contour pixels. */
struct KxContourBlob {
    int filled = 0;         /* points stored */
    int minX = 0, minY = 0; /* top-left of the contour's box; image coordinates for candidates */
    int width = 0, height = 0;
    int area = 0;           /* pixels carrying the label */
    int contourLength = 0;  /* contour pixels; 0 marks a rejected blob */
    std::vector<float> points;  /* contourLength (x, y) pairs in image coordinates, raster order */
};

/* Labels the foreground of `foreground` (its outermost rows and columns are
 * cleared first) by tracing each blob's outer and inner contours, and returns
 * one record per label, the largest area first. Only blobs with
 * 100 < contourLength < 2 (width + height) keep their points and box, shifted
 * by the offsets into image coordinates. Throws std::bad_alloc when its maps
 * cannot be allocated. */
std::vector<KxContourBlob> CollectContourBlobs(uint8_t** foreground, int width, int height, float offX,
                                               float offY);

}  // namespace kx

#endif
