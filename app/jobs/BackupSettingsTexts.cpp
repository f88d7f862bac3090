/*
 * Turns configuration values into the texts that the run log and the summary rows have in common,
 * so that both word a setting alike. Most functions depend on their arguments alone and return a
 * pair built by Same, with equal base and localised text. Storage settings become lists of typed
 * lines: DiffStorageSettingLines either shortens its list after SameOffsiteServer agrees or falls
 * back on StorageSettingLines. Decisions needed by both outputs, such as the format class and
 * whether offsite settings apply, are made here too.
 */
#include "app/jobs/BackupSettingsTexts.h"

#include <cstdio>

#include "foundation/ByteSize.h"
#include "foundation/TextUtils.h"
#include "records/DiskCapacity.h"
#include "records/TransferLimits.h"

namespace {

// The resource twins of these texts are the same English words.
TLocText Same(const std::string& S) { return {S, S}; }

// The unit is an index into the name table. A value past its end gives an empty name instead of a
// read beyond the table.
std::string UnitName(TTransferLimitUnit AUnit) {
  return AUnit < TransferLimitUnitNames.size() ? TransferLimitUnitNames[AUnit] : "";
}

// ASuffix must start with a blank, because its first character is cut off for the localised word.
// "Offsite Full" and " SFTP Port" give "Offsite Full SFTP Port". An empty suffix would make substr
// throw.
TLocText Prefixed(const TLocText& APrefix, const char* ASuffix) {
  // The localised name is the localised prefix, a blank and the localised word.
  const std::string word = std::string(ASuffix).substr(1);
  return {APrefix.Orig + ASuffix, APrefix.Loc + " " + word};
}

// Leaves IntValue at 0; whoever builds an integer line must set it afterwards.
TStorageSettingLine Line(TStorageSettingLine::TKind AKind, TLocText AName, TLocText AValue) {
  TStorageSettingLine L;
  L.Kind = AKind;
  L.Name = std::move(AName);
  L.Value = std::move(AValue);
  return L;
}

}  // namespace

TLocText CountOrNoneText(std::int32_t AValue) { return Same(AValue > 0 ? std::to_string(AValue) : "None"); }

TLocText TransferLimitText(const TBackupConfig& C) {
  if (C.TransferLimitValue < 1) return Same("None");
  TLocText R = Same(std::to_string(C.TransferLimitValue) + " " + UnitName(C.TransferLimitUnit));
  // Without rotation there are no differential backups to limit, so the stored scope is left out.
  if (C.BackupsRotation && C.TransferLimitScope == tlsDiffIncr) {
    const std::string scope = C.IncrementalBkp ? "only for Incremental backup" : "only for Differential backup";
    R.Orig += ", " + scope;
    R.Loc += ", " + scope;
  }
  return R;
}

TLocText CompressionLevelText(std::int32_t ALevel) {
  if (ALevel < 1) return Same("none");
  // The tests run upwards, so each word covers the levels up to its bound: 3 is "fast (3)", 4 is
  // "normal (4)", 8 is "good (8)", and 9 or more is "best".
  const char* word = ALevel == 1 ? "fastest" : ALevel <= 3 ? "fast" : ALevel <= 6 ? "normal" : ALevel <= 8 ? "good" : "best";
  return Same(std::string(word) + " (" + std::to_string(ALevel) + ")");
}

std::string DiskText(const TBackupVMDisk& ADisk) {
  const std::int64_t kib = ADisk.CapacitykB_x64;
  // A settings file may hold any number; one whose bytes pass 64 bits is shown in TB from its KiB.
  if (kib > MaxDiskCapacitykB || kib < -MaxDiskCapacitykB) {
    // Large enough for any 64-bit count: 2^63 KiB is 8589934592.00 TB, which takes 17 characters
    // even with a minus sign.
    char tb[64];
    // The division is done in floating point straight from KiB, where 1 TB is 1073741824 KiB, so
    // no byte count has to fit an integer.
    std::snprintf(tb, sizeof tb, "%.2f TB", static_cast<double>(kib) / (1024.0 * 1024.0 * 1024.0));
    return ADisk.RootFileName + " (" + tb + ")";
  }
  // The range test above must come first, as it guards this multiplication. A capacity of 16777216
  // KiB becomes 17179869184 bytes, shown as 16.00 GB.
  return ADisk.RootFileName + " (" + FormatByteSizeDec(kib * 1024, 2) + ")";
}

