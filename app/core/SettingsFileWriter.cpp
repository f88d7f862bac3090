/*
 * Turns a job into setting lines and works out beforehand whether the reader would take the
 * resulting file back. One routine walks the job in a fixed order and hands each key and value to
 * a line writer, which either stores the line or only adds up its size; using the same walk for
 * both keeps the count equal to what is written. The walk also refreshes the stored password
 * texts, so the text made while counting is there to be reused while writing. Index limits, entry
 * count and file size are checked in that order, from cheap to costly.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "app/core/SettingsFile.h"
#include "app/core/StoredPassword.h"
#include "foundation/HashEscape.h"
#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"

namespace {

// What TrimText would leave nothing of: a text the writer leaves out.
bool IsBlank(std::string_view S) {
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character are negative
  // there, and a name made only of such characters would pass for blank.
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// True when Identity would write no line for the machine, so both must cover the same fields;
// otherwise SettingsEntries miscounts.
bool IsBlank(const TDisabledVM& VM) {
  return IsBlank(VM.GuestName) && IsBlank(VM.GuestDesc) && IsBlank(VM.Text) && IsBlank(VM.Type_) &&
         IsBlank(VM.VMName) && IsBlank(VM.VMPath) && IsBlank(VM.VMSMBIOSID) && IsBlank(VM.VMInstanceID);
}

// Makes the lines, or only counts the bytes they take in the file (AList null), so a save can
// be judged before a line of it is made.
class TLineWriter {
 public:
  // The list is borrowed, not owned, and must outlive the writer.
  explicit TLineWriter(std::vector<std::string>* AList) : FList(AList) {}

  void Raw(const std::string& Key, const std::string& Value) {
    if (!FList) {
      // Both items escaped, each followed by ";", and the line's CR LF.
      FBytes += static_cast<std::int64_t>(HashEscapedSize(Key) + HashEscapedSize(Value)) + 4;
      return;
    }
    // A key "BR_Full" with the value "7" gives the line BR_Full;7; of 10 characters, which the
    // counting branch above takes as 7 + 1 + 4 = 12 bytes with its line end.
    const std::array<std::string, 2> items = {Key, Value};
    FList->push_back(ArrayToEscapedList(0, -1, items));
  }
  // Texts blank or empty write no line; the value itself is written untrimmed.
  void Text(const std::string& Key, const std::string& Value) {
    if (!IsBlank(Value)) Raw(Key, Value);
  }
  // False is written too, as an empty value, so that a load sets the field to false whatever its
  // default is.
  void Bool(const std::string& Key, bool Value) { Raw(Key, Value ? "X" : ""); }
  void Int(const std::string& Key, std::int64_t Value) { Raw(Key, std::to_string(Value)); }

  std::int64_t Bytes() const { return FBytes; }

 private:
  std::vector<std::string>* FList;
  // Grows only when there is no list; with a list it stays 0.
  std::int64_t FBytes = 0;
};

// A null code stands for a kind without a name in the file; Storage then writes nothing at all.
const char* StorageKindCode(TStorageKind Kind) {
  switch (Kind) {
    case skWinPath: return "WINP";
    case skSFTP: return "SFTP";
    default: return nullptr;
  }
}

const char* FormatCode(TBackupFileFormat Format) {
  switch (Format) {
    case bffVMDK: return "VMDK";
    case bffVMDK_ESX: return "VMDK_ESX";
    case bffVHD: return "VHD";
    case bffQCOW2: return "QCOW2";
    default: return nullptr;
  }
}

const char* FailActionCode(TFullBkpFolderNotAvailAction Action) {
  switch (Action) {
    case fbfnaaError: return "ERR";
    case fbfnaaCreateDiff: return "CDI";
    default: return nullptr;
  }
}

template <std::size_t N>
const char* NameOf(const std::array<const char*, N>& Names, unsigned Index) {
  // A value outside the table gives null and the caller leaves the line out. A negative value
  // converts to a large unsigned one and is caught by the same test.
  return Index < N ? Names[Index] : nullptr;
}

void Storage(TLineWriter& W, const std::string& P, const TStorageSettings& S, std::string& Cache) {
  const char* kind = StorageKindCode(S.Kind);
  if (!kind) return;
  W.Raw(P + "Kind", kind);
  W.Text(P + "Folder", S.Folder);
  // A Windows path needs only kind and folder. Returning here also leaves the password cache
  // untouched for storages that are not SFTP.
  if (S.Kind != skSFTP) return;
  W.Text(P + "Host", S.Host);
  // Port 0 is written, but a negative one is not; the parser stores -1 for a port it could not
  // read.
  if (S.Port >= 0) W.Int(P + "Port", S.Port);
  W.Text(P + "User", S.User);
  W.Text(P + "Pass", EncodeStoredPassword(S.Pass, Cache));
  W.Text(P + "PrivKeyFile", S.PrivateKeyFile);
  W.Text(P + "Fingerprint", S.ServerFingerprint);
}

void Encryption(TLineWriter& W, const std::string& P, const TDiskEncryption& E, std::string& Cache) {
  // Encoding comes before the test for an empty password so that the cache is brought up to date
  // even when no line follows.
  const std::string stored = EncodeStoredPassword(E.Password, Cache);
  // Without a password, cipher and hash are left out as well and do not come back on load.
  if (E.Password.empty()) return;
  W.Text(P + "Pass", stored);
  W.Text(P + "Cipher", E.Cipher);
  W.Text(P + "Hash", E.Hash);
}

// The key endings must match, apart from case, the names IdentityValue knows. A new field needs an
// entry here, there and in IsBlank.
void Identity(TLineWriter& W, const std::string& P, const TDisabledVM& VM) {
  W.Text(P + "GuestName", VM.GuestName);
  W.Text(P + "GuestDesc", VM.GuestDesc);
  W.Text(P + "Text", VM.Text);
  W.Text(P + "Type", VM.Type_);
  W.Text(P + "VMName", VM.VMName);
  W.Text(P + "VMPath", VM.VMPath);
  W.Text(P + "VMSMBIOSID", VM.VMSMBIOSID);
  W.Text(P + "VMInstanceID", VM.VMInstanceID);
}

}  // namespace

const std::string& GetSetingsFileHeader() {
  static const std::string header = "Q-Brontavex Settings VER #1.00";
  return header;
}

namespace {

void WriteSettings(const TBackupConfig& C, TStoredPasswordTexts& Caches, TLineWriter& W) {
  W.Text("vCenterAddr", C.vCenterAddr);
  W.Text("vCenterUser", C.vCenterUser);
  W.Text("vCenterPass", EncodeStoredPassword(C.vCenterPass, Caches.vCenterPassCrypted));
  W.Text("vCenterThumbprint", C.vCenterThumbprint);
  W.Bool("BackupsRotation", C.BackupsRotation);
  W.Bool("IncrementalBkp", C.IncrementalBkp);
  W.Text("BackupsFolder", C.BackupsFolder.Original);
  W.Int("BR_Full", C.BR_Full);
  W.Int("BR_Diff", C.BR_Diff);
  W.Int("BR_Months", C.BR_Months);
  W.Int("BR_MonthDay", C.BR_MonthDay);
  W.Int("MaxDiffSizeV", C.MaxDiffSizeValue);
  W.Text("MaxDiffSizeU", C.MaxDiffSizeUnit);
  W.Text("FullBackupsFolder", C.FullBackupsFolder.Original);
  W.Bool("AutoPurgeFullBackupsFolder", C.AutoPurgeFullBackupsFolder);

  // Without a transport path none of the offsite settings are written, so the storages do not
  // survive a save and load.
  if (!C.OffsiteTransportPath.Original.empty()) {
    W.Text("OffsiteTransportPath", C.OffsiteTransportPath.Original);
    W.Int("OffsiteTransPathFullCnt", C.OffsiteTransPathFullCnt);
    Storage(W, "OffsiteFull", C.OffsiteFullStorage, Caches.OffsiteFullPassCrypted);
    // Runs after the full storage is written, when its stored text is current, and before the
    // differential one is encoded. The kinds must match too: a full storage that is not SFTP never
    // encodes its password, so its cached text could be out of date.
    if (C.OffsiteDiffStorage.Kind == C.OffsiteFullStorage.Kind && C.OffsiteDiffStorage.Pass == C.OffsiteFullStorage.Pass)
      Caches.OffsiteDiffPassCrypted = Caches.OffsiteFullPassCrypted;
    Storage(W, "OffsiteDiff", C.OffsiteDiffStorage, Caches.OffsiteDiffPassCrypted);
    if (C.OffsiteDiffStorage.TransferLimitValue > 0) {
      // The number has to precede its unit, because the parser resets it to 0 on a unit it does
      // not know.
      W.Int("OffsiteDiffTransferLimitValue", C.OffsiteDiffStorage.TransferLimitValue);
      if (const char* unit = NameOf(TransferLimitUnitNames, C.OffsiteDiffStorage.TransferLimitUnit))
        W.Raw("OffsiteDiffTransferLimitUnit", unit);
    }
  }

  if (const char* action = FailActionCode(C.FBFolderNotAvailAct)) W.Raw("FBFolderNotAvailAct", action);
  if (const char* format = FormatCode(C.DiskFileFormat)) W.Raw("DiskFileFormat", format);
  W.Bool("LimitFileSizeTo2GB", C.LimitFileSizeTo2GB);
  W.Int("FullCompression", C.FullCompression);
  W.Int("DiffCompression", C.DiffCompression);
  Encryption(W, "Full", C.FullDiskEnc, Caches.FullPasswordCrypted);
  // No further condition is needed here, since Encryption has just refreshed the full text whether
  // or not it wrote a line.
  if (C.DiffDiskEnc.Password == C.FullDiskEnc.Password) Caches.DiffPasswordCrypted = Caches.FullPasswordCrypted;
  Encryption(W, "Diff", C.DiffDiskEnc, Caches.DiffPasswordCrypted);
  W.Bool("CreateMountableEmptyDisk", C.CreateMountableEmptyDisk);
  W.Bool("PowerOffBeforeBackup", C.PowerOffBeforeBackup);
  W.Bool("QuiescedSnapshots", C.QuiescedSnapshots);
  if (const char* kind = NameOf(LogMessageKindNames, C.IfOVFDescRetrievingFail))
    W.Raw("IfOVFDescRetrievingFail", kind);
  W.Int("TransferLimitValue", C.TransferLimitValue);
  // The number itself is always written, but unit and scope only matter, and are only written, for
  // a limit above 0.
  if (C.TransferLimitValue > 0) {
    if (const char* unit = NameOf(TransferLimitUnitNames, C.TransferLimitUnit)) W.Raw("TransferLimitUnit", unit);
    W.Raw("TransferLimitScope", C.TransferLimitScope == tlsDiffIncr ? "DI" : "All");
  }
  W.Bool("BackupAllVM", C.BackupAllVM);

  // The position in the list becomes the index in the key, so a load restores the order. Each
  // machine and each disk writes at least its Boolean lines, so even one with blank texts is
  // recreated on load.
  for (std::size_t i = 0; i < C.BackupVM.size(); ++i) {
    const TBackupVM& vm = C.BackupVM[i];
    const std::string p = "VMI[" + std::to_string(i) + "]";
    Identity(W, p, vm);
    W.Bool(p + "BackupAllDisks", vm.BackupAllDisks);
    for (std::size_t j = 0; j < vm.Disks.size(); ++j) {
      const TBackupVMDisk& d = vm.Disks[j];
      const std::string q = p + "DI[" + std::to_string(j) + "]";
      W.Text(q + "FileName", d.FileName);
      W.Text(q + "RootFileName", d.RootFileName);
      W.Int(q + "CapacitykB", d.CapacitykB_x64);
      W.Text(q + "DiskType", d.DiskType);
      W.Int(q + "DeviceKey", d.DeviceKey);
      W.Text(q + "DiskUUID", d.DiskUUID);
      W.Bool(q + "DoBackup", d.DoBackup);
    }
  }
  // A blank machine in the middle writes no line but keeps its place, because the index of a later
  // one makes the parser create it.
  if (C.BackupAllVM)
    for (std::size_t i = 0; i < C.DisabledVM.size(); ++i) Identity(W, "NBVM[" + std::to_string(i) + "]", C.DisabledVM[i]);
}

}  // namespace

void PutSettingsToStringList(const TBackupConfig& C, TStoredPasswordTexts& Caches, std::vector<std::string>& SList) {
  TLineWriter W(&SList);
  WriteSettings(C, Caches, W);
}

// Walks the job without a list, so only sizes are added up. The 2 is the line end of the header.
std::int64_t SettingsFileBytes(const TBackupConfig& C, TStoredPasswordTexts& Caches) {
  TLineWriter W(nullptr);
  WriteSettings(C, Caches, W);
  return static_cast<std::int64_t>(GetSetingsFileHeader().size()) + 2 + W.Bytes();
}

std::int64_t SettingsEntries(const TBackupConfig& AConfig) {
  auto n = static_cast<std::int64_t>(AConfig.BackupVM.size());
  for (const TBackupVM& vm : AConfig.BackupVM) n += static_cast<std::int64_t>(vm.Disks.size());
  // An excluded VM of blank texts writes no line: the load makes entries up to the last written.
  if (AConfig.BackupAllVM) {
    // Only blank machines at the end are dropped. For the names "A", blank, "B", blank the result
    // is 3: the lines for indexes 0 and 2 make a load create three entries.
    auto last = AConfig.DisabledVM.size();
    while (last > 0 && IsBlank(AConfig.DisabledVM[last - 1])) --last;
    n += static_cast<std::int64_t>(last);
  }
  return n;
}

// The early returns leave the caches as they are; only the byte count at the end goes through the
// passwords.
std::string SettingsSaveLimitText(const TBackupConfig& C, TStoredPasswordTexts& Caches) {
  std::string reason = SettingsIndexLimitText(C);
  if (!reason.empty()) return reason;
  // The entries alone can be judged before the lines are counted.
  const std::int64_t entries = SettingsEntries(C);
  // Passing the largest size gives the most generous limit, 525312 entries, so a count above
  // 1000000 is certain to come back with a reason.
  if (entries > kMaxSettingsEntries) return SettingsFileLimitText(kMaxSettingsFileBytes, entries);
  return SettingsFileLimitText(SettingsFileBytes(C, Caches), entries);
}
