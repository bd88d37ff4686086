// Small dense single-precision matrix library: allocation, product,
// transpose, LU inverse and singular value decomposition. Written for
// clarity; the matrices are at most a few dozen rows.
#include "matrix.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kx_internal.h"
#include "kxcore.h"

namespace {

// At least one element is requested, since malloc(0) may return null and callers read null as out
// of memory.
float* allocFloats(int n)
{
    return static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(n > 0 ? n : 1)));
}

// A matrix the operations can work on: the record and its row array exist.
bool usable(const KxMat* m)
{
    return m != nullptr && m->values != nullptr;
}

// Copy of a matrix's elements into a fresh row-pointer array, so that the
// product and transpose are correct when the result is also an operand.
float** snapshot(const KxMat* m)
{
    float** rows = kxAllocFloat2D(m->cols, m->rows);
    if (rows != nullptr)
        for (int i = 0; i < m->rows; ++i)
            std::memcpy(rows[i], m->values[i], sizeof(float) * static_cast<size_t>(m->cols));
    return rows;
}

}  // namespace

KX_API float** kxAllocFloat2D(int32_t cols, int32_t rows)
{
    return kx::allocRows<float>(cols, rows);
}

namespace kx {

void freeFloat2D(float** rows, int32_t count)
{
    freeRows(rows, count);
}

KxMat* createMat(int32_t rows, int32_t cols)
{
    KxMat* m = static_cast<KxMat*>(std::malloc(sizeof(KxMat)));
    if (m == nullptr)
        return nullptr;
    m->rows = rows;
    m->cols = cols;
    m->values = kxAllocFloat2D(cols, rows);
    if (m->values == nullptr) {
        std::free(m);
        return nullptr;
    }
    return m;
}

// Computes sqrt(a*a + b*b) by factoring out the larger magnitude, so that the squares do not
// overflow when the result itself fits. For 3 and 4, r = 0.75 and 4 * sqrt(1.5625) = 5; with 3e20
// and 4e20 the plain squares would exceed the float range.
float kxPythag(float a, float b)
{
    const float absa = std::fabs(a);
    const float absb = std::fabs(b);
    if (absa > absb) {
        const float r = absb / absa;
        return absa * std::sqrt(1.0f + r * r);
    }
    if (absb == 0.0f)
        return 0.0f;
    const float r = absa / absb;
    return absb * std::sqrt(1.0f + r * r);
}

static inline float signOf(float a, float b)
{
    return b >= 0.0f ? std::fabs(a) : -std::fabs(a);
}

// Golub-Reinsch singular value decomposition, classic single-precision form.
// A (m x n) is replaced by U; w receives the n singular values (unsorted);
// v receives V (n x n). The body keeps the 1-based indexing of the classic
// formulation through the accessors below.
void svdcmp(float** a_, int m, int n, float* w_, float** v_)
{
    if (m < n) {
        std::printf("Number of rows in A must be greater or equal to number of columns");
        return;
    }
    // A NaN or an infinity defeats every convergence test below and walks the
    // index off the front of the arrays; such a matrix has no decomposition.
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            if (!std::isfinite(a_[i][j])) {
                for (int k = 0; k < n; ++k) {
                    w_[k] = std::numeric_limits<float>::quiet_NaN();
                    for (int q = 0; q < n; ++q)
                        v_[k][q] = std::numeric_limits<float>::quiet_NaN();
                }
                return;
            }
        }
    }
    // rv1 holds the superdiagonal of the bidiagonal form while w holds its diagonal; it also
    // serves as scratch space for the row reflections.
    float* rv1_ = allocFloats(n);
    if (rv1_ == nullptr)
        return;
    auto a = [a_](int i, int j) -> float& { return a_[i - 1][j - 1]; };
    auto v = [v_](int i, int j) -> float& { return v_[i - 1][j - 1]; };
    auto w = [w_](int i) -> float& { return w_[i - 1]; };
    auto rv1 = [rv1_](int i) -> float& { return rv1_[i - 1]; };

    int flag, i, its, j, jj, k, l = 1, nm = 1;
    float anorm, c, f, g, h, s, scale, x, y, z;

    g = scale = anorm = 0.0f;
    // Householder reduction to bidiagonal form. Pass i reflects column i to zero below the
    // diagonal, then row i to zero beyond the superdiagonal. The reflection vectors stay in A,
    // where the two accumulation loops find them.
    for (i = 1; i <= n; i++) {
        l = i + 1;
        // scale and g still belong to the previous pass's row reflection, so this must precede
        // their reset. In the first pass both are zero, which makes rv1(1) zero.
        rv1(i) = scale * g;
        g = s = scale = 0.0f;
        if (i <= m) {
            // Dividing by the column's absolute sum keeps the squares in range; an all-zero column
            // needs no reflection and leaves w(i) at zero.
            for (k = i; k <= m; k++)
                scale += std::fabs(a(k, i));
            if (scale != 0.0f) {
                for (k = i; k <= m; k++) {
                    a(k, i) /= scale;
                    s += a(k, i) * a(k, i);
                }
                f = a(i, i);
                // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits. A
                // single column (3, 4) has scale 7, s = 25/49 and g = -5/7, giving w(1) = -5 and,
                // scaled back, the vector (8, 4).
                g = -signOf(std::sqrt(s), f);
                h = f * g - s;
                a(i, i) = f - g;
                for (j = l; j <= n; j++) {
                    // h is minus half the squared length of the vector, so adding s / h times the
                    // vector to a column reflects it.
                    for (s = 0.0f, k = i; k <= m; k++)
                        s += a(k, i) * a(k, j);
                    f = s / h;
                    for (k = i; k <= m; k++)
                        a(k, j) += f * a(k, i);
                }
                for (k = i; k <= m; k++)
                    a(k, i) *= scale;
            }
        }
        w(i) = scale * g;
        g = s = scale = 0.0f;
        if (i <= m && i != n) {
            for (k = l; k <= n; k++)
                scale += std::fabs(a(i, k));
            if (scale != 0.0f) {
                for (k = l; k <= n; k++) {
                    a(i, k) /= scale;
                    s += a(i, k) * a(i, k);
                }
                f = a(i, l);
                g = -signOf(std::sqrt(s), f);
                h = f * g - s;
                a(i, l) = f - g;
                // rv1(l..n) is free as scratch here, because each later pass i writes rv1(i)
                // before reading it as the superdiagonal.
                for (k = l; k <= n; k++)
                    rv1(k) = a(i, k) / h;
                for (j = l; j <= m; j++) {
                    for (s = 0.0f, k = l; k <= n; k++)
                        s += a(j, k) * a(i, k);
                    for (k = l; k <= n; k++)
                        a(j, k) += s * rv1(k);
                }
                for (k = l; k <= n; k++)
                    a(i, k) *= scale;
            }
        }
        const float t = std::fabs(w(i)) + std::fabs(rv1(i));
        anorm = anorm > t ? anorm : t;
    }
    // Accumulation of right-hand transformations.
    for (i = n; i >= 1; i--) {
        if (i < n) {
            if (g != 0.0f) {
                for (j = l; j <= n; j++)
                    v(j, i) = (a(i, j) / a(i, l)) / g;
                for (j = l; j <= n; j++) {
                    for (s = 0.0f, k = l; k <= n; k++)
                        s += a(i, k) * v(k, j);
                    for (k = l; k <= n; k++)
                        v(k, j) += s * v(k, i);
                }
            }
            for (j = l; j <= n; j++)
                v(i, j) = v(j, i) = 0.0f;
        }
        v(i, i) = 1.0f;
        g = rv1(i);
        l = i;
    }
    // Accumulation of left-hand transformations.
    for (i = (m < n ? m : n); i >= 1; i--) {
        l = i + 1;
        g = w(i);
        for (j = l; j <= n; j++)
            a(i, j) = 0.0f;
        if (g != 0.0f) {
            g = 1.0f / g;
            for (j = l; j <= n; j++) {
                for (s = 0.0f, k = l; k <= m; k++)
                    s += a(k, i) * a(k, j);
                f = (s / a(i, i)) * g;
                for (k = i; k <= m; k++)
                    a(k, j) += f * a(k, i);
            }
            for (j = i; j <= m; j++)
                a(j, i) *= g;
        } else {
            for (j = i; j <= m; j++)
                a(j, i) = 0.0f;
        }
        a(i, i) += 1.0f;
    }
    // Diagonalisation of the bidiagonal form.
    for (k = n; k >= 1; k--) {
        for (its = 1; its <= 30; its++) {
            flag = 1;
            for (l = k; l >= 1; l--) {
                nm = l - 1;
                // A value is negligible when adding it to anorm changes nothing in single
                // precision: beside anorm = 1 that holds for 1e-8 but not for 1e-6. rv1(1) is kept
                // at zero, so for a finite anorm the search ends at l = 1 before w(0) is read.
                if (static_cast<float>(std::fabs(rv1(l)) + anorm) == anorm) {
                    flag = 0;
                    break;
                }
                if (static_cast<float>(std::fabs(w(nm)) + anorm) == anorm)
                    break;
            }
            if (flag) {
                // w(nm) is negligible but rv1(l) is not: rotating column nm with columns l to k
                // removes rv1(l), so the block from l to k separates.
                c = 0.0f;
                s = 1.0f;
                for (i = l; i <= k; i++) {
                    f = s * rv1(i);
                    rv1(i) = c * rv1(i);
                    if (static_cast<float>(std::fabs(f) + anorm) == anorm)
                        break;
                    g = w(i);
                    h = kxPythag(f, g);
                    w(i) = h;
                    h = 1.0f / h;
                    c = g * h;
                    s = -f * h;
                    for (j = 1; j <= m; j++) {
                        y = a(j, nm);
                        z = a(j, i);
                        a(j, nm) = y * c + z * s;
                        a(j, i) = z * c - y * s;
                    }
                }
            }
            z = w(k);
            // The block has shrunk to one element, so w(k) is final. A negative value is made
            // positive by moving its sign into V: in the example -5 becomes 5 and V turns from 1
            // to -1.
            if (l == k) {
                if (z < 0.0f) {
                    w(k) = -z;
                    for (j = 1; j <= n; j++)
                        v(j, k) = -v(j, k);
                }
                break;
            }
            if (its == 30) {
                std::printf("No convergence in 30 svdcmp iterations");
                std::free(rv1_);
                return;
            }
            x = w(l);
            nm = k - 1;
            y = w(nm);
            g = rv1(nm);
            h = rv1(k);
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0f * h * y);
            g = kxPythag(f, 1.0f);
            f = ((x - z) * (x + z) + h * ((y / (f + signOf(g, f))) - h)) / x;
            c = s = 1.0f;
            // One implicit QR sweep: each step makes one rotation for V and one for U, moving the
            // unwanted element down the diagonal until it leaves at k.
            for (j = l; j <= nm; j++) {
                i = j + 1;
                g = rv1(i);
                y = w(i);
                h = s * g;
                g = c * g;
                z = kxPythag(f, h);
                rv1(j) = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (jj = 1; jj <= n; jj++) {
                    x = v(jj, j);
                    z = v(jj, i);
                    v(jj, j) = x * c + z * s;
                    v(jj, i) = z * c - x * s;
                }
                z = kxPythag(f, h);
                w(j) = z;
                // For z = 0 the rotation is arbitrary, so the c and s of the V rotation are kept
                // and no division is made.
                if (z != 0.0f) {
                    z = 1.0f / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (jj = 1; jj <= m; jj++) {
                    y = a(jj, j);
                    z = a(jj, i);
                    a(jj, j) = y * c + z * s;
                    a(jj, i) = z * c - y * s;
                }
            }
            // The sweep wrote to rv1(l), which must be zero again for the split test; its
            // leftovers become the block's new last elements.
            rv1(l) = 0.0f;
            rv1(k) = f;
            w(k) = x;
        }
    }
    std::free(rv1_);
}

}  // namespace kx

