#include "file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxp {
namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int value = fd;
        fd = -1;
        return value;
    }
};

// Creates a new file under `prefix` plus six random characters. open() with
// O_EXCL lets the kernel apply the process umask (or the folder's default
// ACL) to `mode` itself: finding the umask out means setting it, and two
// threads doing that at once can leave the process with the wrong one.
int createTemporary(const std::string& prefix, mode_t mode, std::string* name)
{
    static std::atomic<uint64_t> counter{0};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64 of a per-process counter, the clock and the process id.
        uint64_t v = counter.fetch_add(1) + 1;
        v ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        v ^= static_cast<uint64_t>(::getpid()) << 40;
        v += 0x9E3779B97F4A7C15ull;
        v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
        v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
        v ^= v >> 31;
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i, v /= 62)
            candidate += kLetters[v % 62];
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

namespace {

// Reads from the descriptor's position until `bytes` holds `length` bytes
// or the file ends; 0 or an errno value.
int readUpTo(int fd, std::vector<uint8_t>& bytes, uint64_t length)
{
    uint8_t chunk[65536];
    while (bytes.size() < length) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, length - bytes.size()));
        const ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return 0;
}

}  // namespace

int readFileStart(const std::string& path, std::vector<uint8_t>& bytes, size_t headBytes,
                  const FileLengthRule& lengthOf)
{
    bytes.clear();
    RegularFile file;
    int error = file.open(path);
    if (error != 0)
        return error;
    const uint64_t fileSize = file.size();
    try {
        bytes.reserve(static_cast<size_t>(std::min<uint64_t>(headBytes, fileSize)));
        error = readUpTo(file.descriptor(), bytes, headBytes);
        uint64_t length = 0;
        if (error == 0 && !(lengthOf && lengthOf(bytes.data(), bytes.size(), fileSize, &length)))
            error = ECANCELED;
        if (error == 0 && length < bytes.size())
            bytes.resize(static_cast<size_t>(length));
        // Only what the file holds is made room for, however long it is said to be.
        if (error == 0) {
            bytes.reserve(static_cast<size_t>(std::min(length, std::max<uint64_t>(fileSize, bytes.size()))));
            error = readUpTo(file.descriptor(), bytes, length);
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    if (error == 0)
        error = file.close();
    if (error != 0)
        std::vector<uint8_t>().swap(bytes);
    return error;
}

RegularFile::~RegularFile()
{
    close();
}

int RegularFile::open(const std::string& path)
{
    close();
    // Without O_NONBLOCK the open of a FIFO waits for a writer; with it, the
    // open returns and the file is refused below. It changes nothing for a
    // regular file.
    Fd file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        return errno;
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    // A FIFO, a socket or a device has no content to take: its reads may
    // wait or never end.
    if (!S_ISREG(info.st_mode))
        return ENODEV;
    fd_ = file.release();
    size_ = static_cast<uint64_t>(info.st_size);
    return 0;
}

bool RegularFile::readAt(uint64_t offset, uint8_t* out, uint64_t count) const
{
    if (fd_ < 0)
        return count == 0;
    while (count > 0) {
        if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, 1u << 30));
        const ssize_t got = ::pread(fd_, out, want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<uint64_t>(got);
    }
    return true;
}

int RegularFile::close()
{
    size_ = 0;
    if (fd_ < 0)
        return 0;
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0 ? 0 : errno;
}

int readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit)
{
    return readFileStart(path, bytes, 0, [limit](const uint8_t*, size_t, uint64_t, uint64_t* length) {
        *length = limit;
        return true;
    });
}

ReplacingFile::~ReplacingFile()
{
    abandon();
}

void ReplacingFile::abandon()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

