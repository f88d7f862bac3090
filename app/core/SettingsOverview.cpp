/*
 * Turns a backup job into the styled paragraphs of its overview and decides whether the backup and
 * schedule actions are enabled. RefreshSettingsOverview checks the job, then runs the section
 * functions in display order over one TOverviewBuilder, which appends straight into the result's
 * paragraph list. The sections share the builder's open last paragraph: text goes there, a CR LF
 * in it opens the next one, and tab stops carry over. Each section therefore relies on the one
 * before it having ended its line.
 */
#include "app/core/SettingsOverview.h"

#include <initializer_list>
#include <limits>

#include "app/jobs/BackupSettingsTexts.h"
#include "foundation/ByteSize.h"
#include "records/TransferLimits.h"
#include "storage/disks/DiskEncryptionDesc.h"

namespace {

// Indexed by TOverviewAttr, so the rows must stay in the order of that enum.
const TOverviewFont kFonts[] = {
    {"Segoe UI", 12, false, false, 0x003399},  // heading
    {"Segoe UI", 9, false, false, 0x000000},   // label
    {"Segoe UI", 9, true, false, 0x000000},    // value
    {"Segoe UI", 9, false, true, 0x000000},    // note
    {"Segoe UI", 12, false, false, 0xFF0000},  // error heading
    {"Segoe UI", 9, true, false, 0xFF0000},    // error value
};

const char* YesNo(bool AValue) { return AValue ? "Yes" : "No"; }

// A disk's capacity is stored in kB; a damaged file may hold any number.
std::string DiskSizeText(const TBackupVMDisk& D) {
  // The cap is 9007199254740991 kB; times 1024 that is 2^63 - 1024, which still fits in 64 bits. A
  // larger count would overflow the multiplication below, which is undefined for signed integers.
  constexpr std::int64_t kMaxKiB = std::numeric_limits<std::int64_t>::max() / 1024;
  const std::int64_t kib = D.CapacitykB_x64 > kMaxKiB ? kMaxKiB : D.CapacitykB_x64 < -kMaxKiB ? -kMaxKiB : D.CapacitykB_x64;
  return D.RootFileName + " (" + FormatByteSizeDec(kib * 1024, 2) + ")";
}

// One missing detail is enough: a disk with type, UUID and key 2000 but capacity 0 is incomplete,
// and AddVMs shows it in the error style if it is selected.
bool DiskIncomplete(const TBackupVMDisk& D) {
  return D.DiskType.empty() || D.DeviceKey < 1 || D.CapacitykB_x64 < 1 || D.DiskUUID.empty();
}

std::string UnitName(TTransferLimitUnit AUnit) {
  return AUnit < TransferLimitUnitNames.size() ? TransferLimitUnitNames[AUnit] : "";
}

// Writes into a paragraph list it does not own, so the list must outlive it. The constructor adds
// a first paragraph, which lets Tabs and Add use back() without a check.
class TOverviewBuilder {
 public:
  explicit TOverviewBuilder(std::vector<TOverviewParagraph>& AParagraphs) : P(AParagraphs) { P.emplace_back(); }

  // Sets the tab stops of the paragraph being written; later paragraphs take them on.
  void Tabs(std::initializer_list<int> ATabs) { P.back().Tabs.assign(ATabs); }
  // "A", CR LF, "B" puts A in the current paragraph and B in a new one. A text that ends with CR
  // LF leaves the new paragraph open and empty, so a lone CR LF after it makes a blank line. Empty
  // pieces add no run.
  void Add(const std::string& AText, TOverviewAttr AAttr) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t brk = AText.find("\r\n", start);
      const std::string piece = AText.substr(start, brk == std::string::npos ? std::string::npos : brk - start);
      if (!piece.empty()) P.back().Runs.push_back({piece, AAttr});
      if (brk == std::string::npos) return;
      P.push_back({P.back().Tabs, {}});
      start = brk + 2;
    }
  }
  void H(const std::string& S) { Add(S, oaHeading); }
  void L(const std::string& S) { Add(S, oaLabel); }
  void V(const std::string& S) { Add(S, oaValue); }
  void N(const std::string& S) { Add(S, oaNote); }
  void E(const std::string& S) { Add(S, oaErrorValue); }

 private:
  std::vector<TOverviewParagraph>& P;
};

