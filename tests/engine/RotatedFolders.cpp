/*
 * Builds rotated backup folders on disk with real info files, drives the rotation over them and
 * judges the result. The main path is one run of the bench: prepare a folder for a given time,
 * write a small disk file, save the info file, then apply the deferred rotation. The checks read
 * the root again through a new list or the info files, so they see what is on disk and not what a
 * run reported. Between runs the bench carries its parameters, disk records, log and full disk
 * image. Failures go through gtest expectations, so the helpers belong inside a running test.
 */
#include "RotatedFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "engine/RotatedBackupsList.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/QemuImg.h"

namespace fs = std::filesystem;

void MakeBackupFolder(const std::string& ARoot, const std::string& AName, const std::string& AParentName,
                      const TVMInfo& AVM) {
  TRotatedBackupInfo r;
  const std::string prefix = RotatedFolderNamePrefix;
  // The name is parsed in upper case, but the folder below keeps AName as given. The prefix is cut
  // off by its length without being compared. ASSERT_TRUE leaves only this function: after a name
  // that does not parse, the caller goes on without a folder.
  ASSERT_TRUE(r.ParseBkpDirName(UpperCaseAscii(AName).substr(prefix.size()))) << AName;
  const std::string folder = ARoot + "/" + AName;
  std::filesystem::create_directories(folder);
  // The kind comes from the parsed name. Whatever is neither differential nor incremental, a month
  // backup included, is saved as a full one.
  SaveSampleBackupInfo(folder, r.MakeFileNameID(prefix),
                       r.Kind == rbkDiff ? bckkDiff : r.Kind == rbkIncr ? bckkIncr : bckkFull,
                       AParentName.empty() ? "" : ARoot + "/" + AParentName, AVM);
}

std::string MakeBackupFolderToDelete(const std::string& ARoot, const std::string& ANameToHour,
                                     const std::string& ANameEnd, const std::string& AParentName) {
  for (int minute = 1; minute < 60; ++minute) {
    // The minute always gets two digits: minute 1 turns "VMW2021_03_01_10_" and "F%1" into
    // "VMW2021_03_01_10_01F%1".
    const std::string name = ANameToHour + (minute < 10 ? "0" : "") + std::to_string(minute) + ANameEnd;
    const std::string folder = ARoot + "/" + name;
    // Both orders of creation, for file systems that list names in the order they were made.
    auto content = [&] {
      WriteWholeFile(folder + "/web.vmdk", std::string(512, 'd'));
      WriteWholeFile(folder + "/web.vmx", std::string("displayName = \"web\"\n"));
      WriteWholeFile(folder + "/web.ovf", std::string("<Envelope/>\n"));
    };
    // Odd minutes write the content files before the info file, even minutes after it.
    if (minute % 2) content();
    MakeBackupFolder(ARoot, name, AParentName);
    if (minute % 2 == 0) content();
    const std::vector<std::string> listed = ListingOrder(folder);
    if (!listed.front().starts_with("Brontavex")) return name;
    // A rejected folder has to go, or it would stay in ARoot as one more backup beside the one
    // returned.
    std::filesystem::remove_all(folder);
  }
  ADD_FAILURE() << "every minute lists the info file first";
  return "";
}

void ExpectDeletedBackupsLoseTheirInfoFileFirst(TVirtualIO& AIO, const std::string& ARoot,
                                                const std::function<void()>& AAfterMaking) {
  const std::string full = MakeBackupFolderToDelete(ARoot, "VMW2021_03_01_10_", "F%1");
  // The full backup's minute is known only once it has been made, so the differential must come
  // second to record the right parent name.
  const std::string diff = MakeBackupFolderToDelete(ARoot, "VMW2021_03_02_10_", "D%2#1", full);
  // Called before the watches start and the list is read, so both see the folders as the callback
  // leaves them.
  if (AAfterMaking) AAfterMaking();
  TFolderWatch fullWatch(ARoot + "/" + full), diffWatch(ARoot + "/" + diff);
  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&AIO, ARoot, RotatedFolderNamePrefix, false, true));
  std::int32_t index = -1;
  ASSERT_TRUE(list.FindBackupByNumber(1, index));
  TRotatedBackupInfo* purged = list.GetItem(index);
  EXPECT_TRUE(list.DeleteBackupFromDisk(&AIO, purged));
  // With backup 1 gone, backup 2 has lost its full backup and counts as an orphan; this call has
  // to take it from the disk and from the list.
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&AIO);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(FolderNames(ARoot).empty());
  for (auto [name, watch] : {std::pair{full, &fullWatch}, std::pair{diff, &diffWatch}}) {
    const std::vector<std::string> removed = watch->Removed();
    // Three content files and the info file. Fewer would mean that a removal went unseen, and
    // front() needs at least one.
    ASSERT_EQ(removed.size(), 4u) << name;
    EXPECT_TRUE(removed.front().starts_with("Brontavex")) << name << " lost " << removed.front() << " first";
  }
}

