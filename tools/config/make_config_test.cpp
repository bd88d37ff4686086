// kxmakeconfig run as the program it is: its exit code and what it prints
// when the file cannot be written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "config_writer.h"
#include "file_io.h"
#include "flash_data.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "unwritable_targets.h"

namespace {

namespace fs = std::filesystem;

// "exit N: " and what the program wrote to its error output.
std::string runMakeConfig(const std::string& target, const kxtest::ProgramStart& start = {})
{
    return kxtest::runProgram(KXMAKECONFIG_PATH, {target}, start);
}

std::vector<uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(MakeConfig, WritesTheSampleConfiguration)
{
    kxtest::ScratchFolder folder;
    const fs::path target = folder / "sample.bin";
    EXPECT_EQ(runMakeConfig(target), "exit 0: ");
    const std::vector<uint8_t> file = bytesOf(target);
    std::vector<uint8_t> payload;
    EXPECT_EQ(CheckFlashDataContainer(file.data(), file.size(), FILE_TYPE_CONFIG, &payload), FLASHDATA_OK);
}

// The reason, as the programs give it, follows the path.
TEST(MakeConfig, SaysWhyTheFileCannotBeWritten)
{
    kxtest::ScratchFolder folder;
    const std::string missing = (folder / "gone").string();
    EXPECT_EQ(runMakeConfig(missing + "/sample.bin"),
              "exit 1: cannot write " + missing + "/sample.bin: The folder " + missing + " was not found.\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{});

    const std::string fifo = (folder / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(runMakeConfig(fifo), "exit 1: cannot write " + fifo + ": " + fifo + " is not a regular file.\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A file made read-only in a folder open to all, and a folder closed to
    // writing: as root the program runs as a user who may write neither.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const std::string readOnly = (folder / "kept.bin").string();
    std::ofstream(readOnly) << "older";
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const fs::path closed = folder / "closed";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    const std::string shown = kxtest::withoutRoot([&] {
        return runMakeConfig(readOnly) + runMakeConfig((closed / "sample.bin").string());
    });
    EXPECT_EQ(shown, "exit 1: cannot write " + readOnly + ": Access to " + readOnly + " was denied.\n" +
                         "exit 1: cannot write " + (closed / "sample.bin").string() + ": The folder " +
                         closed.string() + " is not writable.\n");
    EXPECT_EQ(bytesOf(readOnly), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(closed), std::vector<std::string>{});
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"closed", "kept.bin", "pipe.bin"}));
}

// A target named without a folder part, in a current folder closed to
// writing: the folder named is the current one, by its path.
TEST(MakeConfig, NamesTheCurrentFolderForATargetWithoutAFolderPart)
{
    kxtest::ScratchFolder folder;
    const fs::path closed = folder / "closed";
    fs::create_directories(closed);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    const std::string shown = kxtest::withoutRoot([&] { return runMakeConfig("cfg.bin", {closed.string()}); });
    EXPECT_EQ(shown, "exit 1: cannot write cfg.bin: The folder " + closed.string() + " is not writable.\n");
    EXPECT_EQ(kxtest::ScratchFolder::namesIn(closed), std::vector<std::string>{});
}

// Under a file-size limit below the file's length (as `ulimit -f 2` sets
// it) the write fails: the program says so and ends with its own code, not
// by the signal, leaves no temporary file and keeps the older file whole.
// With and without a folder part, and with the limit at the file's length
// less one byte.
TEST(MakeConfig, AWritePastTheFileSizeLimitIsReported)
{
    kxtest::ScratchFolder sample;
    ASSERT_EQ(runMakeConfig((sample / "sample.bin").string()), "exit 0: ");
    const rlim_t length = static_cast<rlim_t>(fs::file_size(sample / "sample.bin"));
    ASSERT_GT(length, 2048u);
    for (const rlim_t limit : {rlim_t{2048}, length - 1}) {
        for (const bool folderPart : {true, false}) {
            SCOPED_TRACE(std::to_string(limit) + (folderPart ? " bytes, path with its folder" : " bytes, name alone"));
            kxtest::ScratchFolder folder;
            const std::string target = folderPart ? (folder / "cfg.bin").string() : "cfg.bin";
            std::ofstream(folder / "cfg.bin") << "older";
            EXPECT_EQ(runMakeConfig(target, {folder.path().string(), limit}),
                      "exit 1: cannot write " + target + ": An error occurred while accessing " + target +
                          ": File too large.\n");
            EXPECT_EQ(folder.names(), std::vector<std::string>{"cfg.bin"});
            EXPECT_EQ(bytesOf(folder / "cfg.bin"), (std::vector<uint8_t>{'o', 'l', 'd', 'e', 'r'}));
        }
    }
    // At the file's own length the limit stops nothing.
    kxtest::ScratchFolder folder;
    EXPECT_EQ(runMakeConfig("cfg.bin", {folder.path().string(), length}), "exit 0: ");
    EXPECT_EQ(bytesOf(folder / "cfg.bin").size(), length);
}

// The reasons a container is not built, as the program would give them: a
// payload past the size words with the bound, no memory as the file
// readers and writers say it.
TEST(MakeConfig, SaysWhyTheContainerIsNotBuilt)
{
    EXPECT_EQ(kxtools::ContainerErrorText("cfg.bin", FLASHDATA_MAX_PAYLOAD_BYTES + 1, EFBIG),
              "Its payload of 4294967296 bytes is more than a container holds (4294967295 bytes).");
    EXPECT_EQ(kxtools::ContainerErrorText("cfg.bin", 100, ENOMEM), kxp::fileErrorText("cfg.bin", ENOMEM));
}

}  // namespace
