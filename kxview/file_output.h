// Files written by the view objects: every file is written beside its
// target under a temporary name and renamed over it only when complete, so a
// failed write never leaves a half-written or destroyed file.
#ifndef KX_FILE_OUTPUT_H
#define KX_FILE_OUTPUT_H

#include <cstddef>
#include <cstdint>

namespace kx {

/* The lookup-table text file: one line "col row x y" per entry, rows from 0
 * down, columns from 0 up, numbers in the C locale with 6 decimals, CR LF
 * line ends; a negative coordinate is written as 36245.000000. `rows` holds
 * `height` rows of 2 * `width` floats. */
bool writeLutTextFile(const char* path, float* const* rows, int32_t width, int32_t height) noexcept;

/* A complete file in one piece. */
bool writeWholeFile(const char* path, const void* data, std::size_t size) noexcept;

}  // namespace kx

#endif
