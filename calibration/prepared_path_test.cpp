/*
 * Checks the path helpers, partly on plain strings and partly against real directory trees built
 * in scratch folders. The disk tests need a case-sensitive file system, since one of them keeps
 * three spellings of the same folder side by side. Two tests change the current folder, which the
 * whole process shares, so they must not run alongside other tests in threads of one process.
 */
#include "prepared_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // lookup runs.
    std::ofstream(path) << "x";
}

TEST(PreparedPath, BackslashesBecomeSlashes)
{
    EXPECT_EQ(ToSlashPath("wemd\\image\\front.bmp"), "wemd/image/front.bmp");
    EXPECT_EQ(ToSlashPath("a/b\\c"), "a/b/c");
}

TEST(PreparedPath, FolderOfAWindowsPath)
{
    // The folder part keeps its backslashes; splitting does not convert separators.
    EXPECT_EQ(PreparedFolderOf("trHD\\image\\front.bmp"), "trHD\\image");
    EXPECT_EQ(PreparedFolderOf("image/left.bmp"), "image");
    EXPECT_EQ(PreparedFolderOf("front.bmp"), "");
}

// One '/' between folder and name; an empty folder leaves the name relative.
TEST(PreparedPath, JoinsAFolderAndAName)
{
    EXPECT_EQ(JoinPath("", "front.ini"), "front.ini");
    EXPECT_EQ(JoinPath("wemd/image", "front.ini"), "wemd/image/front.ini");
    EXPECT_EQ(JoinPath("wemd/image/", "front.ini"), "wemd/image/front.ini");
    EXPECT_EQ(JoinPath("/", "wemd"), "/wemd");
}

TEST(PreparedPath, FindsComponentsWrittenInAnotherCase)
{
    kxtest::ScratchFolder folder;
    touch(folder / "WEMD/Image/front.BMP");
    // The trailing slash lets the expected paths be formed by plain concatenation.
    const std::string root = folder.path().string() + "/";
    struct Case {
        const char* written;
        const char* found;
    } cases[] = {
        {"wemd\\image\\front.bmp", "WEMD/Image/front.BMP"},
        {"WEMD\\Image\\front.BMP", "WEMD/Image/front.BMP"},
        {"wEmD/IMAGE\\FRONT.bmp", "WEMD/Image/front.BMP"},
        {"\\wemd\\image\\front.bmp", "WEMD/Image/front.BMP"},
        // Missing components are kept as written from there on.
        {"wemd\\image\\rear.bmp", "WEMD/Image/rear.bmp"},
        {"trHD\\image\\front.bmp", "trHD/image/front.bmp"},
    };
    // For "wemd\image\rear.bmp" the two folders are corrected to WEMD and Image, then rear.bmp has
    // no match and stays as written.
    for (const Case& c : cases)
        EXPECT_EQ(FindPreparedPath(root, c.written), root + c.found) << c.written;
    // A root without its trailing separator gets one.
    EXPECT_EQ(FindPreparedPath(folder.path().string(), "wemd\\image\\front.bmp"),
              root + "WEMD/Image/front.BMP");
}

TEST(PreparedPath, AnExactMatchWinsOverOneInAnotherCase)
{
    kxtest::ScratchFolder folder;
    touch(folder / "param/a.ini");
    touch(folder / "Param/a.ini");
    // The folder is chosen by its name alone, not by what it holds: "pArAm\a.ini" would also lead
    // into PARAM, where a.ini does not exist.
    touch(folder / "PARAM/b.ini");
    const std::string root = folder.path().string();
    EXPECT_EQ(FindPreparedPath(root, "param\\a.ini"), root + "/param/a.ini");
    EXPECT_EQ(FindPreparedPath(root, "Param\\a.ini"), root + "/Param/a.ini");
    // Several in other cases: the first in byte order ("PARAM" < "Param").
    EXPECT_EQ(FindPreparedPath(root, "pArAm\\b.ini"), root + "/PARAM/b.ini");
}

TEST(PreparedPath, AnEmptyRootIsTheCurrentFolder)
{
    kxtest::ScratchFolder folder;
    touch(folder / "Wemd/image/front.bmp");
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    const std::string found = FindPreparedPath("", "wemd\\IMAGE\\front.bmp");
    const std::string missing = FindPreparedPath("", "wemd\\image\\rear.bmp");
    // The previous folder is restored before the checks and before the scratch folder goes out of
    // scope, so later tests do not start inside it.
    fs::current_path(previous);
    EXPECT_EQ(found, "Wemd/image/front.bmp");
    EXPECT_EQ(missing, "Wemd/image/rear.bmp");
}

// Messages name the file the tool looked for as an absolute path, also when
// it looked relative to the folder it was started in.
TEST(PreparedPath, MessagesShowAbsolutePaths)
{
    kxtest::ScratchFolder folder;
    const fs::path previous = fs::current_path();
    fs::current_path(folder.path());
    // Read back from the system instead of taken from the scratch folder, because getcwd reports a
    // path with symbolic links resolved.
    const std::string here = fs::current_path().string();
    const std::string relative = ShownPath(FindPreparedPath("", "wemd\\image\\rear.bmp"));
    fs::current_path(previous);
    EXPECT_EQ(relative, here + "/wemd/image/rear.bmp");
    EXPECT_EQ(ShownPath("/media/usb/wemd/image/rear.bmp"), "/media/usb/wemd/image/rear.bmp");
}

}  // namespace
