// The info file of a backup folder on an SFTP storage (OpenSSH on loopback) reads as the local
// one does.
#include <gtest/gtest.h>

#include "BackupInfoSample.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"

// Builds a two-disk backup in a folder served by a test SSH server, then runs the lookup and the
// loader on it over SFTP. The helpers write to the folder directly while the reads go through the
// connection, so a local change to a file shows up in the next remote read.
TEST(BackupInfoSFTP, FindsAndLoadsOverSFTP) {
  TTestSshServer server({"ed25519"});
  const std::string folder = server.NewDataFolder();
  const TFilesForBackup files = SampleFilesTwoDisks();
  WriteContentFiles(folder, files);
  const std::string written = SaveAndRead(folder + "/Brontavex_2.bin", files, SampleDetails());
  WriteWholeFile(folder + "/Brontavex_empty.bin", "");
  server.GiveToUser(folder);
  TVirtualIOSFTP sftp("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                      server.HostFingerPrint("ed25519"), 1, 10);

  std::string name;
  TBackupInfoFailure failure;
  // Two .bin files are in the folder, so only the mask makes the lookup succeed; with the empty
  // mask below both match. On failure the name holds the error text, hence its use as the message.
  ASSERT_TRUE(TBackupInfo::GetBackupInfoFileNameEx(&sftp, folder, "*_2.bin", name, failure)) << name;
  EXPECT_EQ(name, folder + "/Brontavex_2.bin");
  EXPECT_FALSE(TBackupInfo::GetBackupInfoFileNameEx(&sftp, folder, "", name, failure));
  EXPECT_EQ(failure, bifMultiple);

  TFilesForBackup loaded;
  TBackupDetails details;
  std::string error;
  ASSERT_TRUE(TBackupInfo::LoadBackupInfoEx(&sftp, folder, folder + "/Brontavex_2.bin", loaded, details, error,
                                            failure))
      << error;
  TTempFolder tmp;
  // Saving the loaded records again and comparing bytes covers whatever the writer stores, without
  // a check per field.
  EXPECT_EQ(SaveAndRead(tmp / "copy.bin", loaded, details), written);

  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&sftp, folder, folder + "/Brontavex_empty.bin", loaded, details, error,
                                             failure));
  EXPECT_EQ(error, "Empty file");
  EXPECT_EQ(failure, bifInvalid);

  // The info file stays intact: 5 bytes now stand where it records 4096, so only the size
  // comparison can refuse it.
  WriteWholeFile(folder + "/" + files[1].Files[0].FileName, "short");
  EXPECT_FALSE(TBackupInfo::LoadBackupInfoEx(&sftp, folder, folder + "/Brontavex_2.bin", loaded, details, error,
                                             failure));
  EXPECT_EQ(error, "Invalid file : size of content file \"data.qcow2\" 5 <> required file size 4096");
  EXPECT_EQ(failure, bifInvalid);
}
