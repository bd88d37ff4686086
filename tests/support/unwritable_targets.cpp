/*
 * Prepares paths where writing a file should fail, and runs write attempts under the conditions
 * that make them fail. A full disk is imitated by a small file-size limit with SIGXFSZ ignored,
 * and root's exemption from permission checks is avoided by a child process under another user.
 * Signal handling and limits belong to the whole process, so the helpers restore them after the
 * call returns.
 */
#include "unwritable_targets.h"

#include "run_program.h"

#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace kxtest {

const char* const kOlderFile = "an older file\n";

std::vector<UnwritableTarget> unwritableTargets(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<UnwritableTarget> targets;
    targets.push_back({"missing folder", folder / "missing" / "out.file", false});
    fs::create_directories(folder / "taken");
    targets.push_back({"path is a folder", folder / "taken", false, fs::file_type::directory});
    // A reader waiting at the other end of a FIFO would never see the file.
    const fs::path fifo = folder / "fifo" / "out.file";
    fs::create_directories(fifo.parent_path());
    ::mkfifo(fifo.c_str(), 0600);
    targets.push_back({"FIFO", fifo, false, fs::file_type::fifo});
    // The link holds just "out.file", which resolves relative to the link's own folder.
    fs::create_symlink(fifo.filename(), folder / "fifo" / "link.file");
    targets.push_back({"link to a FIFO", folder / "fifo" / "link.file", false, fs::file_type::fifo});
    const fs::path readOnly = folder / "read-only";
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write here despite the permissions, so the case is listed only when access is
    // really denied.
    if (::access(readOnly.c_str(), W_OK) != 0)
        targets.push_back({"read-only folder", readOnly / "out.file", false});
    const fs::path full = folder / "full" / "out.file";
    fs::create_directories(full.parent_path());
    // These 14 bytes fit under the 16-byte limit that writeTo sets later.
    std::ofstream(full, std::ios::binary) << kOlderFile;
    targets.push_back({"full disk", full, true, fs::file_type::regular});
    return targets;
}

bool standsAsBefore(const UnwritableTarget& target)
{
    std::error_code error;
    // status follows links, so the link to a FIFO is judged by the FIFO; a missing path yields
    // not_found without throwing.
    return std::filesystem::status(target.path, error).type() == target.standing;
}

int writeTo(const UnwritableTarget& target, const std::function<int(const char* path)>& write)
{
    if (!target.diskFull)
        return write(target.path.c_str());
    // A write past the limit fails with EFBIG instead of raising SIGXFSZ.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    const int result = underFileSizeLimit(16, [&] { return write(target.path.c_str()); });
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return result;
}

int underFileSizeLimit(unsigned long bytes, const std::function<int()>& write)
{
    struct rlimit saved = {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit tight = saved;
    // Only the soft limit drops; the hard limit stays, so an unprivileged process can raise the
    // soft one again.
    tight.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    const int result = write();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

int writeAfterStartPastFileSizeLimit(const std::function<void()>& start, const std::function<int()>& write)
{
    struct sigaction byDefault = {}, previous = {};
    byDefault.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &byDefault, &previous);
    // SIGXFSZ has its default action here, so unless start changes that, a write past 16 bytes
    // ends the process.
    start();
    const int result = underFileSizeLimit(16, write);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return result;
}

std::string withoutRoot(const std::function<std::string()>& attempt)
{
    // Without root the attempt runs in this process; otherwise it runs in a child, and only its
    // returned string comes back, not its changes to memory.
    if (::geteuid() != 0)
        return attempt();
    const std::string noAnswer = "(no answer)";
    int channel[2];
    if (::pipe(channel) != 0)
        return noAnswer;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t kNobody = 65534;
        // The group goes first, because after setuid the process would no longer be allowed to
        // change it.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        const std::string answer = attempt();
        size_t sent = 0;
        // A pipe write may take only part of the text, so the rest is sent from where it stopped.
        while (sent < answer.size()) {
            const ssize_t n = ::write(channel[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0)
                ::_exit(1);
            sent += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // Draining the pipe before waiting lets an answer larger than the pipe's buffer through.
    const std::string answer = child > 0 ? readUntilClosed(channel[0]) : std::string();
    ::close(channel[0]);
    int status = 0;
    // Text from a child that failed midway is discarded, so a partial answer is never returned.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return noAnswer;
    return answer;
}

}  // namespace kxtest