// With disk A selected, disk B not, and BackupAllDisks set, the disk lines are A, then "+ All
// other disks, except:", then B. Without BackupAllDisks the list ends after A and B is not
// mentioned.
void AddVMs(TOverviewBuilder& B, const TBackupConfig& C) {
  for (std::size_t i = 0; i < C.BackupVM.size(); ++i) {
    const TBackupVM& vm = C.BackupVM[i];
    std::string title = "Virtual Machine";
    if (C.BackupVM.size() > 1) title += " [" + std::to_string(i + 1) + "]";
    B.Tabs({20, 60, 170});
    B.V("\r\n");
    B.H(title + "\r\n");
    B.L("\tName:");
    B.V("\t" + vm.VMName + "\r\n");
    B.L("\tPath:");
    B.V("\t" + vm.VMPath + "\r\n");
    B.Tabs({20, 30, 40, 170});
    B.V("\r\n");
    B.L("\tVirtual Disks to backup:\r\n");
    // listed chooses between "All disks" and "+ All other disks"; allSelected tells whether
    // exceptions must follow. A machine without disks keeps both start values and reads "All
    // disks" if BackupAllDisks is set.
    bool listed = false, allSelected = true;
    for (const TBackupVMDisk& d : vm.Disks) {
      if (!d.DoBackup) {
        allSelected = false;
        continue;
      }
      listed = true;
      B.Add("\t\t" + DiskSizeText(d) + "\r\n", DiskIncomplete(d) ? oaErrorValue : oaValue);
    }
    if (!vm.BackupAllDisks) continue;
    if (allSelected) {
      B.V(listed ? "\t\t+ All other disks\r\n" : "\t\tAll disks\r\n");
      continue;
    }
    B.V(listed ? "\t\t+ All other disks, except:\r\n" : "\t\tAll disks, except:\r\n");
    for (const TBackupVMDisk& d : vm.Disks)
      if (!d.DoBackup) B.E("\t\t\t" + DiskSizeText(d) + "\r\n");
  }
}

// Every path ends with a blank line, even the one with nothing to report, because the "Backup
// settings" heading that follows writes none of its own.
void AddAllVMs(TOverviewBuilder& B, const TBackupConfig& C) {
  if (!C.BackupAllVM) {
    B.V("\r\n");
    return;
  }
  const bool others = !C.BackupVM.empty();
  B.Tabs({20, 60, 170});
  B.V("\r\n");
  B.H(others ? "Other Virtual Machine\r\n" : "Virtual Machine\r\n");
  const std::string all = others ? "\tBackup all other virtual machines" : "\tBackup all virtual machines";
  if (C.DisabledVM.empty()) {
    B.V(all + "\r\n");
    B.V("\r\n");
    return;
  }
  B.V(all + ", except:\r\n");
  B.Tabs({20, 30, 40, 170});
  for (const TDisabledVM& vm : C.DisabledVM) {
    B.L("\t\tName:");
    B.E("\t" + vm.VMName + "\r\n");
    B.L("\t\tPath:");
    B.E("\t" + vm.VMPath + "\r\n");
    B.V("\r\n");
  }
}

