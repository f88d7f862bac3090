#include <gtest/gtest.h>

#include "vsphere/InventoryTree.h"
#include "vsphere/VMWServer.h"
#include "tests/support/InventoryNodes.h"

namespace {

using TNodeDef = TInventoryNodeDef;

TObjContentInfoList MakeList(std::initializer_list<TNodeDef> ADefs) {
  TObjContentInfoList list;
  for (const TNodeDef& d : ADefs) list.push_back(MakeInventoryNode(d));
  return list;
}

std::string Shape(TObjContentInfoList& AList) {
  std::string s;
  for (auto& n : AList) {
    s += std::string(n->Level, ' ') + n->Name() + "(";
    for (TObjContentInfo* c = n->FirstChild; c; c = c->Sibling) s += c->Name() + (c->Sibling ? "," : "");
    s += ")\n";
  }
  return s;
}

}  // namespace

TEST(InventoryTree, FoldersWithoutVMsAndTheDatacentersOwnFolderGo) {
  TObjContentInfoList list = MakeList({
      {"Folder", "group-d1", "Datacenters", nullptr, nullptr},
      {"Folder", "f-e", "E", "Folder", "group-d1"},
      {"Folder", "f-p", "P", "Folder", "f-e"},
      {"Datacenter", "dc-1", "DC", "Folder", "f-p"},
      {"Folder", "vm-folder-1", "vm", "Datacenter", "dc-1"},
      {"Folder", "f-sub", "sub", "Folder", "vm-folder-1"},
      {"Folder", "f-empty", "empty", "Folder", "vm-folder-1"},
      {"VirtualMachine", "vm-a", "a", "FOLDER", "VM-Folder-1"},  // references match without case
      {"VirtualMachine", "vm-b", "b", "Folder", "f-sub"},
      {"VirtualMachine", "vm-c", "c", "Folder", "f-gone"},  // parent not in the answer
  });
  TreeLinkParents(list);
  for (auto& n : list) n->Selected = n->PVMI != nullptr;
  TreeSelectAncestors(list);
  TreePrune(list);
  TreeChainChildren(list);
  TObjContentInfo* dc = list[3].get();
  ASSERT_EQ(dc->Name(), "DC");
  EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(dc), "E/P");
  EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(list[1].get()), "");  // not a datacenter
  TreeSpliceFolders(list);
  TreeSetLevels(list);
  EXPECT_EQ(Shape(list),
            "E(P)\n"
            " P(DC)\n"
            "  DC(sub,a)\n"
            "   sub(b)\n"
            "   a()\n"
            "    b()\n"
            "c()\n");
  for (auto& n : list) EXPECT_FALSE(n->Selected);
  EXPECT_EQ(TreeDatacenterOf(*list[4]), dc);
}

TEST(InventoryTree, ANodeIsNotItsOwnParent) {
  TObjContentInfoList list = MakeList({
      {"Folder", "f-1", "self", "Folder", "f-1"},
      {"Folder", "f-1", "twin", nullptr, nullptr},
  });
  TreeLinkParents(list);
  EXPECT_EQ(list[0]->Parent, list[1].get());
  EXPECT_EQ(list[1]->Parent, nullptr);
}
