/*
 * camera_triangle_detector.h - the camera-record-driven triangle detector
 * (multi-marker type MARKER_TRIANGLE_CAMERA), split into its stages so that
 * each can be checked on its own. Internal to the library.
 *
 * The detector finds the two dark equilateral triangles a camera sees, one in
 * each image half, where the camera record's detection limits say to look.
 * Stages: image preparation (camera_triangle_detector.cpp), segmentation and
 * triangle search (triangle_segmentation.cpp), corner refinement and ordering
 * (triangle_vertices.cpp).
 */
#ifndef KX_CAMERA_TRIANGLE_DETECTOR_H
#define KX_CAMERA_TRIANGLE_DETECTOR_H

#include <cstdint>
#include <vector>

#include "kxcore.h"

namespace kx {

/* The working planes are sized for the system's largest frame. */
constexpr int64_t kTrianglePlanePixels = KX_FRAME_MAX_PIXELS;
constexpr int kMarkerListCapacity = 30;
constexpr int kOutlineCapacity = 800;

struct IntPoint {
    int x;
    int y;
};

/* Triangles found so far, in the order found (left image half first). */
struct MarkerList {
    IntPoint corners[kMarkerListCapacity][3];
    int count;
};

/* The planes one detection works on. */
struct TrianglePlanes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> mask;        /* 255 inside the detection area */
    std::vector<uint8_t> grey;        /* plain grey, for the corner refinement */
    std::vector<uint8_t> normalised;  /* grey of the colour-normalised image */
    std::vector<uint8_t> smoothed;    /* input of the segmentation */
    MarkerList markers{};
};

/* ---- entry and preparation ---- */

/* The type-3 Apply: prints the camera report, checks the record, detects and
 * writes the result. 0 when both markers were found; -5 for a null camera
 * (nothing printed) or a null image; -1 for every other stop. One detection
 * at a time in the process. */
int detectCameraTriangles(int width, int height, const uint8_t* image, KxCameraParam* camera, int camIndex);

/* 2 when the record's detection parameters hold, else 17. */
int checkTriangleParameters(const KxCameraParam* camera);

/* Console report of the camera record and the call. */
void printCameraReport(const KxCameraParam* camera, int width, int height, int camIndex);

/* Valid-area mask of width * height bytes. */
void buildValidAreaMask(const KxCameraParam* camera, int width, int height, float scale, uint8_t* mask);

/* The valid-area mask of the record at this size, kept from earlier calls
 * while no field it is built from changed. Not thread-safe: the detector
 * calls it under its lock. */
const std::vector<uint8_t>& cachedValidAreaMask(const KxCameraParam* camera, int width, int height);

/* Grey planes of a B, G, R image with rows of 3 * width bytes. */
void plainGreyPlane(const uint8_t* image, int width, int height, uint8_t* grey);
void normalisedGreyPlane(const uint8_t* image, int width, int height, uint8_t* grey);

/* Gaussian-mixture smoothing with radius n (clamped to 1..6), on the widest
 * path the processor offers; every path gives the same bytes. */
void smoothPlane(const uint8_t* in, int width, int height, int n, uint8_t* out);

enum class SmoothingPath { Scalar, Sse2, Avx2 };

/* The smoothing on one path; false (nothing written) when this build or
 * processor lacks it. */
bool smoothPlaneUsing(SmoothingPath path, const uint8_t* in, int width, int height, int n, uint8_t* out);

/* ---- segmentation building blocks (in place unless an output is given) ---- */

void adaptiveThreshold(uint8_t* image, int width, int height, int window);
void erodePlane(uint8_t* image, int width, int height);
void dilatePlane(uint8_t* image, int width, int height, int size);
/* 4-connected labels of the set (non-zero) pixels, in raster order of each
 * blob's first pixel; at most 65535 labels. counts[label] is the blob's pixel
 * count (counts[0] unused). Returns the number of labels. */
