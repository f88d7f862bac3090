#pragma once
// The resource-pool tree of the restore target page as data: the server's node with the
// inventory's top objects under it, each object with its children; virtual machines are left
// out together with everything under them (they show in the datastore grid). Pictures by
// object type. Nodes point into the inventory (not owned). No function raises but
// std::bad_alloc.
#include <string>
#include <vector>

#include "vsphere/InventoryTree.h"

struct TRPTreeNode {
  std::string Text;
  TObjContentInfo* Obj = nullptr;  // null for the server's node
  int Image = 0;
  int ExpandedImage = 0;  // also the picture while selected
  std::vector<TRPTreeNode> Children;
};

// Deeper trees than this are cut (a host's answer could link its objects in a loop).
inline constexpr int kMaxResourcePoolTreeDepth = 64;

// The picture of an object type and the one it shows expanded (type names ASCII folded).
void ResourcePoolNodeImages(const std::string& AType, int& AImage, int& AExpandedImage);
// The server's node, ARootText, with the objects of Level 0 under it in list order.
TRPTreeNode BuildResourcePoolTree(const std::string& ARootText, const TObjContentInfoList& AList);
