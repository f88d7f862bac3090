// A rotated backups folder on an SFTP storage (OpenSSH on loopback) reads and deletes as a local
// one does.
#include <gtest/gtest.h>

#include <filesystem>

#include "RotatedFolders.h"
#include "engine/RotatedBackupsList.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "tests/support/SshServer.h"

TEST(RotatedBackupsSFTP, ReadsValidatesAndLinksOverSFTP) {
  TTestSshServer server({"ed25519"});
  const std::string root = server.NewDataFolder();
  MakeBackupFolder(root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_02_10_05I%2#1", "VMW2021_03_01_10_05F%1");
  std::filesystem::create_directories(root + "/VMW2021_03_03_10_05F%3");
  server.GiveToUser(root);
  TVirtualIOSFTP sftp("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                      server.HostFingerPrint("ed25519"), 1, 10);

  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&sftp, root, "VMW", false, true));
  ASSERT_EQ(list.Count(), 3);
  const TRotatedBackupInfo* full = list.GetItem(0);
  const TRotatedBackupInfo* incr = list.GetItem(1);
  EXPECT_TRUE(full->IsValid) << full->InvalidReason;
  EXPECT_TRUE(incr->IsValid) << incr->InvalidReason;
  EXPECT_EQ(incr->FullBackup, full);
  EXPECT_EQ(list.GetItem(2)->InvalidReason, "Empty folder");
  EXPECT_EQ(list.GetItem(2)->Folder, root + "/VMW2021_03_03_10_05F%3_WRONG");
  EXPECT_TRUE(std::filesystem::exists(root + "/VMW2021_03_03_10_05F%3_WRONG"));
  EXPECT_TRUE(list.IncrementalBackupChainIsValid(incr, SampleVM(), SampleDisks()));

  EXPECT_FALSE(list.Init(&sftp, root + "/missing", "VMW", false, true));
}

// Offsite backups deleted over SFTP lose their info file before anything else.
TEST(RotatedBackupsSFTP, DeletedBackupsLoseTheirInfoFileFirst) {
  TTestSshServer server({"ed25519"});
  const std::string root = server.NewDataFolder();
  TVirtualIOSFTP sftp("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                      server.HostFingerPrint("ed25519"), 1, 10);
  ExpectDeletedBackupsLoseTheirInfoFileFirst(sftp, root, [&] { server.GiveToUser(root); });
}
