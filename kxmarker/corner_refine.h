/*
 * corner_refine.h - sub-pixel refinement of marker corners, shared by the
 * square-marker detector and the windowed right-triangle detector. Internal
 * to the library.
 *
 * Each corner is moved to the point where the image gradients of a small
 * window around it are best explained by a corner: every gradient should be
 * perpendicular to the vector from the corner to its pixel. One iterative
 * scheme serves both detectors; they differ in the window, the weights, the
 * gradient operator, the precision of the sampled patch and the limits (see
 * RefineVariant).
 */
#ifndef KX_CORNER_REFINE_H
#define KX_CORNER_REFINE_H

#include <cstdint>

namespace kx {

/* Stop rule of the iteration: bit value 1 uses maxIter, bit value 2 epsilon. */
struct KxTermCriteria {
    int type;
    int maxIter;
    double epsilon;
};

/* Both detectors stop after 15 steps or once a step is small. */
constexpr KxTermCriteria kMarkerCriteria = {3, 15, 0.1};

/* Square detector: four corners, n x n window (n odd, 5 or 7 in use), Sobel
 * gradients of a byte patch, corners outside the image left alone. `grey` is
 * an array of `height` rows of `width` bytes. */
void RefineSquareCorners(int width, int height, uint8_t* const* grey, float corners[4][2], int n,
                         KxTermCriteria criteria);

/* Triangle detector: three corners, (2 wx + 1) x (2 wy + 1) window with an
 * optional zero zone (zx, zy; negative for none), central differences of a
 * float patch. `grey` is one block of `height` rows of `width` bytes. Nothing
 * is done when the image is narrower than 2 wx + 5 or lower than 2 wy + 5. */
void RefineTriangleCorners(int width, int height, const uint8_t* grey, float corners[3][2], int wx, int wy,
                           int zx, int zy, KxTermCriteria criteria);

/* Bilinear patch of pw x ph samples centred on (cx, cy). False, with nothing
 * written, when the patch with its interpolation neighbours does not lie
 * wholly inside the image. The byte form truncates each sample. */
bool SampleSubPixPatch(int width, int height, uint8_t* const* grey, int pw, int ph, uint8_t* patch, float cx,
                       float cy);
bool SampleSubPixPatchFloat(int width, int height, const uint8_t* grey, int pw, int ph, float* patch, float cx,
                            float cy);

}  // namespace kx

#endif