int labelPlane(const uint8_t* image, int width, int height, std::vector<uint16_t>& labels, std::vector<int>& counts);
void removeSmallBlobs(uint8_t* image, int width, int height, int limit);
void floodFirstDarkRegion(uint8_t* image, int width, int height);
void invertPlane(uint8_t* image, int width, int height);
/* Crop (inclusive bounds) and enlarge by 1.5; an empty result when a bound is
 * 0 or less. */
std::vector<uint8_t> cropEnlarge(const uint8_t* image, int width, int height, int left, int top, int right,
                                 int bottom, int* outWidth, int* outHeight);
std::vector<uint8_t> sharpenPlane(const uint8_t* image, int width, int height);
std::vector<uint8_t> weightedAbsoluteSum(const uint8_t* image, int width, int height);

/* ---- outlines and polygons ---- */

struct Outline {
    IntPoint points[kOutlineCapacity];
    int count = 0;
    float perimeter = 0.0f;
    bool valid = false;
};

/* Traces the outlines of the set pixels of a one-blob image. False when the
 * blob has no outline of 50..800 points or more than one (a hole); otherwise
 * that outline with its perimeter. */
bool traceBlobOutline(const uint8_t* blob, int width, int height, Outline* outline);

/* One trace from a start pixel with the detector's rule; appends at most
 * `capacity` points to `points` and returns the full length of the trace (0
 * for an isolated pixel). */
int traceFrom(const uint8_t* image, int width, int height, int sx, int sy, uint8_t* traced, IntPoint* points,
              int capacity);

/* Closed polygon approximation; false when the outline is too small for
 * epsilon. */
bool approximatePolygon(const IntPoint* points, int count, float epsilon, std::vector<IntPoint>* polygon);

/* Flat-run check: false when the outline shows a flat edge (a fourth vertex). */
bool passesFlatRun(const Outline& outline, const IntPoint tri[3], bool sideCamera);

bool frontRearTriangleTest(const IntPoint tri[3]);
bool sideTriangleTest(const IntPoint tri[3], int camIndex);

/* ---- segmentation and search ---- */

/* Runs the segmentation of the camera and searches both image halves;
 * appends what it finds to planes.markers and returns the camera state
 * (2 both, 4 left only, 3 right only, 5 none). */
int segmentAndSearch(TrianglePlanes& planes, const KxCameraParam* camera, int camIndex);

/* Bounds of a side camera's search window: rows top..bottom - 1 and columns
 * left..right - 1 go back into the image. */
struct SideWindow {
    int left, top, right, bottom;
};

/* The two search windows of a side camera, from its margins and centre band,
 * each bound made even. */
void sideCameraWindows(const KxCameraParam* camera, int width, int height, SideWindow* left, SideWindow* right);

/* The smoothed plane inside the window, processed at 1.5 times its size and
 * mapped back into a cleared full-size image where the valid-area mask is set. */
std::vector<uint8_t> sideWindowImage(const TrianglePlanes& planes, const SideWindow& window);

/* Searches one half image for the triangle; appends it on success. */
bool searchHalf(const uint8_t* half, int width, int height, int camIndex, bool sideCamera, MarkerList* list);

/* ---- refinement and ordering ---- */

/* Moves the corner onto the vertex found in the plain grey plane. */
IntPoint refineCorner(const uint8_t* grey, int width, int height, IntPoint corner);

/* Orders one marker's corners (0: the bottom one, 1 and 2 by their angle). */
void orderCorners(const IntPoint in[3], int camIndex, int imageWidth, IntPoint out[3]);

/* Angle of a point about the centroid, degrees (0 left, 90 below, 180 right, 270 above). */
float cornerAngle(int cx, int cy, int x, int y);

/* Refines the two markers of the list and writes the six image points. */
void writeRefinedCorners(TrianglePlanes& planes, KxCameraParam* camera, int camIndex);

}  // namespace kx

#endif
