/*
 * Mirrors a storage's folders as nodes, and turns nodes into paths and paths back into nodes. Init
 * reads the first levels; later reads follow as nodes expand or FocusPath walks through them.
 * Creating, renaming and removing change the storage first; on success the affected folder is
 * reread, which frees its old child nodes, and Selected is chosen anew, so node pointers below
 * that folder must not be kept across these calls.
 */
#include "wizards/model/FolderTree.h"

#include <algorithm>

#include "engine/backupinfo/BackupInfo.h"
#include "foundation/ByteSize.h"
#include "foundation/TextUtils.h"
#include "wizards/model/VMSelection.h"

void TFolderTree::Init(const std::string& RootName, const std::string& RootPath, const std::string& CurrentPath,
                       TVirtualIO* IO) {
  FIO = IO;
  FRootPath = RootPath;
  Selected = nullptr;
  FRoot = std::make_unique<TFolderNode>();
  FRoot->Text = RootName;
  InitNode(FRoot.get(), 1);
  FocusPath(CurrentPath);
}

std::string TFolderTree::GetNodePath(const TFolderNode* Node) const {
  if (!Node) return {};
  std::string path;
  // Climbs to the root and puts each parent in front: with root path "/data" and nodes a and b,
  // "b" becomes "a/b" and then "/data/a/b".
  for (const TFolderNode* n = Node; n; n = n->Parent) {
    const std::string part = n->IsRoot() && !FRootPath.empty() ? FRootPath : n->Text;
    if (n == Node) path = part;
    else path = (FIO ? FIO->IncludeTrailingPathDelim(part) : part + "/") + path;
  }
  return path;
}

bool TFolderTree::InitNode(TFolderNode* Node, int Levels) {
  if (!FIO || !Node || Node->ChildrenRead) return false;
  // Set before the listing, so a folder that yields no names is not listed again until Reread
  // clears the mark.
  Node->ChildrenRead = true;
  const std::string path = GetNodePath(Node);
  if (path.empty()) return false;
  std::vector<std::string> names;
  FIO->GetDirNames(path, "*", names);
  std::stable_sort(names.begin(), names.end(), TreeTextLess);
  for (const std::string& name : names) {
    auto child = std::make_unique<TFolderNode>();
    child->Text = name;
    child->Parent = Node;
    Node->Children.push_back(std::move(child));
  }
  // With Levels 1 the children are read with 0 and the descent ends there. A node already read
  // returns at the top, so its Levels are not followed.
  if (Levels > 0)
    for (auto& c : Node->Children) InitNode(c.get(), Levels - 1);
  FRoot->Expanded = true;
  return true;
}

void TFolderTree::Expanding(TFolderNode* Node) {
  if (!Node) return;
  for (auto& c : Node->Children) InitNode(c.get(), 0);
  Node->Expanded = true;
}

TFolderNode* TFolderTree::FocusPath(const std::string& Path) {
  if (!FRoot) return nullptr;
  std::string r = FRootPath.empty() ? FRoot->Text : FRootPath;
  if (SameTextAscii(Path, r)) return Selected = FRoot.get();
  // The closing delimiter keeps a sibling out: "/data2" starts with "/data" but not with "/data/".
  r = FIO ? FIO->IncludeTrailingPathDelim(r) : r;
  if (Path.size() < r.size() || !SameTextAscii(Path.substr(0, r.size()), r)) {
    Selected = nullptr;
    return nullptr;
  }
  const char delim = FIO ? FIO->PathDelim() : '/';
  std::vector<std::string> parts;
  std::string rest = Path.substr(r.size());
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = rest.find(delim, start);
    const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty parts are dropped, so doubled or trailing delimiters do not matter.
    if (!part.empty()) parts.push_back(part);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  TFolderNode* node = FRoot.get();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TFolderNode* found = nullptr;
    for (auto& c : node->Children)
      if (SameTextAscii(c->Text, parts[i])) {
        found = c.get();
        break;
      }
    if (!found) break;
    // The next round searches this node's children, so they must be read first.
    InitNode(found, 0);
    // Folders on the way are expanded; the last one has its children read but stays as it was.
    if (i + 1 < parts.size()) Expanding(found);
    node = found;
  }
  return Selected = node;
}

void TFolderTree::Reread(TFolderNode* Node) {
  // Frees the whole subtree, so Selected may dangle until the caller sets it again.
  Node->Children.clear();
  Node->ChildrenRead = false;
  InitNode(Node, 1);
  Node->Expanded = true;
}

bool TFolderTree::NewFolder(TFolderNode* Node, const std::string& Name, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!Node || !FIO || Name.empty()) return false;
  const std::string path = FIO->IncludeTrailingPathDelim(GetNodePath(Node)) + Name;
  std::string err;
  if (!FIO->ForceDirectories(path, err)) {
    ErrorDesc = "Create new folder fail.\r\n\r\n" + err;
    return false;
  }
  Reread(Node);
  FocusPath(path);
  return true;
}

bool TFolderTree::Rename(TFolderNode* Node, const std::string& NewName, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // These refusals leave ErrorDesc empty; a failed rename in the storage has a text.
  if (!Node || Node->IsRoot() || !FIO || NewName.empty()) return false;
  const std::string from = GetNodePath(Node);
  const std::string to = FIO->ExtractFilePath(from) + NewName;
  if (!FIO->RenameDir(from, to)) {
    ErrorDesc = "Rename folder fail.";
    return false;
  }
  // Fetched before Reread, which frees Node along with the parent's other children.
  TFolderNode* parent = Node->Parent;
  Reread(parent);
  FocusPath(to);
  return true;
}

bool TFolderTree::Remove(TFolderNode* Node, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!Node || Node->IsRoot() || !FIO) return false;
  // A backup folder loses its info file first, as every removal of a backup does.
  std::string why;
  if (!TBackupInfo::DeleteBackupFolder(FIO, GetNodePath(Node), why)) {
    ErrorDesc = "Remove folder fail.";
    AppendNonEmptyWithSep(ErrorDesc, why, "\r\n");
    return false;
  }
  TFolderNode* parent = Node->Parent;
  Reread(parent);
  Selected = parent;
  return true;
}

bool TFolderTree::FreeSpace(TFolderNode* Node, std::string& Text) {
  if (!Node || !FIO) return false;
  const std::string path = GetNodePath(Node);
  std::int64_t bytes = 0;
  std::string err;
  if (!FIO->GetFreeSpaceInt64(path, bytes, err)) {
    Text = "Get free space in \"" + path + "\"\r\nfail : " + (err.empty() ? std::string("Unknown Error") : err);
    return false;
  }
  Text = "Free space in \"" + path + "\"\r\nis " + FormatByteSizeDec(bytes, 2);
  return true;
}
