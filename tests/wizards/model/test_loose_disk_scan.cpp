// The conversion scan of a folder of loose disk files takes memory that follows the files, not
// what their headers claim. Counted (operator new), never timed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ClaimingDisks.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/BackupsCatalogue.h"

namespace fs = std::filesystem;

TEST(LooseDiskScan, FilesClaimingHugeBlocksCostTheirBytes) {
  constexpr int Files = 16;
  TTempFolder tmp("scan");
  const std::string root = tmp / "disks";
  fs::create_directories(root);
  std::int64_t bytes = 0;
  for (int i = 0; i < Files; ++i) {
    const std::string file = root + "/d" + std::to_string(10 + i) + ".vhd";
    ASSERT_EQ(MakeVhdClaimingBlockSize(file, 256u << 20), "");
    bytes += static_cast<std::int64_t>(fs::file_size(file));
  }
  TBackupsCatalogue c;
  std::string error;
  THeapPeak heap;
  ASSERT_TRUE(ScanBackupsFolder(root, false, c, error)) << error;
  EXPECT_LE(heap.Peak(), 8 * bytes + (1 << 20));
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  ASSERT_EQ(c.BackupsObjects[0]->BackupFiles.size(), static_cast<std::size_t>(Files));
  for (const auto& f : c.BackupsObjects[0]->BackupFiles) EXPECT_EQ(f.CapacitykB_x64, 2048) << f.BackupFileName;
}
