/*
 * Writes the settings part of a run log from one backup configuration. AddSettingsToLog opens the
 * sub-section, sets a guard that closes it again, and hands the same log and configuration to the
 * helpers. These write straight to the log, so the order of the calls is the order of the lines.
 * The value texts, and the choice of folders and storage lines that apply, come from the shared
 * functions in BackupSettingsTexts. Passwords are tested and compared here, but only the outcome
 * is logged.
 */
#include "app/jobs/BackupSettingsLog.h"

#include <vector>

#include "storage/disks/DiskEncryptionDesc.h"

namespace {

// Kind selects the log call. An integer line is written from IntValue and its Value text is
// ignored. String and value lines pass only the base text of Value; slkLocValue is the one kind
// that passes both languages.
void AddLines(TLogFile& Log, const std::vector<TStorageSettingLine>& ALines) {
  for (const auto& L : ALines) {
    switch (L.Kind) {
      case TStorageSettingLine::slkString:
        Log.AddString(L.Name.Orig, L.Name.Loc, L.Value.Orig);
        break;
      case TStorageSettingLine::slkInteger:
        Log.AddInteger(L.Name.Orig, L.Name.Loc, L.IntValue);
        break;
      case TStorageSettingLine::slkLocValue:
        Log.AddLocValue(L.Name.Orig, L.Name.Loc, L.Value.Orig, L.Value.Loc);
        break;
      case TStorageSettingLine::slkValue:
        Log.AddValue(L.Name.Orig, L.Name.Loc, L.Value.Orig);
        break;
    }
  }
}

// A folder takes two lines when expansion changed the typed text and one line when it did not. The
// name serves as both base and localised text.
void AddFolder(TLogFile& Log, const TDestFolder& F, const TFolderNames& N) {
  if (F.Original != F.Expanded) {
    Log.AddString(N.Original, N.Original, F.Original);
    Log.AddString(N.Expanded, N.Expanded, F.Expanded);
  } else {
    Log.AddString(N.Single, N.Single, F.Expanded);
  }
}

void AddLoc(TLogFile& Log, const std::string& AName, const TLocText& AValue) {
  Log.AddLocValue(AName, AName, AValue.Orig, AValue.Loc);
}

void AddBool(TLogFile& Log, const std::string& AName, bool AValue) { Log.AddBoolean(AName, AName, AValue); }
void AddStr(TLogFile& Log, const std::string& AName, const std::string& AValue) {
  Log.AddString(AName, AName, AValue);
}

void AddVMs(TLogFile& Log, const TBackupConfig& C) {
  for (std::size_t i = 0; i < C.BackupVM.size(); ++i) {
    const TBackupVM& VM = C.BackupVM[i];
    // Titles count from 1, so the entry at index 0 becomes "Backup VM [1]".
    const std::string title = "Backup VM [" + std::to_string(i + 1) + "]";
    Log.OpenSubSubSection(title, title);
    AddStr(Log, "Name", VM.VMName);
    AddStr(Log, "Path", VM.VMPath);
    std::vector<std::string> marked, others;
    // The conditional picks the list to append to, so both lists keep the order of VM.Disks.
    for (const auto& D : VM.Disks) (D.DoBackup ? marked : others).push_back(DiskText(D));
    // The closing phrase depends on what both lists hold. With disk A marked and B unmarked,
    // marked becomes A followed by "All other disks, except excluded", and B goes into the
    // excluded list below. With nothing marked, the phrase drops the word "other".
    if (VM.BackupAllDisks) {
      if (others.empty())
        marked.push_back(marked.empty() ? "All disks" : "All other disks");
      else
        marked.push_back(marked.empty() ? "All disks, except excluded" : "All other disks, except excluded");
    }
    Log.AddStrings("Disks to backup", "Disks to backup", marked);
    // Unmarked disks are exclusions only when all disks are taken by default. Without
    // BackupAllDisks they do not appear in the log at all.
    if (VM.BackupAllDisks && !others.empty()) Log.AddStrings("Excluded disks", "Excluded disks", others);
    Log.CloseCurrentSubSubSection();
  }
  // The disabled machines are exceptions to "all other VM", so without that flag they have no
  // bearing on the run and are not listed.
  if (!C.BackupAllVM) return;
  for (std::size_t i = 0; i < C.DisabledVM.size(); ++i) {
    const std::string title = "Not Backup VM [" + std::to_string(i + 1) + "]";
    Log.OpenSubSubSection(title, title);
    AddStr(Log, "Name", C.DisabledVM[i].VMName);
    AddStr(Log, "Path", C.DisabledVM[i].VMPath);
    Log.AddLineSeparator();
    Log.CloseCurrentSubSubSection();
  }
}

// Expects rotation to be on, which the caller checks. Limits that depend on a count are written
// only when that count is above 0, so a job keeping no monthly backups gets no month day line.
void AddRotation(TLogFile& Log, const TBackupConfig& C) {
  const bool incr = C.IncrementalBkp;
  AddLoc(Log, "Store Full Backups", CountOrNoneText(C.BR_Full));
  AddLoc(Log, incr ? "Store Incr. Backups" : "Store Diff. Backups", CountOrNoneText(C.BR_Diff));
  AddLoc(Log, "Store Monthly Backups", CountOrNoneText(C.BR_Months));
  if (C.BR_Months > 0) AddLoc(Log, "Monthly Backup on Month Day", {std::to_string(C.BR_MonthDay), std::to_string(C.BR_MonthDay)});
  if (C.BR_Diff > 0)
    AddLoc(Log, incr ? "Max size of incr. backup" : "Max size of diff. backup", MaxDiffSizeText(C));
  // The remaining lines concern a separate full backups folder and are left out when none was
  // typed.
  if (C.FullBackupsFolder.Original.empty()) return;
  AddBool(Log, "Remove old backups from full backups folder if accessible", C.AutoPurgeFullBackupsFolder);
  // Stays in place for a value that matches neither known action, so the line is still written.
  std::string action = "Unknown action";
  if (C.FBFolderNotAvailAct == fbfnaaError)
    action = "Terminate backup with error";
  else if (C.FBFolderNotAvailAct == fbfnaaCreateDiff)
    action = incr ? "Create incremental backup" : "Create differential backup";
  AddLoc(Log, "When full backups folder not accessible", {action, action});
}

std::string OVFFailText(TLogMessageKind AKind) {
  switch (AKind) {
    case lmkNone:
      return "Don't log";
    case lmkInfo:
      return "Log as INFO";
    case lmkWarning:
      return "Log as WARNING";
    case lmkError:
      return "Log as ERROR";
  }
  // Reached when the value is none of the four kinds above.
  return "Unknown Action";
}

// Call only when OffsiteSettingsApply holds. A full backup shows the transport folder as typed and
// expanded; other types show only the typed path, under the single name.
void AddOffsite(TLogFile& Log, const TBackupConfig& C, TBackupType AType) {
  Log.AddLineSeparator();
  if (AType == bcktFull)
    AddFolder(Log, C.OffsiteTransportPath, TransportFolderNames);
  else
    AddStr(Log, TransportFolderNames.Single, C.OffsiteTransportPath.Original);
  Log.AddInteger("Other Full Backups Kept in Transport Medium Folder",
                 "Other Full Backups Kept in Transport Medium Folder", C.OffsiteTransPathFullCnt);
  Log.AddLineSeparator();
  AddStorageSettingsToLog(Log, {"Offsite Full", "Offsite Full"}, C.OffsiteFullStorage);
  Log.AddLineSeparator();
  AddLines(Log, DiffStorageSettingLines(C));
}

void AddFormat(TLogFile& Log, const TBackupConfig& C) {
  Log.AddLineSeparator();
  TBackupFormatClass cls;
  // This call sets cls, so it must come before the tests of cls below.
  AddLoc(Log, "Backup files Format", BackupFormatText(C, cls));
  // Full and differential settings are told apart only if rotation keeps at least one differential
  // backup. Otherwise the full backup's values stand for the whole job.
  const bool split = C.BackupsRotation && C.BR_Diff > 0;
  const std::string diffAbbrev = DiffAbbrev(C);
  if (cls == bfcCompressed) {
    // Equal levels share one line: 6 and 6 give a single "normal (6)", while 6 and 1 give "normal
    // (6)" for full and "fastest (1)" for the other.
    if (split && C.FullCompression != C.DiffCompression) {
      AddLoc(Log, "Full Backup Compression", CompressionLevelText(C.FullCompression));
      AddLoc(Log, diffAbbrev + " Backup Compression", CompressionLevelText(C.DiffCompression));
    } else {
      AddLoc(Log, "Backup Compression", CompressionLevelText(C.FullCompression));
    }
  }
  if (cls != bfcEncrypted) return;
  // Writes whether a password is set, and adds the encryption description only if one is.
  auto AddEnc = [&](const std::string& AFlagName, const std::string& ADescName, const TDiskEncryption& E) {
    AddBool(Log, AFlagName, !E.Password.empty());
    if (!E.Password.empty()) Log.AddValue(ADescName, ADescName, GetDiskEncryptionDesc(C.DiskFileFormat, E, false));
  };
  if (split) {
    AddEnc("Full Backup Encrypted", "Full Backup Encryption", C.FullDiskEnc);
    AddEnc(std::string(DiffWord(C)) + " Backup Encrypted", diffAbbrev + " Backup Encryption", C.DiffDiskEnc);
    // The comparison needs both passwords; with one missing, the two flags above already tell the
    // difference.
    if (!C.FullDiskEnc.Password.empty() && !C.DiffDiskEnc.Password.empty())
      AddBool(Log, std::string("Same password for full and ") + DiffShort(C) + " backup",
              C.FullDiskEnc.Password == C.DiffDiskEnc.Password);
  } else {
    AddEnc("Backup Encrypted", "Backup Encryption", C.FullDiskEnc);
  }
}

// Closes what the settings opened, also when a writer raised.
class TSettingsGuard {
 public:
  explicit TSettingsGuard(TLogFile& ALog) : Log(ALog) {}
  // The state is read again after the first close, so a log left inside a machine's block is
  // closed there first and then at the "Settings" level. Exceptions are swallowed because one
  // leaving a destructor, above all during unwinding, would end the program.
  ~TSettingsGuard() {
    try {
      if (Log.CurrentState() == 4) Log.CloseCurrentSubSubSection();
      if (Log.CurrentState() == 3) Log.CloseCurrentSubSection();
    } catch (...) {
    }
  }
  // A copy would run the closing steps a second time on the same log.
  TSettingsGuard(const TSettingsGuard&) = delete;
  TSettingsGuard& operator=(const TSettingsGuard&) = delete;

