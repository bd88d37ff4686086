/*
 * square_marker.h - the square-marker detector (exported as kxDetectMarker,
 * multi-marker type MARKER_SQUARE), split into its stages so that each can be
 * checked on its own. Internal to the library.
 *
 * A marker is a light square carrying a 5 x 5 grid of cells of which a fixed
 * arrangement is dark. The image is made grey and smoothed; in fixed regions
 * chosen by the camera a threshold sweep looks for bright blobs that fill
 * their box well; each one's corners are picked from its contour and
 * sharpened by refitting the sides in the undistorted plane; the cell pattern
 * decides; the accepted corners are refined to sub-pixel precision.
 */
#ifndef KX_SQUARE_MARKER_H
#define KX_SQUARE_MARKER_H

#include <cstdint>

#include "kxcore.h"
#include "marker_image.h"

namespace kx {

/* Side refit tolerance: contour points nearer than 2.5 to a side count. */
constexpr float kSideTolerancePixels = 2.5f;

/* Units in which the side refit measures that distance:
 *  - Undistorted: the undistorted plane itself. Its unit is a millimetre
 *    on the plane at focal distance, which holds a whole marker, so every
 *    contour point of the blob counts for every side;
 *  - Mu: the undistorted plane times the camera's mu, pixels near the image
 *    centre but ever fewer towards the edge, where the plane stretches;
 *  - Pixels: image pixels across the side, measured at its midpoint. */
enum class SideUnits { Undistorted, Mu, Pixels };
constexpr SideUnits kSideUnits = SideUnits::Pixels;

/* The detector; see kxDetectMarker. */
int detectSquareMarkers(int width, int height, const uint8_t* image, KxCameraParam* camera, int camType);

/* Searches one region image (w x h at the top-left of `region`) with the
 * threshold sweep. 1 with the corners (image pixels, top-left, top-right,
 * bottom-right, bottom-left) when a marker was accepted, else 0. */
int SearchSquareMarker(uint8_t* const* region, int w, int h, float corners[4][2], const KxCameraParam* camera,
                       float offX, float offY);

/* Corners of a blob from its contour, sharpened by the side refit with its
 * tolerance in the given units. False when a side cannot be fitted or two
 * sides give no finite intersection. */
bool FindQuadCorners(const KxContourBlob& blob, float corners[4][2], const KxCameraParam* camera,
                     SideUnits units);

/* Orders four points top-left, top-right, bottom-right, bottom-left. */
void SortQuadCorners(float corners[4][2]);

/* Least-squares line y = m x + k (as m x - y + k = 0) through the points
 * whose distance from the line (a, b, c), times `scale`, is below
 * kSideTolerancePixels. False when fewer than two distinct x values are near
 * it or the fit is not finite. */
bool RefitSideLine(const float line[3], const float* points, int count, float scale, float out[3]);

/* 1 when the cells of the quadrilateral show the marker's pattern in the
 * thresholded region, else 0. */
int CheckSquarePattern(uint8_t* const* foreground, int w, int h, const float corners[4][2],
                       const KxCameraParam* camera, float offX, float offY);

/* The pattern rule on 5 x 5 cells (1 dark, 0 light), row 0 along the side
 * from corner 0 to corner 1. */
bool SquarePatternAccepted(const int cells[5][5]);

}  // namespace kx

#endif
