// Helpers of the view configuration maker's tests: a scratch folder and
// byte-level file access that does not go through the code under test.
#ifndef PLANSMITH_TEST_UTIL_H
#define PLANSMITH_TEST_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "flash_data.h"
#include "scratch_folder.h"

namespace plansmith::test {

// Scratch folder whose paths come out as strings, the form the controller takes.
class ScratchFolder {
public:
    std::string operator/(const std::string& name) const { return (folder_ / name).string(); }
    const std::filesystem::path& path() const { return folder_.path(); }
    std::vector<std::string> names() const { return folder_.names(); }

private:
    kxtest::ScratchFolder folder_;
};

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

inline void putU32At(std::vector<uint8_t>& b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// 15 December 2018, for repeatable dates in the bin file.
inline FlashDataDate fixedDate()
{
    return FlashDataDate{2018, 12, 15};
}

}  // namespace plansmith::test

#endif
