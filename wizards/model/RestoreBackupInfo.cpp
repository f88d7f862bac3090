#include "wizards/model/RestoreBackupInfo.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/RotatedBackupInfo.h"
#include "engine/backupinfo/BackupInfo.h"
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

void TRestoreBackupInfo::SetParent(std::unique_ptr<TRestoreBackupInfo> AParent) {
  FOwnedParent = std::move(AParent);
  FParent = FOwnedParent.get();
}

void TRestoreBackupInfo::SetParent(TRestoreBackupInfo* AParent) {
  FOwnedParent.reset();
  FParent = AParent;
}

bool IsSameBackupVM(const TVMInfo& A, const TVMInfo& B) {
  return SameTextAscii(A.VMName, B.VMName) && SameVMPath(A.VMPath, B.VMPath) &&
         IsSameVM(A.VMSMBIOSID, B.VMSMBIOSID, A.VMInstanceID, B.VMInstanceID);
}

std::string WithoutTrailingDelimiter(std::string APath) {
  while (APath.size() > 1 && (APath.back() == '/' || APath.back() == '\\')) APath.pop_back();
  return APath;
}

void ParseBackupFolderName(const std::string& AFolder, std::int32_t& ANumber, TDateTime& ADateTime) {
  TRotatedBackupInfo r;
  r.Clear();
  if (r.ParseBkpDirName(LastPathComponent(AFolder))) {
    ANumber = r.BkpNum;
    ADateTime = r.DTM;
  } else {
    ANumber = 0;
    ADateTime = TDateTime();
  }
}

namespace {

bool HasParentKind(const TBackupDetails& D) {
  return D.BackupKind == bckkDiff || D.BackupKind == bckkIncr;
}

// Whether AFolder is one of the chain's folders (the same directory by any path).
bool FolderInChain(const std::string& AFolder, const std::vector<std::string>& AChain) {
  for (const auto& f : AChain) {
    std::error_code ec;
    if (f == AFolder || std::filesystem::equivalent(f, AFolder, ec)) return true;
  }
  return false;
}

}  // namespace

void TRestoreBackupInfo::InitParent() {
  std::vector<std::string> chain{Folder};
  TRestoreBackupInfo* current = this;
  for (int n = 0; n < MaxParents; ++n) {
    if (!HasParentKind(current->BackupDetails)) return;
    const std::string folder = WithoutTrailingDelimiter(current->BackupDetails.ParentFolder);
    if (folder.empty() || FolderInChain(folder, chain)) return;
    const bool valid = !TextEndsWith(WrongFolderSuffix, folder);
    std::int32_t number = 0;
    TDateTime parsed;
    ParseBackupFolderName(folder, number, parsed);
    std::string infoFile;
    if (!TBackupInfo::GetBackupInfoFileName(folder, "", infoFile)) return;
    TFilesForBackup files;
    TBackupDetails details;
    std::string error;
    if (!TBackupInfo::LoadBackupInfo(folder, infoFile, files, details, error)) return;
    if (details.BackupDateTime.IsZero() && parsed > TDateTime()) details.BackupDateTime = parsed;
    if (!IsSameBackupVM(details.VMInfo, current->BackupDetails.VMInfo)) {
      // Another VM's backup: an empty parent shows the chain is broken there and ends it.
      files.clear();
      details = TBackupDetails();
    }
    auto parent = std::make_unique<TRestoreBackupInfo>(folder, LastPathComponent(infoFile), std::move(files),
                                                       std::move(details), valid, number);
    TRestoreBackupInfo* next = parent.get();
    current->SetParent(std::move(parent));
    chain.push_back(folder);
    current = next;
  }
}
