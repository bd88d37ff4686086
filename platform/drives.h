// Drives: the mounted local filesystems a user can pick as the root of a
// model folder, removable or fixed. Pseudo, network and optical filesystems
// are not drives. Tests install a provider that returns folders of their own.
#ifndef KXP_DRIVES_H
#define KXP_DRIVES_H

#include <functional>
#include <string>
#include <vector>

namespace kxp {

enum class DriveKind { Removable, Fixed };

struct Drive {
    std::string root;   // mount point, ending in '/'
    DriveKind kind = DriveKind::Fixed;
};

class DriveProvider {
public:
    virtual ~DriveProvider() = default;
    // The drives in the system's order.
    virtual std::vector<Drive> drives() const = 0;
};

// The provider in use: the system's unless a test installed another.
DriveProvider& driveProvider();
// Installs a provider (nullptr: back to the system's); returns the previous one.
DriveProvider* setDriveProvider(DriveProvider* provider);

// A fixed list of drives, for tests.
class FakeDriveProvider : public DriveProvider {
public:
    std::vector<Drive> list;
    std::vector<Drive> drives() const override { return list; }
};

class ScopedDriveProvider {
public:
    explicit ScopedDriveProvider(DriveProvider& provider) : previous_(setDriveProvider(&provider)) {}
    ~ScopedDriveProvider() { setDriveProvider(previous_); }
    ScopedDriveProvider(const ScopedDriveProvider&) = delete;
    ScopedDriveProvider& operator=(const ScopedDriveProvider&) = delete;

private:
    DriveProvider* previous_;
};

// The drives listed by a mount table in /proc/self/mountinfo form: mounts of
// a whole filesystem (not a bind mount of a folder within one) from a block
// device, leaving out optical and network filesystems; a device mounted
// twice is offered once, at its first mount point. `removable` tells from
// the device number ("8:17") whether the device is removable.
std::vector<Drive> drivesFromMountInfo(const std::string& mountInfo,
                                       const std::function<bool(const std::string& device)>& removable);

// Whether the block device numbered "major:minor" (or the disk a partition
// of it lies on) reports itself removable in sysfs.
bool blockDeviceRemovable(const std::string& device);

}  // namespace kxp

#endif
