/*
 * Checks the mount table filter on a fixed table, the swapping of providers, and the form of the
 * paths the running system yields. The first two do not depend on the machine, while the last
 * reads its real mounts.
 */
#include "drives.h"

#include <gtest/gtest.h>

namespace kxp {
namespace {

TEST(Drives, MountTableGivesLocalBlockDeviceRoots)
{
    // Of these lines only 27, 40 and 45 survive, and the result keeps their order in the table.
    const std::string table =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
        "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
        "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "40 27 8:17 / /media/op/USB\\040STICK rw,nosuid shared:7 master:2 - vfat /dev/sdb1 rw\n"
        "41 27 11:0 / /media/op/CDROM ro - iso9660 /dev/sr0 ro\n"
        "42 27 0:50 / /mnt/share rw - cifs //server/share rw\n"
        "43 27 0:51 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "44 27 254:0 /home/op/data /srv/data rw - ext4 /dev/vda rw\n"   // a bind mount of a folder
        "45 27 8:2 / /data rw - ext4 /dev/sda2 rw\n"
        "46 27 8:2 / /data2 rw - ext4 /dev/sda2 rw\n"                   // the same filesystem again
        "47 27 0:60 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "garbage line\n";
    // Takes the place of the sysfs lookup, so only 8:17, the USB stick, is removable.
    const auto drives = drivesFromMountInfo(table, [](const std::string& device) { return device == "8:17"; });
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].root, "/");
    EXPECT_EQ(drives[0].kind, DriveKind::Fixed);
    EXPECT_EQ(drives[1].root, "/media/op/USB STICK/");
    EXPECT_EQ(drives[1].kind, DriveKind::Removable);
    EXPECT_EQ(drives[2].root, "/data/");
    EXPECT_EQ(drives[2].kind, DriveKind::Fixed);
}

TEST(Drives, ATestProviderReplacesTheSystemsWhileInstalled)
{
    FakeDriveProvider fake;
    fake.list = {{"/tmp/a/", DriveKind::Removable}};
    {
        // The inner block ends the scope, whose destructor puts the previous provider back before
        // the last check.
        ScopedDriveProvider scope(fake);
        ASSERT_EQ(driveProvider().drives().size(), 1u);
        EXPECT_EQ(driveProvider().drives()[0].root, "/tmp/a/");
    }
    EXPECT_NE(&driveProvider(), &fake);
}

TEST(Drives, TheSystemsListHoldsOnlyRootedFolders)
{
    // The number of drives depends on the machine, so an empty list passes too.
    for (const Drive& drive : driveProvider().drives()) {
        // Taking front() or back() of an empty string is undefined, so the test must stop here
        // first.
        ASSERT_FALSE(drive.root.empty());
        EXPECT_EQ(drive.root.front(), '/');
        EXPECT_EQ(drive.root.back(), '/');
    }
}

}  // namespace
}  // namespace kxp
