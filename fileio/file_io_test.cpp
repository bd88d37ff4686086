#include "file_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "scratch_folder.h"

namespace kxp {
namespace {

namespace fs = std::filesystem;

// A Unix socket bound at `path`, or -1.
int boundSocket(const fs::path& path)
{
    const std::string name = path.string();
    sockaddr_un address{};
    if (name.size() >= sizeof address.sun_path)
        return -1;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (sock < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, name.c_str());
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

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

TEST_F(FileIoTest, ReplaceTakesNamesUpToTheFileSystemsLimit)
{
    const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 8);
    // The longest name the folder takes, and one a little shorter, written
    // new and then replaced.
    for (const long length : {longest, longest - 5}) {
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'L') + ".tlv";
        const std::string path = (folder_ / name).string();
        ASSERT_EQ(replaceFile(path, std::vector<uint8_t>{1, 2}), 0) << length;
        ASSERT_EQ(replaceFile(path, std::vector<uint8_t>{3}), 0) << length;
        std::vector<uint8_t> read;
        ASSERT_EQ(readWholeFile(path, read), 0);
        EXPECT_EQ(read, std::vector<uint8_t>{3});
        fs::remove(path);
        EXPECT_TRUE(names().empty()) << length;
    }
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

// A file made read-only is kept and the refusal reported, although its
// folder would let a rename replace it. Root may write any file, so as root
// the check runs in a child process that has given up root.
TEST_F(FileIoTest, ReplaceRefusesAFileThatMayNotBeWritten)
{
    const fs::path target = folder_ / "qzCalibInfo.bin";
    { std::ofstream(target, std::ios::binary) << "kept"; }
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    auto attempt = [&]() -> int {
        const int result = replaceFile(target.string(), std::vector<uint8_t>{1, 2, 3});
        std::vector<uint8_t> read;
        if (readWholeFile(target.string(), read) != 0 || read != std::vector<uint8_t>{'k', 'e', 'p', 't'})
            return 100;   // the old content is gone
        if (scratch_.names() != std::vector<std::string>{"qzCalibInfo.bin"})
            return 101;   // a temporary left behind
        return result;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), EACCES);
        return;
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
    ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(102);
        ::_exit(attempt());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EACCES);
    // With the owner's right to write back, the same file is replaced.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(replaceFile(target.string(), std::vector<uint8_t>{1, 2, 3}), 0);
}

