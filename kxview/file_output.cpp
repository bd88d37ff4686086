#include "file_output.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kx {

AtomicFile::~AtomicFile()
{
    abandon();
}

void AtomicFile::abandon()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (temporary_ != nullptr) {
        ::unlink(temporary_);
        std::free(temporary_);
        temporary_ = nullptr;
    }
    std::free(target_);
    target_ = nullptr;
}

bool AtomicFile::open(const char* path)
{
    abandon();
    failed_ = false;
    if (path == nullptr || path[0] == '\0')
        return false;
    const std::size_t length = std::strlen(path);
    static const char kSuffix[] = ".kxtmpXXXXXX";
    target_ = static_cast<char*>(std::malloc(length + 1));
    temporary_ = static_cast<char*>(std::malloc(length + sizeof(kSuffix)));
    if (target_ == nullptr || temporary_ == nullptr) {
        std::free(temporary_);
        temporary_ = nullptr;
        abandon();
        return false;
    }
    std::memcpy(target_, path, length + 1);
    std::memcpy(temporary_, path, length);
    std::memcpy(temporary_ + length, kSuffix, sizeof(kSuffix));
    const int fd = ::mkstemp(temporary_);
    if (fd < 0) {
        std::free(temporary_);
        temporary_ = nullptr;
        abandon();
        return false;
    }
    ::fchmod(fd, 0644);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        ::close(fd);
        abandon();
        return false;
    }
    return true;
}

bool AtomicFile::write(const void* data, std::size_t size)
{
    if (file_ == nullptr || failed_)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size)
        failed_ = true;
    return !failed_;
}

bool AtomicFile::commit()
{
    if (file_ == nullptr)
        return false;
    bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok)
        ok = std::rename(temporary_, target_) == 0;
    if (ok) {
        std::free(temporary_);
        temporary_ = nullptr;
    }
    abandon();
    return ok;
}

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

bool writeLutTextFile(const char* path, float* const* rows, int32_t width, int32_t height)
{
    AtomicFile file;
    if (rows == nullptr || !file.open(path))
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
    return file.commit();
}

bool writeWholeFile(const char* path, const void* data, std::size_t size)
{
    AtomicFile file;
    return file.open(path) && file.write(data, size) && file.commit();
}

}  // namespace kx
