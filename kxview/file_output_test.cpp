/*
 * Checks the table writer by reading its file back and comparing it byte for byte with text built
 * by snprintf. A second test makes the write fail and then inspects the folder, so both the result
 * and the cleanup are covered. Both work in the test temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "file_output.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as written, so the comparison also covers the line ends.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbers are those printf("%.6f") gives in the C locale, ties and
// large values included.
TEST(LutTextFile, NumbersMatchPrintfInTheCLocale)
{
    // 0.0078125 is exactly representable and lies halfway between two six-decimal results; the
    // even digit wins, giving 0.007812.
    std::vector<float> values = {0.0f, 0.0078125f, 1.0000005f, 2.5e-7f, 12.5f, 1279.999f, 3.0e7f, 1.0e20f, 0.1f};
    std::mt19937 rng(5);
    // No value is negative, so the 36245 substitution never applies and snprintf can print the
    // values directly.
    std::uniform_real_distribution<float> any(0.0f, 1300.0f);
    for (int i = 0; i < 400; ++i)
        values.push_back(any(rng));
    // Two floats make one entry: 409 values give width 204, and the last value is left out.
    const int width = static_cast<int>(values.size() / 2);
    std::vector<float> row(values.begin(), values.begin() + 2 * width);
    float* rows[1] = {row.data()};
    const fs::path path = fs::path(testing::TempDir()) / "lut_text_file.txt";
    ASSERT_TRUE(kx::writeLutTextFile(path.c_str(), rows, width, 1));
    std::string expected;
    char line[256];
    for (int col = 0; col < width; ++col) {
        std::snprintf(line, sizeof(line), "%d %d %.6f %.6f\r\n", col, 0, static_cast<double>(row[2 * col]),
                      static_cast<double>(row[2 * col + 1]));
        expected += line;
    }
    EXPECT_EQ(readAll(path), expected);
}

TEST(LutTextFile, AFailedWriteKeepsTheOldFile)
{
    const fs::path folder = fs::path(testing::TempDir()) / "lut_text_keep";
    // Leftovers of an earlier run would upset the entry count below.
    fs::remove_all(folder);
    fs::create_directories(folder / "target.txt");  // a folder where the file should go
    std::vector<float> row = {1.0f, 2.0f};
    float* rows[1] = {row.data()};
    EXPECT_FALSE(kx::writeLutTextFile((folder / "target.txt").c_str(), rows, 1, 1));
    EXPECT_TRUE(fs::is_directory(folder / "target.txt"));
    int entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary left behind
    EXPECT_FALSE(kx::writeLutTextFile(nullptr, rows, 1, 1));
    EXPECT_FALSE(kx::writeWholeFile("", "x", 1));
}

}  // namespace