// A FIFO, a socket or a device node at the target, or behind a link there,
// is refused and stays as it was: a rename would put a regular file in its
// place. Only root may make a device node (and not in every container).
TEST_F(FileIoTest, ReplaceRefusesWhatIsNotARegularFile)
{
    ASSERT_EQ(::mkfifo((folder_ / "pipe.tlv").c_str(), 0600), 0);
    fs::create_symlink("pipe.tlv", folder_ / "to-pipe.tlv");
    const int sock = boundSocket(folder_ / "sock.tlv");
    ASSERT_GE(sock, 0) << std::strerror(errno);
    std::vector<std::string> targets = {"pipe.tlv", "to-pipe.tlv", "sock.tlv"};
    // The kind of node /dev/null is, made here.
    bool device = false;
    if (::geteuid() == 0) {
        device = ::mknod((folder_ / "null.tlv").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
        ASSERT_TRUE(device || errno == EPERM) << std::strerror(errno);
    }
    if (device) {
        fs::create_symlink(folder_ / "null.tlv", folder_ / "to-null.tlv");
        targets.insert(targets.end(), {"null.tlv", "to-null.tlv"});
    }
    const std::set<std::string> before = names();
    auto kinds = [this] {
        std::vector<std::pair<fs::file_type, fs::file_type>> out;
        for (const std::string& name : names())
            out.emplace_back(fs::symlink_status(folder_ / name).type(), fs::status(folder_ / name).type());
        return out;
    };
    const auto kindsBefore = kinds();
    for (const std::string& name : targets) {
        const std::string path = (folder_ / name).string();
        EXPECT_EQ(replaceFile(path, std::vector<uint8_t>{1, 2, 3}), ENODEV) << name;
        ReplacingFile file;
        EXPECT_EQ(file.open(path), ENODEV) << name;
        EXPECT_FALSE(file.write("x", 1)) << name;
        EXPECT_EQ(file.commit(), ENODEV) << name;
        EXPECT_EQ(fileErrorText(path, ENODEV), path + " is not a regular file.");
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(kinds(), kindsBefore);
    EXPECT_TRUE(fs::is_fifo(folder_ / "pipe.tlv"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "to-pipe.tlv"));
    ::close(sock);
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

// The head is read first and tells how far to read: to that length, to the
// file's end when it is shorter, or nothing when the rule leaves the file.
TEST_F(FileIoTest, ReadFileStartReadsAsFarAsItsHeadSays)
{
    const std::string path = (folder_ / "ten.bin").string();
    const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(replaceFile(path, ten), 0);
    struct Case {
        const char* what;
        size_t headBytes;
        bool read;              // the rule's answer
        uint64_t length;        // the rule's length
        size_t headSeen;
        int error;
        size_t kept;            // bytes of the file in the result
    };
    const Case cases[] = {
        {"as far as the head says", 4, true, 6, 4, 0, 6},
        {"less than the head", 4, true, 2, 4, 0, 2},
        {"nothing", 4, true, 0, 4, 0, 0},
        {"past the end: to the end", 4, true, 100, 4, 0, 10},
        {"a head longer than the file", 20, true, 100, 10, 0, 10},
        {"no head", 0, true, 7, 0, 0, 7},
        {"left unread", 4, false, 6, 4, ECANCELED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> head;
        uint64_t sizeSeen = 0;
        std::vector<uint8_t> bytes = {42};
        const int error = readFileStart(path, bytes, c.headBytes,
                                        [&](const uint8_t* data, size_t size, uint64_t fileSize, uint64_t* length) {
                                            head.assign(data, data + size);
                                            sizeSeen = fileSize;
                                            *length = c.length;
                                            return c.read;
                                        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(head, std::vector<uint8_t>(ten.begin(), ten.begin() + c.headSeen));
        EXPECT_EQ(sizeSeen, 10u);
        EXPECT_EQ(bytes, std::vector<uint8_t>(ten.begin(), ten.begin() + c.kept));
    }
    std::vector<uint8_t> bytes = {42};
    EXPECT_EQ(readFileStart(path, bytes, 4, nullptr), ECANCELED);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readFileStart(folder_.string(), bytes, 4, nullptr), EISDIR);
    EXPECT_EQ(readFileStart((folder_ / "none").string(), bytes, 4, nullptr), ENOENT);
}

TEST_F(FileIoTest, SaveErrorTextSpeaksOfTheFolder)
{
    const std::string file = (folder_ / "cfg.tlv").string();
    const std::string missing = (folder_ / "gone").string();
    EXPECT_EQ(saveErrorText(missing + "/cfg.tlv", ENOENT), "The folder " + missing + " was not found.");
    EXPECT_EQ(saveErrorText(file + "/cfg.tlv", ENOTDIR), "The folder " + file + " was not found.");
    // A folder that is there but cannot be written to.
    const std::string notWritable = "The folder " + folder_.string() + " is not writable.";
    EXPECT_EQ(saveErrorText(file, EACCES), notWritable);
    EXPECT_EQ(saveErrorText(file, EROFS), notWritable);
    EXPECT_EQ(saveErrorText("/cfg.tlv", EACCES), "The folder / is not writable.");
    // Other failures keep the file's own text.
    EXPECT_EQ(saveErrorText(file, ENOSPC), fileErrorText(file, ENOSPC));
    EXPECT_EQ(saveErrorText(file, ENOENT), fileErrorText(file, ENOENT));
    EXPECT_EQ(saveErrorText(file, ENODEV), file + " is not a regular file.");
    // A name without a folder part is saved in the current folder: that is
    // the folder named, by its path, not a file that is not there.
    const std::string current = fs::current_path().string();
    ASSERT_FALSE(fs::exists("cfg.tlv"));
    EXPECT_EQ(saveErrorText("cfg.tlv", EACCES), "The folder " + current + " is not writable.");
    EXPECT_EQ(saveErrorText("cfg.tlv", EROFS), "The folder " + current + " is not writable.");
    EXPECT_EQ(saveErrorText("cfg.tlv", ENOSPC), fileErrorText("cfg.tlv", ENOSPC));
}

TEST_F(FileIoTest, ReadRefusesWhatIsNotARegularFileWithoutWaiting)
{
    // A FIFO with no writer, one whose writer never writes, a socket and a
    // character device: none is read, and none keeps the reader waiting.
    const std::string fifo = (folder_ / "pipe.tlv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (folder_ / "sock.tlv").string();
    const int sock = boundSocket(socketPath);
    ASSERT_GE(sock, 0) << std::strerror(errno);

    // A socket cannot even be opened; the rest are opened and refused.
    struct Case {
        std::string path;
        bool withWriter;
        int error;
    };
    const Case cases[] = {
        {fifo, false, ENODEV}, {fifo, true, ENODEV}, {socketPath, false, ENXIO}, {"/dev/zero", false, ENODEV}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.withWriter ? " with a writer" : ""));
        int writer = -1;
        if (c.withWriter) {
            // Opened for reading and writing, so the open does not wait for a reader.
            writer = ::open(c.path.c_str(), O_RDWR | O_NONBLOCK);
            ASSERT_GE(writer, 0);
        }
        std::vector<uint8_t> bytes = {1};
        auto reading = std::async(std::launch::async, [&] { return readWholeFile(c.path, bytes, 544); });
        const bool done = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(done) << "the reader waits";
        if (!done) {
            // Let the stuck reader go: a writer that closes at once ends its wait.
            const int release = ::open(c.path.c_str(), O_WRONLY);
            if (release >= 0)
                ::close(release);
            if (writer >= 0)
                ::close(writer);
            writer = -1;
        }
        EXPECT_EQ(reading.get(), c.error);
        EXPECT_TRUE(bytes.empty());
        // The open for reading at offsets refuses the same, as at once.
        RegularFile file;
        EXPECT_EQ(file.open(c.path), c.error);
        EXPECT_EQ(file.descriptor(), -1);
        if (writer >= 0)
            ::close(writer);
    }
    ::close(sock);
}

// Reads at offsets give exactly the bytes asked for, or nothing true past
// the end; a second open closes the first file.
TEST_F(FileIoTest, RegularFileReadsExactlyWhatItIsAskedAt)
{
    const std::string path = (folder_ / "ten.bin").string();
    const std::vector<uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(replaceFile(path, ten), 0);
    RegularFile file;
    ASSERT_EQ(file.open(path), 0);
    EXPECT_EQ(file.size(), 10u);
    struct Case {
        uint64_t offset, count;
        bool read;
    };
    const Case cases[] = {{0, 10, true}, {3, 4, true}, {9, 1, true}, {10, 0, true},
                          {8, 3, false}, {10, 1, false}, {UINT64_MAX, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.count));
        std::vector<uint8_t> out(static_cast<size_t>(c.count) + 1, 0xEE);
        EXPECT_EQ(file.readAt(c.offset, out.data(), c.count), c.read);
        if (c.read) {
            EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, ten.begin() + static_cast<ptrdiff_t>(c.offset)));
        }
        EXPECT_EQ(out.back(), 0xEE);
    }
    const int first = file.descriptor();
    EXPECT_EQ(file.open(folder_.string()), EISDIR);
    EXPECT_EQ(file.descriptor(), -1);
    EXPECT_EQ(::fcntl(first, F_GETFD), -1) << "the first file stays open";
    EXPECT_EQ(file.size(), 0u);
}

}  // namespace
}  // namespace kxp
