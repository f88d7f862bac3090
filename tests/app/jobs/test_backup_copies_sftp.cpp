// Offsite copies to SFTP storages on the loopback sshd: listing, orphan deletion and the copy.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/jobs/BackupCopies.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/engine/RotatedFolders.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"

namespace fs = std::filesystem;

TEST(BackupCopiesSFTP, IncrementalGoesToTheServerAndOrphansLeaveIt) {
  TTestSshServer server({"ed25519"});
  TTempFolder tmp("jobsftp");
  TBackupConfig C = LocalCopyJob(tmp);
  auto Storage = [&](const std::string& AFolder) { return SftpStorage(server, AFolder); };
  const std::string full = server.NewDataFolder(), diff = server.NewDataFolder();
  C.OffsiteFullStorage = Storage(full);
  C.OffsiteDiffStorage = Storage(diff);

  const std::string F1 = "VMW2026_12_01_10_00F%1", I2 = "VMW2026_12_02_10_00I%2#1", I3 = "VMW2026_12_03_10_00I%3#2",
                    D5 = "VMW2026_12_05_10_00D%5#4";
  MakeBackupFolder(full + "/WEB", F1);  // delivered offsite; the transport medium holds nothing now
  MakeBackupFolder(diff + "/WEB", I2, F1);
  MakeBackupFolder(diff + "/WEB", D5, "VMW2026_12_04_10_00F%4");  // its full backup is gone everywhere
  server.GiveToUser(full);
  server.GiveToUser(diff);
  MakeBackupFolder(tmp / "bk/WEB", I2, F1);
  MakeBackupFolder(tmp / "bk/WEB", I3, I2);
  WriteWholeFile(tmp / "bk/WEB/" + I3 + "/web.vmdk", std::string(3 << 20, 'q'));

  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktIncr);
  copies.QueueBackupCopy(tmp / "bk/WEB/" + I3, "WEB", bckkIncr);
  std::int32_t code = 0;
  std::string error;
  copies.RunCopyPhase(code, error, {}, {});
  copies.CleanUp(code, error);
  EXPECT_EQ(code, 0) << error;
  EXPECT_EQ(FolderFiles(diff + "/WEB/" + I3), FolderFiles(tmp / "bk/WEB/" + I3));
  EXPECT_TRUE(fs::exists(diff + "/WEB/" + I2));
  EXPECT_FALSE(fs::exists(diff + "/WEB/" + D5));
  EXPECT_TRUE(log.Has('I', "Removed offsite backup folder \"" + diff + "/WEB/" + D5 + "\""));
  EXPECT_EQ(log.Count('I', "will be copied to offsite storage."), 1);
  EXPECT_TRUE(log.Has('I', "Copy incremental backups to offsite folder \"" + diff + "\" OK"));
}

// On an offsite storage on a server a copied backup's info file takes its name only after the
// disks, the mountable disk and the .vmx, .vmxf and OVF files have theirs.
TEST(BackupCopiesSFTP, InfoFileIsPutInPlaceLast) {
  TTestSshServer server({"ed25519"});
  TTempFolder tmp("jobsftp");
  TBackupConfig C = LocalCopyJob(tmp);
  const std::string diff = server.NewDataFolder();
  C.OffsiteDiffStorage = SftpStorage(server, diff);
  const std::string F1 = "VMW2026_12_01_10_00F%1", I2 = "VMW2026_12_02_10_00I%2#1";
  MakeWholeBackupFolder(tmp / "bk/WEB", I2, F1);
  // No full backup is known in transit or offsite: nothing on the server is listed or removed.
  fs::create_directories(diff + "/WEB/" + I2);
  server.GiveToUser(diff);
  TFolderWatch watch(diff + "/WEB/" + I2);
  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktIncr);
  copies.QueueBackupCopy(tmp / "bk/WEB/" + I2, "WEB", bckkIncr);
  std::int32_t code = 0;
  std::string error;
  copies.RunCopyPhase(code, error, {}, {});
  copies.CleanUp(code, error);
  EXPECT_EQ(code, 0) << error;
  EXPECT_EQ(FolderFiles(diff + "/WEB/" + I2), FolderFiles(tmp / "bk/WEB/" + I2));
  const std::vector<std::string> names = NamesPutInPlace(watch);
  ASSERT_EQ(names.size(), 8u) << ::testing::PrintToString(names);
  EXPECT_EQ(names.back().rfind("Brontavex_", 0), 0u) << ::testing::PrintToString(names);
}

// On servers too, a full backup delivered without its info file holds no chain, and an offsite
// backup resting on one left without its info file is an orphan: both chains leave the server.
TEST(BackupCopiesSFTP, ChainsWithAnInvalidLinkLeaveTheServer) {
  TTestSshServer server({"ed25519"});
  TTempFolder tmp("jobsftp");
  TBackupConfig C = LocalCopyJob(tmp);
  const std::string full = server.NewDataFolder(), diff = server.NewDataFolder();
  C.OffsiteFullStorage = SftpStorage(server, full);
  C.OffsiteDiffStorage = SftpStorage(server, diff);
  const std::string F1 = "VMW2026_12_01_10_00F%1", I2 = "VMW2026_12_02_10_00I%2#1", I3 = "VMW2026_12_03_10_00I%3#2",
                    F4 = "VMW2026_12_04_10_00F%4", I5 = "VMW2026_12_05_10_00I%5#4", I6 = "VMW2026_12_06_10_00I%6#5";
  WriteWholeFile(full + "/WEB/" + F1 + "/web.vmdk", std::string(512, 'd'));  // its info file is gone
  MakeBackupFolder(full + "/WEB", F4);
  MakeBackupFolder(diff + "/WEB", I2, F1);
  MakeBackupFolder(diff + "/WEB", I3, I2);
  WriteWholeFile(diff + "/WEB/" + I5 + "/web.vmdk", std::string(512, 'd'));  // its info file is gone
  MakeBackupFolder(diff + "/WEB", I6, I5);
  server.GiveToUser(full);
  server.GiveToUser(diff);

  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktIncr);
  std::vector<std::string> folders;
  EXPECT_TRUE(copies.CollectOffsiteCopies("WEB", folders));
  EXPECT_EQ(folders, std::vector<std::string>());
  EXPECT_EQ(FolderNames(diff + "/WEB"), std::vector<std::string>({I5}));
  for (const std::string& gone : {I2, I3, I6})
    EXPECT_TRUE(log.Has('I', "Removed offsite backup folder \"" + diff + "/WEB/" + gone + "\"")) << gone;
}
