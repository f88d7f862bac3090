/*
 * Decides how the settings wizard moves between its pages and what they show, as functions of one
 * TSettingsState. NextEnabled is the light test of whether a page is filled in; GoNext makes the
 * fuller checks and then either returns an error text or sets the next page, and PrevPage walks
 * the same route back. Management is the choice on the backup type page and Applied the copy
 * ApplyBackupManagement makes of it; many visibility and caption functions read Applied, so the
 * copy must be made before the later pages are shown.
 */
#include "wizards/model/SettingsFlow.h"

#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"

namespace {

using M = TBackupManagement;

// Value is written only on success, so callers preset it to -1 and that value survives unreadable
// text.
bool ToInt(const std::string& Text, int& Value) {
  std::int32_t v = 0;
  if (!TryStrToInt(TrimText(Text), v)) return false;
  Value = v;
  return true;
}

std::string FingerprintMissing() {
  return "SSH Server Fingerprint is undefined.\r\n\r\nPlease press Test button to test settings\r\nand get "
         "server fingerprint.";
}

// Storage kinds other than SFTP need nothing beyond the folder, which the callers test themselves.
// The password is tested untrimmed, so one made of blanks counts as filled.
bool StorageFilled(const TStoragePanelState& P) {
  if (!SFTPPanelVisible(P)) return true;
  if (TrimText(P.Host).empty() || TrimText(P.Port).empty() || TrimText(P.User).empty() || P.Pass.empty())
    return false;
  return !KeyFileVisible(P) || !TrimText(P.KeyFile).empty();
}

// GoNext and PrevPage both ask this, which keeps the way forward and the way back through the
// compression page the same.
bool Compressed(TFormatChoice F) { return F == TFormatChoice::VMDKCompressed || F == TFormatChoice::QCOW2Compressed; }

}  // namespace

// None means nothing is chosen yet and is no rotation either.
bool IsRotation(TBackupManagement X) { return X != M::None && X != M::FullNoRotation; }
bool IsIncremental(TBackupManagement X) { return X == M::FullIncSame || X == M::FullIncOther; }
bool IsOtherLocation(TBackupManagement X) { return X == M::FullDiffOther || X == M::FullIncOther; }
std::string DiffWord(TBackupManagement X) { return IsIncremental(X) ? "incremental" : "differential"; }

// The offsite title follows Management, the live choice, not Applied. An unknown page gives an
// empty title.
std::string PageTitle(const TSettingsState& S, int Page) {
  switch (Page) {
    case spLogin: return "Login to vCenter or ESX(i) server";
    case spVMachines: return "Select virtual machine and it's virtual disks for backup";
    case spBackupType: return "Select backup management";
    case spBackupSpecs: return "Specify folder for storing backups";
    case spOffsiteFull: return "Specify offsite storage of full backups";
    case spOffsiteDiffIncr:
      return S.Management == M::FullDiffSame || S.Management == M::FullDiffOther
                 ? "Specify offsite storage of differential backups"
                 : "Specify offsite storage of incremental backups";
    case spFormatSpecs: return "Specify virtual disks backup file format";
    case spCompression: return "Specify compression parameters";
    case spEncryption: return "Specify encryption parameters";
    case spOptions: return "Choose advanced options";
  }
  return {};
}

std::string OffsiteDiffHeading(const TSettingsState& S) {
  return S.Management == M::FullDiffSame || S.Management == M::FullDiffOther
             ? "Offsite storage where \\u1Differential backups\\u0 will be saved / uploaded"
             : "Offsite storage where \\u1Incremental backups\\u0 will be saved / uploaded";
}

