/*
 * Creates a uniquely named folder under the system's temporary directory, lists folders in sorted
 * order and deletes the whole tree on destruction.
 */
#include "scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <system_error>

namespace kxtest {

ScratchFolder::ScratchFolder()
{
    std::string name = "kxtest_";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        name += std::string(info->name()) + "_";
    // mkdtemp overwrites the six X's in this string, so it holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        ADD_FAILURE() << "cannot create a scratch folder from " << pattern;
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::names() const
{
    return namesIn(path_);
}

std::vector<std::string> ScratchFolder::namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    std::error_code error;
    // Errors end the listing instead of throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kxtest