KX_API void kxReleaseMat(KxMat** mat)
{
    if (mat == nullptr || *mat == nullptr)
        return;
    kx::freeFloat2D((*mat)->values, (*mat)->rows);
    std::free(*mat);
}

KX_API void kxSetIdentityMat(KxMat* mat, float value)
{
    if (!usable(mat))
        return;
    for (int32_t i = 0; i < mat->rows; ++i)
        for (int32_t j = 0; j < mat->cols; ++j)
            mat->values[i][j] = 0.0f;
    // A non-square matrix gets the value on its leading diagonal only: 2 x 3 with value 5 gives
    // (5, 0, 0) and (0, 5, 0).
    const int32_t n = mat->rows < mat->cols ? mat->rows : mat->cols;
    for (int32_t i = 0; i < n; ++i)
        mat->values[i][i] = value;
}

// Computes c = a * b, the result being the middle argument. c may be the same record as a, b or
// both; this is recognised by the record's address, so different records must not share their
// rows.
KX_API void kxMultiplyMat(const KxMat* a, KxMat* c, const KxMat* b)
{
    if (!usable(a) || !usable(c) || !usable(b))
        return;
    if (a->cols != b->rows || c->rows != a->rows || c->cols != b->cols) {
        std::printf("kxMultiplyMat: dimension miss match");
        return;
    }
    // Operands that alias the result are read from a copy.
    float** ta = (a == c) ? snapshot(a) : nullptr;
    float** tb = (b == c) ? (a == b ? ta : snapshot(b)) : nullptr;
    if ((a == c && ta == nullptr) || (b == c && tb == nullptr)) {
        kx::freeFloat2D(ta, a->rows);
        return;
    }
    float* const* av = ta != nullptr ? ta : a->values;
    float* const* bv = tb != nullptr ? tb : b->values;
    for (int32_t i = 0; i < c->rows; ++i) {
        for (int32_t j = 0; j < c->cols; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < a->cols; ++k)
                sum += av[i][k] * bv[k][j];
            c->values[i][j] = sum;
        }
    }
    // With a, b and c all the same record, ta and tb are one copy and must be freed once.
    if (tb != ta)
        kx::freeFloat2D(tb, b->rows);
    kx::freeFloat2D(ta, a->rows);
}