TLocText MaxDiffSizeText(const TBackupConfig& C) {
  const std::string value = std::to_string(C.MaxDiffSizeValue);
  // A value of 50 with "%" gives "50% of full backup size". Other units follow the number without
  // a blank, so 500 with "MB" gives "500MB".
  if (C.MaxDiffSizeUnit == "%") return Same(value + "% of full backup size");
  return Same(value + C.MaxDiffSizeUnit);
}

TLocText BackupFormatText(const TBackupConfig& C, TBackupFormatClass& AClass) {
  // Set before any return, so callers may pass an uninitialised variable.
  AClass = bfcPlain;
  // One level above 0 is enough, even if the other backup kind is stored uncompressed.
  const bool compressed = C.FullCompression > 0 || C.DiffCompression > 0;
  switch (C.DiskFileFormat) {
    case bffVMDK:
      if (compressed) {
        AClass = bfcCompressed;
        return Same("VMDK - compressed single file");
      }
      return Same(C.LimitFileSizeTo2GB ? "VMDK - multiple files (< 2GB)" : "VMDK - single file");
    case bffVMDK_ESX:
      return Same("VMDK - ESXi file format");
    case bffVHD:
      return Same("VHD - single file");
    case bffQCOW2:
      // Compression is tested before encryption, so a job with both a level and a password is
      // classed as compressed and the callers write no encryption lines for it.
      if (compressed) {
        AClass = bfcCompressed;
        return Same("QCOW2 - compressed single file");
      }
      // One password is enough for the encrypted class. Which of the two backups has it is worked
      // out by the callers.
      if (!C.FullDiskEnc.Password.empty() || !C.DiffDiskEnc.Password.empty()) {
        AClass = bfcEncrypted;
        return Same("QCOW2 - encrypted single file");
      }
      return Same("QCOW2 - single file");
    default:
      return Same("Unknown");
  }
}

// These three return string literals, which need no freeing. To join one with another literal,
// callers must first wrap it in std::string.
const char* DiffWord(const TBackupConfig& C) { return C.IncrementalBkp ? "Incremental" : "Differential"; }
const char* DiffAbbrev(const TBackupConfig& C) { return C.IncrementalBkp ? "Incr." : "Diff."; }
const char* DiffShort(const TBackupConfig& C) { return C.IncrementalBkp ? "incr." : "diff."; }

bool IsExplicitBackupType(TBackupType AType) { return AType == bcktFull || AType == bcktDiff || AType == bcktIncr; }

bool OffsiteSettingsApply(const TBackupConfig& C, TBackupType AType) {
  return C.BackupsRotation && !C.OffsiteTransportPath.Original.empty() && IsExplicitBackupType(AType);
}

// Two equal Windows folders do not count, since both kinds must be SFTP. The folder is not
// compared, because it may differ on the same server and is listed separately.
bool SameOffsiteServer(const TStorageSettings& AFull, const TStorageSettings& ADiff) {
  return AFull.Kind == skSFTP && ADiff.Kind == skSFTP && SameTextAscii(AFull.Host, ADiff.Host) &&
         AFull.Port == ADiff.Port && AFull.User == ADiff.User && AFull.Pass == ADiff.Pass &&
         SameTextAscii(AFull.PrivateKeyFile, ADiff.PrivateKeyFile) &&
         SameTextAscii(AFull.ServerFingerprint, ADiff.ServerFingerprint);
}

