/*
 * Runs the free-space check on a real temporary folder and joins a sub-folder name to a configured
 * or an empty folder. The check's result, code and text share two variables across three calls, so
 * a call that left an old value in place would show up in the next comparison.
 */
#include <gtest/gtest.h>

#include "engine/BackupFolderSpace.h"
#include "tests/support/TempFolder.h"

TEST(BackupFolderSpace, CodesForEnoughTooLittleAndNoFigure) {
  TTempFolder dir;
  std::int32_t code = 99;
  std::string error = "old";
  EXPECT_TRUE(CheckBackupFolderFreeSpace(dir.Path(), 20971520, false, code, error));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(error, "");

  // INT64_MAX is 2^63 - 1 bytes; over 2^40 bytes per TB that rounds to 2^23 = 8388608.00.
  EXPECT_FALSE(CheckBackupFolderFreeSpace(dir.Path(), INT64_MAX, true, code, error));
  EXPECT_EQ(code, 6);
  EXPECT_EQ(error.rfind("Not enought free space in full backup folder \"" + dir.Path() + "\" (available ", 0), 0u)
      << error;
  EXPECT_NE(error.find(", required 8388608.00 TB)"), std::string::npos) << error;

  const std::string missing = dir / "missing";
  EXPECT_FALSE(CheckBackupFolderFreeSpace(missing, 1, false, code, error));
  EXPECT_EQ(code, 2);
  EXPECT_EQ(error, "Can't obtain available free space in backup folder \"" + missing +
                       "\" : No such file or directory (2)");
}

TEST(BackupFolderSpace, SubFolderOnlyBelowAConfiguredFolder) {
  std::string folder = "/backups", none;
  AppendSubFolder(folder, "vm1");
  AppendSubFolder(none, "vm1");
  EXPECT_EQ(folder, "/backups/vm1");
  EXPECT_EQ(none, "");
}
