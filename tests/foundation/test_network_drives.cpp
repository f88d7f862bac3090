#include <gtest/gtest.h>

#include <array>

#include "foundation/NetworkDrives.h"

TEST(NetworkDrives, NetworkMountsFromTheMountTable) {
  const std::string MountInfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / /mnt/backup\\040share rw,relatime shared:20 - cifs //nas/Backup\\040Share "
      "rw,vers=3.1.1,sec=ntlmssp,cache=strict,username=backup,domain=CORP,uid=0\n"
      "41 22 0:51 / /mnt/nfs rw master:3 - nfs4 nas:/export/vm rw,vers=4.2,addr=10.0.0.2\n"
      "42 22 0:52 / /mnt/ssh rw - fuse.sshfs alice@host:/data rw,user_id=0\n"
      "43 22 0:53 / /mnt/dav rw - davfs https://bob:s3cret@dav.example/remote.php rw\n"
      "44 22 0:54 / /proc rw - proc proc rw\n"
      "45 22 0:55 / /mnt/broken rw - cifs\n"
      "garbage\n";
  TNetPaths Paths{{"stale", "", ""}};
  ASSERT_TRUE(ParseMappedNetworkDrives(MountInfo, Paths));
  const std::vector<std::array<std::string, 3>> Expected = {
      {"/mnt/backup share", "//nas/Backup Share", "backup"},
      {"/mnt/nfs", "nas:/export/vm", ""},
      {"/mnt/ssh", "alice@host:/data", "alice"},
      {"/mnt/dav", "https://bob@dav.example/remote.php", "bob"},
  };
  ASSERT_EQ(Paths.size(), Expected.size());
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Paths[i].Local, Expected[i][0]);
    EXPECT_EQ(Paths[i].Remote, Expected[i][1]);
    EXPECT_EQ(Paths[i].User, Expected[i][2]);
  }
  EXPECT_FALSE(ParseMappedNetworkDrives("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", Paths));
  EXPECT_TRUE(Paths.empty());
}
