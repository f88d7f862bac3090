#pragma once
// Value texts shared by the settings section of a backup run log and the summary rows the
// window shows at a run's start. Each text comes as a pair: base language and localised. No
// text ever holds a password.
#include <cstdint>
#include <string>
#include <vector>

#include "records/BackupConfig.h"

struct TLocText {
  std::string Orig;
  std::string Loc;
};

// A number above 0 as decimal text, else "None".
TLocText CountOrNoneText(std::int32_t AValue);
// "None" below 1, else value, blank, unit; with rotation and the differential scope the
// scope is appended.
TLocText TransferLimitText(const TBackupConfig& C);
// "none" below 1, else a word and " (v)".
TLocText CompressionLevelText(std::int32_t ALevel);
// Root file name and capacity: "[ds] vm/vm.vmdk (16.00 GB)"; any stored capacity renders.
std::string DiskText(const TBackupVMDisk& ADisk);
// "MB" etc. as typed, or "% of full backup size".
TLocText MaxDiffSizeText(const TBackupConfig& C);

enum TBackupFormatClass { bfcPlain, bfcCompressed, bfcEncrypted };
// The format's name as the settings show it, and whether it compresses or encrypts.
TLocText BackupFormatText(const TBackupConfig& C, TBackupFormatClass& AClass);

// Differential backups are called incremental with IncrementalBkp.
const char* DiffWord(const TBackupConfig& C);  // "Incremental" or "Differential"
const char* DiffAbbrev(const TBackupConfig& C);  // "Incr." or "Diff."
const char* DiffShort(const TBackupConfig& C);  // "incr." or "diff."

// The explicit types the transport medium and offsite storages are used with.
bool IsExplicitBackupType(TBackupType AType);
// Rotation, a transport path and an explicit type: the offsite settings apply to the run.
bool OffsiteSettingsApply(const TBackupConfig& C, TBackupType AType);

// The differential storage is reached exactly as the full one: both SFTP, host and the key
// choice equal without case, port, user and password equal.
bool SameOffsiteServer(const TStorageSettings& AFull, const TStorageSettings& ADiff);

// One line of a storage's settings: a text, an integer or a localised value.
struct TStorageSettingLine {
  enum TKind { slkString, slkInteger, slkLocValue, slkValue } Kind = slkString;
  TLocText Name;
  TLocText Value;  // integers as decimal text
  std::int64_t IntValue = 0;
};
// The lines of one offsite storage under APrefix ("Offsite Full"); none for skNone.
std::vector<TStorageSettingLine> StorageSettingLines(const TLocText& APrefix, const TStorageSettings& S);
// The lines of the differential storage: its own, or the same-server pair; then its
// transfer limit when set.
std::vector<TStorageSettingLine> DiffStorageSettingLines(const TBackupConfig& C);

// One folder row of the settings: names when the typed and the expanded text differ, or the
// single name.
struct TFolderNames {
  const char* Original;
  const char* Expanded;
  const char* Single;
};
extern const TFolderNames FullBackupsFolderNames;
extern const TFolderNames IncrBackupsFolderNames;
extern const TFolderNames DiffBackupsFolderNames;
extern const TFolderNames BackupsFolderNames;
extern const TFolderNames TransportFolderNames;

// The folders the settings list, with the names of each, in order.
struct TNamedFolder {
  const TDestFolder* Folder;
  const TFolderNames* Names;
};
std::vector<TNamedFolder> SettingsFolders(const TBackupConfig& C);
