/*
 * InitParent walks from a backup through the parent folders and links one parent object to the
 * next. Folder maps a path to its directory's entry, Load reads that directory's info file,
 * AsParent picks the object the chain shows, and NamedParent finds the next folder. All walks
 * share these tables, so a later walk reuses the objects and links of earlier ones.
 */
#include "wizards/model/ParentChains.h"

#include <utility>

#include "engine/RotatedBackupInfo.h"
#include "engine/backupinfo/BackupInfo.h"
#include "foundation/FileUtils.h"
#include "foundation/TextUtils.h"

namespace {

bool HasParentKind(const TBackupDetails& D) { return D.BackupKind == bckkDiff || D.BackupKind == bckkIncr; }

// What a folder's name tells of its backup.
struct TNamed {
  bool Valid = false;
  std::int32_t Number = 0;
  TDateTime DateTime;
};

TNamed NamedAs(const std::string& AFolder) {
  TNamed n;
  n.Valid = !TextEndsWith(WrongFolderSuffix, AFolder);
  ParseBackupFolderName(AFolder, n.Number, n.DateTime);
  return n;
}

}  // namespace

TParentChains::TFolder& TParentChains::Folder(const std::string& APath) {
  auto [it, added] = FFolders.try_emplace(APath);
  if (!added) return it->second;
  it->second.Path = &it->first;
  // A path that cannot be seen is only itself.
  TFileIdentity file;
  // The prefixes "i" and "p" keep an identity from colliding with a path in the one map.
  std::string id = GetFileIdentity(APath, file)
                       ? "i" + std::to_string(file.first) + ":" + std::to_string(file.second)
                       : "p" + APath;
  it->second.Directory = &FDirectories[std::move(id)];
  return it->second;
}

TRestoreBackupInfo* TParentChains::Load(TFolder& F) {
  TDirectory& d = *F.Directory;
  if (d.Looked) return d.Backup;
  // Set before the read, so a failed read is remembered too and later calls return null at once.
  d.Looked = true;
  const std::string& folder = *F.Path;
  std::string infoFile, error;
  if (!TBackupInfo::GetBackupInfoFileName(folder, "", infoFile)) return nullptr;
  ++FInfoReads;
  TFilesForBackup files;
  TBackupDetails details;
  if (!TBackupInfo::LoadBackupInfo(folder, infoFile, files, details, error)) return nullptr;
  const TNamed named = NamedAs(folder);
  // The info file's date wins and the folder name's date only fills a zero one. The flag records
  // which it was, since another spelling of the folder may carry a different date.
  d.DatedByFile = !details.BackupDateTime.IsZero();
  if (!d.DatedByFile && named.DateTime > TDateTime()) details.BackupDateTime = named.DateTime;
  d.Owned = std::make_unique<TRestoreBackupInfo>(folder, LastPathComponent(infoFile), std::move(files),
                                                 std::move(details), named.Valid, named.Number);
  d.Backup = d.Owned.get();
  F.AsNamed = d.Backup;
  return d.Backup;
}

// Needs a successful Load first, as the directory's Backup is dereferenced.
TRestoreBackupInfo* TParentChains::AsNamed(TFolder& F) {
  TDirectory& d = *F.Directory;
  // The backup read joins FObjects once any chain needs it, even under another spelling, whose
  // small object points to it. Backup stays valid, because only the ownership moves.
  if (d.Owned) FObjects.push_back(std::move(d.Owned));
  if (!F.AsNamed) {
    const TNamed named = NamedAs(*F.Path);
    // The date the directory's info file records, else the one this name gives (as a read
    // under this name would have found).
    TDateTime date;
    if (d.DatedByFile) date = d.Backup->BackupDetails.BackupDateTime;
    else if (named.DateTime > TDateTime()) date = named.DateTime;
    FObjects.push_back(std::make_unique<TRestoreBackupInfo>(*F.Path, *d.Backup, named.Valid, named.Number, date));
    F.AsNamed = FObjects.back().get();
  }
  return F.AsNamed;
}

TRestoreBackupInfo* TParentChains::AsParent(TFolder& F, const TVMInfo& AChildVM) {
  TRestoreBackupInfo* b = Load(F);
  if (!b) return nullptr;
  if (!IsSameBackupVM(b->BackupDetails.VMInfo, AChildVM)) {
    // Another VM's backup: an empty parent shows the chain is broken there and ends it.
    if (!F.Empty) {
      const TNamed named = NamedAs(*F.Path);
      FObjects.push_back(std::make_unique<TRestoreBackupInfo>(*F.Path, b->FileName, TFilesForBackup(),
                                                              TBackupDetails(), named.Valid, named.Number));
      F.Empty = FObjects.back().get();
    }
    return F.Empty;
  }
  return AsNamed(F);
}

// Call only after Load has found a backup. A null answer is remembered as well.
TParentChains::TFolder* TParentChains::NamedParent(TDirectory& D) {
  if (D.NextLooked) return D.Next;
  D.NextLooked = true;
  const TBackupDetails& d = D.Backup->BackupDetails;
  if (!HasParentKind(d)) return nullptr;
  const std::string folder = WithoutTrailingDelimiter(d.ParentFolder);
  if (!folder.empty()) D.Next = &Folder(folder);
  return D.Next;
}

void TParentChains::InitParent(TRestoreBackupInfo& B) {
  if (!HasParentKind(B.BackupDetails)) return;
  const std::string first = WithoutTrailingDelimiter(B.BackupDetails.ParentFolder);
  if (first.empty()) return;
  // A new number makes the marks of all earlier walks stale without clearing them. It must come
  // before the first Seen, because SeenBy and FWalk both start at 0.
  ++FWalk;
  // Marks the backup's own directory, so a chain that leads back to it ends there.
  See(Folder(B.Folder));
  TFolder* at = &Folder(first);
  if (Seen(*at)) return;
  ++FSteps;
  TRestoreBackupInfo* head = AsParent(*at, B.BackupDetails.VMInfo);
  if (!head) return;
  int count = 1;
  if (head != at->Empty) {
    See(*at);
    // Each link follows from the folders alone, so every walk passing it makes the same one.
    while (count < TRestoreBackupInfo::MaxParents) {
      ++FSteps;
      TDirectory& d = *at->Directory;
      TFolder* next = NamedParent(d);
      if (!next || Seen(*next)) break;
      // Each parent is compared with the backup just before it in the chain, not with B.
      TRestoreBackupInfo* p = AsParent(*next, d.Backup->BackupDetails.VMInfo);
      if (!p) break;
      // AsNamed is set here, because AsParent returned it for this folder in the step before.
      at->AsNamed->SetParent(p);
      ++count;
      if (p == next->Empty) break;
      See(*next);
      at = next;
    }
  }
  // The count is what ends this chain, as shared links may run on. If P names Q and Q names P,
  // walks entering at either one link them in a ring, and each chain stops after 2.
  B.SetSharedParents(head, count);
}
