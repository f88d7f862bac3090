#include "wizards/model/ParentChains.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/RotatedBackupInfo.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/TextUtils.h"

namespace {

bool HasParentKind(const TBackupDetails& D) { return D.BackupKind == bckkDiff || D.BackupKind == bckkIncr; }

}  // namespace

const std::string& TParentChains::Identity(const std::string& AFolder) {
  auto it = FIdentities.find(AFolder);
  if (it != FIdentities.end()) return it->second;
  // What std::filesystem::equivalent compares; a path that cannot be seen is only itself.
  struct stat st {};
  std::string id = ::stat(AFolder.c_str(), &st) == 0
                       ? "i" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                       : "p" + AFolder;
  return FIdentities.emplace(AFolder, std::move(id)).first->second;
}

const TParentChains::TLoaded& TParentChains::Load(const std::string& AFolder) {
  auto it = FLoaded.find(AFolder);
  if (it != FLoaded.end()) return it->second;
  TLoaded l;
  std::string infoFile, error;
  if (TBackupInfo::GetBackupInfoFileName(AFolder, "", infoFile)) {
    ++FInfoReads;
    l.Ok = TBackupInfo::LoadBackupInfo(AFolder, infoFile, l.Files, l.Details, error);
  }
  if (l.Ok) {
    l.InfoName = LastPathComponent(infoFile);
    l.Valid = !TextEndsWith(WrongFolderSuffix, AFolder);
    TDateTime parsed;
    ParseBackupFolderName(AFolder, l.Number, parsed);
    if (l.Details.BackupDateTime.IsZero() && parsed > TDateTime()) l.Details.BackupDateTime = parsed;
  } else {
    l = TLoaded();
  }
  return FLoaded.emplace(AFolder, std::move(l)).first->second;
}

const TParentChains::TWalk& TParentChains::Walk(const std::string& AFirst) {
  auto it = FWalks.find(AFirst);
  if (it != FWalks.end()) return it->second;
  TWalk w;
  w.Folders.push_back(AFirst);
  w.Position.emplace(Identity(AFirst), 0);
  const TLoaded* current = &Load(AFirst);
  while (w.Folders.size() < static_cast<std::size_t>(TRestoreBackupInfo::MaxParents)) {
    ++FSteps;
    if (!HasParentKind(current->Details)) break;
    const std::string folder = WithoutTrailingDelimiter(current->Details.ParentFolder);
    if (folder.empty() || w.Position.count(Identity(folder))) break;
    const TLoaded& next = Load(folder);
    if (!next.Ok) break;
    w.Position.emplace(Identity(folder), w.Folders.size());
    w.Folders.push_back(folder);
    if (!IsSameBackupVM(next.Details.VMInfo, current->Details.VMInfo)) {
      w.LastIsOtherVM = true;
      break;
    }
    current = &next;
  }
  return FWalks.emplace(AFirst, std::move(w)).first->second;
}

TRestoreBackupInfo* TParentChains::Make(const std::string& AFolder, bool AEmpty) {
  ++FSteps;
  const TLoaded& l = Load(AFolder);
  // Another VM's backup: an empty parent shows the chain is broken there and ends it.
  FObjects.push_back(std::make_unique<TRestoreBackupInfo>(AFolder, l.InfoName,
                                                          AEmpty ? TFilesForBackup() : l.Files,
                                                          AEmpty ? TBackupDetails() : l.Details, l.Valid, l.Number));
  return FObjects.back().get();
}

TRestoreBackupInfo* TParentChains::Chain(const TWalk& AWalk, std::size_t ALength) {
  // A parent's own parents depend only on its folder and on how many of them the chain still
  // holds, so a chain reuses the longest tail already made and makes only what is before it.
  std::vector<TRestoreBackupInfo*> made;
  TRestoreBackupInfo* tail = nullptr;
  for (std::size_t i = 0; i < ALength && !tail; ++i) {
    const std::string& folder = AWalk.Folders[i];
    if (AWalk.LastIsOtherVM && i + 1 == AWalk.Folders.size()) {
      auto& empty = FEmpty[folder];
      if (!empty) empty = Make(folder, true);
      tail = empty;
    } else {
      auto& full = FFull[{folder, ALength - i}];
      if (full) tail = full;
      else made.push_back(full = Make(folder, false));
    }
  }
  for (std::size_t i = made.size(); i-- > 0;) {
    made[i]->SetParent(tail);
    tail = made[i];
  }
  return tail;
}

void TParentChains::InitParent(TRestoreBackupInfo& B) {
  if (!HasParentKind(B.BackupDetails)) return;
  const std::string first = WithoutTrailingDelimiter(B.BackupDetails.ParentFolder);
  if (first.empty()) return;
  const std::string own = Identity(B.Folder);
  if (Identity(first) == own) return;
  const TLoaded& l = Load(first);
  if (!l.Ok) return;
  if (!IsSameBackupVM(l.Details.VMInfo, B.BackupDetails.VMInfo)) {
    auto& empty = FEmpty[first];
    if (!empty) empty = Make(first, true);
    B.SetParent(empty);
    return;
  }
  const TWalk& w = Walk(first);
  // The walk ends where it would come back to the backup's own folder.
  std::size_t length = w.Folders.size();
  if (auto it = w.Position.find(own); it != w.Position.end()) length = std::min(length, it->second);
  B.SetParent(Chain(w, length));
}
