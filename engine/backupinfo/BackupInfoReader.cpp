/*
 * Turns the bytes of a backup-info file into details plus maps of disks, content files and
 * metadata, in one forward pass. ParseBackupInfo checks the header, then reads key and value items
 * in turn and hands each pair to ApplyPair. That routes by prefix: "VMI" keys go to the VM record,
 * "BF[n]" keys to ApplyDiskPair and from there to ApplyIndexedEntry, and plain keys straight into
 * the details. Keys are upper-cased once at the start, so every comparison below uses capitals.
 * After the header nothing fails the parse: a value that does not convert leaves its field as it
 * was.
 */
#include "engine/backupinfo/BackupInfoReader.h"

#include "engine/backupinfo/BackupInfoFormat.h"
#include "foundation/DateStamp.h"
#include "foundation/HashEscape.h"
#include "foundation/TextUtils.h"
#include "foundation/Utf8.h"

namespace {

// Text values are UTF-8; bytes that are not are taken as Windows-1252 rather than dropped.
std::string Text(const std::string& AValue) { return SystemCodePageToStr(AValue); }

// T is deduced from the field, so one helper serves fields of different types; the text is
// converted as 64 bits and then cast.
template <typename T>
void SetInt64As(T& AField, const std::string& AValue) {
  std::int64_t v;
  if (TryStrToInt64(AValue, v)) AField = static_cast<T>(v);
}

void SetInt32(std::int32_t& AField, const std::string& AValue) {
  std::int32_t v;
  if (TryStrToInt(AValue, v)) AField = v;
}

void SetGUID(TGUID& AField, const std::string& AValue) {
  TGUID g;
  if (TextToGUID(AValue, g)) AField = g;
}

// Surrounding blanks and letter case do not matter: " d" gives bckkDiff. Any other text, an empty
// one included, gives bckkUnknown.
TBackupKind BackupKindOf(const std::string& AValue) {
  const std::string k = UpperCaseAscii(TrimText(AValue));
  if (k == "F") return bckkFull;
  if (k == "D") return bckkDiff;
  if (k == "I") return bckkIncr;
  return bckkUnknown;
}

// The file holds no disks of the VM record; their indexed keys would size its disk list.
bool IsVMDiskKey(const std::string& AKey) {
  // Starts behind "VMI" and steps over an optional index: "VMI[0]DI[2]X" is compared from position
  // 6, "VMIDI[2]X" from position 3. The caller passes only keys that begin with "VMI", so p cannot
  // go beyond the key's end, where compare would throw.
  std::size_t p = 3;
  if (p < AKey.size() && AKey[p] == '[') {
    p = AKey.find(']', p);
    if (p == std::string::npos) return false;
    ++p;
  }
  return AKey.compare(p, 3, "DI[") == 0;
}

// The map entry comes into being with the first NAME, SIZE, KEY or VALUE for its index, so the two
// halves of an entry may arrive in either order. An unknown field after a valid index is accepted
// without creating an entry.
bool ApplyIndexedEntry(TParsedBackupDisk& d, const std::string& ARest, const std::string& AValue) {
  std::int32_t j;
  std::string field;
  if (ParseIndexedKey("F", ARest, j, field)) {
    if (field == "NAME") d.Files[j].FileName = Text(AValue);
    else if (field == "SIZE") SetInt64As(d.Files[j].FileSize_x64, AValue);
    return true;
  }
  if (ParseIndexedKey("M", ARest, j, field)) {
    if (field == "KEY") d.MetaDatas[j].Key = AValue;
    else if (field == "VALUE") d.MetaDatas[j].Value = AValue;
    return true;
  }
  return false;
}

// Takes the key without its "BF[n]" part. A flag is true for any non-empty value, matching the
// writer's "X" or nothing. The parent file hint, the disk info uuid and the metadata pairs keep
// their raw bytes, while the other texts go through Text. The indexed keys come last, after all
// plain names failed to match.
void ApplyDiskPair(TParsedBackupDisk& ADisk, const std::string& r, const std::string& v) {
  TFileForBackup& d = ADisk.Disk;
  if (r == "DISKFILENAME") d.DiskFileName = Text(v);
  else if (r == "ROOTDISKFILENAME") d.RootDiskFileName = Text(v);
  else if (r == "CAPACITYKB") SetInt64As(d.CapacitykB_x64, v);
  else if (r == "DISKTYPE") d.DiskType = Text(v);
  else if (r == "DEVICEKEY") SetInt32(d.DeviceKey, v);
  else if (r == "CANBACKUP") d.CanBackup = !v.empty();
  else if (r == "CHANGEIDAVAIL") d.ChangeIDAvail = !v.empty();
  else if (r == "DISKUUID") d.DiskUUID = Text(v);
  else if (r == "BACKUPCHANGEID") d.BackupChangeID = Text(v);
  else if (r == "BACKUPFILENAME") d.BackupFileName = Text(v);
  else if (r == "BACKUPTIMESTAMP") SetInt64As(d.BackupTimeStamp, v);
  else if (r == "BACKUPGUID") SetGUID(d.BackupGUID, v);
  else if (r == "PARENTCHANGEID") d.ParentChangeID = Text(v);
  else if (r == "PARENTFILENAME") d.ParentFileName = Text(v);
  else if (r == "PARENTTIMESTAMP") SetInt64As(d.ParentTimeStamp, v);
  else if (r == "PARENTGUID") SetGUID(d.ParentGUID, v);
  else if (r == "USEDSIZEB") SetInt64As(d.UsedSizeB_x64, v);
  else if (r == "BCYLINDERS") SetInt64As(d.DiskInfo_biosGeo.cylinders, v);
  else if (r == "BHEADS") SetInt64As(d.DiskInfo_biosGeo.heads, v);
  else if (r == "BSECTORS") SetInt64As(d.DiskInfo_biosGeo.sectors, v);
  else if (r == "PCYLINDERS") SetInt64As(d.DiskInfo_physGeo.cylinders, v);
  else if (r == "PHEADS") SetInt64As(d.DiskInfo_physGeo.heads, v);
  else if (r == "PSECTORS") SetInt64As(d.DiskInfo_physGeo.sectors, v);
  else if (r == "CAPACITYSECTORS") SetInt64As(d.DiskInfo_CapacitySector, v);
  else if (r == "ADAPTERTYPE") SetInt64As(d.DiskInfo_adapterType, v);
  else if (r == "NUMLINKS") SetInt32(d.DiskInfo_numLinks, v);
  else if (r == "PARENTFILE") d.DiskInfo_parentFileNameHint = v;
  else if (r == "DISKINFOUUID") d.DiskInfo_uuid = v;
  else ApplyIndexedEntry(ADisk, r, v);
}

void ApplyPair(TParsedBackupInfo& AInfo, const std::string& k, const std::string& v) {
  TBackupDetails& b = AInfo.Details;
  // Every "VMI" key ends here, even one that is dropped, so it cannot reach the names below.
  if (k.starts_with("VMI")) {
    if (!IsVMDiskKey(k)) ReadVMInfoValue(b.VMInfo, k, Text(v));
    return;
  }
  if (k == "SNAPSHOTVMCONFIGXML") b.SnapshotVMConfigXML = Text(v);
  else if (k == "PARENTFOLDER") b.ParentFolder = Text(v);
  else if (k == "FULLBACKUPSFOLDER") b.FullBackupsFolderOrig = Text(v);
  else if (k == "BACKUPKIND") b.BackupKind = BackupKindOf(v);
  else if (k == "BACKUPDATETIME") TryStampStrToDateTime(v, b.BackupDateTime);
  else if (k == "CHECKDF") b.CheckDiskFilesOnLoad = !v.empty();
  else {
    std::int32_t n;
    std::string rest;
    // "BF[3]F[0]SIZE" gives n = 3 and rest "F[0]SIZE". Disks[n] creates the disk on first mention,
    // even when the rest turns out to be an unknown key.
    if (ParseIndexedKey("BF", k, n, rest)) ApplyDiskPair(AInfo.Disks[n], rest, v);
  }
}

}  // namespace