std::vector<TStorageSettingLine> StorageSettingLines(const TLocText& APrefix, const TStorageSettings& S) {
  using L = TStorageSettingLine;
  std::vector<TStorageSettingLine> R;
  switch (S.Kind) {
    case skWinPath:
      R.push_back(Line(L::slkString, Prefixed(APrefix, " Windows Folder"), Same(S.Folder)));
      break;
    case skSFTP: {
      R.push_back(Line(L::slkString, Prefixed(APrefix, " SFTP Server"), Same(S.Host)));
      // A negative port gets no line, while 0 is written like any other number.
      if (S.Port >= 0) {
        R.push_back(Line(L::slkInteger, Prefixed(APrefix, " SFTP Port"), Same(std::to_string(S.Port))));
        // The number is kept in both forms: the log writes IntValue and the summary rows use the
        // text.
        R.back().IntValue = S.Port;
      }
      R.push_back(Line(L::slkString, Prefixed(APrefix, " SFTP Fingerprint"), Same(S.ServerFingerprint)));
      R.push_back(Line(L::slkString, Prefixed(APrefix, " SFTP User"), Same(S.User)));
      // A key file decides the login shown, whether or not a password is stored as well. Neither
      // branch outputs the password.
      if (!S.PrivateKeyFile.empty()) {
        R.push_back(Line(L::slkLocValue, Prefixed(APrefix, " SFTP Auth"), Same("by private key")));
        R.push_back(Line(L::slkString, Prefixed(APrefix, " SFTP Priv. key file"), Same(S.PrivateKeyFile)));
      } else {
        R.push_back(Line(L::slkLocValue, Prefixed(APrefix, " SFTP Auth"), Same("by password")));
      }
      R.push_back(Line(L::slkString, Prefixed(APrefix, " SFTP Folder"), Same(S.Folder)));
      break;
    }
    // Other kinds add nothing, so the caller gets an empty list.
    default:
      break;
  }
  return R;
}

std::vector<TStorageSettingLine> DiffStorageSettingLines(const TBackupConfig& C) {
  using L = TStorageSettingLine;
  const TLocText prefix = Same(C.IncrementalBkp ? "Offsite Incremental" : "Offsite Differential");
  const TStorageSettings& S = C.OffsiteDiffStorage;
  std::vector<TStorageSettingLine> R;
  // When server and login match the full storage, only the folder is worth repeating, and one line
  // refers to the rest.
  if (SameOffsiteServer(C.OffsiteFullStorage, S)) {
    R.push_back(Line(L::slkString, Prefixed(prefix, " SFTP Folder"), Same(S.Folder)));
    R.push_back(Line(L::slkLocValue, Prefixed(prefix, " SFTP Settings"), Same("Same server, login as for full backups")));
  } else {
    R = StorageSettingLines(prefix, S);
  }
  // Follows both branches, because the limit belongs to the differential storage even on a shared
  // server, and StorageSettingLines does not list it.
  if (S.TransferLimitValue > 0)
    R.push_back(Line(L::slkValue, Prefixed(prefix, " Transfer speed limit"),
                     Same(std::to_string(S.TransferLimitValue) + " " + UnitName(S.TransferLimitUnit))));
  return R;
}

// The extern declarations in the header give these constants external linkage; a namespace-level
// const would otherwise be private to its source file.
const TFolderNames FullBackupsFolderNames = {"Full Backups Folder Original", "Full Backups Folder Expanded",
                                             "Full Backups Folder"};
const TFolderNames IncrBackupsFolderNames = {"Incremental Backups Folder Original",
                                             "Incremental Backups Folder Expanded", "Incremental Backups Folder"};
const TFolderNames DiffBackupsFolderNames = {"Differential Backups Folder Original",
                                             "Differential Backups Folder Expanded", "Differential Backups Folder"};
const TFolderNames BackupsFolderNames = {"Backups Folder Original", "Backups Folder Expanded", "Backups Folder"};
const TFolderNames TransportFolderNames = {"Full Backups Transport Medium Folder Original",
                                           "Full Backups Transport Medium Folder Expanded",
                                           "Full Backups Transport Medium Folder"};

// The result holds pointers into C, so it must not outlive the configuration it was made from.
std::vector<TNamedFolder> SettingsFolders(const TBackupConfig& C) {
  // The second entry's name follows the backup kind, as BackupsFolder then holds only the
  // incremental or differential backups. Without rotation or a separate full folder, one entry
  // with the neutral name is enough.
  if (C.BackupsRotation && !C.FullBackupsFolder.Original.empty())
    return {{&C.FullBackupsFolder, &FullBackupsFolderNames},
            {&C.BackupsFolder, C.IncrementalBkp ? &IncrBackupsFolderNames : &DiffBackupsFolderNames}};
  return {{&C.BackupsFolder, &BackupsFolderNames}};
}