// Unlike IsRotation, this is also true while Applied is None.
bool PanelBRVisible(const TSettingsState& S) { return S.Applied != M::FullNoRotation; }
bool MaxDiffSizeVisible(const TSettingsState& S) { return S.DiffIncrSupported; }
bool FullFolderGroupVisible(const TSettingsState& S) { return IsOtherLocation(S.Applied); }
bool DiffCompressionVisible(const TSettingsState& S) { return S.Applied != M::FullNoRotation; }
bool FullBoxesEnabled(const TSettingsState& S) { return S.Applied != M::FullNoRotation; }
bool SFTPPanelVisible(const TStoragePanelState& P) { return P.Kind == skiSFTPFolder; }
bool KeyFileVisible(const TStoragePanelState& P) { return SFTPPanelVisible(P) && P.AuthType == atiPrivateKey; }
bool SameAsFullVisible(const TSettingsState& S) {
  return S.DiffStorage.Kind == skiSFTPFolder && S.FullStorage.Kind == skiSFTPFolder;
}
// The "same as full" choice counts only while both storages are SFTP. If the full storage is a
// plain folder, a SFTPDiffSameAsFull left set is ignored and the differential storage shows its
// own panel.
bool SFTPDiffPanelVisible(const TSettingsState& S) {
  return S.DiffStorage.Kind == skiSFTPFolder && !(SameAsFullVisible(S) && S.SFTPDiffSameAsFull);
}
bool QCOW2FullEncVisible(const TSettingsState& S) { return S.Format == TFormatChoice::QCOW2Encrypted; }
// The second password pair is hidden when the full backup's password is shared, and for single
// backups, which have no differential part. The cipher choice in QCOW2DiffEncVisible hides along
// with it.
bool DiffPasswordsVisible(const TSettingsState& S) { return !S.SameDiffPassAsFull && DiffCompressionVisible(S); }
bool QCOW2DiffEncVisible(const TSettingsState& S) { return DiffPasswordsVisible(S) && QCOW2FullEncVisible(S); }
bool SameDiffPassEnabled(const TSettingsState& S) { return S.EncryptFull && S.EncryptDiff; }
bool LimitScopeVisible(const TSettingsState& S) { return S.LimitSpeed && S.Management != M::FullNoRotation; }

std::string BackupsFolderCaption(const TSettingsState& S) {
  if (S.Applied == M::FullDiffOther) return "Differential Backups Folder";
  if (S.Applied == M::FullIncOther) return "Incremental Backups Folder";
  return "Backups Folder";
}
std::string CompressFullCaption(const TSettingsState& S) {
  return S.Applied == M::FullNoRotation ? "Compress backup" : "Compress Full backup";
}
std::string CompressDiffCaption(const TSettingsState& S) {
  return IsIncremental(S.Applied) ? "Compress Incremental backup" : "Compress Differential backup";
}
std::string EncryptFullCaption(const TSettingsState& S) {
  return S.Applied == M::FullNoRotation ? "Encrypt backup" : "Encrypt Full backup";
}
std::string EncryptDiffCaption(const TSettingsState& S) {
  return IsIncremental(S.Applied) ? "Encrypt Incremental backup" : "Encrypt Differential backup";
}
std::string MaxDiffSizeCaption(const TSettingsState& S) {
  return IsIncremental(S.Applied) ? "Max size of incremental backup" : "Max size of differential backup";
}
std::string CreateDiffCaption(const TSettingsState& S) {
  return IsIncremental(S.Applied) ? "Create incremental backup" : "Create differential backup";
}
// With an incremental rotation, index 0 gives "no incremental" and index 3 gives "3 incremental".
std::string HistoryDiffItem(const TSettingsState& S, int Index) {
  const std::string word = DiffWord(S.Applied);
  return Index <= 0 ? "no " + word : std::to_string(Index) + " " + word;
}
std::string LimitScopeItem(const TSettingsState& S, int Index) {
  const bool inc = IsIncremental(S.Applied);
  if (Index == 0) return inc ? "for Full and Incremental backup" : "for Full and Differential backup";
  return inc ? "only for Incremental backup" : "only for Differential backup";
}

// Without an encrypted full backup there is no full password to share, so the sharing choice is
// dropped.
void NormaliseEncryption(TSettingsState& S) {
  if (!S.EncryptFull) S.SameDiffPassAsFull = false;
}

// Index 0 and a missing choice of -1 both give 1; index 15 gives 15.
int MonthDayAfterChoice(int Index) { return Index <= 0 ? 1 : Index; }