 private:
  // Held by reference, so the log must outlive the guard.
  TLogFile& Log;
};

}  // namespace

// Adds the lines only; separators and the enclosing section are the caller's task.
void AddStorageSettingsToLog(TLogFile& ALogFile, const TLocText& APrefix, const TStorageSettings& S) {
  AddLines(ALogFile, StorageSettingLines(APrefix, S));
}

void AddSettingsToLog(TLogFile* ALogFile, const TBackupConfig& C, TBackupType ABackupType) {
  if (!ALogFile) return;
  TLogFile& Log = *ALogFile;
  Log.OpenSubSection("Settings", "Settings");
  // Created after the open call, so a failed open leaves nothing for it to close. It also does the
  // closing on the normal path, which is why no close call stands at the end.
  TSettingsGuard guard(Log);
  AddStr(Log, "vCenter or ESX(i) Addr", C.vCenterAddr);
  AddStr(Log, "vCenter or ESX(i) User", C.vCenterUser);
  AddBool(Log, "vCenter or ESX(i) Password", !C.vCenterPass.empty());
  Log.AddLineSeparator();
  AddVMs(Log, C);
  Log.AddLineSeparator();
  AddBool(Log, "Backup all other VM", C.BackupAllVM);
  Log.AddLineSeparator();
  // The entries point into C and at constant name tables, so they stay valid throughout the loop.
  for (const auto& F : SettingsFolders(C)) AddFolder(Log, *F.Folder, *F.Names);
  if (C.BackupsRotation) AddRotation(Log, C);
  Log.AddLineSeparator();
  AddBool(Log, "V.M. Power OFF before backup", C.PowerOffBeforeBackup);
  AddBool(Log, "Create quiesced snapshot", C.QuiescedSnapshots);
  AddBool(Log, "Create mountable diff. disk", C.CreateMountableEmptyDisk);
  const std::string ovf = OVFFailText(C.IfOVFDescRetrievingFail);
  AddLoc(Log, "If OVF desc. retrieving fail", {ovf, ovf});
  Log.AddLineSeparator();
  AddLoc(Log, "Transfer speed limit", TransferLimitText(C));
  if (OffsiteSettingsApply(C, ABackupType)) AddOffsite(Log, C, ABackupType);
  AddFormat(Log, C);
}
