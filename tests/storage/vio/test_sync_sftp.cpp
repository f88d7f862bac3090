// Folder copies over SFTP: the byte-exact result, and connections lost in the middle of a file
// and between folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "ForwardingIO.h"
#include "tests/support/SshServer.h"
#include "SyncCopySupport.h"
#include "TestFiles.h"
#include "tests/support/TempFolder.h"
#include "storage/vio/VirtualIOLocal.h"

TEST(SyncFolderSFTP, CopiesOverSFTP) {
  TTestSshServer server;
  TTempFolder tmp;
  MakeSourceFolder(tmp / "src/vm/b1");
  auto sftp = Connect(server);
  const std::string dstBase = server.NewDataFolder();
  const auto r = RunCopy(LocalVirtualIO(), *sftp, tmp / "src", dstBase + "/", {tmp / "src/vm/b1", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  ExpectSameFiles(tmp / "src/vm/b1", dstBase + "/vm/b1", true);
}

// The server answers attribute queries for the entry itself: only a regular file of the size
// counts as copied there too.
TEST(SyncFolderSFTP, OnlyARegularFileOfTheSizeCountsAsCopied) {
  TTestSshServer server({"ed25519"});
  auto sftp = Connect(server);
  ExpectOnlyARegularFileCountsAsCopied(*sftp, server.NewDataFolder(), [&](const std::string& p) { server.GiveToUser(p); });
}

// A copy to an SFTP server killed at each point (before, in the middle of and after each file)
// has not yet put the info file in place unless every other file of the backup is complete
// under its name. The next copy, on a new connection, completes the half copy with the files'
// times.
TEST(SyncFolderSFTP, KilledCopyHoldsTheInfoFileOnlyWithTheWholeFolder) {
  TTestSshServer server({"ed25519"});
  TTempFolder tmp;
  const std::string src = tmp / "src/web/b1";
  MakeBackupFolderToCopy(src);
  const int kills = CopyKilledAtEachPoint(
      tmp / "src", src, [&] { return server.NewDataFolder(); },
      [&]() -> std::unique_ptr<TVirtualIO> { return Connect(server); },
      [&](const std::string& ADstBase, const std::string& APoint) {
        SCOPED_TRACE("killed before " + APoint);
        server.KillConnections();  // the server's side of the killed copy ends as well
        ExpectInfoFileOnlyWhenWhole(src, ADstBase + "/web/b1");
        TSortedLocalIO sorted;
        auto sftp = Connect(server);
        const auto r = RunCopy(sorted, *sftp, tmp / "src", ADstBase, {src, "*"});
        ASSERT_FALSE(r.Failed) << r.Error;
        ExpectSameFiles(src, ADstBase + "/web/b1", true);
        std::filesystem::remove_all(ADstBase);
      });
  EXPECT_EQ(kills, 1 + 7 * 2 + 2) << "the folder, each of the seven files' creation and renaming, two files' middles";
}

// The per-connection server process dies in the middle of the copy: the write is repeated on a
// new connection (same host key) and the file arrives whole.
TEST(SyncFolderSFTP, SurvivesALostConnection) {
  TTestSshServer server;
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/a/small.bin", Pattern(3 * MiB, 7));
  WriteWholeFile(tmp / "src/a/big.bin", Pattern(16 * MiB, 8));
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

// The destination's connection dies while it is idle between two queued folders (its server
// process killed, or the whole server restarted with the same host key): the copy's reconnect
// before the second folder finds the connection dead and replaces it, and both folders arrive.
TEST(SyncFolderSFTP, ConnectionLostBetweenFoldersIsReplaced) {
  // The source storage; the second folder's reconnect of it runs the fault first.
  struct TBetweenFolders : TForwardingIO {
    using TForwardingIO::TForwardingIO;
    std::function<void()> Fault;
    int Reconnects = 0;
    bool Reconnect(std::string& E) override {
      if (++Reconnects == 2) Fault();
      return Inner.Reconnect(E);
    }
  };
  TTestSshServer server({"ed25519"});
  const std::vector<std::pair<const char*, std::function<void()>>> faults = {
      {"connection process killed", [&] { server.KillConnections(); }},
      {"server restarted", [&] { server.RestartWithSameKeys(); }},
  };
  for (const auto& [name, fault] : faults) {
    TTempFolder tmp;
    WriteWholeFile(tmp / "src/one/a.bin", Pattern(300000, 1));
    WriteWholeFile(tmp / "src/two/b.bin", Pattern(12 * MiB, 2));  // through the write-behind writer
    WriteWholeFile(tmp / "src/two/c.txt", std::string("small"));
    TBetweenFolders src(LocalVirtualIO());
    src.Fault = fault;
    auto sftp = Connect(server, 1, 0);  // a single attempt: no read or write repeats hide the loss
    const std::string dstBase = server.NewDataFolder();
    const auto r = RunCopy(src, *sftp, tmp / "src", dstBase, {tmp / "src/one", tmp / "src/two", "*"});
    ASSERT_EQ(src.Reconnects, 2) << name;
    ASSERT_FALSE(r.Failed) << name << ": " << r.Error;
    ExpectSameFiles(tmp / "src/one", dstBase + "/one", true);
    ExpectSameFiles(tmp / "src/two", dstBase + "/two", true);
  }
}
