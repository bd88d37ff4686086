/*
 * triangle_lines.h - the windowed triangle detector's outline-to-triangle
 * stage: three sides found one after another by random sampling in the
 * undistorted plane, their intersections as corners, the size and shape test
 * and the corner order. Internal to the library.
 */
#ifndef KX_TRIANGLE_LINES_H
#define KX_TRIANGLE_LINES_H

#include "kxcore.h"

namespace kx {

/* A line being searched: unit direction and a point on it; after
 * RemoveLineInliers a segment: its start and the vector to its end. */
struct KxLine2D {
    double dirX, dirY, pointX, pointY;
};

/* Outline (image pixels) to triangle: undistorts, fits the three sides, maps
 * the corners back into `corners` and returns ValidateTriangle on them with
 * the image size. 0 also when no triangle can be fitted (corners then left
 * as they were). */
int FitTriangleCandidate(const float* points, int count, const KxCameraParam* camera, float corners[3][2],
                         int width, int height);

/* Three sides of the undistorted outline and their intersections. False when
 * no triangle results: fewer than two distinct points left for a side, two
 * sides without an intersection, or the search budget spent. */
bool FitTriangleLines(const float* points, int count, float corners[3][2]);

/* Best line of 17 two-point hypotheses; the number of its inliers (0 for
 * fewer than two distinct points, with `line` untouched). */
double RansacLine(const float* points, int count, KxLine2D* line, double threshold);

void FitPrincipalAxis(const float* points, int count, KxLine2D* line);

/* Points closer than the threshold (strict); their indices go to `inliers`
 * when it is not null. */
int CountLineInliers(const KxLine2D& line, const float* points, int count, double threshold, int* inliers);

/* Removes the points within the threshold (compacting the rest in order) and
 * turns the line into the segment they cover. Returns the points left. */
int RemoveLineInliers(float* points, KxLine2D* line, int count, double threshold);

/* Two points of different coordinates drawn with the runtime's generator;
 * false when there are no two such points. */
bool DrawDistinctPair(const float* points, int count, int pair[2]);

bool IntersectSegments(float out[2], const float p1[2], const float q1[2], const float p2[2], const float q2[2]);

/* 1 when every corner lies strictly inside the image less its last row and
 * column and the rounded sides exceed 9 with b + c >= a and 4 c >= a. */
int ValidateTriangle(const float corners[3][2], int width, int height);

/* Corner 0 the lowest (with the x rule of the front and rear cameras), then
 * corners 1 and 2 by their angle about the centroid. */
void OrderTriangle(float corners[3][2], int width, int camIndex);

/* Angle of (x, y) about (cx, cy) in degrees: 0 left of it, 90 below, 180
 * right, 270 above. */
double CentroidAngle(double cx, double cy, double x, double y);

}  // namespace kx

#endif
