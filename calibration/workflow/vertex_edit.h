// vertex_edit.h - how the operator edits a camera's marker triangles in its
// image view, apart from the window: which vertex a point reaches, how the
// selected vertex is dragged and nudged, and how client pixels of the scaled
// view become image pixels.
//
// Vertices are numbered 1..3 and triangles 1..n here, as the view reports
// them; 0 means none.
#ifndef KX_VERTEX_EDIT_H
#define KX_VERTEX_EDIT_H

#include <vector>

#include "control_points.h"

// Half the reach of a vertex (and of the cross drawn on it), image pixels.
constexpr int VERTEX_REACH = 10;

// The vertex (1..3) of the first triangle in list order that lies within
// reach of image point (x, y): x - 10 <= px < x + 10 and
// y - 10 < py <= y + 10 around the vertex; `*current` becomes that triangle
// (1-based). 0, and `*current` 0, without a hit.
int HitTestVertex(const std::vector<MarkerTriangle>& triangles, int x, int y, int* current);

// Triangle `current` (1-based) of the list; null when there is none.
MarkerTriangle* CurrentTriangle(std::vector<MarkerTriangle>& triangles, int current);

// Whether a vertex lies outside the image: the right and bottom edges
// themselves (x == width, y == height) still count as inside.
bool TriangleOutside(const MarkerTriangle& triangle, int imageWidth, int imageHeight);

// Moves vertex `vertex` (1..3) of `triangle` by (dx, dy) image pixels unless
// there is no step, no such vertex, or the triangle moved as a whole would
// leave the image. True when the vertex moved.
bool NudgeVertex(MarkerTriangle* triangle, int vertex, int dx, int dy, int imageWidth, int imageHeight);

// Where the mouse holds vertex `vertex` (1..3) of `triangle`: the offset of
// image point (x, y) from the vertex, kept while it is dragged.
void DragOffset(const MarkerTriangle& triangle, int vertex, int x, int y, int* offsetX, int* offsetY);
// The dragged vertex follows the mouse at image point (x, y), less its offset
// (it may leave the image; nudging then waits until it is back).
void DragVertex(MarkerTriangle* triangle, int vertex, int x, int y, int offsetX, int offsetY);

// One coordinate from a length of `from` pixels to one of `to` pixels:
// value / from x to in single precision, truncated (0 when `from` is not
// positive), as the views have always converted between client and image
// pixels in both directions.
int ScaleCoordinate(int value, int from, int to);

#endif
