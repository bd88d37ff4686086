// A program of this tree run as a shell would run it, for the tests of its
// exit code and of what it says on its error output.
#ifndef KX_TEST_RUN_PROGRAM_H
#define KX_TEST_RUN_PROGRAM_H

#include <sys/resource.h>

#include <string>
#include <vector>

namespace kxtest {

// How the program starts besides its arguments: in which folder (empty: this
// process's), under which file-size limit in bytes.
struct ProgramStart {
    std::string folder;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Everything a pipe or file descriptor gives until its writer closes it.
std::string readUntilClosed(int fd);

// Runs `program` with `arguments` and waits for it: "exit N: " or, when a
// signal ended it, "signal N: ", then what it wrote to its error output.
// Its standard output is dropped. The file-size signal starts at its
// default whatever this process does with it, as from a shell.
std::string runProgram(const std::string& program, const std::vector<std::string>& arguments,
                       const ProgramStart& start = {});

}  // namespace kxtest

#endif
