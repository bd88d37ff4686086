/*
 * Turns a path written with either separator and in arbitrary letter case into the spelling found
 * on disk. The search walks the path one component at a time and lists a directory only when the
 * exact spelling is absent. A folder that cannot be opened counts as having no match, so the rest
 * of the path stays as written. No state is kept between calls, but relative paths depend on the
 * process's current folder.
 */
#include "prepared_path.h"

#include <dirent.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace {

bool exists(const std::string& path)
{
    struct stat info;
    // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
    return ::lstat(path.empty() ? "." : path.c_str(), &info) == 0;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i) {
        // The terminator test comes first, so b is not read past its end when it is shorter than
        // a.
        if (b[i] == '\0' || lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return b[i] == '\0';
}

// The entry of `folder` that equals `name` ignoring case, first in byte
// order so the choice does not depend on the directory's order; empty when
// there is none.
std::string matchIgnoringCase(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        if (sameIgnoringCase(name, entry->d_name))
            matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty())
        return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::string ToSlashPath(const std::string& path)
{
    std::string out = path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string FindPreparedPath(const std::string& root, const std::string& relative)
{
    const std::string rootPath = ToSlashPath(root);
    const std::string rest = ToSlashPath(relative);
    std::string path = rootPath;
    bool found = true;  // every component so far exists, so the folder can be listed
    size_t start = 0;
    // A relative part that starts with a separator still lies under the root.
    while (start <= rest.size()) {
        size_t end = rest.find('/', start);
        if (end == std::string::npos)
            end = rest.size();
        // For "wemd/image" this takes 0 to 4, then 5 to 10; start becomes 11 and ends the loop.
        const std::string name = rest.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        std::string next = JoinPath(path, name);
        // After the first miss the remaining components are appended without another disk lookup.
        // ".." is appended literally, not resolved.
        if (found && name != ".." && !exists(next)) {
            const std::string match = matchIgnoringCase(path, name);
            if (match.empty())
                found = false;
            else
                next = JoinPath(path, match);
        }
        path = next;
    }
    return path;
}

std::string PreparedFolderOf(const std::string& relative)
{
    const size_t last = relative.find_last_of("\\/");
    return last == std::string::npos ? std::string() : relative.substr(0, last);
}

std::string ShownPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    // If the current folder does not fit this buffer, getcwd fails and the path is shown relative.
    std::vector<char> folder(4096);
    if (!::getcwd(folder.data(), folder.size()))
        return path;
    return JoinPath(folder.data(), path);
}
