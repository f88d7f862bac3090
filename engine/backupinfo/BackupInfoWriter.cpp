/*
 * Produces the file's bytes in two passes over the same WriteItems: the first only counts, the
 * second appends to a string reserved at the counted size. TItemWriter decides for each kind of
 * value whether a pair is written or left out, and WriteDisk builds the indexed keys of one disk.
 * Both passes must emit the same pairs, so new fields belong in WriteItems or WriteDisk and must
 * go through the writer. Keys are in mixed case here; the reader folds them to capitals.
 */
#include "engine/backupinfo/BackupInfoWriter.h"

#include <vector>

#include "engine/backupinfo/BackupInfoFormat.h"
#include "foundation/DateStamp.h"
#include "foundation/HashEscape.h"

namespace {

// Appends the items to Out, or with no Out only counts their bytes.
class TItemWriter {
 public:
  // AOut is not owned and must outlive the writer; null selects counting.
  explicit TItemWriter(std::string* AOut) : Out(AOut) {}
  std::size_t Size() const { return FSize; }

  // Texts and byte strings alike: nothing for an empty value.
  void Text(const std::string& AKey, const std::string& AValue) {
    if (!AValue.empty()) Pair(AKey, AValue);
  }
  // A false flag is still written, with an empty value: "CheckDF;;". The reader then sets the
  // field to false instead of leaving its default.
  void Flag(const std::string& AKey, bool AValue) { Pair(AKey, AValue ? "X" : ""); }
  template <typename T>
  void Number(const std::string& AKey, T AValue) {
    Pair(AKey, std::to_string(AValue));
  }
  void GUID(const std::string& AKey, const TGUID& AValue) {
    if (!IsNullGUID(AValue)) Pair(AKey, GUIDToText(AValue));
  }
  void Date(const std::string& AKey, TDateTime AValue) {
    // Zero or a negative time counts as unset.
    if (AValue.Ms() > 0) Pair(AKey, DateTimeToStampStr(AValue));
  }

