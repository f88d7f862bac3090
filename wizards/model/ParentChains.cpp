#include "wizards/model/ParentChains.h"

#include <sys/stat.h>

#include <utility>

#include "engine/RotatedBackupInfo.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"

namespace {

bool HasParentKind(const TBackupDetails& D) { return D.BackupKind == bckkDiff || D.BackupKind == bckkIncr; }

}  // namespace

TParentChains::TFolder& TParentChains::Folder(const std::string& APath) {
  auto [it, added] = FFolders.try_emplace(APath);
  if (!added) return it->second;
  it->second.Path = &it->first;
  // What std::filesystem::equivalent compares; a path that cannot be seen is only itself.
  struct stat st {};
  std::string id = ::stat(APath.c_str(), &st) == 0
                       ? "i" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                       : "p" + APath;
  it->second.Identity = FIdentities.try_emplace(std::move(id), FIdentities.size()).first->second;
  if (FSeen.size() < FIdentities.size()) FSeen.resize(FIdentities.size(), 0);
  return it->second;
}

TRestoreBackupInfo* TParentChains::Load(TFolder& F) {
  if (F.Looked) return F.Backup;
  F.Looked = true;
  const std::string& folder = *F.Path;
  std::string infoFile, error;
  if (!TBackupInfo::GetBackupInfoFileName(folder, "", infoFile)) return nullptr;
  ++FInfoReads;
  TFilesForBackup files;
  TBackupDetails details;
  if (!TBackupInfo::LoadBackupInfo(folder, infoFile, files, details, error)) return nullptr;
  std::int32_t number = 0;
  TDateTime parsed;
  ParseBackupFolderName(folder, number, parsed);
  if (details.BackupDateTime.IsZero() && parsed > TDateTime()) details.BackupDateTime = parsed;
  F.Owned = std::make_unique<TRestoreBackupInfo>(folder, LastPathComponent(infoFile), std::move(files),
                                                 std::move(details), !TextEndsWith(WrongFolderSuffix, folder), number);
  F.Backup = F.Owned.get();
  return F.Backup;
}

TRestoreBackupInfo* TParentChains::AsParent(TFolder& F, const TVMInfo& AChildVM) {
  TRestoreBackupInfo* b = Load(F);
  if (!b) return nullptr;
  if (!IsSameBackupVM(b->BackupDetails.VMInfo, AChildVM)) {
    // Another VM's backup: an empty parent shows the chain is broken there and ends it.
    if (!F.Empty) {
      FObjects.push_back(std::make_unique<TRestoreBackupInfo>(b->Folder, b->FileName, TFilesForBackup(),
                                                              TBackupDetails(), b->BackupIsValid, b->BackupNumber));
      F.Empty = FObjects.back().get();
    }
    return F.Empty;
  }
  if (F.Owned) FObjects.push_back(std::move(F.Owned));
  return b;
}

TParentChains::TFolder* TParentChains::NamedParent(TFolder& F) {
  if (F.NextLooked) return F.Next;
  F.NextLooked = true;
  const TBackupDetails& d = F.Backup->BackupDetails;
  if (!HasParentKind(d)) return nullptr;
  const std::string folder = WithoutTrailingDelimiter(d.ParentFolder);
  if (!folder.empty()) F.Next = &Folder(folder);
  return F.Next;
}

void TParentChains::InitParent(TRestoreBackupInfo& B) {
  if (!HasParentKind(B.BackupDetails)) return;
  const std::string first = WithoutTrailingDelimiter(B.BackupDetails.ParentFolder);
  if (first.empty()) return;
  ++FWalk;
  See(Folder(B.Folder));
  TFolder* at = &Folder(first);
  if (Seen(*at)) return;
  ++FSteps;
  TRestoreBackupInfo* head = AsParent(*at, B.BackupDetails.VMInfo);
  if (!head) return;
  int count = 1;
  if (head == at->Backup) {
    See(*at);
    // Each link follows from the folders alone, so every walk passing it makes the same one.
    while (count < TRestoreBackupInfo::MaxParents) {
      ++FSteps;
      TFolder* next = NamedParent(*at);
      if (!next || Seen(*next)) break;
      TRestoreBackupInfo* p = AsParent(*next, at->Backup->BackupDetails.VMInfo);
      if (!p) break;
      at->Backup->SetParent(p);
      ++count;
      if (p != next->Backup) break;
      See(*next);
      at = next;
    }
  }
  B.SetSharedParents(head, count);
}