bool NextEnabled(const TSettingsState& S, int Page, int SelectionCount) {
  switch (Page) {
    // A negative count also enables Next, so that GoNext can answer with the selection's error
    // text.
    case spVMachines: return SelectionCount != 0;
    case spBackupType: return S.Management != M::None;
    case spBackupSpecs:
      if (TrimText(S.BackupsFolder).empty()) return false;
      if (!PanelBRVisible(S)) return true;
      if (MaxDiffSizeVisible(S) && TrimText(S.MaxDiffSize).empty()) return false;
      // When full backups go to another location than the rest, that second folder is needed, and
      // so is a choice of what to do when it is missing.
      if (FullFolderGroupVisible(S) &&
          (TrimText(S.FullBackupsFolder).empty() || S.IfNoFullFolder == TFullFolderAction::None))
        return false;
      return true;
    case spOffsiteFull:
      return !TrimText(S.TransportPath).empty() && !TrimText(S.FullStorage.Folder).empty() &&
             StorageFilled(S.FullStorage);
    case spOffsiteDiffIncr: {
      if (TrimText(S.DiffStorage.Folder).empty()) return false;
      // With the panel hidden, either the storage is not SFTP or it shares the full storage's
      // settings, so the folder is enough.
      if (!SFTPDiffPanelVisible(S)) return true;
      return StorageFilled(S.DiffStorage);
    }
    case spFormatSpecs: return S.Format != TFormatChoice::None;
    // A ticked differential box counts only while it is shown; otherwise one left from an earlier
    // choice would enable Next for a single backup.
    case spCompression: return S.CompressFull || (S.CompressDiff && DiffCompressionVisible(S));
    case spEncryption: return S.EncryptFull || (S.EncryptDiff && DiffCompressionVisible(S));
    default: return false;  // pages 0 and 9 have no Next
  }
}

void ApplyBackupManagement(TSettingsState& S) {
  S.Applied = S.Management;
  if (S.Management == M::FullNoRotation) {
    // Single backups disable both boxes; disabled means always on, as the job reads them, so a
    // compressed or encrypted format can still leave pages 7 and 8.
    S.CompressFull = true;
    S.EncryptFull = true;
  }
}

