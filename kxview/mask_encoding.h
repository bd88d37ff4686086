// Internal entry points of the device mask encoders for the view objects.
#ifndef KXVIEW_MASK_ENCODING_H
#define KXVIEW_MASK_ENCODING_H

#include <cstdint>

namespace kx {

/* Device mask formats of the view objects' GetMask. */
enum MaskFormat { MASK_FORMAT_RGB16 = 0, MASK_FORMAT_RGB32 = 1, MASK_FORMAT_YCBCR = 2, MASK_FORMAT_RGB24 = 3 };

/* Encoded byte length of a width x height mask in `format`; -1 for a format
 * outside 0..3 or a size that is not positive or does not fit an int. */
int64_t maskEncodedLength(int format, int width, int height);

/* Encodes the mask picture (3-byte pixels, rows padded to 4 bytes) into dst,
 * which holds maskEncodedLength bytes. False when nothing was written. */
bool encodeMask(int format, int width, int height, const uint8_t* mask, uint8_t* dst);

}  // namespace kx

#endif
