#include "engine/backupinfo/BackupInfoCheck.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/backupinfo/FolderListing.h"
#include "records/DiskCapacity.h"
#include "storage/vio/VirtualIO.h"

namespace {

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

std::string DiskRef(std::size_t i) { return "disk file [" + std::to_string(i) + "]"; }
std::string DiskRef(std::size_t i, const TFileForBackup& d) { return DiskRef(i) + " " + Quoted(d.RootDiskFileName); }

// Result of one check: empty when it passed.
struct TFault {
  TBackupInfoFailure Kind = bifNone;
  std::string Text;
  explicit operator bool() const { return Kind != bifNone; }
};

TFault Invalid(std::string AText) { return {bifInvalid, "Invalid file : " + std::move(AText)}; }

// Moves entries 0, 1, 2, ... out of AMap until an index is missing; that index is returned
// when the map holds more (a gap), else -1.
template <typename T>
std::int64_t TakeFromZero(std::map<std::int32_t, T>& AMap, std::vector<T>& AList) {
  for (auto& [index, value] : AMap) {
    if (static_cast<std::size_t>(index) != AList.size()) return static_cast<std::int64_t>(AList.size());
    AList.push_back(std::move(value));
  }
  return -1;
}

// A size that differs: a missing file makes the backup invalid, a storage that cannot tell
// leaves it unknown.
TFault ContentSizeFault(TVirtualIO& io, const std::string& AFolder, const TBackupFileInfo& f, std::int64_t ASize) {
  if (ASize < 0) {
    std::vector<std::string> names;  // the name as mask lists at least the name itself
    if (!ListFolderFiles(io, AFolder, f.FileName, names) ||
        std::find(names.begin(), names.end(), f.FileName) != names.end())
      return {bifStorage, "Can't read size of backup content file " + Quoted(AFolder + f.FileName)};
  }
  return Invalid("size of content file " + Quoted(f.FileName) + " " + std::to_string(ASize) +
                 " <> required file size " + std::to_string(f.FileSize_x64));
}

// The sizes asked of the storage, by content file name. The names are views into the disks'
// file lists, which stay put while those lists move (whole, as their vectors do) into the result.
using TContentSizes = std::unordered_map<std::string_view, std::int64_t>;

TFault CheckContentFiles(std::size_t i, TFileForBackup& d, std::map<std::int32_t, TBackupFileInfo>& AFiles,
                         bool ACheckSizes, TVirtualIO& io, const std::string& AFolder, TContentSizes& ASizes) {
  if (AFiles.empty()) return Invalid("none content files specified for " + DiskRef(i, d));
  const std::int64_t gap = TakeFromZero(AFiles, d.Files);
  for (std::size_t j = 0; j < d.Files.size(); ++j) {
    const TBackupFileInfo& f = d.Files[j];
    const std::string file = "[" + std::to_string(j) + "]";
    if (f.FileName.empty()) return Invalid("content file name " + file + " not specified for " + DiskRef(i, d));
    if (!IsBareFileName(f.FileName))
      return Invalid("invalid content file name " + file + " " + Quoted(f.FileName) + " for " + DiskRef(i, d));
    // A missing file reads as -1 and a local folder as 0: only a positive size tells a file.
    if (f.FileSize_x64 <= 0) return Invalid("content file size " + file + " not specified for " + DiskRef(i, d));
    if (ACheckSizes) {
      // Each disk names files of its own; a name listed again is asked once, as each ask may
      // be a round trip to an SFTP server (40,000 entries naming one file took 4 s on loopback).
      const auto [at, added] = ASizes.try_emplace(f.FileName, 0);
      if (added) at->second = io.GetFileSizeInt64(AFolder + f.FileName);
      const std::int64_t size = at->second;
      if (size < 0 || size != f.FileSize_x64) return ContentSizeFault(io, AFolder, f, size);
    }
  }
  if (gap >= 0)
    return Invalid("content file name [" + std::to_string(gap) + "] not specified for " + DiskRef(i, d));
  return {};
}

TFault CheckDisk(std::size_t i, TFileForBackup& d) {
  if (d.DiskFileName.empty()) return Invalid("file name not specified for " + DiskRef(i));
  if (d.RootDiskFileName.empty()) return Invalid("file name not specified for root " + DiskRef(i));
  if (d.CapacitykB_x64 <= 0) return Invalid("disk capacity not specified for " + DiskRef(i, d));
  // Restores, chains and the next incremental count this disk's size in bytes.
  if (!ValidDiskCapacitykB(d.CapacitykB_x64))
    return Invalid("disk capacity " + std::to_string(d.CapacitykB_x64) + " kB too large for " + DiskRef(i, d));
  if (d.DiskType.empty()) return Invalid("disk type not specified for " + DiskRef(i, d));
  if (d.DeviceKey == 0) return Invalid("disk device key not specified for " + DiskRef(i, d));
  if (d.DiskUUID.empty()) return Invalid("disk uuid not specified for " + DiskRef(i, d));
  // Both name files next to this one: anything but a bare name could point elsewhere.
  if (d.BackupFileName.empty()) return Invalid("backup file name not specified for " + DiskRef(i, d));
  if (!IsBareFileName(d.BackupFileName))
    return Invalid("invalid backup file name " + Quoted(d.BackupFileName) + " for " + DiskRef(i, d));
  if (!d.ParentFileName.empty() && !IsBareFileName(d.ParentFileName))
    return Invalid("invalid parent file name " + Quoted(d.ParentFileName) + " for " + DiskRef(i, d));
  if (d.UsedSizeB_x64 < 0) return Invalid("disk used size  not specified for " + DiskRef(i, d));
  return {};
}

TFault CheckVM(const TBackupDetails& b) {
  const TVMInfo& vm = b.VMInfo;
  const std::pair<const std::string*, const char*> required[] = {
      {&vm.Text, "vm text"},
      {&vm.Type_, "vm type"},
      {&vm.VMName, "vm name"},
      {&vm.VMPath, "vm path"},
      {&vm.VMSMBIOSID, "vm smbios uuid"},
      {&vm.XMLConfig, "vm xml config"},
      {&b.SnapshotVMConfigXML, "snapshot vm xml config"},
  };
  for (const auto& [field, what] : required)
    if (field->empty()) return {bifInvalid, std::string("Incomplete file : missing ") + what};
  return {};
}

}  // namespace

