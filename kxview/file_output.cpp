#include "file_output.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "file_io.h"

namespace kx {

namespace {

/* One line of the lookup-table text file in the C locale, whatever the
 * process locale; false only if the line would not fit the buffer. */
bool formatLine(char* line, std::size_t capacity, int32_t col, int32_t row, float x, float y, std::size_t* length)
{
    char* p = line;
    char* const end = line + capacity;
    auto put = [&](std::to_chars_result result, char next) {
        if (result.ec != std::errc() || result.ptr >= end)
            return false;
        p = result.ptr;
        *p++ = next;
        return true;
    };
    // A negative coordinate (no source) is written as 36245.
    const double fx = x < 0.0f ? 36245.0 : static_cast<double>(x);
    const double fy = y < 0.0f ? 36245.0 : static_cast<double>(y);
    if (!put(std::to_chars(p, end, col), ' ') || !put(std::to_chars(p, end, row), ' ') ||
        !put(std::to_chars(p, end, fx, std::chars_format::fixed, 6), ' ') ||
        !put(std::to_chars(p, end, fy, std::chars_format::fixed, 6), '\r') || p >= end)
        return false;
    *p++ = '\n';
    *length = static_cast<std::size_t>(p - line);
    return true;
}

}  // namespace

bool writeLutTextFile(const char* path, float* const* rows, int32_t width, int32_t height) noexcept
try {
    kxp::ReplacingFile file;
    if (rows == nullptr || path == nullptr || path[0] == '\0' || file.open(path) != 0)
        return false;
    char line[512];
    for (int32_t row = 0; row < height; ++row) {
        const float* entry = rows[row];
        for (int32_t col = 0; col < width; ++col, entry += 2) {
            std::size_t length = 0;
            if (!formatLine(line, sizeof(line), col, row, entry[0], entry[1], &length) || !file.write(line, length))
                return false;
        }
    }
    return file.commit() == 0;
} catch (...) {
    return false;  // no memory for the file's names
}

bool writeWholeFile(const char* path, const void* data, std::size_t size) noexcept
try {
    return path != nullptr && path[0] != '\0' &&
           kxp::replaceFile(path, static_cast<const uint8_t*>(data), size) == 0;
} catch (...) {
    return false;
}

}  // namespace kx
