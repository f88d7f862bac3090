#pragma once
// One backup folder of a rotated backups folder, and the grammar of its name:
//   prefix + "YYYY_MM_DD_HH_NN" + kind letter + "%" + number [+ "#" + parent number] [+ "_WRONG"]
// e.g. VMW2021_03_08_22_05D%13#12. The file-name id of the same backup drops the separators of
// the date and starts with "_": _VMW202103082205D%13#12. Reading accepts more than is written
// (letters in any case, no time part, anything between the kind letter and "%" and between the
// number and "#").
#include <cstdint>
#include <set>
#include <string>

#include "foundation/DateTime.h"
#include "records/BackupDetails.h"
#include "records/FileForBackup.h"
#include "records/VMInfo.h"

enum TRotatedBackupKind : std::uint8_t { rbkMonth = 0, rbkFull = 1, rbkDiff = 2, rbkIncr = 3 };
// A kind filter; empty means all kinds.
using TRotatedBackupKinds = std::set<TRotatedBackupKind>;

// The prefix every rotated folder name carries.
inline constexpr const char* RotatedFolderNamePrefix = "VMW";
// The ending of a folder whose backup is known to be invalid.
inline constexpr const char* WrongFolderSuffix = "_WRONG";

struct TRotatedBackupInfo {
  std::string Folder;  // full path in its storage; follows renames
  std::int32_t ParentBkpNum = -1;
  std::int32_t BkpNum = -1;
  std::int32_t Y = -1, M = -1, D = -1, H = -1, N = -1;  // H and N are 0 for a name without time
  TDateTime DTM = TDateTime::FromMs(-TDateTime::MsPerDay);  // -1 day: not set
  bool HasTime = true;  // false when the name was read without its time part
  // Links into the same list; not owned, cleared when the target leaves the list.
  TRotatedBackupInfo* Parent = nullptr;
  TRotatedBackupInfo* FullBackup = nullptr;
  // Set when a link was cut because the record it pointed to was removed from the list: only
  // such chains are the list's own doing and may be deleted as orphans.
  bool LinkCut = false;
  TRotatedBackupKind Kind = rbkFull;
  TBackupDetails Details;
  TFilesForBackup BackupFiles;
  bool IsValid = false;
  std::string InvalidReason;
  bool IsEmpty = false;

  void Clear();
  // S is the folder name without path and prefix. After false the fields hold what was read.
  bool ParseBkpDirName(const std::string& S);
  // The folder name (without path) for this record, empty when a part is missing.
  std::string MakeFolderName(const std::string& AFolderNamePrefix) const;
  // The same backup's file-name id, empty when a part is missing.
  std::string MakeFileNameID(const std::string& AFolderNamePrefix) const;
  // The part of Folder after its last "\", "/" or ":".
  std::string FolderWithoutPath() const;
  bool IsSameBackup(const TRotatedBackupInfo* APBackup, bool CheckBackupContent) const;
  // The VM's name, path and ids are this backup's and each disk of ABackupFiles is one of its
  // disks (FirstDiskNotAmong); else false with the first difference.
  bool IsSameVirtualMachine(const TVMInfo& AVMInfo, const TFilesForBackup& ABackupFiles,
                            std::string& ErrorDesc) const;
};

// The last component of a path written with "\", "/" or ":" as delimiters.
std::string LastPathComponent(const std::string& APath);
