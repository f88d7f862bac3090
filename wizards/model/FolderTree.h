#pragma once
// The folder browser's tree over a storage (local or SFTP), read lazily one level ahead of
// what is shown, with the browser's folder actions. The storage is the caller's and outlives
// the tree; nodes belong to the tree. One thread at a time; the storage's listings do not
// raise, so neither does anything here but std::bad_alloc.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/vio/VirtualIO.h"

struct TFolderNode {
  std::string Text;
  bool ChildrenRead = false;  // the node's data: 1 unread, 2 read
  bool Expanded = false;
  TFolderNode* Parent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> Children;
  bool IsRoot() const { return Parent == nullptr; }
};

class TFolderTree {
 public:
  // The root named RootName at RootPath, its children and grandchildren read; CurrentPath
  // selected as far as it exists.
  void Init(const std::string& RootName, const std::string& RootPath, const std::string& CurrentPath, TVirtualIO* IO);
  std::string GetNodePath(const TFolderNode* Node) const;
  // Reads the node's children once (Levels more below them); true when read now.
  bool InitNode(TFolderNode* Node, int Levels);
  // Before a node expands: each child learns whether it has children.
  void Expanding(TFolderNode* Node);
  // Walks the tree along Path and selects the deepest existing folder; none outside the root.
  TFolderNode* FocusPath(const std::string& Path);
  std::string GetSelection() const { return Selected ? GetNodePath(Selected) : std::string(); }

  // The actions; false with the text the browser shows. Rename and remove refuse the root.
  bool NewFolder(TFolderNode* Node, const std::string& Name, std::string& ErrorDesc);
  bool Rename(TFolderNode* Node, const std::string& NewName, std::string& ErrorDesc);
  bool Remove(TFolderNode* Node, std::string& ErrorDesc);
  // "Free space in ..." or the failure text; true on success.
  bool FreeSpace(TFolderNode* Node, std::string& Text);

  TFolderNode* Root() const { return FRoot.get(); }
  TFolderNode* Selected = nullptr;

 private:
  void Reread(TFolderNode* Node);
  TVirtualIO* FIO = nullptr;
  std::string FRootPath;
  std::unique_ptr<TFolderNode> FRoot;
};