// Starts with the tab stops its caller set. Without a separate full backups folder a single folder
// line covers both kinds; with one, BackupsFolder is labelled for the DiffWord kind alone, and the
// purge and unavailable-folder settings are added at the end.
void AddRotation(TOverviewBuilder& B, const TBackupConfig& C) {
  const std::string word = DiffWord(C);
  const bool fullFolder = !C.FullBackupsFolder.Original.empty();
  if (fullFolder) {
    B.L("\tFull Backups Folder:\r\n");
    B.V("\t\t" + C.FullBackupsFolder.Original + "\r\n");
    B.V("\r\n");
    B.L("\t" + word + " Backups Folder:\r\n");
  } else {
    B.L("\tBackups Folder:\r\n");
  }
  B.V("\t\t" + C.BackupsFolder.Original + "\r\n");
  B.Tabs({20, 170, 180});
  B.V("\r\n");
  B.L("\tStore Full Backups:");
  B.V("\t" + CountOrNoneText(C.BR_Full).Loc + "\r\n");
  B.L("\tStore " + word + " Backups:");
  B.V("\t" + CountOrNoneText(C.BR_Diff).Loc + "\r\n");
  // Monthly backups need both numbers: 6 months with month day 0 is shown as None.
  if (C.BR_Months >= 1 && C.BR_MonthDay >= 1) {
    B.L("\tMonthly Backups on Month Day:");
    B.V("\t" + std::to_string(C.BR_MonthDay) + "\r\n");
    B.L("\tStore Monthly Backups:");
    B.V("\t" + std::to_string(C.BR_Months) + "\r\n");
  } else {
    B.L("\tStore Monthly Backups:");
    B.V("\tNone\r\n");
  }
  if (C.BR_Diff > 0) {
    B.L(std::string("\tMax size of ") + DiffShort(C) + " backup:");
    B.V("\t" + MaxDiffSizeText(C).Loc + "\r\n");
  }
  if (!fullFolder) return;
  B.Tabs({20, 190, 200});
  B.V("\r\n");
  B.L("\tRemove old backups from full backups\r\n");
  B.L("\tfolder, when is accessible (connected):");
  B.V(std::string("\t") + YesNo(C.AutoPurgeFullBackupsFolder) + "\r\n");
  B.Tabs({20, 30, 40, 170});
  B.V("\r\n");
  B.L("\tWhen full backups folder is not accessible:");
  B.N(" (e.g. is disconnected)\r\n");
  // The unknown case is tested before the kind of backup, so a value outside the two known actions
  // is not shown as a backup to be created.
  const char* action = C.FBFolderNotAvailAct == fbfnaaError ? "Terminate backup with error"
                       : C.FBFolderNotAvailAct != fbfnaaCreateDiff ? "Unknown action"
                       : C.IncrementalBkp ? "Create incremental backup"
                                          : "Create differential backup";
  B.V(std::string("\t\t") + action + "\r\n");
}

void AddOptions(TOverviewBuilder& B, const TBackupConfig& C) {
  B.Tabs({20, 235, 245});
  B.V("\r\n");
  const std::pair<const char*, bool> lines[] = {
      {"\tVirtual machine Power OFF before backup:", C.PowerOffBeforeBackup},
      {"\tBefore backup create quiesced snapshot:", C.QuiescedSnapshots},
      {"\tFor each backup file create mountable diff. disk:", C.CreateMountableEmptyDisk},
  };
  for (const auto& [label, value] : lines) {
    B.L(label);
    B.V(std::string("\t") + YesNo(value) + "\r\n");
  }
  const char* ovf = C.IfOVFDescRetrievingFail == lmkNone      ? "Don't log"
                    : C.IfOVFDescRetrievingFail == lmkInfo    ? "Log as INFO"
                    : C.IfOVFDescRetrievingFail == lmkWarning ? "Log as WARNING"
                    : C.IfOVFDescRetrievingFail == lmkError   ? "Log as ERROR"
                                                              : "Unknown Action";
  B.L("\tIf OVF descriptor retrieving fail:");
  B.V(std::string("\t") + ovf + "\r\n");
  B.Tabs({20, 120, 200});
  B.V("\r\n");
  B.L("\tTransfer speed limit:");
  B.V("\t" + TransferLimitText(C).Loc + "\r\n");
}

// A kind other than Windows folder or SFTP writes nothing. A named private key file decides the
// login line; without one the login is shown as by password. Port 0 is printed, while a negative
// port drops its line.
void AddStorageOverview(TOverviewBuilder& B, const TStorageSettings& S) {
  if (S.Kind == skWinPath) {
    B.Tabs({20, 30, 40, 100});
    B.L("\t\tWindows Folder:\r\n");
    B.V("\t\t\t" + S.Folder + "\r\n");
    return;
  }
  if (S.Kind != skSFTP) return;
  B.Tabs({20, 30, 100, 140});
  B.L("\t\tSFTP Server:");
  B.V("\t" + S.Host + "\r\n");
  if (S.Port >= 0) {
    B.L("\t\tSFTP Port:");
    B.V("\t" + std::to_string(S.Port) + "\r\n");
  }
  B.L("\t\tFingerprint:");
  B.V("\t" + S.ServerFingerprint + "\r\n");
  B.L("\t\tSFTP User:");
  B.V("\t" + S.User + "\r\n");
  B.L("\t\tSFTP Auth:");
  if (!S.PrivateKeyFile.empty()) {
    B.V("\tby private key\r\n");
    B.Tabs({20, 30, 40, 100});
    B.L("\t\tPriv. key file:\r\n");
    B.V("\t\t\t" + S.PrivateKeyFile + "\r\n");
  } else {
    B.V("\tby password\r\n");
  }
  B.Tabs({20, 30, 40, 100});
  B.L("\t\tSFTP Folder:\r\n");
  B.V("\t\t\t" + S.Folder + "\r\n");
}

