/*
 * Builds the settings summary as a flat list of text pairs. BackupSettingsSummaryRows creates one
 * TRows, passes it through the helpers and moves the finished list out. Rows are only appended, so
 * the call order is the display order. Structure is shown by indented texts and blank rows, and a
 * block that follows one without a closing blank row adds its own first. The value texts come from
 * BackupSettingsTexts, which the run log uses too.
 */
#include "app/jobs/BackupSettingsRows.h"

#include <string>

#include "storage/disks/DiskEncryptionDesc.h"

namespace {

// Collects the rows. A label and its value share one row joined by " : ", so "Name" and "vm1" give
// "Name : vm1".
class TRows {
 public:
  void Text(const std::string& S) { R.push_back({S, S}); }
  void Empty() { R.push_back({}); }
  void Pair(const std::string& ALabel, const TLocText& AValue) {
    R.push_back({ALabel + " : " + AValue.Orig, ALabel + " : " + AValue.Loc});
  }
  void Pair(const TLocText& ALabel, const TLocText& AValue) {
    R.push_back({ALabel.Orig + " : " + AValue.Orig, ALabel.Loc + " : " + AValue.Loc});
  }
  // The explicit TLocText selects the overload with a plain label. Passing AValue as it is would
  // make this method call itself.
  void Pair(const std::string& ALabel, const std::string& AValue) { Pair(ALabel, TLocText{AValue, AValue}); }
  // Name and path go on separate rows. The block ends with a blank row in both cases, so callers
  // need not add one.
  void Folder(const TDestFolder& F, const TFolderNames& N) {
    if (F.Original != F.Expanded) {
      Text(N.Original);
      Text(F.Original);
      Empty();
      Text(N.Expanded);
    } else {
      Text(N.Single);
    }
    Text(F.Expanded);
    Empty();
  }
  // Kind can be ignored here, since integer lines carry their number as decimal text in Value too.
  void Lines(const std::vector<TStorageSettingLine>& ALines) {
    for (const auto& L : ALines) Pair(L.Name, L.Value);
  }
  TSettingsSummaryRows R;
};

void AddVMs(TRows& Rows, const TBackupConfig& C) {
  for (std::size_t i = 0; i < C.BackupVM.size(); ++i) {
    const TBackupVM& VM = C.BackupVM[i];
    Rows.Text("Virtual Machine [" + std::to_string(i + 1) + "]");
    Rows.Pair("Name", VM.VMName);
    Rows.Pair("Path", VM.VMPath);
    Rows.Text("Disks to backup");
    // The two flags choose the wording below: listed adds the word "other", and unmarked calls for
    // the list of exceptions.
    bool listed = false, unmarked = false;
    for (const auto& D : VM.Disks) {
      if (D.DoBackup) {
        Rows.Text("   " + DiskText(D));
        listed = true;
      } else {
        unmarked = true;
      }
    }
    if (VM.BackupAllDisks) {
      if (unmarked) {
        // With disk A marked and B unmarked, the rows are A, "All other disks, except:" and then
        // B, indented deeper.
        Rows.Text(listed ? "   All other disks, except:" : "   All disks, except:");
        // A second pass over the disks is needed because the exceptions must follow their heading.
        for (const auto& D : VM.Disks)
          if (!D.DoBackup) Rows.Text("      " + DiskText(D));
      } else {
        Rows.Text(listed ? "   All other disks" : "   All disks");
      }
    }
    Rows.Empty();
  }
}

void AddAllVM(TRows& Rows, const TBackupConfig& C) {
  if (!C.BackupAllVM) return;
  // The word "other" makes sense only if some machines were listed before this block.
  const bool others = !C.BackupVM.empty();
  if (C.DisabledVM.empty()) {
    Rows.Text(others ? "Backup all other virtual machines" : "Backup all virtual machines");
    Rows.Empty();
    return;
  }
  Rows.Text(others ? "Backup all other virtual machines, except:" : "Backup all virtual machines, except:");
  for (const auto& VM : C.DisabledVM) {
    Rows.Pair("   Name", VM.VMName);
    Rows.Pair("   Path", VM.VMPath);
    Rows.Empty();
  }
}

void AddOffsite(TRows& Rows, const TBackupConfig& C, TBackupType AType) {
  // The transfer limit row before this block leaves no blank row behind, so one is added here.
  Rows.Empty();
  if (AType == bcktFull) {
    Rows.Folder(C.OffsiteTransportPath, TransportFolderNames);
  } else {
    // Types other than full show the typed path alone, without the expanded one.
    Rows.Text(TransportFolderNames.Single);
    Rows.Text(C.OffsiteTransportPath.Original);
    Rows.Empty();
  }
  Rows.Pair("Other Full Backups Kept in Transport Medium Folder", std::to_string(C.OffsiteTransPathFullCnt));
  Rows.Empty();
  Rows.Lines(StorageSettingLines({"Offsite Full", "Offsite Full"}, C.OffsiteFullStorage));
  Rows.Empty();
  Rows.Lines(DiffStorageSettingLines(C));
}

void AddFormat(TRows& Rows, const TBackupConfig& C) {
  // Separates the format from the transfer limit or the offsite lines, neither of which ends with
  // a blank row.
  Rows.Empty();
  TBackupFormatClass cls;
  // Sets cls, which is uninitialised until then and decides which rows follow.
  Rows.Pair("Backup files Format", BackupFormatText(C, cls));
  // The format rows are doubled only when rotation keeps differential backups; otherwise the full
  // backup's values are shown alone.
  const bool split = C.BackupsRotation && C.BR_Diff > 0;
  const std::string abbrev = DiffAbbrev(C);
  if (cls == bfcCompressed) {
    if (split && C.FullCompression != C.DiffCompression) {
      Rows.Pair("Full Backup Compression", CompressionLevelText(C.FullCompression));
      Rows.Pair(abbrev + " Backup Compression", CompressionLevelText(C.DiffCompression));
    } else {
      Rows.Pair("Backup Compression", CompressionLevelText(C.FullCompression));
    }
  }
  if (cls == bfcEncrypted) {
    // Without a password a plain sentence replaces the labelled row, so the grid says outright
    // that the backup is not encrypted.
    auto Enc = [&](const std::string& ALabel, const std::string& ANotText, const TDiskEncryption& E) {
      if (E.Password.empty())
        Rows.Text(ANotText);
      else
        Rows.Pair(ALabel, GetDiskEncryptionDesc(C.DiskFileFormat, E, false));
    };
    if (split) {
      Enc("Full Backup Encryption", "Full Backup not Encrypted", C.FullDiskEnc);
      Enc(abbrev + " Backup Encryption", std::string(DiffWord(C)) + " Backup not Encrypted", C.DiffDiskEnc);
      // Shown only if both backups have a password, and tells no more than whether the two are
      // equal.
      if (!C.FullDiskEnc.Password.empty() && !C.DiffDiskEnc.Password.empty())
        Rows.Text(std::string(C.FullDiskEnc.Password == C.DiffDiskEnc.Password ? "Same" : "Different") +
                  " password for full and " + DiffShort(C) + " backup");
    } else {
      Enc("Backup Encryption", "Backup not Encrypted", C.FullDiskEnc);
    }
  }
  Rows.Empty();
}

}  // namespace

TSettingsSummaryRows BackupSettingsSummaryRows(const TBackupConfig& C, TBackupType ABackupType) {
  TRows Rows;
  Rows.Pair("vCenter or ESX(i) Addr", C.vCenterAddr);
  Rows.Pair("vCenter or ESX(i) User", C.vCenterUser);
  // The mask has a fixed length and so does not give away how long the password is.
  Rows.Pair("vCenter or ESX(i) Password", C.vCenterPass.empty() ? "<none>" : "*****");
  Rows.Empty();
  AddVMs(Rows, C);
  AddAllVM(Rows, C);
  for (const auto& F : SettingsFolders(C)) Rows.Folder(*F.Folder, *F.Names);
  Rows.Pair("Transfer speed limit", TransferLimitText(C));
  if (OffsiteSettingsApply(C, ABackupType)) AddOffsite(Rows, C, ABackupType);
  AddFormat(Rows, C);
  // R is a member of a local object, so returning it without the move would copy the whole list.
  return std::move(Rows.R);
}
