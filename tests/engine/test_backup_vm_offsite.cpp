// The offsite look-up of a forced backup type over local storages: a VM that has no folder on an
// offsite storage yet has no backups there, while a storage that cannot be read fails the VM.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/BackupVMOffsite.h"
#include "engine/RotatedBackupsList.h"
#include "tests/support/TempFolder.h"
#include "vsphere/VMWServer.h"

namespace fs = std::filesystem;

namespace {

struct TOffsiteCase {
  const char* Name;
  std::vector<std::string> Folders;  // below the temporary root, made before the look-up
  std::vector<std::string> Files;
  TBackupType Type;
  std::string Error;  // empty: the look-up succeeds
};

class OffsiteLookup : public ::testing::TestWithParam<TOffsiteCase> {};

const std::string NoFull = "None full backup found in the offsite storage";
const std::string ListingFailed = "Retrieving backups from the offsite storage fail : listing of \"";

TEST_P(OffsiteLookup, JudgesTheVMFolders) {
  const TOffsiteCase& c = GetParam();
  TTempFolder root;
  for (const std::string& f : c.Folders) fs::create_directories(root / f);
  for (const std::string& f : c.Files) std::ofstream(root / f) << "x";
  TVMBackupParams p;
  p.BackupsRotation = true;
  p.IncrementalBkp = true;
  for (TStorageSettings* s : {&p.OffsiteFullStorage, &p.OffsiteDiffStorage}) s->Kind = skWinPath;
  p.OffsiteFullStorage.Folder = root / "full";
  p.OffsiteDiffStorage.Folder = root / "diff";

  TVMWServer server(nullptr);
  TRotatedBackupsList protectedBackups(nullptr);
  TOffsiteLookup lookup;
  lookup.MinBackupNumber = 7;
  std::string error;
  const bool ok = LookupOffsiteBackups(server, p, "vm", &protectedBackups, c.Type, TVMInfo{}, lookup, error);
  if (c.Error.empty()) {
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(error, "");
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.substr(0, c.Error.size()), c.Error) << error;
  }
  EXPECT_EQ(lookup.MinBackupNumber, 0);
  EXPECT_EQ(lookup.NewestOffsiteFull, nullptr);
  EXPECT_EQ(protectedBackups.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffsiteLookup,
    ::testing::Values(
        // The first forced run of a new job: the storages list, the VM has no folder on them yet.
        TOffsiteCase{"NoVMFoldersFull", {"full", "diff"}, {}, bcktFull, ""},
        TOffsiteCase{"NoVMFoldersIncr", {"full", "diff"}, {}, bcktIncr, NoFull},
        TOffsiteCase{"EmptyVMFolders", {"full/vm", "diff/vm"}, {}, bcktFull, ""},
        TOffsiteCase{"OneVMFolderMissing", {"full/vm", "diff"}, {}, bcktFull, ""},
        TOffsiteCase{"OtherVMsOnly", {"full/other", "diff/other"}, {}, bcktFull, ""},
        // A configured folder that is missing, or a VM entry that cannot be listed, is no
        // empty storage.
        TOffsiteCase{"FullStorageMissing", {"diff"}, {}, bcktFull, ListingFailed},
        TOffsiteCase{"DiffStorageMissing", {"full/vm"}, {}, bcktFull, ListingFailed},
        TOffsiteCase{"VMEntryIsAFile", {"full", "diff"}, {"diff/vm"}, bcktFull, ListingFailed}),
    [](const ::testing::TestParamInfo<TOffsiteCase>& i) { return std::string(i.param.Name); });

}  // namespace
