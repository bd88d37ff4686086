/*
 * Reads and replaces whole files, reporting 0 or an errno value that fileErrorText turns into a
 * sentence. A replacement is first written to a temporary file beside the target and then renamed
 * over it. The old content therefore stays in place until the new content is complete, and a
 * failed attempt removes its temporary file.
 */
#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    // Gives up the descriptor, so the caller can close it and see the result without the
    // destructor closing it a second time.
    int release()
    {
        const int value = fd;
        fd = -1;
        return value;
    }
};

int writeAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        // A write may take only part of the bytes, so the loop moves on by what was taken and
        // tries again when a signal interrupts it.
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this, a write that makes no progress would repeat forever.
        if (written == 0)
            return EIO;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

int readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit)
{
    bytes.clear();
    Fd file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0)
        return errno;
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        return errno;
    // Opening a folder for reading succeeds, so it has to be recognised here.
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    uint8_t chunk[65536];
    while (bytes.size() < limit) {
        // Never asks for more than the limit leaves. A longer file is cut there without an error:
        // limit 1 on a two-byte file gives one byte and 0.
        const size_t want = std::min(sizeof chunk, limit - bytes.size());
        const ssize_t got = ::read(file.fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            bytes.clear();
            return error;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (::close(file.release()) != 0) {
        bytes.clear();
        return errno;
    }
    return 0;
}

int replaceFile(const std::string& requested, const uint8_t* bytes, size_t size)
{
    std::string path = requested;
    struct stat link;
    // Renaming onto a symbolic link would replace the link itself, so the file it points to
    // becomes the target.
    if (::lstat(requested.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(requested.c_str(), nullptr);
        if (!resolved)
            return errno;
        path = resolved;
        std::free(resolved);
    }
    // "/x/a.tlv" splits into "/x/" and "a.tlv". A bare name leaves the folder empty, which means
    // the current one, and a path ending in "/" has no name and is refused.
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return EISDIR;
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        return EISDIR;
    const mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~currentUmask());

    // The temporary file lies in the target's folder because rename cannot move a file to another
    // filesystem.
    std::string temp = folder + "." + name + ".XXXXXX";
    Fd file;
    file.fd = ::mkstemp(temp.data());
    if (file.fd < 0)
        return errno;
    int error = writeAll(file.fd, bytes, size);
    // mkstemp creates the file with mode 0600, so the wanted mode has to be set explicitly.
    if (error == 0 && ::fchmod(file.fd, mode) != 0)
        error = errno;
    // Flushes the content before the rename gives it the target's name. Each step runs only while
    // error is 0, so the first failure is the one returned.
    if (error == 0 && ::fsync(file.fd) != 0)
        error = errno;
    if (error == 0 && ::close(file.release()) != 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temp.c_str());
    return error;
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
    case ENOTDIR: return "A folder in the path " + path + " does not exist.";
    case ENAMETOOLONG: return "The name " + path + " is too long.";
    case EIO: return "A hardware I/O error was reported while accessing " + path + ".";
    default: break;
    }
    return "An error occurred while accessing " + path + ": " + std::strerror(error) + ".";
}

bool fileExists(const std::string& path)
{
    struct stat info;
    // Follows links, so a link to nothing counts as missing, while a folder counts as existing.
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace kxp
