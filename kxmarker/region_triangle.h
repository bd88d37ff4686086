/*
 * region_triangle.h - the windowed triangle detector (multi-marker type
 * MARKER_TRIANGLE_REGION): in each of two caller-given windows a threshold
 * sweep looks for a dark blob with a light hole, whose outline becomes a
 * triangle (triangle_lines.h). Internal to the library.
 */
#ifndef KX_REGION_TRIANGLE_H
#define KX_REGION_TRIANGLE_H

#include <cstdint>
#include <vector>

#include "kxcore.h"

namespace kx {

/* The type's context (fields in the documented order). */
struct KxTriangleRegionContext {
    int32_t width;
    int32_t height;
    uint8_t* grey;          /* width * height, owned */
    uint8_t* work;          /* width * height, owned */
    KxCameraParam* camera;  /* borrowed for one Apply */
    int32_t regionResult[2];
};

/* The Apply body: 0 when both windows gave a triangle, -1 otherwise, -5 for a
 * null image or camera (record untouched). */
int DetectTriangleRegions(KxTriangleRegionContext* context, const uint8_t* image, const KxMarkerRegions* regions,
                          KxCameraParam* camera, int camIndex);

/* One window (rows of w bytes): 1 with the ordered corners when a valid
 * triangle was found, else 0. */
int SearchTriangleMarker(const KxTriangleRegionContext* context, const uint8_t* window, int w, int h,
                         float out[3][2], int camIndex, float offX, float offY);

/* Start of the threshold sweep from the window's histogram peaks. */
int TriangleStartThreshold(const uint8_t* window, int w, int h);

/* 1 when the largest candidate examined is a valid triangle (its corners in
 * out, also when invalid). */
int FindTriangleCandidate(const KxTriangleRegionContext* context, const uint8_t* binary, int w, int h,
                          float out[3][2], float offX, float offY);

struct KxBlobBox {
    int x, y, width, height;
};

/* Labelling of a two-level image: label image and the kept blobs. */
struct KxBlobLabels {
    std::vector<uint8_t> data;
    int width = 0, height = 0;
    int minPixels = 0;
    int count = 0;
    std::vector<KxBlobBox> boxes;
    std::vector<int> labels;
};

KxBlobLabels LabelBlobs(const uint8_t* image, int w, int h, int minPixels);
void KeepBlobsAbove(KxBlobLabels& labels, int minWidth, int minHeight);
void KeepBlobsBelow(KxBlobLabels& labels, int maxWidth, int maxHeight);

/* Outer boundary of the first blob of a 255-mask, (x, y) pairs. */
std::vector<float> TraceOuterBoundary(const uint8_t* mask, int w, int h);

}  // namespace kx

#endif
