/*
 * Turns the kernel's mount table into the list of drives. The system provider reads the whole
 * table and passes it to drivesFromMountInfo, which filters it line by line and asks a callback,
 * here the sysfs lookup, whether a device is removable. driveProvider hands out that provider
 * unless another is installed. An installed provider is not owned, so it must live until it is
 * replaced.
 */
#include "drives.h"

#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace kxp {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Requires three characters after the backslash; one without three octal digits behind it
        // is copied as it stands. "USB\040STICK" becomes "USB STICK", as octal 40 is 32, the
        // blank.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool isLeftOut(const std::string& fsType)
{
    static const std::set<std::string> leftOut = {
        // optical
        "iso9660", "udf",
        // network
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "fuse.sshfs",
        "fuse.glusterfs", "davfs", "fuse.davfs2",
    };
    return leftOut.count(fsType) != 0;
}

class SystemDriveProvider : public DriveProvider {
public:
    std::vector<Drive> drives() const override
    {
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream text;
        text << in.rdbuf();
        return drivesFromMountInfo(text.str(), blockDeviceRemovable);
    }
};

DriveProvider* installed = nullptr;

}  // namespace

DriveProvider& driveProvider()
{
    static SystemDriveProvider system;
    return installed ? *installed : system;
}

DriveProvider* setDriveProvider(DriveProvider* provider)
{
    DriveProvider* previous = installed;
    installed = provider;
    return previous;
}

std::vector<Drive> drivesFromMountInfo(const std::string& mountInfo,
                                       const std::function<bool(const std::string& device)>& removable)
{
    std::vector<Drive> out;
    std::set<std::string> devices;
    std::istringstream lines(mountInfo);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
            continue;
        std::string field;
        // The number of optional fields varies, so they are skipped up to the "-". If the line
        // ends first, field holds something else and the check below drops the line.
        while (fields >> field && field != "-") {
        }
        std::string fsType, source;
        if (field != "-" || !(fields >> fsType >> source))
            continue;
        // A root other than "/" means that only a folder of the filesystem is mounted here. A
        // source outside /dev/ belongs to a pseudo or network filesystem.
        if (root != "/" || source.rfind("/dev/", 0) != 0 || isLeftOut(fsType))
            continue;
        // Comes after the filters, so a bind mount listed first does not use up the device number
        // of the real mount.
        if (!devices.insert(device).second)
            continue;
        Drive drive;
        drive.root = unescape(mountPoint);
        // "/data" becomes "/data/", while "/" stays as it is.
        if (drive.root.empty() || drive.root.back() != '/')
            drive.root += '/';
        // Without a callback each drive counts as fixed.
        drive.kind = removable && removable(device) ? DriveKind::Removable : DriveKind::Fixed;
        out.push_back(drive);
    }
    return out;
}

bool blockDeviceRemovable(const std::string& device)
{
    // This entry is a link to the device's own directory, so for a partition "/.." leads to the
    // directory of its disk.
    const std::string base = "/sys/dev/block/" + device;
    auto flag = [](const std::string& path) {
        std::ifstream in(path);
        int value = 0;
        // A flag file that is missing or unreadable fails the extraction and counts as not
        // removable.
        return in >> value && value == 1;
    };
    struct stat info;
    // A partition has no flag of its own: its disk's is the one that counts.
    if (::stat((base + "/partition").c_str(), &info) == 0)
        return flag(base + "/../removable");
    return flag(base + "/removable");
}

}  // namespace kxp