KX_API void kxTransposeMat(KxMat* result, const KxMat* source)
{
    if (!usable(result) || !usable(source))
        return;
    if (result->rows != source->cols || result->cols != source->rows) {
        std::printf("kxTransposeMat: dimension miss match");
        return;
    }
    float** copy = (result == source) ? snapshot(source) : nullptr;
    if (result == source && copy == nullptr)
        return;
    float* const* sv = copy != nullptr ? copy : source->values;
    for (int32_t i = 0; i < result->rows; ++i)
        for (int32_t j = 0; j < result->cols; ++j)
            result->values[i][j] = sv[j][i];
    kx::freeFloat2D(copy, source->rows);
}

namespace {

// Returns false when a row of A is entirely zero (after printing the message).
bool decomposeLU(float** lu, float* const* a, int32_t n, int32_t* pivot, float* sign)
{
    const float kTiny = 1.0e-20f;
    bool regular = true;
    float* scale = allocFloats(n);
    if (scale == nullptr)
        return false;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j)
            lu[i][j] = a[i][j];
    *sign = 1.0f;
    // Each row's scale is the reciprocal of its largest magnitude, so pivots are compared relative
    // to their rows. For rows (2, 4) and (1, 1) the scales are 0.25 and 1, the first column weighs
    // 0.5 against 1, and the second row becomes the pivot.
    for (int32_t i = 0; i < n; ++i) {
        float big = 0.0f;
        for (int32_t j = 0; j < n; ++j) {
            const float t = std::fabs(lu[i][j]);
            if (t > big)
                big = t;
        }
        if (big == 0.0f) {
            std::printf("Singular Matrix!\n");
            regular = false;
        }
        scale[i] = 1.0f / big;  // infinite for an all-zero row
    }
    // Crout's method, column by column: L, whose unit diagonal is not stored, ends below the
    // diagonal and U on and above it. The example gives rows (1, 1) and (2, 2) with pivot {1, 1}
    // and sign -1.
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < j; ++i) {
            float sum = lu[i][j];
            for (int32_t k = 0; k < i; ++k)
                sum -= lu[i][k] * lu[k][j];
            lu[i][j] = sum;
        }
        // The pivot search starts at the diagonal; a later row wins a tie and
        // a NaN magnitude never wins, so the pivot is always a valid row.
        float big = -1.0f;
        int32_t imax = j;
        for (int32_t i = j; i < n; ++i) {
            float sum = lu[i][j];
            for (int32_t k = 0; k < j; ++k)
                sum -= lu[i][k] * lu[k][j];
            lu[i][j] = sum;
            const float magnitude = scale[i] * std::fabs(sum);
            if (magnitude >= big) {
                big = magnitude;
                imax = i;
            }
        }
        if (j != imax) {
            for (int32_t k = 0; k < n; ++k) {
                const float t = lu[imax][k];
                lu[imax][k] = lu[j][k];
                lu[j][k] = t;
            }
            *sign = -*sign;
            // scale[j] is not read again, so a one-way copy is enough.
            scale[imax] = scale[j];
        }
        pivot[j] = imax;
        // An exact zero pivot is replaced by a tiny one to keep the division finite; this alone
        // does not make the function return false.
        if (lu[j][j] == 0.0f)
            lu[j][j] = kTiny;
        if (j != n - 1) {
            const float inv = 1.0f / lu[j][j];
            for (int32_t i = j + 1; i < n; ++i)
                lu[i][j] *= inv;
        }
    }
    std::free(scale);
    return regular;
}

}  // namespace