std::vector<std::string> FolderNames(const std::string& AFolder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(AFolder)) names.push_back(e.path().filename().string());
  // A directory iterator gives names in no set order; sorting lets callers compare the result
  // directly.
  std::sort(names.begin(), names.end());
  return names;
}

TRotatedBackupInfo ListedBackup(const std::string& ARoot, std::int32_t ANum) {
  TRotatedBackupsList list;
  EXPECT_TRUE(list.Init(&LocalVirtualIO(), ARoot, RotatedFolderNamePrefix, false, false));
  std::int32_t index = -1;
  if (!list.FindBackupByNumber(ANum, index)) {
    ADD_FAILURE() << "no backup " << ANum << " in " << ARoot;
    return {};
  }
  // A copy, because the list ends with this function. The links would still point at items of that
  // list, so they are cleared in the copy.
  TRotatedBackupInfo r = *list.GetItem(index);
  r.Parent = r.FullBackup = nullptr;
  return r;
}

namespace {

TChangedDiskAreasListArray AreasOf(std::int64_t AClusters) {
  TChangedDiskAreasListArray areas;
  // One list for one disk, however many files the query names. With 64 KiB clusters the default
  // 100 used clusters stand for 6400 KiB and the default 10 changed ones for 640 KiB.
  areas.push_back(std::make_unique<TChangedDiskAreasList>(64 * 1024));
  areas.back()->AddClusterRange_x64(0, AClusters);
  return areas;
}

}  // namespace

// The lambdas hold this and read the fields when they are called, so a test may change FailFull or
// the cluster counts between runs. The object must outlive the queries it gave out.
TRotationAreaQueries TFakeAreas::Queries() {
  TRotationAreaQueries q;
  q.Full = [this](const TFilesForBackup&, TChangedDiskAreasListArray& Areas, std::string& ErrorDesc) {
    if (FailFull) {
      ErrorDesc = "host unreachable";
      return false;
    }
    Areas = AreasOf(UsedClusters);
    return true;
  };
  q.Diff = [this](const std::string& ParentDir, const std::string&, TFilesForBackup& Files,
                  TChangedDiskAreasListArray& Areas, std::string& ErrorDesc) {
    std::string info;
    if (!TBackupInfo::GetBackupInfoFileName(ParentDir, "", info)) {
      // On failure the info argument carries the reason instead of a file name, so it is passed on
      // as the error text.
      ErrorDesc = info;
      return false;
    }
    for (TFileForBackup& f : Files) f.ParentFileName = "parent.vmdk";
    Areas = AreasOf(ChangedClusters);
    return true;
  };
  return q;
}

// Members are initialised in the order of their declaration, so Tmp has to stay declared before
// Root and FullRoot, which are built from its path.
TRotationBench::TRotationBench() : Tmp("rotation"), Root(Tmp / "backups"), FullRoot(Tmp / "fulls") {
  std::filesystem::create_directories(Root);
  std::filesystem::create_directories(FullRoot);
  Params.BackupRootFolder = Root;
  Params.MaxDiffIncrBackupSizeValue = 50;
}

bool TRotationBench::Prepare(TRotationFolderResult& AResult, std::string& AError) {
  return PrepareBackupRotationFolder(Server, Params, SampleVM(), nullptr, Files, AResult, AError, VM.Queries());
}

bool TRotationBench::PrepareAt(TDateTime ADT, TRotationFolderResult& AResult, std::string& AError) {
  // The time stays in Params, so a later plain Prepare uses it again.
  Params.ADT = ADT;
  return Prepare(AResult, AError);
}

