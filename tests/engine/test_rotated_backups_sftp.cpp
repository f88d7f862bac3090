// A rotated backups folder on an SFTP storage (OpenSSH on loopback) reads and deletes as a local
// one does; one whose listings never end fails the look-ups with the bound it met.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RotatedFolders.h"
#include "engine/BackupVMOffsite.h"
#include "engine/RotatedBackupsList.h"
#include "engine/backupinfo/BackupInfo.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OddSftp.h"
#include "tests/support/SftpStorage.h"
#include "tests/support/SshServer.h"
#include "vsphere/VMWServer.h"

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

// A server whose listings never end fails the look-ups that read it with the bound it met, so
// the run log says why, not only which folder.
TEST(RotatedBackupsSFTP, AListingWithoutEndFailsNamingTheBound) {
  TTestSshServer server({"ed25519"});
  const std::string report = server.NewDataFolder() + "/report";
  server.ServeSftpWith(OddSftpCommand("endless", report));
  const std::string root = server.NewDataFolder();
  std::filesystem::create_directories(root + "/full/vm");
  std::filesystem::create_directories(root + "/diff/vm");
  server.GiveToUser(root);
  const std::string bound = " : Listing of folder \"" + root + "/full/vm\" stopped : more than " +
                            std::to_string(kMaxListedEntries) + " entries";
  struct TCase {
    const char* Name;
    std::function<std::string()> Op;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"the offsite look-up of a forced backup",
       [&] {
         TVMBackupParams p;
         p.BackupsRotation = true;
         p.OffsiteFullStorage = SftpStorage(server, root + "/full");
         p.OffsiteDiffStorage = SftpStorage(server, root + "/diff");
         TVMWServer host(nullptr);
         TOffsiteLookup lookup;
         std::string error;
         LookupOffsiteBackups(host, p, "vm", nullptr, bcktFull, TVMInfo{}, lookup, error);
         return error;
       },
       "Retrieving backups from the offsite storage fail : listing of \"" + root + "/full/vm\" failed" + bound},
      {"the search for a backup's info file",
       [&] {
         TVirtualIOSFTP sftp("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                             server.HostFingerPrint("ed25519"), 1, 10);
         std::string text;
         TBackupInfo::GetBackupInfoFileNameEx(&sftp, root + "/full/vm", "", text);
         return text;
       },
       "Can't list backup folder \"" + root + "/full/vm\"" + bound},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A listing that never stops would hold the suite: the case runs in a child with a deadline.
    TChildProcess child([&](int AOut) { WriteLineTo(AOut, c.Op()); });
    std::string answer;
    try {
      answer = child.ReadLine(std::chrono::seconds(240));
    } catch (const std::exception& e) {
      answer = std::string("no answer: ") + e.what();
    }
    EXPECT_EQ(answer, c.Expected);
  }
}
