#include "file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include "scratch_folder.h"

namespace kxp {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
protected:
    std::set<std::string> names() const
    {
        const std::vector<std::string> sorted = scratch_.names();
        return std::set<std::string>(sorted.begin(), sorted.end());
    }

    kxtest::ScratchFolder scratch_;
    const fs::path& folder_ = scratch_.path();
};

TEST_F(FileIoTest, ReplaceWritesAndReadsBackWithoutLeftovers)
{
    const std::string path = (folder_ / "a.bin").string();
    const std::vector<uint8_t> first = {1, 2, 3};
    const std::vector<uint8_t> second = {9, 8, 7, 6, 5};
    ASSERT_EQ(replaceFile(path, first), 0);
    ASSERT_EQ(replaceFile(path, second), 0);
    std::vector<uint8_t> read;
    ASSERT_EQ(readWholeFile(path, read), 0);
    EXPECT_EQ(read, second);
    EXPECT_EQ(names(), std::set<std::string>{"a.bin"});
}

TEST_F(FileIoTest, ReplaceKeepsPermissionsAndLinks)
{
    const std::string target = (folder_ / "real.tlv").string();
    const std::string link = (folder_ / "link.tlv").string();
    ASSERT_EQ(replaceFile(target, std::vector<uint8_t>{1}), 0);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.tlv", link);
    ASSERT_EQ(replaceFile(link, std::vector<uint8_t>{2, 2}), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    std::vector<uint8_t> read;
    ASSERT_EQ(readWholeFile(target, read), 0);
    EXPECT_EQ(read, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Reading stops at the limit.
    ASSERT_EQ(readWholeFile(target, read, 1), 0);
    EXPECT_EQ(read, std::vector<uint8_t>{2});
}

// New files get the mode the process umask gives them, even while another
// thread is writing files too, and the umask itself is left alone.
TEST_F(FileIoTest, NewFilesFollowTheUmaskWhileTwoThreadsWrite)
{
    const mode_t saved = ::umask(077);
    constexpr int kFilesPerThread = 300;
    constexpr int kAttemptsPerFile = 10;
    // Most writes are given up before they are committed (as when a
    // generator fails half-way), so the two threads start files far more
    // often than the disk lets them finish one.
    auto writeFiles = [this](char prefix) {
        for (int i = 0; i < kFilesPerThread * kAttemptsPerFile; ++i) {
            ReplacingFile file;
            file.open((folder_ / (prefix + std::to_string(i / kAttemptsPerFile))).string());
            file.write("x", 1);
            if (i % kAttemptsPerFile == kAttemptsPerFile - 1)
                file.commit();
        }
    };
    std::thread first(writeFiles, 'a');
    std::thread second(writeFiles, 'b');
    first.join();
    second.join();
    const mode_t after = ::umask(saved);

    EXPECT_EQ(after, 077u);
    int written = 0, open = 0;
    for (const std::string& name : names()) {
        ++written;
        struct stat info;
        ASSERT_EQ(::stat((folder_ / name).c_str(), &info), 0) << name;
        open += (info.st_mode & 07777) != 0600;
    }
    EXPECT_EQ(written, 2 * kFilesPerThread);
    EXPECT_EQ(open, 0) << "files not 0600";
}

TEST_F(FileIoTest, FailedReplaceKeepsTargetAndLeavesNothing)
{
    // The target is a folder: the new content cannot take its place.
    fs::create_directories(folder_ / "taken");
    EXPECT_EQ(replaceFile((folder_ / "taken").string(), std::vector<uint8_t>{1}), EISDIR);
    // The folder of the target is missing.
    EXPECT_EQ(replaceFile((folder_ / "missing" / "x.bin").string(), std::vector<uint8_t>{1}), ENOENT);
    EXPECT_EQ(names(), std::set<std::string>{"taken"});
}

TEST_F(FileIoTest, ReadErrorsAndTexts)
{
    std::vector<uint8_t> bytes = {1};
    const std::string missing = (folder_ / "none.tlv").string();
    EXPECT_EQ(readWholeFile(missing, bytes), ENOENT);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readWholeFile(folder_.string(), bytes), EISDIR);

    EXPECT_EQ(fileErrorText("/x/a.tlv", ENOENT), "/x/a.tlv was not found.");
    EXPECT_EQ(fileErrorText("/x/a.tlv", EACCES), "Access to /x/a.tlv was denied.");
    EXPECT_NE(fileErrorText("/x/a.tlv", EXDEV).find("/x/a.tlv"), std::string::npos);
}

}  // namespace
}  // namespace kxp