bool TRotationBench::Run(TDateTime ADT, bool AFail, TRotationFolderResult& AResult, std::string& AError) {
  // Does nothing unless the bench has a full-backups folder. The one flag goes to both switches of
  // the synchronisation: on before the preparation, off after it, when the new backup has no info
  // file from this bench yet.
  const auto sync = [&](bool ATidy) {
    if (!WithFullBackupsFolder) return;
    EXPECT_TRUE(SynchronizeFullBackupsFolder(Server, Root, FullRoot, RotatedFolderNamePrefix, ATidy, ATidy, AError))
        << AError;
  };
  sync(true);
  // Fresh records for each run: the differential query writes ParentFileName into the files it is
  // given, which could otherwise reach the next run.
  Files = SampleDisks();
  if (!PrepareAt(ADT, AResult, AError)) return false;
  sync(false);
  std::string diskFolder = AResult.ResultFolder;
  // A full backup's disks go to a folder of the same name under FullRoot, while its folder under
  // Root gets only the info file.
  if (WithFullBackupsFolder && AResult.BackupKind == bckkFull) {
    diskFolder = FullRoot + "/" + LastPathComponent(AResult.ResultFolder);
    fs::create_directories(diskFolder);
  }
  // Written with or without WithDisks, so diskFolder is not empty and a failed run does rename it.
  WriteWholeFile(diskFolder + "/1#web.vmdk", "data");
  if (WithDisks) {
    const std::string disk = diskFolder + "/" + DiskName;
    std::string out;
    if (AResult.BackupKind != bckkFull) {
      // The backing file is in FullBackupFolder, for incremental backups too. The same folder is
      // saved below as the parent, so the info files and the QCOW2 chain agree.
      EXPECT_EQ(QemuImg("create", {"-f", "qcow2", "-F", "qcow2", "-b", AResult.FullBackupFolder + "/" + DiskName, disk},
                        &out),
                0)
          << out;
    } else {
      // Made once, before any test forks a run whose removals it holds: qemu-img runs only here.
      if (FullDiskImage.empty()) {
        FullDiskImage = Tmp / "full.qcow2";
        EXPECT_EQ(QemuImg("create", {"-f", "qcow2", FullDiskImage, "1M"}, &out), 0) << out;
      }
      fs::copy_file(FullDiskImage, disk);
    }
  }
  if (AFail) {
    // As the driver leaves a failed backup: its folders marked, an empty backup folder as it is.
    for (const std::string& folder : {diskFolder, AResult.ResultFolder})
      if (fs::exists(folder) && !fs::is_empty(folder)) fs::rename(folder, folder + WrongFolderSuffix);
    return true;
  }
  SaveSampleBackupInfo(diskFolder, AResult.ResultFileNameID, AResult.BackupKind, AResult.FullBackupFolder);
  if (diskFolder != AResult.ResultFolder)
    SaveSampleBackupInfo(AResult.ResultFolder, AResult.ResultFileNameID, AResult.BackupKind, AResult.FullBackupFolder);
  // Reached only by successful runs, and after the info files are saved: a failed run has returned
  // above and leaves its deferred rotation unapplied.
  EXPECT_TRUE(ApplyDeferredRotation(Server, AResult.Deferred, WithFullBackupsFolder ? FullRoot : "", AError,
                                    Params.LocalIO))
      << AError;
  return true;
}

bool TRotationBench::Logged(const std::string& AText) const {
  std::string line;
  for (int i = 0; Log.GetMessage(i, line); ++i)
    if (line.find(AText) != std::string::npos) return true;
  return false;
}

std::vector<std::string> UnopenableChains(const std::string& ARoot, const std::string& ADiskName,
                                          const TParentFinder& AFind) {
  std::vector<std::string> broken;
  if (!fs::is_directory(ARoot)) return broken;
  for (const std::string& name : FolderNames(ARoot)) {
    std::string folder = ARoot + "/" + name, info, error;
    // TextEndsWith takes the ending first. On success info holds the name of the info file to
    // start from.
    if (TextEndsWith(WrongFolderSuffix, name) || !TBackupInfo::GetBackupInfoFileName(folder, "", info)) continue;
    // The chain as a reader walks it: each info file names the folder of the next one down.
    for (int depth = 0; error.empty(); ++depth) {
      TFilesForBackup files;
      TBackupDetails details;
      // A failed load ends the walk with its text in error, which is what puts the backup into the
      // result.
      if (!TBackupInfo::LoadBackupInfo(folder, info, files, details, error)) break;
      if (details.BackupKind == bckkFull) break;
      const std::string parent = details.ParentFolder;
      folder = AFind(parent);
      // The depth limit ends a chain whose info files lead in a circle: depth counts from 0, so
      // the 102nd info file is reported. The wrong suffix is looked for in the recorded name, not
      // in the folder AFind gave.
      if (depth > 100 || folder.empty() || TextEndsWith(WrongFolderSuffix, LastPathComponent(parent)))
        error = "parent \"" + parent + "\" is gone";
      else if (!TBackupInfo::GetBackupInfoFileName(folder, "", info))
        error = "parent \"" + folder + "\" : " + info;
    }
    std::string out;
    // qemu-img is asked only when the info files lead down to a full backup, so each backup is
    // listed once, with its first reason.
    if (error.empty() && QemuImg("info", {"--backing-chain", ARoot + "/" + name + "/" + ADiskName}, &out) != 0)
      error = out;
    if (!error.empty()) broken.push_back(name + " : " + error);
  }
  return broken;
}

