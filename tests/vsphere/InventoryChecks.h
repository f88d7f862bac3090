#pragma once
// Checks the inventory-tree tests share.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "vsphere/InventoryTree.h"

inline std::set<std::string> VMNames(const TObjContentInfoList& AList) {
  std::set<std::string> names;
  for (auto& n : AList)
    if (n->PVMI) names.insert(n->PVMI->VMName);
  return names;
}

// Every node's level is its number of ancestors, counted by a walk that may not pass the list's
// size (it would, on a loop).
inline void ExpectLevelsOfATree(const TObjContentInfoList& AList) {
  for (auto& n : AList) {
    int depth = 0;
    for (const TObjContentInfo* p = n->Parent; p && depth <= static_cast<int>(AList.size()); p = p->Parent) ++depth;
    EXPECT_EQ(n->Level, depth) << n->Name();
  }
}
