// vertex_edit.cpp - the vertex editing rules of the camera image views.
#include "vertex_edit.h"

#include "float_to_int.h"

// Returns at the first match, so where reaches overlap the earlier triangle wins, not the nearer
// vertex. `current` is written on a hit and on a miss, so it must not be null.
int HitTestVertex(const std::vector<MarkerTriangle>& triangles, int x, int y, int* current)
{
    for (size_t t = 0; t < triangles.size(); ++t) {
        const MarkerTriangle& triangle = triangles[t];
        for (int j = 0; j < 3; ++j) {
            const int vx = triangle.X(j);
            const int vy = triangle.Y(j);
            // Each axis leaves out one end, which makes the window 20 by 20 pixels, not 21 by 21.
            if (vx - VERTEX_REACH <= x && x < vx + VERTEX_REACH && vy - VERTEX_REACH < y && y <= vy + VERTEX_REACH) {
                *current = static_cast<int>(t) + 1;
                return j + 1;
            }
        }
    }
    *current = 0;
    return 0;
}

MarkerTriangle* CurrentTriangle(std::vector<MarkerTriangle>& triangles, int current)
{
    if (current < 1 || current > static_cast<int>(triangles.size()))
        return nullptr;
    // Points into the vector itself, so it must not be kept once the list is resized or replaced.
    return &triangles[static_cast<size_t>(current - 1)];
}

bool TriangleOutside(const MarkerTriangle& triangle, int imageWidth, int imageHeight)
{
    for (int j = 0; j < 3; ++j) {
        const int x = triangle.X(j);
        const int y = triangle.Y(j);
        if (x < 0 || x > imageWidth || y < 0 || y > imageHeight)
            return true;
    }
    return false;
}

bool NudgeVertex(MarkerTriangle* triangle, int vertex, int dx, int dy, int imageWidth, int imageHeight)
{
    if (triangle == nullptr || vertex < 1 || vertex > 3 || (dx == 0 && dy == 0))
        return false;
    // The check runs on a copy with all three vertices shifted, so a refused step leaves the
    // triangle untouched and one vertex at an edge blocks the other two.
    MarkerTriangle moved = *triangle;
    for (int j = 0; j < 3; ++j)
        moved.Set(j, moved.X(j) + dx, moved.Y(j) + dy);
    if (TriangleOutside(moved, imageWidth, imageHeight))
        return false;
    const int v = vertex - 1;
    triangle->Set(v, triangle->X(v) + dx, triangle->Y(v) + dy);
    return true;
}

// Called once at the grab, before DragVertex. A vertex at x 8 grabbed at 17 gives offset 9, and a
// mouse at 2 then puts it at -7. Both need a vertex in 1..3, as neither checks it.
void DragOffset(const MarkerTriangle& triangle, int vertex, int x, int y, int* offsetX, int* offsetY)
{
    *offsetX = x - triangle.X(vertex - 1);
    *offsetY = y - triangle.Y(vertex - 1);
}

void DragVertex(MarkerTriangle* triangle, int vertex, int x, int y, int offsetX, int offsetY)
{
    triangle->Set(vertex - 1, x - offsetX, y - offsetY);
}

int ScaleCoordinate(int value, int from, int to)
{
    if (from <= 0)
        return 0;
    // The division is done in float, since an integer one would give 0 for any value from 0 up to
    // `from`.
    return kx::truncOr(static_cast<float>(value) / static_cast<float>(from) * static_cast<float>(to), 0);
}