void AddOffsite(TOverviewBuilder& B, const TBackupConfig& C) {
  if (!C.BackupsRotation || C.OffsiteTransportPath.Original.empty()) return;
  B.V("\r\n");
  B.Tabs({20, 30, 100, 140});
  B.H("Offsite backup settings\r\n");
  B.L("\tFull backups transport medium folder:\r\n");
  B.V("\t\t" + C.OffsiteTransportPath.Original + "\r\n");
  B.V("\r\n");
  B.Tabs({20, 235, 245});
  B.L("\tOther full backups kept in transport medium folder:");
  B.V("\t" + std::to_string(C.OffsiteTransPathFullCnt) + "\r\n");
  B.V("\r\n");
  B.V("\tFull backups location\r\n");
  AddStorageOverview(B, C.OffsiteFullStorage);
  B.V("\r\n");
  B.V(std::string("\t") + DiffWord(C) + " backups offsite storage\r\n");
  const TStorageSettings& diff = C.OffsiteDiffStorage;
  // With a shared server, the folder is the one storage value written here, and a note stands in
  // for the repeated server and login lines.
  if (SameOffsiteServer(C.OffsiteFullStorage, diff)) {
    B.Tabs({20, 30, 40, 100});
    B.L("\t\tSFTP Folder:\r\n");
    B.V("\t\t\t" + diff.Folder + "\r\n");
    B.V("\r\n");
    B.L("\t\tSame SFTP server, login as for full backups\r\n");
  } else {
    AddStorageOverview(B, diff);
  }
  // This applies to both branches above, so a shared server does not hide the limit. A value of 0
  // or less writes no line.
  if (diff.TransferLimitValue > 0) {
    B.Tabs({20, 30, 120, 140});
    B.V("\r\n");
    B.L("\t\tTransfer speed limit:");
    B.V("\t" + std::to_string(diff.TransferLimitValue) + " " + UnitName(diff.TransferLimitUnit) + "\r\n");
  }
}

// Two levels are shown only if rotation is on, they differ and BR_Diff is above 0; otherwise the
// full level stands alone. The pieces share one line because just the last of them carries a CR
// LF.
void AddCompression(TOverviewBuilder& B, const TBackupConfig& C) {
  B.L("\t\tCompression: ");
  if (C.BackupsRotation && C.FullCompression != C.DiffCompression && C.BR_Diff > 0) {
    B.L("Full : ");
    B.V(CompressionLevelText(C.FullCompression).Loc);
    B.L(std::string(", ") + DiffWord(C) + " : ");
    B.V(CompressionLevelText(C.DiffCompression).Loc + "\r\n");
  } else {
    B.V(CompressionLevelText(C.FullCompression).Loc + "\r\n");
  }
}