KX_API void kxDecomposeLU(float** lu, float* const* a, int32_t n, int32_t* pivot, float* sign)
{
    if (lu == nullptr || a == nullptr || pivot == nullptr || sign == nullptr)
        return;
    decomposeLU(lu, a, n, pivot, sign);
}

// Solves in place: b enters as the right-hand side and leaves as the solution. With the example
// factors and b = (6, 2), the forward pass gives (2, 2) and the back substitution (1, 1).
KX_API void kxSolveLU(float* b, float* const* lu, int32_t n, const int32_t* pivot)
{
    // A system has at least one unknown; INT_MIN would overflow the first
    // row of the back substitution.
    if (b == nullptr || lu == nullptr || pivot == nullptr || n < 1)
        return;
    // Index of the first nonzero element of the permuted b. Before it the sums would only subtract
    // zeros, which saves work for the unit columns of kxInverseMat.
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i) {
        // Replays decomposeLU's row exchanges in their original order, interleaved with the
        // elimination.
        const int32_t ip = pivot[i];
        float sum = b[ip];
        b[ip] = b[i];
        if (first >= 0) {
            for (int32_t j = first; j < i; ++j)
                sum -= lu[i][j] * b[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        b[i] = sum;
    }
    for (int32_t i = n - 1; i >= 0; --i) {
        float sum = b[i];
        for (int32_t j = i + 1; j < n; ++j)
            sum -= lu[i][j] * b[j];
        b[i] = sum / lu[i][i];
    }
}

// Factors the source once, then solves for each column of the inverse. The source is fully copied
// into lu before the result is written, so both may be the same record. If one of the three
// buffers cannot be allocated, the result keeps its old contents.
KX_API void kxInverseMat(KxMat* result, const KxMat* source)
{
    if (!usable(result) || !usable(source))
        return;
    const int32_t n = source->rows;
    if (source->cols != n || result->rows != n || result->cols != n) {
        std::printf("kxInverseMat: dimension miss match");
        return;
    }
    float** lu = kxAllocFloat2D(n, n);
    float* column = allocFloats(n);
    int32_t* pivot = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1)));
    if (lu != nullptr && column != nullptr && pivot != nullptr) {
        float sign = 1.0f;
        // A matrix with an all-zero row has no inverse: the result is made
        // non-finite rather than a huge finite matrix a caller could trust.
        const bool regular = decomposeLU(lu, source->values, n, pivot, &sign);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = 0; i < n; ++i)
                column[i] = 0.0f;
            // Column j of the identity gives column j of the inverse.
            column[j] = 1.0f;
            kxSolveLU(column, lu, n, pivot);
            for (int32_t i = 0; i < n; ++i)
                result->values[i][j] = regular ? column[i] : nan;
        }
    }
    std::free(pivot);
    std::free(column);
    kx::freeFloat2D(lu, n);
}