bool ParseBackupInfo(std::string_view AData, TParsedBackupInfo& AInfo, std::string& ErrorDesc) {
  if (AData.empty()) {
    ErrorDesc = "Empty file";
    return false;
  }
  const std::size_t headerEnd = AData.find(';');
  // The npos test must come first, because npos + 1 wraps to 0. A file that holds the header and
  // nothing after it is refused too.
  if (headerEnd == std::string_view::npos || headerEnd + 1 == AData.size() ||
      !SameTextAscii(AData.substr(0, headerEnd + 1), kBackupInfoFileHeader)) {
    ErrorDesc = "Invalid file header";
    return false;
  }
  const int len = static_cast<int>(AData.size());  // bounded by kBackupInfoMaxFileSizeB
  int pos = static_cast<int>(headerEnd) + 1;
  TBytes item;
  while (pos < len) {
    // Each read moves pos forward, which is what ends the loop. The buffer is reused between
    // items, so only its first n bytes belong to the current one.
    int n = ReadEscapedItemA(AData.data(), len, pos, item);
    const std::string key = UpperCaseAscii(std::string(item.begin(), item.begin() + n));
    if (pos >= len) break;  // a key without its value
    n = ReadEscapedItemA(AData.data(), len, pos, item);
    ApplyPair(AInfo, key, std::string(item.begin(), item.begin() + n));
  }
  return true;
}
