// Internal matrix helpers of the core (not exported).
#ifndef KX_MATRIX_H
#define KX_MATRIX_H

#include "kxcore.h"

namespace kx {

/* Allocates a rows x cols matrix record (elements undefined); null on failure.
 * Release with kxReleaseMat. */
KxMat* createMat(int32_t rows, int32_t cols);

/* Frees a row-pointer array from kxAllocFloat2D, its rows with it (null is
 * ignored; the count is not needed). */
void freeFloat2D(float** rows, int32_t count);

/* sqrt(a^2 + b^2) without overflow. */
float kxPythag(float a, float b);

/* Singular value decomposition A = U diag(w) V^T of the m x n rows a
 * (replaced by U); w gets n values (unsorted), v the n x n rows of V. */
void svdcmp(float** a, int m, int n, float* w, float** v);

}  // namespace kx

#endif