// An empty password means not encrypted. Without rotation, or with BR_Diff at 0, only the full
// backup is described. Otherwise equal password, cipher and hash give one shared description, and
// any difference gives each backup its own line. Passwords are compared here but not written.
void AddEncryption(TOverviewBuilder& B, const TBackupConfig& C) {
  const TDiskEncryption& full = C.FullDiskEnc;
  const TDiskEncryption& diff = C.DiffDiskEnc;
  auto desc = [&](const TDiskEncryption& E) { return GetDiskEncryptionDesc(C.DiskFileFormat, E, false); };
  if (!(C.BackupsRotation && C.BR_Diff > 0)) {
    if (full.Password.empty()) {
      B.V("\t\tNot encrypted\r\n");
    } else {
      B.L("\t\tEncryption: ");
      B.V(desc(full) + "\r\n");
    }
    return;
  }
  const std::string word = DiffWord(C);
  if (!full.Password.empty() && full.Password == diff.Password && full.Cipher == diff.Cipher && full.Hash == diff.Hash) {
    B.L("\t\tEncryption: ");
    B.V(desc(full) + "\r\n");
    B.V("\t\tSame encryption for Full and " + word + " backup\r\n");
    return;
  }
  if (full.Password.empty()) {
    B.V("\t\tFull backup not encrypted\r\n");
  } else {
    B.L("\t\tFull backup encryption: ");
    B.V(desc(full) + "\r\n");
  }
  if (diff.Password.empty()) {
    B.V("\t\t" + word + " backup not encrypted\r\n");
  } else {
    B.L(std::string("\t\t") + DiffAbbrev(C) + " backup encryption: ");
    B.V(desc(diff) + "\r\n");
  }
  // Equal passwords with different ciphers get here and read "Same password" below their two
  // descriptions. If either backup is unencrypted there is nothing to compare.
  if (!full.Password.empty() && !diff.Password.empty())
    B.V(std::string("\t\t") + (full.Password != diff.Password ? "Different" : "Same") + " password for full and " +
        DiffShort(C) + " backup\r\n");
}

void AddFormat(TOverviewBuilder& B, const TBackupConfig& C) {
  B.Tabs({20, 30, 40, 170});
  B.V("\r\n");
  B.H("Backup files format settings\r\n");
  // BackupFormatText sets kind while making the text, so it must run before the two tests. As kind
  // holds one value, at most one of compression and encryption is described.
  TBackupFormatClass kind = bfcPlain;
  B.V("\t" + BackupFormatText(C, kind).Loc + "\r\n");
  if (kind == bfcCompressed) AddCompression(B, C);
  if (kind == bfcEncrypted) AddEncryption(B, C);
}

}  // namespace

// An attribute past the last enum value gets the value font, which keeps the index inside the
// table.
const TOverviewFont& OverviewFont(TOverviewAttr AAttr) {
  return kFonts[AAttr <= oaErrorValue ? AAttr : oaValue];
}

// Joining puts back the line breaks that Add split at, so the result equals the text as it was
// written. A hidden overview has no paragraphs and gives an empty string.
std::string TSettingsOverview::Text() const {
  std::string text;
  for (std::size_t i = 0; i < Paragraphs.size(); ++i) {
    if (i) text += "\r\n";
    for (const TOverviewRun& run : Paragraphs[i].Runs) text += run.Text;
  }
  return text;
}

TSettingsOverview RefreshSettingsOverview(const TBackupConfig& C, bool ABackupTabActive, bool AConsoleFound) {
  TSettingsOverview R;
  R.ConfigValid = CheckBackupConfig(C, R.ErrorText);
  // Both flags are set before the early return, so they hold for a hidden overview too. A valid
  // job on the active tab without the console program can be run but not scheduled.
  R.BackupNowEnabled = ABackupTabActive && R.ConfigValid;
  R.ScheduleBackupEnabled = R.BackupNowEnabled && AConsoleFound;
  // One of the three values is enough: a job with just a host is shown, with the error on top if
  // the check failed.
  R.ShowText = !(C.vCenterAddr.empty() && C.BackupsFolder.Original.empty() && C.DiskFileFormat == bffUnknown);
  if (!R.ShowText) return R;

  TOverviewBuilder B(R.Paragraphs);
  B.V("\r\n");
  B.Tabs({20, 60, 170});
  if (!R.ConfigValid) {
    B.Add(R.ErrorText + "\r\n", oaErrorHeading);
    B.V("\r\n");
  }
  B.H("vCenter or ESX(i) server\r\n");
  B.L("\tAddr:");
  B.V("\t" + C.vCenterAddr + "\r\n");
  B.L("\tUser:");
  B.V("\t" + C.vCenterUser + "\r\n");
  AddVMs(B, C);
  AddAllVMs(B, C);
  B.Tabs({20, 30, 40, 170});
  B.H("Backup settings\r\n");
  if (C.BackupsRotation) {
    AddRotation(B, C);
  } else {
    B.L("\tBackups Folder:\r\n");
    B.V("\t\t" + C.BackupsFolder.Original + "\r\n");
  }
  AddOptions(B, C);
  AddOffsite(B, C);
  AddFormat(B, C);
  return R;
}
