// kxmakeconfig run as the program it is: its exit code and what it prints
// when the file cannot be written.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "flash_data.h"
#include "scratch_folder.h"
#include "unwritable_targets.h"

namespace {

namespace fs = std::filesystem;

// "exit N: " and what the program wrote to its error output.
std::string runMakeConfig(const std::string& target)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::dup2(channel[1], STDERR_FILENO);
        ::execl(KXMAKECONFIG_PATH, KXMAKECONFIG_PATH, target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(channel[1]);
    std::string printed;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(channel[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        printed.append(chunk, static_cast<size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "(no exit)";
    return "exit " + std::to_string(WEXITSTATUS(status)) + ": " + printed;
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

}  // namespace
