#pragma once
// Rotated backup folders with real backup-info files, for the list and rotation tests.
#include <functional>
#include <string>
#include <vector>

#include "engine/BackupRotation.h"
#include "engine/RotatedBackupInfo.h"
#include "foundation/AppLog.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/storage/vio/ForwardingIO.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/TempFolder.h"
#include "vsphere/VMWServer.h"

// Creates ARoot/AName with an info file named by the name's file-name id. AParentName is the
// folder name recorded as the parent (differential and incremental backups); AVM the VM backed up.
void MakeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName = "",
                      const TVMInfo& AVM = SampleVM());

// As MakeBackupFolder, with the VM's disk, .vmx and OVF files beside the info file, and the
// name's minute moved on from 01 until the folder's listing does not give the info file first: a
// deletion that followed the listing would take another file before it. ANameToHour is the name
// up to its hour ("VMW2021_03_01_10_"), ANameEnd what follows the minute ("F%1"). Answers the name.
std::string MakeBackupFolderToDelete(const std::string& ARoot, const std::string& ANameToHour,
                                     const std::string& ANameEnd, const std::string& AParentName = "");

// Full backup 1 and differential 2 resting on it in ARoot (handed to the storage's user by
// AAfterMaking), then 1 deleted through a list read with AIO, and 2 as the orphan it leaves:
// each folder's info file must be the first name to leave it.
void ExpectDeletedBackupsLoseTheirInfoFileFirst(TVirtualIO& AIO, const std::string& ARoot,
                                                const std::function<void()>& AAfterMaking = {});

// The local storage, failing the read of info files whose path contains FailReadOf.
class TFailingReadIO : public TForwardingIO {
 public:
  TFailingReadIO() : TForwardingIO(LocalVirtualIO()) {}
  std::string FailReadOf;
  bool ReadStreamFromFile(const std::string& F, TStream* S, std::string& E) override {
    if (FailReadOf.empty() || F.find(FailReadOf) == std::string::npos) return Inner.ReadStreamFromFile(F, S, E);
    E = "EVirtualIOSFTPError : Connection lost";
    return false;
  }
};

// The sorted names in a folder.
std::vector<std::string> FolderNames(const std::string& AFolder);

// The backup numbered ANum as listed in ARoot (links cleared); a failed expectation when none.
TRotatedBackupInfo ListedBackup(const std::string& ARoot, std::int32_t ANum);

// A VM whose used data and changes have fixed sizes (64 KiB clusters), as the rotation asks
// for them. A differential query needs a parent folder with an info file.
struct TFakeAreas {
  std::int64_t UsedClusters = 100;
  std::int64_t ChangedClusters = 10;
  bool FailFull = false;
  TRotationAreaQueries Queries();
};

// A rotated folder (and a full-backups folder) run after run the way the backup driver does:
// prepare, write the backup (or fail and rename it "_WRONG"), then apply the deferred rotation.
struct TRotationBench {
  TRotationBench();
  TTempFolder Tmp;
  std::string Root;
  std::string FullRoot;
  // Full backups put their disks into FullRoot and the folder is synchronised around each run.
  bool WithFullBackupsFolder = false;
  // Each backup gets a QCOW2 disk DiskName (a full backup's stands alone, another's rests on
  // its parent's), so that qemu-img judges its chain.
  bool WithDisks = false;
  static constexpr const char* DiskName = "disk.qcow2";
  TAppLogList Log{{}, true, {}};
  TVMWServer Server{&Log};
  TFakeAreas VM;
  TRotationParams Params;
  TFilesForBackup Files = SampleDisks();  // the disks of the next preparation

  bool Prepare(TRotationFolderResult& AResult, std::string& AError);
  bool PrepareAt(TDateTime ADT, TRotationFolderResult& AResult, std::string& AError);
  // False only when the preparation failed; a failing run still prepared its folder.
  bool Run(TDateTime ADT, bool AFail, TRotationFolderResult& AResult, std::string& AError);
  // Whether a line logged through Server contains AText.
  bool Logged(const std::string& AText) const;

 private:
  std::string FullDiskImage;  // the disk every full backup gets a copy of
};

// Where the parent folder an info file names lies; empty when nowhere.
using TParentFinder = std::function<std::string(const std::string& AParentFolder)>;

// Every backup of ARoot under a plain name with its info file whose chain cannot be opened, and
// why: a parent folder its info file names that AFind does not find, marked wrong or without a
// readable info file, or its disk ADiskName whose backing chain qemu-img cannot open.
std::vector<std::string> UnopenableChains(const std::string& ARoot, const std::string& ADiskName,
                                          const TParentFinder& AFind);
// The same for a rotated folder of the bench: parents where their info files say.
std::vector<std::string> UnopenableChains(const std::string& ARoot);

// Valid backups in a rotated folder.
struct TValidCounts {
  int Fulls = 0, Diffs = 0, Incrs = 0, Months = 0;
  bool operator==(const TValidCounts&) const = default;
};
TValidCounts CountValid(const std::string& ARoot);
void PrintTo(const TValidCounts& C, std::ostream* os);

// A valid full backup and how many valid backups rest on it; Number -1 when there is none.
struct TValidBackup {
  std::int32_t Number = -1;
  int ChainLength = 0;
};
TValidBackup NewestValidFull(const std::string& ARoot);
TValidBackup ValidBackup(const std::string& ARoot, std::int32_t ANum);

// What must hold after every run: valid fulls and months within their counts, differentials
// per full within theirs, and every valid differential or incremental backup on a valid full.
void CheckInvariants(const std::string& ARoot, const TRotationParams& AParams);