// Each failure returns before S is changed, so a refused step leaves the page and the settings as
// they were. Returning r without moveTo keeps the page without giving an error text.
TWizardStep GoNext(TSettingsState& S, const TVMSelectionCheck& Selection) {
  TWizardStep r;
  auto moveTo = [&](int Page) {
    S.Page = Page;
    r.Moved = true;
    return r;
  };
  switch (S.Page) {
    case spLogin: return moveTo(spVMachines);
    case spVMachines:
      if (Selection.Count < 0 && !Selection.Error.empty()) return FailedStep(Selection.Error);
      if (Selection.Count < 1) return r;
      S.DiffIncrSupported = Selection.DiffIncrSupported;
      // Zero here also makes the backup folder step below switch DiffBoxesEnabled off for a
      // rotation.
      if (!S.DiffIncrSupported) S.HistoryDiff = 0;
      return moveTo(spBackupType);
    case spBackupType:
      ApplyBackupManagement(S);
      return moveTo(spBackupSpecs);
    case spBackupSpecs:
      if (PanelBRVisible(S) && MaxDiffSizeVisible(S)) {
        const std::string text = TrimText(S.MaxDiffSize);
        int size = -1;
        // Unreadable text such as "12x" becomes -1 and so fails the range tests below, which name
        // it in their message.
        if (!ToInt(text, size)) size = -1;
        // This must come before the range tests, because the last of them indexes
        // MaxDiffSizeUnitItems with the unit. Unit 0 is the percentage: "100" is refused there but
        // accepted with unit 1.
        if (S.MaxDiffSizeUnit < 0 || S.MaxDiffSizeUnit >= static_cast<int>(MaxDiffSizeUnitItems.size()))
          return FailedStep("Max differential / incremental backup size unit is not selected");
        if (S.MaxDiffSizeUnit == 0 && (size < 1 || size > 99))
          return FailedStep("Invalid max size \"" + text + "\" - not in range 1..99%");
        if (S.MaxDiffSizeUnit > 0 && (size < 1 || size > 9999))
          return FailedStep("Invalid max size \"" + text + "\" - not in range 1..9999" +
                      MaxDiffSizeUnitItems[S.MaxDiffSizeUnit]);
      }
      S.DiffBoxesEnabled = !(PanelBRVisible(S) && S.HistoryDiff < 1);
      // The two offsite pages belong only to rotations with OffsiteBkp set; PrevPage tests the
      // same condition, and the two must change together.
      return moveTo(PanelBRVisible(S) && S.OffsiteBkp ? spOffsiteFull : spFormatSpecs);
    case spOffsiteFull: {
      const std::string text = TrimText(S.TransPathFullCnt);
      int count = -1;
      if (text.empty()) return FailedStep("\"Other full backups kept in transport medium folder\" not specified.");
      // Zero is a valid count; only negative or unreadable values are refused.
      if (!ToInt(text, count) || count < 0)
        return FailedStep("Invalid \"Other full backups kept in transport medium folder\" \"" + text + "\".");
      if (SFTPPanelVisible(S.FullStorage) && TrimText(S.FullStorage.Fingerprint).empty())
        return FailedStep(FingerprintMissing());
      return moveTo(spOffsiteDiffIncr);
    }
    case spOffsiteDiffIncr: {
      // When the differential storage shares the full one's settings, the check is skipped here,
      // since the step from the full storage page has already required that fingerprint.
      if (SFTPDiffPanelVisible(S) && TrimText(S.DiffStorage.Fingerprint).empty())
        return FailedStep(FingerprintMissing());
      if (S.DiffLimitSpeed) {
        const std::string text = TrimText(S.DiffLimitSpeedText);
        int speed = -1;
        if (text.empty()) return FailedStep("Transfer speed limit not specified.");
        if (!ToInt(text, speed) || speed < 0) return FailedStep("Invalid transfer speed limit \"" + text + "\".");
        if (S.DiffLimitUnit < 0) return FailedStep("Transfer speed limit unit is not selected");
        TTransferLimitUnit unit = tluMBps;
        // The size test guards the indexing after it. The parsed unit is not kept; the call only
        // tests that the item's text is a known unit.
        if (S.DiffLimitUnit >= static_cast<int>(OffsiteDiffLimitUnitItems.size()) ||
            !StrToTransferLimitUnit(OffsiteDiffLimitUnitItems[S.DiffLimitUnit], unit))
          return FailedStep("Transfer speed limit unit is invalid");
      }
      return moveTo(spFormatSpecs);
    }
    case spFormatSpecs:
      // At most one of the compression and encryption pages is visited; a format that needs
      // neither goes straight to the options.
      if (Compressed(S.Format)) return moveTo(spCompression);
      if (S.Format == TFormatChoice::QCOW2Encrypted) return moveTo(spEncryption);
      return moveTo(spOptions);
    case spCompression: return moveTo(spOptions);
    case spEncryption: {
      if (S.EncryptFull) {
        const std::string w = S.Management == M::FullNoRotation ? "Backup" : "Full backup";
        if (S.FullPassA.empty()) return FailedStep(w + " password is undefined.");
        if (S.FullPassA != S.FullPassB) return FailedStep(w + " password is different than password confirmation.");
        if (QCOW2FullEncVisible(S) && S.FullCipher < 0) return FailedStep(w + " encryption algorithm is not selected.");
      }
      // The differential password is checked only for a rotation that encrypts those backups with
      // a password of their own; a shared one was checked above as the full password.
      if (DiffCompressionVisible(S) && S.EncryptDiff && DiffPasswordsVisible(S) && !S.SameDiffPassAsFull) {
        const std::string w =
            S.Management == M::FullDiffSame || S.Management == M::FullDiffOther ? "Differential" : "Incremental";
        if (S.DiffPassA.empty()) return FailedStep(w + " backup password is undefined.");
        if (S.DiffPassA != S.DiffPassB)
          return FailedStep(w + " backup password is different than password confirmation.");
        if (QCOW2DiffEncVisible(S) && S.DiffCipher < 0)
          return FailedStep(w + " backup encryption algorithm is not selected.");
      }
      return moveTo(spOptions);
    }
    default: return r;
  }
}

// Gives the page only and leaves S.Page to the caller; -1 means there is no page before. The
// default relies on neighbouring pages having consecutive numbers, so a page inserted with a
// condition needs its own case here and in GoNext.
int PrevPage(const TSettingsState& S, int Page) {
  switch (Page) {
    case spLogin: return -1;
    case spFormatSpecs: return PanelBRVisible(S) && S.OffsiteBkp ? spOffsiteDiffIncr : spBackupSpecs;
    case spCompression:
    case spEncryption: return spFormatSpecs;
    case spOptions:
      if (Compressed(S.Format)) return spCompression;
      if (S.Format == TFormatChoice::QCOW2Encrypted) return spEncryption;
      return spFormatSpecs;
    default: return Page - 1;
  }
}
