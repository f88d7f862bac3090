#pragma once
// The steps that turn the property collector's flat answer into a tree of inventory nodes.
// The list owns its nodes; the tree links point into it. References match without regard to
// ASCII case, through hash maps, and every value derived along the parent links (levels,
// selection, datacenters, folder paths) is taken from the parent's, so each step is linear in
// the number of nodes. After TreeLinkParents (and TreeCutParentLoops after links are changed)
// no parent chain loops: every walk up the links ends.
#include <memory>
#include <string>
#include <vector>

#include "vsphere/data/ObjContentInfo.h"

using TObjContentInfoList = std::vector<std::unique_ptr<TObjContentInfo>>;

// The ASCII-folded key of a reference (type and value).
std::string InventoryRefKey(const std::string& AType, const std::string& AValue);

// Parent: the first other node in list order whose reference is the node's "parent". A link
// that closes a loop is then left out (TreeCutParentLoops); the result describes each loop.
std::vector<std::string> TreeLinkParents(TObjContentInfoList& AList);
// Walking up from each node in list order, the link that leads back to a node of the same walk
// is cleared: that node stands at the top of its tree. One text per loop, naming its objects.
std::vector<std::string> TreeCutParentLoops(TObjContentInfoList& AList);
// The list's nodes, every parent in the list before its children (list order within a level).
std::vector<TObjContentInfo*> TreeParentsFirst(TObjContentInfoList& AList);
// A selected node selects its ancestors; Level := number of ancestors.
void TreeSelectAncestors(TObjContentInfoList& AList);
// Frees the nodes that are not selected.
void TreePrune(TObjContentInfoList& AList);
// FirstChild and Sibling chains in list order.
void TreeChainChildren(TObjContentInfoList& AList);
// Removes top folders and the only-child folders of non-folders (a datacenter's own VM
// folder); their children move up. No node stays selected.
void TreeSpliceFolders(TObjContentInfoList& AList);
void TreeSetLevels(TObjContentInfoList& AList);

bool TreeNodeIs(TObjContentInfo& ANode, const char* AType);
// The nearest ancestor of type Datacenter; none when there is none.
TObjContentInfo* TreeDatacenterOf(TObjContentInfo& ANode);
