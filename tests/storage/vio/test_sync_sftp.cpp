// Folder copies over SFTP: the byte-exact result, and a connection lost in the middle.
#include <gtest/gtest.h>

#include "SshServer.h"
#include "SyncCopySupport.h"
#include "TestFiles.h"
#include "storage/vio/VirtualIOLocal.h"

TEST(SyncFolderSFTP, CopiesOverSFTP) {
  TTestSshServer server;
  TTempDir tmp;
  MakeSourceFolder(tmp / "src/vm/b1");
  auto sftp = Connect(server);
  const std::string dstBase = server.NewDataFolder();
  const auto r = RunCopy(LocalVirtualIO(), *sftp, tmp / "src", dstBase + "/", {tmp / "src/vm/b1", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  ExpectSameFiles(tmp / "src/vm/b1", dstBase + "/vm/b1", true);
}

// The per-connection server process dies in the middle of the copy: the write is repeated on a
// new connection (same host key) and the file arrives whole.
TEST(SyncFolderSFTP, SurvivesALostConnection) {
  TTestSshServer server;
  TTempDir tmp;
  WriteFile(tmp / "src/a/small.bin", Pattern(3 * MiB, 7));
  WriteFile(tmp / "src/a/big.bin", Pattern(16 * MiB, 8));
  auto sftp = Connect(server, 10, 100);
  const std::string dstBase = server.NewDataFolder();
  int kills = 0;
  const auto r = RunCopy(LocalVirtualIO(), *sftp, tmp / "src", dstBase, {tmp / "src/a", "*"}, 12 * MiB,
                         [&](TSyncFolderThread& t) {
                           // Only while the large file's data is on its way: the reader is
                           // at most eight buffers (4 MiB) ahead of the writes.
                           const auto p = t.GetCurrentProgressData();
                           if (p.ProgressDesc != "big.bin") return;
                           if ((kills == 0 && p.DoneBytes > 2 * MiB && p.DoneBytes < 8 * MiB) ||
                               (kills == 1 && p.DoneBytes > 9 * MiB && p.DoneBytes < 15 * MiB)) {
                             server.KillConnections();
                             ++kills;
                           }
                         });
  ASSERT_FALSE(r.Failed) << r.Error;
  // The progress is sampled: on a busy machine the second window can pass unseen.
  EXPECT_GE(kills, 1);
  ExpectSameFiles(tmp / "src/a", dstBase + "/a", true);
}
