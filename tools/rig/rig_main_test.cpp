// kxsynthrig_write run as the program it is: its exit code and what it says
// when the rig cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run_program.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string runRigWriter(const std::string& folder, const kxtest::ProgramStart& start = {})
{
    return kxtest::runProgram(KXSYNTHRIG_WRITE_PATH, {folder}, start);
}

// Under a file-size limit below a camera picture's length the pictures are
// not written: the program says why, ends with its own code, not by the
// signal, leaves no temporary file and keeps the older picture whole. The
// small text files fit and are written.
TEST(RigWriter, AWritePastTheFileSizeLimitIsReported)
{
    kxtest::ScratchFolder folder;
    const std::string out = folder.path().string();
    std::ofstream(folder / "camera0.bmp") << "older";
    EXPECT_EQ(runRigWriter(out, {"", 65536}), "exit 1: could not write the rig into " + out +
                                                  ": An error occurred while accessing " + out +
                                                  "/camera0.bmp: File too large.\n");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"camera0.bmp", "camera0.txt", "camera1.txt", "camera2.txt",
                                                        "camera3.txt", "markers.txt"}));
    std::ifstream older(folder / "camera0.bmp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
}

TEST(RigWriter, SaysWhyTheRigCannotBeWritten)
{
    kxtest::ScratchFolder folder;
    const std::string missing = (folder / "gone").string();
    EXPECT_EQ(runRigWriter(missing),
              "exit 1: could not write the rig into " + missing + ": The folder " + missing + " was not found.\n");
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

}  // namespace
