/*
 * Forks a child that sends its error output into a pipe and then becomes the program, while the
 * parent collects the text and turns the wait status into a prefix. Setup failures in the child
 * show up as exit codes 125 to 127.
 */
#include "run_program.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kxtest {

std::string readUntilClosed(int fd)
{
    std::string read;
    char chunk[256];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal handler can interrupt the read before any data arrives; that is not the end of
        // the stream.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return read;
        read.append(chunk, static_cast<size_t>(n));
    }
}

std::string runProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramStart& start)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int channel[2];
    if (::pipe(channel) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::dup2(channel[1], STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_WRONLY);
        if (nothing >= 0)
            ::dup2(nothing, STDOUT_FILENO);
        ::signal(SIGXFSZ, SIG_DFL);
        // This precedes execv, so a relative program path is looked up from start.folder.
        if (!start.folder.empty() && ::chdir(start.folder.c_str()) != 0)
            ::_exit(126);
        const struct rlimit limit = {start.fileSizeLimit, start.fileSizeLimit};
        if (start.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(125);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    // The parent's write end must be closed by now, or the read would never end. Reading before
    // waitpid keeps a child with much output from blocking on a full pipe.
    const std::string printed = child > 0 ? readUntilClosed(channel[0]) : std::string();
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "(no exit)";
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status)) + ": " + printed;
    return "exit " + std::to_string(WEXITSTATUS(status)) + ": " + printed;
}

}  // namespace kxtest