int ReplacingFile::open(const std::string& requested)
{
    abandon();
    error_ = 0;
    target_ = requested;
    struct stat link;
    if (::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(requested.c_str(), nullptr);
        if (!resolved)
            return error_ = errno;
        target_ = resolved;
        std::free(resolved);
    }
    const auto slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name.empty())
        return error_ = EISDIR;
    struct stat info;
    const bool exists = ::stat(target_.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return error_ = EISDIR;
    // The rename would put a regular file in place of a FIFO, a socket or a
    // device node, and the save would look done while the writer or reader
    // at the other end never saw a byte.
    if (exists && !S_ISREG(info.st_mode))
        return error_ = ENODEV;
    // The rename needs only the folder's write right, so without this check a
    // file its owner made read-only would be replaced all the same.
    if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
        return error_ = errno;
    // A new file keeps the mode the kernel gives it; a replaced one gets its
    // old mode back at commit, and is never more open than that meanwhile.
    keepMode_ = exists;
    mode_ = exists ? (info.st_mode & 07777) : 0;
    const mode_t createMode = exists ? (info.st_mode & 0777) : 0666;

    // The temporary name adds a dot before and seven characters after the
    // target's name; a target whose name is near the file system's limit
    // would not get one. Its first characters are enough to tell it by.
    constexpr size_t kNameKept = 64;
    std::string temporary;
    const int fd = createTemporary(folder + "." + name.substr(0, kNameKept) + ".", createMode, &temporary);
    if (fd < 0)
        return error_ = errno;
    temporary_ = temporary;
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
        error_ = errno;
        ::close(fd);
        abandon();
    }
    return error_;
}

bool ReplacingFile::write(const void* data, size_t size)
{
    if (file_ == nullptr || error_ != 0)
        return false;
    if (size > 0 && std::fwrite(data, 1, size, file_) != size)
        error_ = errno != 0 ? errno : EIO;
    return error_ == 0;
}

int ReplacingFile::commit()
{
    if (file_ == nullptr)
        return error_ != 0 ? error_ : EBADF;
    if (error_ == 0 && std::fflush(file_) != 0)
        error_ = errno;
    if (error_ == 0 && keepMode_ && ::fchmod(::fileno(file_), static_cast<mode_t>(mode_)) != 0)
        error_ = errno;
    if (error_ == 0 && ::fsync(::fileno(file_)) != 0)
        error_ = errno;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (error_ == 0 && closed != 0)
        error_ = errno;
    if (error_ == 0 && ::rename(temporary_.c_str(), target_.c_str()) != 0)
        error_ = errno;
    if (error_ == 0)
        temporary_.clear();
    abandon();
    return error_;
}

int replaceFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    ReplacingFile file;
    if (const int error = file.open(path))
        return error;
    file.write(bytes, size);
    return file.commit();
}

std::string fileErrorText(const std::string& path, int error)
{
    switch (error) {
    case ENOENT: return path + " was not found.";
    case EACCES:
    case EPERM:
    case EROFS: return "Access to " + path + " was denied.";
    case ENOSPC:
    case EDQUOT: return "The disk is full while accessing " + path + ".";
    case EISDIR: return path + " is a folder, not a file.";
    case ENODEV: return path + " is not a regular file.";
    case ENOTDIR: return "A folder in the path " + path + " does not exist.";
    case ENAMETOOLONG: return "The name " + path + " is too long.";
    case EIO: return "A hardware I/O error was reported while accessing " + path + ".";
    default: break;
    }
    return "An error occurred while accessing " + path + ": " + std::strerror(error) + ".";
}

std::string saveErrorText(const std::string& path, int error)
{
    const size_t slash = path.find_last_of('/');
    // A name without a folder part is written in the current folder, which
    // is then the one named.
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? std::string("/") : path.substr(0, slash));
    auto folderName = [&folder, slash]() -> std::string {
        if (slash != std::string::npos)
            return folder;
        char* current = ::getcwd(nullptr, 0);
        if (current == nullptr)
            return folder;
        const std::string name = current;
        std::free(current);
        return name;
    };
    switch (error) {
    case ENOENT:
    case ENOTDIR: {
        struct stat info;
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return "The folder " + folderName() + " was not found.";
        break;
    }
    case EACCES:
    case EPERM:
    case EROFS:
        if (fileExists(path) && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            break;
        return "The folder " + folderName() + " is not writable.";
    default: break;
    }
    return fileErrorText(path, error);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

void ignoreFileSizeSignal()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace kxp