bool IsBareFileName(const std::string& AName) {
  return !AName.empty() && AName != "." && AName != ".." && AName.find_first_of("/\\") == std::string::npos;
}

bool CheckBackupInfo(TParsedBackupInfo& AInfo, TVirtualIO& AVirtualIO, const std::string& ACheckFolder,
                     TFilesForBackup& BackupFiles, std::string& ErrorDesc, TBackupInfoFailure& Failure) {
  const auto fail = [&](TFault f) {
    ErrorDesc = std::move(f.Text);
    Failure = f.Kind;
    return false;
  };
  if (TFault f = CheckVM(AInfo.Details)) return fail(std::move(f));
  if (AInfo.Disks.empty()) return fail({bifInvalid, "Incomplete file : none disk files specified"});

  std::vector<TParsedBackupDisk> disks;
  const std::int64_t gap = TakeFromZero(AInfo.Disks, disks);
  const bool checkSizes = !ACheckFolder.empty() && AInfo.Details.CheckDiskFilesOnLoad;
  BackupFiles.clear();
  TContentSizes sizes;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    TFileForBackup& d = disks[i].Disk;
    if (TFault f = CheckDisk(i, d)) return fail(std::move(f));
    if (TFault f = CheckContentFiles(i, d, disks[i].Files, checkSizes, AVirtualIO, ACheckFolder, sizes))
      return fail(std::move(f));
    for (auto& [index, pair] : disks[i].MetaDatas) d.MetaDatas.push_back(std::move(pair));
    BackupFiles.push_back(std::move(d));
  }
  // The first missing disk is checked as the empty entry it stands for.
  if (gap >= 0) return fail(Invalid("file name not specified for " + DiskRef(static_cast<std::size_t>(gap))));
  return true;
}
