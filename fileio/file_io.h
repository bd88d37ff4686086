// Whole-file reading and replacing, with error texts for the user.
//
// Plain C++ over POSIX calls, so code without a window can use it.
#ifndef KXP_FILE_IO_H
#define KXP_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kxp {

// How much of a file to read, told from its first bytes: given those (as
// many as were asked for, fewer only when the file is shorter) and the
// file's size when it was opened, sets `length` to the bytes to read from
// its start in all and answers true, or answers false to leave the file
// unread.
using FileLengthRule =
    std::function<bool(const uint8_t* head, size_t headSize, uint64_t fileSize, uint64_t* length)>;

// The one reader of files from their start. Only a regular file is read,
// without waiting: a folder gives EISDIR, anything else that is not a
// regular file (a FIFO, a device) ENODEV. Its first `headBytes` bytes are
// read, `lengthOf` tells from them how many to read in all (ECANCELED when
// it leaves the file unread), and the file is read up to that length or its
// end. Room is made for at most what the file held when it was opened (no
// memory: ENOMEM). Returns 0 or an errno value; `bytes` holds what was
// read on success and nothing otherwise.
int readFileStart(const std::string& path, std::vector<uint8_t>& bytes, size_t headBytes,
                  const FileLengthRule& lengthOf);

// Reads the file, at most `limit` bytes from its start, as readFileStart
// does; returns 0 or an errno value (the buffer then holds nothing).
int readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX);

// A file opened for reading at any offset, as readFileStart opens it: only a
// regular file, without waiting (a folder gives EISDIR, a FIFO, a socket or
// a device ENODEV), so that what was checked is what is read.
class RegularFile {
public:
    RegularFile() = default;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // 0 or an errno value; a file opened before is closed first.
    int open(const std::string& path);
    // Its size when it was opened; 0 when none is open.
    uint64_t size() const { return size_; }
    // Exactly `count` bytes from `offset`; false when the file holds fewer
    // there or a read failed.
    bool readAt(uint64_t offset, uint8_t* out, uint64_t count) const;
    // Closes it; 0 or the errno value of the close.
    int close();
    int descriptor() const { return fd_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A file written under a temporary name in the target's folder and renamed
// over the target only when complete, so the target holds either its old
// content or the complete new one. A replaced file keeps its permissions (a
// new one gets those of an ordinary new file), and a symbolic link stays a
// link: its target is replaced. A target this process may not write (a
// file made read-only) is refused, as opening it for writing would be; so is
// one that is not a regular file (a FIFO, a socket or a device, also behind
// a link: ENODEV), which is left as it is.
// Writes are buffered; an uncommitted file is removed when the object goes.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Starts the temporary file for `path`; 0 or an errno value.
    int open(const std::string& path);
    // False once anything has failed.
    bool write(const void* data, size_t size);
    // Flushes to disk and renames over the target; 0 or an errno value. On
    // failure the target is untouched and nothing is left behind.
    int commit();

private:
    void abandon();
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_;
    unsigned mode_ = 0;
    bool keepMode_ = false;     // the target exists: give the new file its mode
    int error_ = 0;
};

// Writes the bytes to a new file in the target's folder, flushes it to disk
// and renames it over the target, so the target holds either its old content
// or the complete new one. A replaced file keeps its permissions (a new one
// gets those of an ordinary new file), and a symbolic link stays a link: its
// target is replaced; a target this process may not write is refused
// (EACCES), and so is a folder (EISDIR) or anything else that is not a
// regular file (ENODEV). Returns 0 or an errno value; on failure the target
// is untouched and nothing is left behind.
int replaceFile(const std::string& path, const uint8_t* bytes, size_t size);
inline int replaceFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return replaceFile(path, bytes.data(), bytes.size());
}

// The text shown when a file cannot be opened, read or written, naming the
// file and the cause ("/a/b.tlv was not found.", "Access to /a/b.tlv was
// denied.", "/a/b.tlv is not a regular file.").
std::string fileErrorText(const std::string& path, int error);

// The text shown when replaceFile (or a ReplacingFile) could not write
// `path`. The file is written beside its target and renamed over it, so a
// missing folder, or one this process may not write, is what stops most
// saves: those are said of the folder ("The folder /a was not found.", "The
// folder /a is not writable."; for a name without a folder part, the
// current folder by its path), unless the file there is one this process
// may not write; everything else as fileErrorText says it.
std::string saveErrorText(const std::string& path, int error);

bool fileExists(const std::string& path);

// Programs call this when they start: a write past the process's file-size
// limit then fails with EFBIG and is reported like a full disk, instead of
// SIGXFSZ ending the program with its temporary file left beside the target.
void ignoreFileSizeSignal();

}  // namespace kxp

#endif
