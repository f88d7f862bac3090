/*
 * Builds backup objects, ties them to their parents and walks those ties. A parent is either owned
 * or merely pointed to, and a shared chain also carries a count that TParentWalk obeys. The free
 * functions compare virtual machines and take folder paths apart.
 */
#include "wizards/model/RestoreBackupInfo.h"

#include <utility>

#include "engine/RotatedBackupInfo.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/VMIdentity.h"

TRestoreBackupInfo::TRestoreBackupInfo(std::string AFolder, std::string AFileName, TFilesForBackup ABackupFiles,
                                       TBackupDetails ABackupDetails, bool ABackupIsValid,
                                       std::int32_t ABackupNumber)
    : Folder(std::move(AFolder)),
      FileName(std::move(AFileName)),
      BackupFiles(std::move(ABackupFiles)),
      BackupDetails(std::move(ABackupDetails)),
      BackupIsValid(ABackupIsValid),
      BackupNumber(ABackupNumber) {}

// Copies only the file name and kind; FRead points to the content of the backup read, which must
// therefore outlive this object.
TRestoreBackupInfo::TRestoreBackupInfo(std::string AFolder, const TRestoreBackupInfo& ARead, bool ABackupIsValid,
                                       std::int32_t ABackupNumber, const TDateTime& ABackupDateTime)
    : Folder(std::move(AFolder)),
      FileName(ARead.FileName),
      BackupIsValid(ABackupIsValid),
      BackupNumber(ABackupNumber),
      FRead(&ARead.Content()) {
  BackupDetails.BackupKind = ARead.BackupDetails.BackupKind;
  BackupDetails.BackupDateTime = ABackupDateTime;
}

void TRestoreBackupInfo::SetParent(std::unique_ptr<TRestoreBackupInfo> AParent) {
  FOwnedParent = std::move(AParent);
  FParent = FOwnedParent.get();
  FSharedCount = 0;
}

void TRestoreBackupInfo::SetParent(TRestoreBackupInfo* AParent) {
  // Destroys a parent owned so far, so AParent must not be that object.
  FOwnedParent.reset();
  FParent = AParent;
  FSharedCount = 0;
}

void TRestoreBackupInfo::SetSharedParents(TRestoreBackupInfo* AFirst, int ACount) {
  SetParent(AFirst);
  // Must follow SetParent, which resets the count to 0.
  FSharedCount = AFirst ? ACount : 0;
}

TRestoreBackupInfo* TParentWalk::Next() {
  if (!FAt) return nullptr;
  TRestoreBackupInfo* next = nullptr;
  if (FSharedLeft > 0) {
    // FSharedLeft counts the parent the walk stands on. With a count of 2, the first call loads 2,
    // the second lowers it to 1 and gives the second parent, and the third reaches 0 and returns
    // null.
    if (--FSharedLeft > 0) next = FAt->FParent;
  } else {
    next = FAt->FParent;
    FSharedLeft = FAt->FSharedCount;
  }
  FAt = next;
  return next;
}

bool IsSameBackupVM(const TVMInfo& A, const TVMInfo& B) {
  return SameTextAscii(A.VMName, B.VMName) && SameVMPath(A.VMPath, B.VMPath) &&
         IsSameVM(A.VMSMBIOSID, B.VMSMBIOSID, A.VMInstanceID, B.VMInstanceID);
}

// The length test keeps a lone "/" whole, while "/a//" becomes "/a".
std::string WithoutTrailingDelimiter(std::string APath) {
  while (APath.size() > 1 && (APath.back() == '/' || APath.back() == '\\')) APath.pop_back();
  return APath;
}

void ParseBackupFolderName(const std::string& AFolder, std::int32_t& ANumber, TDateTime& ADateTime) {
  TRotatedBackupInfo r;
  r.Clear();
  // Both outputs are set either way; a name that does not parse gives number 0 and a default date,
  // which callers can test for.
  if (r.ParseBkpDirName(LastPathComponent(AFolder))) {
    ANumber = r.BkpNum;
    ADateTime = r.DTM;
  } else {
    ANumber = 0;
    ADateTime = TDateTime();
  }
}