 private:
  void Pair(const std::string& AKey, const std::string& AValue) {
    // The 2 stands for the two ";" ends: "CheckDF" with "X" counts 7 + 1 + 2 = 10 bytes. The count
    // happens in both modes and must equal what is appended below, or the size limit would be
    // tested against a wrong figure.
    FSize += HashEscapedSize(AKey) + HashEscapedSize(AValue) + 2;
    if (!Out) return;
    *Out += HashEscape(AKey);
    *Out += ';';
    *Out += HashEscape(AValue);
    *Out += ';';
  }
  std::string* Out;
  std::size_t FSize = 0;
};

// The letters are those BackupKindOf in the reader accepts. Any other kind gives an empty text,
// which Text then leaves out, so it reads back as no BACKUPKIND pair at all.
const char* BackupKindText(TBackupKind AKind) {
  switch (AKind) {
    case bckkFull: return "F";
    case bckkDiff: return "D";
    case bckkIncr: return "I";
    default: return "";
  }
}

// Every key gets the disk's prefix, so the first disk's name is stored under "BF[0]DiskFileName".
// The names must match the reader's capitals once upper-cased; a misspelt one would be skipped
// there without an error.
void WriteDisk(TItemWriter& w, std::size_t i, const TFileForBackup& d) {
  const std::string p = "BF[" + std::to_string(i) + "]";
  w.Text(p + "DiskFileName", d.DiskFileName);
  w.Text(p + "RootDiskFileName", d.RootDiskFileName);
  w.Number(p + "CapacitykB", d.CapacitykB_x64);
  w.Text(p + "DiskType", d.DiskType);
  w.Number(p + "DeviceKey", d.DeviceKey);
  w.Flag(p + "CanBackup", d.CanBackup);
  w.Flag(p + "ChangeIDAvail", d.ChangeIDAvail);
  w.Text(p + "DiskUUID", d.DiskUUID);
  w.Text(p + "BackupChangeID", d.BackupChangeID);
  w.Text(p + "BackupFileName", d.BackupFileName);
  w.Number(p + "BackupTimeStamp", d.BackupTimeStamp);
  w.GUID(p + "BackupGUID", d.BackupGUID);
  w.Text(p + "ParentChangeID", d.ParentChangeID);
  w.Text(p + "ParentFileName", d.ParentFileName);
  w.Number(p + "ParentTimeStamp", d.ParentTimeStamp);
  w.GUID(p + "ParentGUID", d.ParentGUID);
  w.Number(p + "UsedSizeB", d.UsedSizeB_x64);
  w.Number(p + "BCylinders", d.DiskInfo_biosGeo.cylinders);
  w.Number(p + "BHeads", d.DiskInfo_biosGeo.heads);
  w.Number(p + "BSectors", d.DiskInfo_biosGeo.sectors);
  w.Number(p + "PCylinders", d.DiskInfo_physGeo.cylinders);
  w.Number(p + "PHeads", d.DiskInfo_physGeo.heads);
  w.Number(p + "PSectors", d.DiskInfo_physGeo.sectors);
  w.Number(p + "CapacitySectors", d.DiskInfo_CapacitySector);
  w.Number(p + "AdapterType", d.DiskInfo_adapterType);
  w.Number(p + "NumLinks", d.DiskInfo_numLinks);
  w.Text(p + "ParentFile", d.DiskInfo_parentFileNameHint);
  w.Text(p + "DiskInfoUUID", d.DiskInfo_uuid);
  // Indexes run from 0 without gaps, as the checker rebuilds the lists in that order. The size of
  // the second file of disk 0 is "BF[0]F[1]Size". It is written even if the name is empty and so
  // left out.
  for (std::size_t j = 0; j < d.Files.size(); ++j) {
    const std::string f = p + "F[" + std::to_string(j) + "]";
    w.Text(f + "Name", d.Files[j].FileName);
    w.Number(f + "Size", d.Files[j].FileSize_x64);
  }
  // Key and value are left out independently, so a metadata entry with an empty value leaves just
  // its key in the file.
  for (std::size_t j = 0; j < d.MetaDatas.size(); ++j) {
    const std::string m = p + "M[" + std::to_string(j) + "]";
    w.Text(m + "Key", d.MetaDatas[j].Key);
    w.Text(m + "Value", d.MetaDatas[j].Value);
  }
}

void WriteItems(TItemWriter& w, const TFilesForBackup& BackupFiles, const TBackupDetails& BackupDetails) {
  // The VM writer gives flags as "X" or "": as texts, false flags drop out.
  std::vector<std::string> vm;
  WriteVMInfoValues(BackupDetails.VMInfo, -1, true, false, vm);
  // The list alternates keys and values; testing i + 1 keeps the loop from reading past the end if
  // a last key had no value.
  for (std::size_t i = 0; i + 1 < vm.size(); i += 2) w.Text(vm[i], vm[i + 1]);

  w.Text("SnapshotVMConfigXML", BackupDetails.SnapshotVMConfigXML);
  w.Text("ParentFolder", BackupDetails.ParentFolder);
  w.Text("BackupKind", BackupKindText(BackupDetails.BackupKind));
  w.Date("BackupDateTime", BackupDetails.BackupDateTime);
  w.Text("FullBackupsFolder", BackupDetails.FullBackupsFolderOrig);
  w.Flag("CheckDF", BackupDetails.CheckDiskFilesOnLoad);

  for (std::size_t i = 0; i < BackupFiles.size(); ++i) WriteDisk(w, i, BackupFiles[i]);
}

}  // namespace

bool BackupInfoContent(const TFilesForBackup& BackupFiles, const TBackupDetails& BackupDetails, std::string& Out) {
  Out.clear();
  TItemWriter counter(nullptr);
  WriteItems(counter, BackupFiles, BackupDetails);
  // The header is not an item, so its length is added by hand. A total of exactly 67,108,864 bytes
  // still passes; one more is refused while Out is empty.
  const std::size_t size = std::char_traits<char>::length(kBackupInfoFileHeader) + counter.Size();
  if (size > static_cast<std::size_t>(kBackupInfoMaxFileSizeB)) return false;
  Out.reserve(size);
  Out.append(kBackupInfoFileHeader);
  TItemWriter w(&Out);
  WriteItems(w, BackupFiles, BackupDetails);
  return true;
}
