#pragma once
// Inventory nodes as the property collector returns them, for tests of the trees built from them.
#include <memory>
#include <string>

#include "vsphere/InventoryTree.h"

struct TInventoryNodeDef {
  const char* Type;
  const char* Value;
  const char* Name;
  const char* ParentType;  // nullptr: no parent property
  const char* ParentValue;
};

// The node's name, its parent when it has one and, for a VM, a VM record carrying the name.
inline std::unique_ptr<TObjContentInfo> MakeInventoryNode(const TInventoryNodeDef& d) {
  TObjectContent o;
  o.obj = TManagedObjectReference{d.Type, d.Value};
  TDynamicProperty name;
  name.name = "name";
  name.val = TDataValue(std::string(d.Name));
  o.propSet.push_back(name);
  if (d.ParentType) {
    TDynamicProperty parent;
    parent.name = "parent";
    parent.Class = TDynamicPropertyClass::ManagedObjectReference;
    parent.val = TDataValue(TManagedObjectReference{d.ParentType, d.ParentValue});
    o.propSet.push_back(parent);
  }
  auto node = std::make_unique<TObjContentInfo>(std::move(o));
  if (std::string(d.Type) == "VirtualMachine") {
    node->PVMI = std::make_unique<TVMInfo>();
    node->PVMI->VMName = d.Name;
  }
  return node;
}
