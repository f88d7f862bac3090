// Deleting a backup folder, locally and over SFTP, with its info file asked to go first: killed
// before each of its removals, the folder holds the info file only while it is whole, and an
// info file that cannot be deleted keeps the whole folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "SyncCopySupport.h"
#include "TestFiles.h"
#include "storage/vio/VirtualIOLocal.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/RemovalHold.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// AFolder afresh as a copy of AWhole, which lists its info file after another file.
void MakeFromWhole(const std::string& AWhole, const std::string& AFolder) {
  fs::remove_all(AFolder);
  fs::create_directories(fs::path(AFolder).parent_path());
  fs::copy(AWhole, AFolder);
}

// An SFTP storage that stops before each of its removals, those a folder's deletion makes of
// its files and sub-folders included.
class TStopAtRemovalSFTP : public TVirtualIOSFTP, public TStopPoints {
 public:
  TStopAtRemovalSFTP(TTestSshServer& AServer, int AStopAt, int AReportFd)
      : TVirtualIOSFTP("127.0.0.1", AServer.Port(), AServer.User(), "unused", AServer.UserKey("ed25519"),
                       AServer.HostFingerPrint("ed25519"), 1, 10),
        TStopPoints(AStopAt, AReportFd) {}
  using TVirtualIOSFTP::DeleteDir;
  bool DeleteFile(const std::string& F) override {
    Point("deleting " + ExtractFileName(F));
    return TVirtualIOSFTP::DeleteFile(F);
  }
  bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override {
    Point("deleting folder " + D);
    return TVirtualIOSFTP::DeleteDir(D, M, E);
  }
};

}  // namespace

TEST(FolderDeletion, KilledLocalDeletionLeavesTheInfoFileOnlyInAWholeFolder) {
  TTempFolder tmp;
  const std::string whole = tmp / "whole", folder = tmp / "backups/b1";
  MakeBackupFolderToDelete(whole);
  MakeFromWhole(whole, folder);
  const int kills = KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        HoldRemovals(StopBeforeRemoval(AStopAt, AOut));
        WriteLineTo(AOut, LocalVirtualIO().DeleteDir(folder, InfoFileMask) ? "done" : "failed");
      },
      [&](const std::string& APoint) {
        SCOPED_TRACE("killed before " + APoint);
        ExpectInfoFileOnlyWhenWhole(whole, folder);
        MakeFromWhole(whole, folder);
      });
  EXPECT_EQ(kills, 7 + 1) << "each of the seven files and the folder";
  EXPECT_FALSE(fs::exists(folder));
}

TEST(FolderDeletion, KilledSFTPDeletionLeavesTheInfoFileOnlyInAWholeFolder) {
  TTestSshServer server({"ed25519"});
  TTempFolder tmp;
  const std::string whole = tmp / "whole", folder = server.NewDataFolder() + "/b1";
  MakeBackupFolderToDelete(whole);
  auto make = [&] {
    MakeFromWhole(whole, folder);
    server.GiveToUser(folder);
  };
  make();
  const int kills = KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        TStopAtRemovalSFTP sftp(server, AStopAt, AOut);
        WriteLineTo(AOut, sftp.DeleteDir(folder, InfoFileMask) ? "done" : "failed");
      },
      [&](const std::string& APoint) {
        SCOPED_TRACE("killed before " + APoint);
        server.KillConnections();
        ExpectInfoFileOnlyWhenWhole(whole, folder);
        make();
      });
  EXPECT_EQ(kills, 1 + 7) << "the folder's deletion and each of the seven files";
  EXPECT_FALSE(fs::exists(folder));
}

// The info file's removal fails: the deletion answers false and the rest of the folder stays.
TEST(FolderDeletion, AnInfoFileThatStaysKeepsTheWholeFolder) {
  TTempFolder tmp;
  const std::string whole = tmp / "whole", folder = tmp / "backups/b1";
  const std::string info = MakeBackupFolderToDelete(whole);
  MakeFromWhole(whole, folder);
  TChildProcess child([&](int AOut) {
    HoldRemovals([&](const TRemovalCall& ACall) { return ACall.Path == info ? EPERM : 0; });
    WriteLineTo(AOut, LocalVirtualIO().DeleteDir(folder, InfoFileMask) ? "deleted" : "kept");
  });
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), "kept");
  EXPECT_TRUE(fs::exists(folder + "/" + info));
  ExpectInfoFileOnlyWhenWhole(whole, folder);
}
