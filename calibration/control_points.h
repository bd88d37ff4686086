/*
 * control_points.h - the marker corners of each camera: default points, the
 * control-point text files, the two marker triangles an image view shows and
 * edits, and how a marker type maps onto the marker-detection library.
 *
 * Everything works on the camera set of the loaded configuration
 * (KxVehicleConfig::cameraSet); nothing here needs a window.
 */
#ifndef KX_CONTROL_POINTS_H
#define KX_CONTROL_POINTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "kxcore.h"

/* One marker as the image views show it: three vertices in camera image
 * pixels. */
struct MarkerTriangle {
    int32_t x0 = 0, y0 = 0;
    int32_t x1 = 0, y1 = 0;
    int32_t x2 = 0, y2 = 0;

    /* Vertex 0..2 (any other number reads and writes vertex 2). */
    int32_t X(int vertex) const { return vertex == 0 ? x0 : vertex == 1 ? x1 : x2; }
    int32_t Y(int vertex) const { return vertex == 0 ? y0 : vertex == 1 ? y1 : y2; }
    void Set(int vertex, int32_t x, int32_t y)
    {
        (vertex == 0 ? x0 : vertex == 1 ? x1 : x2) = x;
        (vertex == 0 ? y0 : vertex == 1 ? y1 : y2) = y;
    }
};

bool operator==(const MarkerTriangle& a, const MarkerTriangle& b);
inline bool operator!=(const MarkerTriangle& a, const MarkerTriangle& b) { return !(a == b); }

/* The marker types the tool offers, in the order of its drop-down list
 * (the camera record's markerType: EQUILATERAL_TRIANGLE, RIGHT_TRIANGLE,
 * SQUARE of kxcore.h). */
constexpr int kMarkerTypeCount = 3;
extern const char* const kMarkerTypeNames[kMarkerTypeCount];  /* "EQUILATERAL_TRIANGLE", ... */

/* Cameras that have a control-point file and an image view. */
constexpr int kViewCameras = 4;

/* Control-point files of the cameras, in camera id order: "front.ini",
 * "rear.ini", "left.ini", "right.ini". */
extern const char* const kControlPointFileNames[kViewCameras];

/* Points a file may list; a larger count is read as this many. */
constexpr int kMaxControlPoints = KX_MAX_POINTS;

/* The default marker corners into the four camera records: marker type
 * EQUILATERAL_TRIANGLE, 6 points, one table for front and rear and one for
 * left and right. The other points and every other field keep their values. */
void SetDefaultPoints(KxCameraSet& cameras);

/* Every camera record (all five) gets `markerType`. */
void SetMarkerType(KxCameraSet& cameras, int markerType);

/* Reads a control-point file into camera `cameraIndex` (0..3) of `cameras`.
 * 1 when the file was opened, 0 otherwise (the camera is then untouched).
 * The count comes first: above 20 it counts as 20, below 1 the camera keeps
 * its points. A count other than the camera's pointCount clears all image and
 * world points first. Then per point world x, world y, image x, image y.
 * Numbers are read in the C locale whatever the process locale; lines may
 * end in "\n" or "\r\n". A file that is cut short, holds something that is
 * not a number or a number that is not finite is read as far as the last good
 * number before it; the values after it keep what they held. */
int ReadControlPoints(int cameraIndex, const std::string& path, KxCameraSet& cameras);

/* The same from the file's bytes held in memory (the file reader's core). */
void ReadControlPointText(int cameraIndex, const char* text, size_t size, KxCameraSet& cameras);

/* Writes a camera's points as a control-point file: the count (at most 20),
 * then one line per point "%.3f\t%.3f\t%.3f\t%.3f" (world x, y, image x, y),
 * C-locale numbers, every line ending in "\r\n". The file is replaced only
 * when the new one is complete. 1 when written; 0 when the camera has no
 * points (no file is made, `error` stays empty), when a value to write is not
 * finite or when the file cannot be written (the old file then stays as it
 * was and `error`, when given, says why). */
int WriteControlPoints(const std::string& path, const KxCameraParam& camera, std::string* error = nullptr);

/* The text WriteControlPoints writes; empty when the camera has no points or
 * a value to write is not finite. */
std::string ControlPointText(const KxCameraParam& camera);

/* The two triangles of camera `cameraIndex` (0..3) from its image points by
 * its marker type: each coordinate is the point plus 0.5, truncated (a value
 * that is not finite or beyond the int range gives 0). A marker type without
 * triangles gives two zero triangles. */
void PointsToTriangles(int cameraIndex, const KxCameraSet& cameras, MarkerTriangle* first,
                       MarkerTriangle* second);

/* The two triangles back into camera `cameraIndex`'s image points by its
 * marker type; pointCount becomes 6 (EQUILATERAL_TRIANGLE, RIGHT_TRIANGLE) or
 * 8 (SQUARE, whose points 0 and 5 keep their values), 0 for another marker
 * type. Null triangles (a camera whose view has none) set pointCount 0 and
 * leave the points as they are. */
void TrianglesToPoints(int cameraIndex, KxCameraSet& cameras, const MarkerTriangle* first,
                       const MarkerTriangle* second);

/* The detector type (first argument of kxMultiMarkerCreate) of a marker type:
 * EQUILATERAL_TRIANGLE -> MARKER_TRIANGLE_CAMERA, RIGHT_TRIANGLE ->
 * MARKER_TRIANGLE_REGION, SQUARE -> MARKER_SQUARE, anything else -1 (nothing
 * is detected). */
int DetectorTypeOfMarker(int markerType);

/* Points a detector type must deliver for a found pair of markers: 6 for
 * MARKER_TRIANGLE_CAMERA and MARKER_TRIANGLE_REGION, 8 for MARKER_SQUARE,
 * 0 for any other type. */
int DetectorPointCount(int detectorType);

/* Whether a detector type can search a width x height camera image held in
 * rows padded to a multiple of 4 bytes. MARKER_TRIANGLE_CAMERA reads packed
 * rows of 3 x width bytes, so it needs a width that is a multiple of 4, and
 * its planes hold at most KX_FRAME_MAX_PIXELS pixels (kxcore.h). Every type
 * needs width, height >= 2. */
bool DetectorAcceptsImage(int detectorType, int width, int height);

/* The two search windows of a width x height image for try 0 or 1: window 0
 * the lower left (x 0, y H/2, W/2 wide, H - H/2 high), window 1 the lower
 * right (x W/2, width W - W/2); try 1 moves both up by H/4, heights kept.
 * Integer arithmetic; both windows lie inside the image. */
KxMarkerRegions MarkerSearchWindows(int width, int height, int attempt);

/* Copies what a detector writes into a camera record (pointCount, the image
 * points and the status words detectStatus and cameraDetectState) from the
 * record a detection ran on into the tool's own record. */
void CopyDetectorOutput(const KxCameraParam& detected, KxCameraParam* target);

#endif
