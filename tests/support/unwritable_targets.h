// Places a file cannot be written to, for the tests of every writer: the
// writer must report the failure and leave what stood at the target.
#ifndef KX_TEST_UNWRITABLE_TARGETS_H
#define KX_TEST_UNWRITABLE_TARGETS_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kxtest {

struct UnwritableTarget {
    std::string what;
    std::filesystem::path path;
    bool diskFull;  // the write runs out of room after a few bytes
    // What stands at the path before the write, links followed.
    std::filesystem::file_type standing = std::filesystem::file_type::not_found;
};

/* Targets made inside `folder`: a folder that does not exist, a folder where
 * the file should go, a read-only folder (left out when this process may
 * write there anyway, as root may), a FIFO, a link to a FIFO, and a full disk
 * (a file-size limit of a few bytes), whose target already holds an older
 * file. */
std::vector<UnwritableTarget> unwritableTargets(const std::filesystem::path& folder);

/* Whether the same kind of thing stands at the target as before the write
 * (a FIFO was not replaced by a file, a missing file was not made). */
bool standsAsBefore(const UnwritableTarget& target);

/* Runs `write` on the target's path, under the file-size limit for the full
 * disk, and returns its result. */
int writeTo(const UnwritableTarget& target, const std::function<int(const char* path)>& write);

/* Runs `write` with the process's file-size limit lowered to `bytes`, and
 * returns its result; SIGXFSZ is left as the process has it. */
int underFileSizeLimit(unsigned long bytes, const std::function<int()>& write);

/* A program's start-up check: puts SIGXFSZ back to its default, runs
 * `start`, then `write` under a file-size limit of 16 bytes, and puts the
 * signal back as it was. Unless `start` has the signal ignored, the process
 * ends in `write`. Returns what `write` returned. */
int writeAfterStartPastFileSizeLimit(const std::function<void()>& start, const std::function<int()>& write);

/* Runs `attempt` in a process that may not write a file made read-only:
 * this one unless it is root, else a child process that has given up root
 * for the user nobody (whatever it is to reach must be open to all). Returns
 * what `attempt` returned; "(no answer)" when the child could not give up
 * root or ended without one. */
std::string withoutRoot(const std::function<std::string()>& attempt);

/* What the full-disk target holds before the write. */
extern const char* const kOlderFile;

}  // namespace kxtest

#endif
