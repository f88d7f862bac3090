/*
 * Turns setting lines into fields of a job and sets the limits that reader and writer share. Each
 * line is split into key and value; the upper-cased key is looked up in a table of single fields
 * first, then matched by prefix for passwords, storages and encryptions, and last by index for
 * virtual machines, disks and excluded machines. Indexed keys grow the lists on demand, and every
 * growth is first charged to one entry count, so a single line with a high index cannot outgrow
 * the limit. Once a line is refused the job is incomplete and the caller must drop it.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/core/SettingsFile.h"
#include "app/core/StoredPassword.h"
#include "foundation/HashEscape.h"
#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"
#include "records/VMInfo.h"

namespace {

// Any text that is not blank means true, so "X" is true but so are "0" and "false"; only an empty
// or blank value is false.
bool BoolValue(const std::string& V) { return !TrimText(V).empty(); }

// The result of the conversion is dropped on purpose: text that is not a number leaves the field
// at the value it had.
void IntValue(const std::string& V, std::int32_t& Field) { TryStrToInt(TrimText(V), Field); }

// The stored text is kept beside the decoded password so that the next save can write the same
// text again. When decoding fails both are cleared, so that no stored text remains for a password
// the job does not have.
void PasswordValue(const std::string& V, std::string& Password, std::string& Cache) {
  Cache = V;
  if (!DecodeStoredPassword(V, Password)) {
    Password.clear();
    Cache.clear();
  }
}

// A unit that is not recognised also resets the number to 0, for which the writer puts out no
// unit. This acts on the number read so far, so it relies on the value line coming before the unit
// line, as the writer orders them.
void TransferUnitValue(const std::string& V, std::int32_t& Value, TTransferLimitUnit& Unit) {
  if (StrToTransferLimitUnit(V, Unit)) return;
  Value = 0;
  Unit = tluMBps;
}

// Rest of a storage key after its 11-character prefix.
void StorageValue(const std::string& Rest, const std::string& V, TStorageSettings& S, std::string& Cache) {
  // The comparison ignores case, and any other text gives skNone, a kind for which the writer puts
  // out nothing of the storage.
  if (Rest == "KIND") {
    S.Kind = SameTextAscii(V, "WINP") ? skWinPath : SameTextAscii(V, "SFTP") ? skSFTP : skNone;
  } else if (Rest == "FOLDER") {
    S.Folder = V;
  } else if (Rest == "HOST") {
    S.Host = V;
  } else if (Rest == "PORT") {
    // Unlike IntValue, a port that does not parse is not left as it was but becomes -1, which the
    // writer leaves out of the file.
    if (!TryStrToInt(TrimText(V), S.Port)) S.Port = -1;
  } else if (Rest == "USER") {
    S.User = V;
  } else if (Rest == "PASS") {
    PasswordValue(V, S.Pass, Cache);
  } else if (Rest == "PRIVKEYFILE") {
    S.PrivateKeyFile = V;
  } else if (Rest == "FINGERPRINT") {
    S.ServerFingerprint = V;
  }
}

// Rest of an encryption key after "FULL" or "DIFF".
void EncryptionValue(const std::string& Rest, const std::string& V, TDiskEncryption& E, std::string& Cache) {
  // FULLPASS arrives here as "PASS" and DIFFCIPHER as "CIPHER". Any other rest is ignored.
  if (Rest == "PASS")
    PasswordValue(V, E.Password, Cache);
  else if (Rest == "CIPHER")
    E.Cipher = V;
  else if (Rest == "HASH")
    E.Hash = V;
}

// Serves backed-up and excluded virtual machines alike. The result tells whether the rest named
// one of these fields, so that ParseVMKey knows when to go on to its own keys.
bool IdentityValue(const std::string& Rest, const std::string& V, TDisabledVM& VM) {
  std::string* field = Rest == "GUESTNAME"      ? &VM.GuestName
                       : Rest == "GUESTDESC"    ? &VM.GuestDesc
                       : Rest == "TEXT"         ? &VM.Text
                       : Rest == "TYPE"         ? &VM.Type_
                       : Rest == "VMNAME"       ? &VM.VMName
                       : Rest == "VMPATH"       ? &VM.VMPath
                       : Rest == "VMSMBIOSID"   ? &VM.VMSMBIOSID
                       : Rest == "VMINSTANCEID" ? &VM.VMInstanceID
                                                : nullptr;
  if (field) *field = V;
  return field != nullptr;
}

// Numbers that do not parse keep the disk's present value, and an unknown rest changes nothing.
void DiskValue(const std::string& Rest, const std::string& V, TBackupVMDisk& D) {
  if (Rest == "FILENAME")
    D.FileName = V;
  else if (Rest == "ROOTFILENAME")
    D.RootFileName = V;
  else if (Rest == "CAPACITYKB")
    TryStrToInt64(TrimText(V), D.CapacitykB_x64);
  else if (Rest == "DISKTYPE")
    D.DiskType = V;
  else if (Rest == "DEVICEKEY")
    IntValue(V, D.DeviceKey);
  else if (Rest == "DISKUUID")
    D.DiskUUID = V;
  else if (Rest == "DOBACKUP")
    D.DoBackup = BoolValue(V);
}

using TSetter = std::function<void(TBackupConfig&, const std::string&)>;

// The keys that name one field, upper case.
const std::unordered_map<std::string_view, TSetter>& ExactKeys() {
  // Built once, on the first call. The views point at string literals, which live as long as the
  // program. A new key must be entered in upper case, because the lookup is done with the
  // upper-cased key and a mixed-case entry would never match.
  static const std::unordered_map<std::string_view, TSetter> keys = {
      {"VCENTERADDR", [](TBackupConfig& c, const std::string& v) { c.vCenterAddr = v; }},
      {"VCENTERUSER", [](TBackupConfig& c, const std::string& v) { c.vCenterUser = v; }},
      {"VCENTERTHUMBPRINT", [](TBackupConfig& c, const std::string& v) { c.vCenterThumbprint = v; }},
      {"BACKUPSROTATION", [](TBackupConfig& c, const std::string& v) { c.BackupsRotation = BoolValue(v); }},
      {"INCREMENTALBKP", [](TBackupConfig& c, const std::string& v) { c.IncrementalBkp = BoolValue(v); }},
      {"BACKUPSFOLDER", [](TBackupConfig& c, const std::string& v) { c.BackupsFolder.Original = v; }},
      {"BR_FULL", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.BR_Full); }},
      {"BR_DIFF", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.BR_Diff); }},
      {"BR_MONTHS", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.BR_Months); }},
      {"BR_MONTHDAY", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.BR_MonthDay); }},
      {"MAXDIFFSIZEV", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.MaxDiffSizeValue); }},
      {"MAXDIFFSIZEU", [](TBackupConfig& c, const std::string& v) { c.MaxDiffSizeUnit = v; }},
      {"FULLBACKUPSFOLDER", [](TBackupConfig& c, const std::string& v) { c.FullBackupsFolder.Original = v; }},
      {"AUTOPURGEFULLBACKUPSFOLDER",
       [](TBackupConfig& c, const std::string& v) { c.AutoPurgeFullBackupsFolder = BoolValue(v); }},
      {"FBFOLDERNOTAVAILACT",
       [](TBackupConfig& c, const std::string& v) {
         // Only "CDI" selects creating a differential; every other text, a misspelt one too, falls
         // back to the error action.
         c.FBFolderNotAvailAct = UpperCaseAscii(TrimText(v)) == "CDI" ? fbfnaaCreateDiff : fbfnaaError;
       }},
      {"OFFSITETRANSPORTPATH", [](TBackupConfig& c, const std::string& v) { c.OffsiteTransportPath.Original = v; }},
      {"OFFSITETRANSPATHFULLCNT", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.OffsiteTransPathFullCnt); }},
      {"OFFSITEDIFFTRANSFERLIMITVALUE",
       [](TBackupConfig& c, const std::string& v) { IntValue(v, c.OffsiteDiffStorage.TransferLimitValue); }},
      {"OFFSITEDIFFTRANSFERLIMITUNIT",
       [](TBackupConfig& c, const std::string& v) {
         TransferUnitValue(v, c.OffsiteDiffStorage.TransferLimitValue, c.OffsiteDiffStorage.TransferLimitUnit);
       }},
      {"DISKFILEFORMAT",
       [](TBackupConfig& c, const std::string& v) {
         const std::string f = UpperCaseAscii(TrimText(v));
         // An unknown name gives bffUnknown instead of keeping the field's value, and the writer
         // puts out no format line for it.
         c.DiskFileFormat = f == "VMDK"       ? bffVMDK
                            : f == "VMDK_ESX" ? bffVMDK_ESX
                            : f == "VHD"      ? bffVHD
                            : f == "QCOW2"    ? bffQCOW2
                                              : bffUnknown;
       }},
      {"LIMITFILESIZETO2GB", [](TBackupConfig& c, const std::string& v) { c.LimitFileSizeTo2GB = BoolValue(v); }},
      {"FULLCOMPRESSION", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.FullCompression); }},
      {"DIFFCOMPRESSION", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.DiffCompression); }},
      {"CREATEMOUNTABLEEMPTYDISK",
       [](TBackupConfig& c, const std::string& v) { c.CreateMountableEmptyDisk = BoolValue(v); }},
      {"POWEROFFBEFOREBACKUP", [](TBackupConfig& c, const std::string& v) { c.PowerOffBeforeBackup = BoolValue(v); }},
      {"QUIESCEDSNAPSHOTS", [](TBackupConfig& c, const std::string& v) { c.QuiescedSnapshots = BoolValue(v); }},
      {"IFOVFDESCRETRIEVINGFAIL",
       [](TBackupConfig& c, const std::string& v) { StrToLogMessageKind(v, c.IfOVFDescRetrievingFail); }},
      {"TRANSFERLIMITVALUE", [](TBackupConfig& c, const std::string& v) { IntValue(v, c.TransferLimitValue); }},
      {"TRANSFERLIMITUNIT",
       [](TBackupConfig& c, const std::string& v) { TransferUnitValue(v, c.TransferLimitValue, c.TransferLimitUnit); }},
      {"TRANSFERLIMITSCOPE",
       [](TBackupConfig& c, const std::string& v) {
         // "DI" is the one text with a meaning of its own; "All" and anything else give tlsAll.
         c.TransferLimitScope = UpperCaseAscii(TrimText(v)) == "DI" ? tlsDiffIncr : tlsAll;
       }},
      {"BACKUPALLVM", [](TBackupConfig& c, const std::string& v) { c.BackupAllVM = BoolValue(v); }},
  };
  return keys;
}

// Counts every list entry the job holds already. Two virtual machines with 3 and 1 disks and one
// excluded machine make 2 + 1 + 4 = 7.
std::int64_t CountEntries(const TBackupConfig& C) {
  std::int64_t n = static_cast<std::int64_t>(C.BackupVM.size() + C.DisabledVM.size());
  for (const TBackupVM& vm : C.BackupVM) n += static_cast<std::int64_t>(vm.Disks.size());
  return n;
}

}  // namespace

// A file of 12800 bytes may make 1024 + 100 = 1124 entries, and one of the full 64 MiB may make
// 1024 + 524288 = 525312. A negative size counts as 0 and leaves the 1024 free entries.
std::int64_t SettingsEntriesAllowed(std::int64_t AFileBytes) {
  return std::min(kMaxSettingsEntries,
                  kFreeSettingsEntries + std::max<std::int64_t>(AFileBytes, 0) / kSettingsBytesPerEntry);
}

// The size is judged before the entries, so an oversized file is reported as such even when it
// lists too much as well. With 12800 bytes, 1124 entries pass and 1125 give a reason.
std::string SettingsFileLimitText(std::int64_t AFileBytes, std::int64_t AEntries) {
  if (AFileBytes > kMaxSettingsFileBytes)
    return "The settings take " + std::to_string(AFileBytes) + " bytes; a settings file holds at most " +
           std::to_string(kMaxSettingsFileBytes >> 20) + " MiB";
  const std::int64_t allowed = SettingsEntriesAllowed(AFileBytes);
  if (AEntries <= allowed) return {};
  return "The job lists " + std::to_string(AEntries) +
         " virtual machines, disks and excluded virtual machines; a settings file" +
         (allowed < kMaxSettingsEntries ? " of " + std::to_string(AFileBytes) + " bytes" : std::string()) +
         " lists at most " + std::to_string(allowed);
}

std::string SettingsIndexLimitText(const TBackupConfig& AConfig) {
  // Indexes start at 0, so the highest index allowed means one entry more than its number.
  constexpr std::size_t most = static_cast<std::size_t>(kMaxIndexedKey) + 1;
  const std::string limit = " lists more than " + std::to_string(most) + " ";
  if (AConfig.BackupVM.size() > most) return "The job" + limit + "virtual machines";
  for (const TBackupVM& vm : AConfig.BackupVM)
    if (vm.Disks.size() > most) return "The virtual machine \"" + vm.VMName + "\"" + limit + "disks";
  // Excluded machines count only when every machine is backed up, because the writer leaves them
  // out otherwise.
  if (AConfig.BackupAllVM && AConfig.DisabledVM.size() > most) return "The job" + limit + "excluded virtual machines";
  return {};
}

// The parser keeps references, so job and caches must outlive it. Entries already in the job count
// against the limit from the start.
TSettingsParser::TSettingsParser(TBackupConfig& AConfig, TStoredPasswordTexts& ACaches, std::int64_t AMaxEntries)
    : C(AConfig), Caches(ACaches), FMaxEntries(AMaxEntries), FEntries(CountEntries(AConfig)) {}

// Only does the bookkeeping; the caller resizes the list after a true result. With 1120 entries
// used of 1124, growing a list from 3 to 10 would add 7 and reach 1127, so it is refused and the
// count stays at 1120. The first test also keeps the unsigned subtraction from wrapping.
bool TSettingsParser::Reserve(std::size_t ACurrent, std::size_t AWanted) {
  if (AWanted <= ACurrent) return true;
  const auto added = static_cast<std::int64_t>(AWanted - ACurrent);
  if (FEntries + added > FMaxEntries) return false;
  FEntries += added;
  return true;
}

bool TSettingsParser::ParseSettingsLine(const std::string& Line) {
  std::array<std::string, 3> items;
  // A line without both key and value is skipped as a success, since false is reserved for the
  // entry limit.
  if (EscapedListToArray(0, items, Line) < 2) return true;
  const std::string key = TrimText(UpperCaseAscii(items[0]));
  const std::string& value = items[1];

  const auto& exact = ExactKeys();
  // The table must be asked before the prefixes. FULLCOMPRESSION would otherwise match "FULL" and
  // be lost in EncryptionValue as the unknown rest "COMPRESSION"; the OFFSITEDIFFTRANSFERLIMIT
  // keys would go the same way in StorageValue.
  if (auto it = exact.find(key); it != exact.end()) {
    it->second(C, value);
  } else if (key == "VCENTERPASS") {
    PasswordValue(value, C.vCenterPass, Caches.vCenterPassCrypted);
  } else if (key.starts_with("OFFSITEFULL")) {
    StorageValue(key.substr(11), value, C.OffsiteFullStorage, Caches.OffsiteFullPassCrypted);
  } else if (key.starts_with("OFFSITEDIFF")) {
    StorageValue(key.substr(11), value, C.OffsiteDiffStorage, Caches.OffsiteDiffPassCrypted);
  } else if (key.starts_with("FULL")) {
    EncryptionValue(key.substr(4), value, C.FullDiskEnc, Caches.FullPasswordCrypted);
  } else if (key.starts_with("DIFF")) {
    EncryptionValue(key.substr(4), value, C.DiffDiskEnc, Caches.DiffPasswordCrypted);
  } else if (key.starts_with("VMI[")) {
    // Only the indexed keys can grow a list, so only these two branches can return false.
    return ParseVMKey(key, value);
  } else if (key.starts_with("NBVM[")) {
    return ParseExcludedVMKey(key, value);
  }
  return true;
}

// For VMI[2]DI[1]CAPACITYKB in an empty job, i is 2 and the machine list grows to 3 entries; then
// j is 1, that machine's disks grow to 2, and the value goes to the second disk. This uses 5
// entries. Machines and disks at skipped indexes hold default values until lines of their own
// arrive.
bool TSettingsParser::ParseVMKey(const std::string& Key, const std::string& Value) {
  std::int32_t i = -1;
  std::string rest;
  if (!ParseIndexedKey("VMI", Key, i, rest)) return true;
  const auto vmCount = static_cast<std::size_t>(i) + 1;
  // The limit is checked before the resize, so a huge index is refused before any memory is taken
  // for it.
  if (!Reserve(C.BackupVM.size(), vmCount)) return false;
  if (C.BackupVM.size() < vmCount) C.BackupVM.resize(vmCount);
  // The reference stays valid to the end of the method because the machine list is not resized
  // again below.
  TBackupVM& vm = C.BackupVM[static_cast<std::size_t>(i)];
  if (IdentityValue(rest, Value, vm)) return true;
  if (rest == "BACKUPALLDISKS") {
    vm.BackupAllDisks = BoolValue(Value);
    return true;
  }
  std::int32_t j = -1;
  std::string field;
  if (!rest.starts_with("DI[") || !ParseIndexedKey("DI", rest, j, field)) return true;
  const auto diskCount = static_cast<std::size_t>(j) + 1;
  // When the disks are refused, the machine list may already have grown; that does no harm as long
  // as the caller drops the job.
  if (!Reserve(vm.Disks.size(), diskCount)) return false;
  if (vm.Disks.size() < diskCount) vm.Disks.resize(diskCount);
  DiskValue(field, Value, vm.Disks[static_cast<std::size_t>(j)]);
  return true;
}

// Entries are taken whether or not BACKUPALLVM has been read, so the order of the lines does not
// matter. An unknown field name is ignored, hence the unused result of IdentityValue.
bool TSettingsParser::ParseExcludedVMKey(const std::string& Key, const std::string& Value) {
  std::int32_t i = -1;
  std::string rest;
  if (!ParseIndexedKey("NBVM", Key, i, rest)) return true;
  const auto count = static_cast<std::size_t>(i) + 1;
  if (!Reserve(C.DisabledVM.size(), count)) return false;
  if (C.DisabledVM.size() < count) C.DisabledVM.resize(count);
  IdentityValue(rest, Value, C.DisabledVM[static_cast<std::size_t>(i)]);
  return true;
}
