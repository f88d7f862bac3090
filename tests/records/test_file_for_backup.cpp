/*
 * Checks that clearing a backup file record brings back its starting state, and that the change
 * tracking check names the first disk that fails it. Both tests call free functions on records
 * built in memory, so no disk or server is needed.
 */
#include "records/FileForBackup.h"

#include <gtest/gtest.h>

TEST(FileForBackup, ClearLeavesUsedSizeUnmeasuredAndGuidsNull) {
  TFileForBackup f;
  f.DiskFileName = "[ds] a.vmdk";
  f.BackupGUID.D1 = 5;
  f.ParentGUID.D4[7] = 1;
  f.Files.push_back({"a.vmdk", 10});
  f.MetaDatas.push_back({"k", "v"});
  f.UsedSizeB_x64 = 99;
  f.DiskInfo_biosGeo.heads = 16;
  f.DiskInfo_uuid = "u";
  f.DoBackup = true;
  ClearFileForBackup(f);
  EXPECT_TRUE(f.DiskFileName.empty() && f.Files.empty() && f.MetaDatas.empty() &&
              f.DiskInfo_uuid.empty());
  EXPECT_TRUE(IsNullGUID(f.BackupGUID) && IsNullGUID(f.ParentGUID));
  // The cleared size is -1 rather than 0, which keeps it distinct from a size measured as zero.
  EXPECT_EQ(f.UsedSizeB_x64, -1);
  EXPECT_EQ(f.DiskInfo_biosGeo.heads, 0u);
  EXPECT_FALSE(f.DoBackup);
}

TEST(FileForBackup, CheckDisksChangeTracking) {
  auto disk = [](const char* root, bool avail, const char* changeId) {
    TFileForBackup f;
    f.RootDiskFileName = root;
    f.ChangeIDAvail = avail;
    f.BackupChangeID = changeId;
    return f;
  };
  // In the third case both b and c fail, and only b, the earlier one, may be reported.
  struct Case {
    TFilesForBackup files;
    const char* error;
  } cases[] = {
      {{}, ""},
      {{disk("[ds] a.vmdk", true, "52 1/2")}, ""},
      {{disk("[ds] a.vmdk", true, "52 1/2"), disk("[ds] b.vmdk", false, "52 1/3"),
        disk("[ds] c.vmdk", true, "")},
       "Change tracking not supported / functional for disk \"[ds] b.vmdk\""},
      {{disk("[ds] c.vmdk", true, "")},
       "Change tracking not supported / functional for disk \"[ds] c.vmdk\""},
  };
  for (const auto& c : cases) {
    // Starts non-empty so that the passing cases prove the function empties the text itself.
    std::string error = "stale";
    EXPECT_EQ(CheckDisksChangeTracking(c.files, error), *c.error == 0);
    EXPECT_EQ(error, c.error);
  }
}
