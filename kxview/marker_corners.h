// Marker corner detection on an undistorted canvas (kxDetectCorner): the
// stages of one search window, kept apart so that each can be checked on a
// small picture of its own. Internal to the view library.
#ifndef KXVIEW_MARKER_CORNERS_H
#define KXVIEW_MARKER_CORNERS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kxcore.h"

namespace kx {

/* The virtual rectilinear canvas the windows are undistorted onto. */
constexpr int kCanvasWidth = 3000;
constexpr int kCanvasHeight = 1800;
constexpr float kCanvasCenterX = 1500.0f;
constexpr float kCanvasCenterY = 900.0f;

/* A camera-image rectangle by its first and last row and column. */
struct ImageWindow {
    int row0, row1, col0, col1;
};

/* The two search windows of a camera type 0..3; false for any other type. */
bool searchWindowsOf(int type, ImageWindow (&windows)[2]);

/* Bounding box of a window's corners on the canvas, inclusive. */
struct CanvasWindow {
    int x0, y0, x1, y1;
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

CanvasWindow canvasWindowOf(const KxCameraParam& camera, const ImageWindow& window);

/* One byte per pixel, row after row. */
struct Plane {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    Plane() = default;
    Plane(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    uint8_t& at(int row, int col) { return pixels[static_cast<size_t>(row) * width + col]; }
    uint8_t at(int row, int col) const { return pixels[static_cast<size_t>(row) * width + col]; }
};

/* Studio-range luma of one blue-green-red pixel. */
inline uint8_t lumaOf(const uint8_t* bgr)
{
    const int b = bgr[0], g = bgr[1], r = bgr[2];
    return static_cast<uint8_t>(((4207 * r + 8259 * g + 1604 * b + 8192) >> 14) + 16);
}

/* Studio-range luma of an unpadded blue-green-red picture. */
Plane greyOf(const uint8_t* bgr, int width, int height);

/* The luma of a caller's unpadded blue-green-red picture, taken where it is
 * read: the detector samples two small windows of a picture of any size. */
struct BgrLuma {
    const uint8_t* bgr;
    int width, height;
    uint8_t at(int row, int col) const
    {
        return lumaOf(bgr + 3 * (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)));
    }
};

/* The canvas window's pixels sampled from the grey camera picture. */
Plane reprojectWindow(const Plane& grey, const KxCameraParam& camera, const CanvasWindow& window);
Plane reprojectWindow(const BgrLuma& grey, const KxCameraParam& camera, const CanvasWindow& window);

/* 255 for light pixels (above 140, or at least 70 and above the local mean),
 * 0 for dark ones. */
Plane adaptiveThreshold(const Plane& in);

/* Dark regions that touch the border become light. */
void removeBorderRegions(Plane& plane);

/* Labels of the dark pixels off the border, merged towards the smallest label
 * of each region; 0 elsewhere. */
std::vector<int32_t> labelDarkRegions(const Plane& plane);

/* 0 on the region with the most pixels (the first such label), 255 elsewhere;
 * everything 0 when there is no label. */
Plane largestRegion(const std::vector<int32_t>& labels, int width, int height);

struct ContourPoint {
    int x, y;
};

/* Interior pixels that are dark and have a non-dark 8-neighbour, in row order. */
std::vector<ContourPoint> boundaryPoints(const Plane& plane);

/* A corner in window pixels; (-1, -1) when it could not be found. */
struct Corner {
    float x, y;
};
constexpr Corner kNoCorner = {-1.0f, -1.0f};
using Triangle = std::array<Corner, 3>;
inline Triangle noTriangle()
{
    return {kNoCorner, kNoCorner, kNoCorner};
}

/* Least-squares line y = slope x + intercept; not valid for fewer than two
 * distinct columns. */
struct FittedLine {
    bool valid;
    float slope, intercept;
};
FittedLine fitLine(const std::vector<ContourPoint>& points);

/* Triangle corners from contour points; corners whose edges cannot be fitted
 * are kNoCorner (all three for fewer than three points). */
Triangle triangleCorners(const std::vector<ContourPoint>& contour);

/* Outer corners of the largest dark region of a re-projected window and the
 * corners of its hole. */
struct WindowTriangles {
    Triangle outer, inner;
};
WindowTriangles detectInWindow(const Plane& reprojected);

/* Camera-image point of a window point; kNoCorner stays kNoCorner. */
Corner cameraPointOf(const KxCameraParam& camera, const CanvasWindow& window, Corner point);

}  // namespace kx

#endif
