// A fresh folder for one test's files, unique to the process and removed with
// its contents when the test ends, so parallel runs of several build trees
// never share files.
#ifndef KX_TEST_SCRATCH_FOLDER_H
#define KX_TEST_SCRATCH_FOLDER_H

#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    /* Names of the folder's entries, sorted. */
    std::vector<std::string> names() const;
    /* The same for any folder; empty when it does not exist. */
    static std::vector<std::string> namesIn(const std::filesystem::path& folder);

private:
    std::filesystem::path path_;
};

}  // namespace kxtest

#endif