std::vector<std::string> UnopenableChains(const std::string& ARoot) {
  return UnopenableChains(ARoot, TRotationBench::DiskName,
                          [](const std::string& AParent) { return fs::is_directory(AParent) ? AParent : ""; });
}

TValidCounts CountValid(const std::string& ARoot) {
  TRotatedBackupsList list;
  EXPECT_TRUE(list.Init(&LocalVirtualIO(), ARoot, RotatedFolderNamePrefix, false, false));
  TValidCounts c;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TRotatedBackupInfo& r = *list.GetItem(i);
    if (!r.IsValid) continue;
    (r.Kind == rbkFull ? c.Fulls : r.Kind == rbkDiff ? c.Diffs : r.Kind == rbkIncr ? c.Incrs : c.Months)++;
  }
  return c;
}

// gtest finds this by argument-dependent lookup and uses it to print the counts when a comparison
// fails.
void PrintTo(const TValidCounts& C, std::ostream* os) {
  *os << "{fulls " << C.Fulls << ", diffs " << C.Diffs << ", incrs " << C.Incrs << ", months " << C.Months << "}";
}

namespace {

int ValidChainLength(TRotatedBackupsList& AList, const TRotatedBackupInfo* AFull) {
  int n = 0;
  for (std::int32_t i = 0; i < AList.Count(); ++i) {
    const TRotatedBackupInfo& r = *AList.GetItem(i);
    // Compares addresses, so AFull must be an item of this same AList.
    if (r.IsValid && r.FullBackup == AFull) ++n;
  }
  return n;
}

TValidBackup FindValidFull(const std::string& ARoot, std::int32_t ANum) {
  TRotatedBackupsList list;
  EXPECT_TRUE(list.Init(&LocalVirtualIO(), ARoot, RotatedFolderNamePrefix, false, false));
  // Searches from the end, so a negative ANum, which matches any number, gives the valid full
  // backup listed last.
  for (std::int32_t i = list.Count() - 1; i >= 0; --i) {
    const TRotatedBackupInfo* r = list.GetItem(i);
    if (r->Kind == rbkFull && r->IsValid && (ANum < 0 || r->BkpNum == ANum))
      return {r->BkpNum, ValidChainLength(list, r)};
  }
  return {};
}

}  // namespace

TValidBackup NewestValidFull(const std::string& ARoot) { return FindValidFull(ARoot, -1); }

TValidBackup ValidBackup(const std::string& ARoot, std::int32_t ANum) { return FindValidFull(ARoot, ANum); }

void CheckInvariants(const std::string& ARoot, const TRotationParams& AParams) {
  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), ARoot, RotatedFolderNamePrefix, false, false));
  // Only these two types limit the chain; for other types its length is not checked.
  const bool diffCounted = AParams.BackupType == bcktDiff || AParams.BackupType == bcktAutoDiff;
  int fulls = 0, months = 0;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TRotatedBackupInfo* r = list.GetItem(i);
    if (!r->IsValid) continue;
    switch (r->Kind) {
      case rbkFull:
        ++fulls;
        if (diffCounted) {
          EXPECT_LE(ValidChainLength(list, r), AParams.HistoryDaysDiffIncr) << r->Folder;
        }
        break;
      case rbkMonth: ++months; break;
      case rbkDiff:
      case rbkIncr:
        EXPECT_TRUE(r->Parent && r->FullBackup && r->FullBackup->IsValid && r->FullBackup->Kind == rbkFull)
            << r->Folder << " rests on no valid full backup";
        break;
    }
  }
  // One full backup may remain even when the history is 0. Month backups have no such floor:
  // without a day of the month set, none may exist.
  EXPECT_LE(fulls, std::max(AParams.HistoryDaysFull, 1));
  EXPECT_LE(months, AParams.HistoryDayOfMonth > 0 ? AParams.HistoryMonths : 0);
}
