#pragma once
// Inventory nodes as the property collector returns them, for tests of the trees built from them.
#include <memory>
#include <string>
#include <vector>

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

// A reference property of a node: a VM's "resourcePool", a datacenter's "vmFolder".
inline void AddInventoryReference(TObjContentInfo& ANode, const char* AName, const char* AType, const char* AValue) {
  TDynamicProperty p;
  p.name = AName;
  p.Class = TDynamicPropertyClass::ManagedObjectReference;
  p.val = TDataValue(TManagedObjectReference{AType, AValue});
  ANode.ObjCont.propSet.push_back(std::move(p));
}

// A resource pool's record, as its summary and "owner" give it.
inline void MakeInventoryPool(TObjContentInfo& ANode, const char* AOwnerValue) {
  ANode.PRPI = std::make_unique<TRPInfo>();
  ANode.PRPI->Text = ANode.Text();
  ANode.PRPI->Type_ = ANode.ObjType();
  ANode.PRPI->Name = ANode.Name();
  TComputeResourceInfo owner;
  owner.Text = AOwnerValue;
  owner.Type_ = "ComputeResource";
  ANode.PRPI->CompRes = std::make_shared<const TComputeResourceInfo>(std::move(owner));
}

// A host as the VM tree takes its details: a hardware summary (AModel may be long), the VMs it
// lists by reference (in that order, repeats kept) and console NICs with these addresses.
inline void MakeInventoryHost(TObjContentInfo& ANode, const std::string& AModel, const std::vector<std::string>& AVMs,
                              const std::vector<std::string>& AConsoleIPs = {}) {
  TDataObject hw("HostHardwareSummary");
  hw.SetText("vendor", "Vendor");
  hw.SetText("model", AModel);
  hw.SetText("uuid", "uuid-" + ANode.Text());
  TDynamicProperty summary;
  summary.name = "summary.hardware";
  summary.Class = TDynamicPropertyClass::HostHardwareSummary;
  summary.val = TDataValue(std::move(hw));
  ANode.ObjCont.propSet.push_back(std::move(summary));
  TDataObject vms("ArrayOfManagedObjectReference");
  std::vector<TDataValue> refs;
  refs.reserve(AVMs.size());
  for (const std::string& v : AVMs) refs.emplace_back(TManagedObjectReference{"VirtualMachine", v});
  vms.SetArray("ManagedObjectReference", std::move(refs));
  TDynamicProperty vm;
  vm.name = "vm";
  vm.Class = TDynamicPropertyClass::ManagedObjectReferenceArray;
  vm.val = TDataValue(std::move(vms));
  ANode.ObjCont.propSet.push_back(std::move(vm));
  if (AConsoleIPs.empty()) return;
  std::vector<TDataValue> nics;
  nics.reserve(AConsoleIPs.size());
  for (const std::string& address : AConsoleIPs) {
    TDataObject ip("HostIpConfig");
    ip.SetText("ipAddress", address);
    TDataObject spec("HostVirtualNicSpec");
    spec.Set("ip", TDataValue(std::move(ip)));
    TDataObject nic("HostVirtualNic");
    nic.Set("spec", TDataValue(std::move(spec)));
    nics.emplace_back(std::move(nic));
  }
  TDataObject network("HostNetworkInfo");
  network.SetArray("consoleVnic", std::move(nics));
  TDynamicProperty config;
  config.name = "config.network";
  config.Class = TDynamicPropertyClass::HostNetworkInfo;
  config.val = TDataValue(std::move(network));
  ANode.ObjCont.propSet.push_back(std::move(config));
}

// One inventory of the two trees (a datacenter with its VM folder, host folder, compute resource,
// root pool and a host listing its VMs), with a loop of parent links in it; every VM keeps its
// place in both trees.
struct TLoopedInventory {
  const char* Case;
  std::vector<TInventoryNodeDef> Extra;  // appended to the datacenter's objects
  std::vector<std::string> Loop;         // the reference values the loop's line names
  const char* TopParent = nullptr;       // the top folder's parent folder
  bool PoolsLoop = false;                // the two pools name each other as parent
};

inline const std::vector<TLoopedInventory>& LoopedInventories() {
  static const std::vector<TLoopedInventory> cases = {
      {"two folders, each the other's parent",
       {{"Folder", "f-x", "X", "Folder", "f-y"},
        {"Folder", "f-y", "Y", "Folder", "f-x"},
        {"VirtualMachine", "vm-3", "c", "Folder", "f-x"}},
       {"f-x", "f-y"}},
      {"one object listed twice, each its own parent",
       {{"Folder", "f-t", "T", "Folder", "f-t"},
        {"VirtualMachine", "vm-3", "c", "Folder", "f-t"},
        {"Folder", "f-t", "T", "Folder", "f-t"}},
       {"f-t"}},
      {"a loop above the datacenter",
       {{"Folder", "f-up", "Up", "Folder", "group-d1"}},
       {"group-d1", "f-up"},
       "f-up"},
      {"two resource pools, each the other's parent", {}, {"rp-1", "rp-2"}, nullptr, true},
  };
  return cases;
}

// The case's answer in answer order: VMs hang under their folders and, by "resourcePool", under
// rp-1; the host lists vm-1 and vm-2.
inline TObjContentInfoList LoopedInventoryNodes(const TLoopedInventory& ACase) {
  std::vector<TInventoryNodeDef> defs = {
      {"Folder", "group-d1", "Datacenters", ACase.TopParent ? "Folder" : nullptr, ACase.TopParent},
      {"Datacenter", "dc-1", "DC", "Folder", "group-d1"},
      {"Folder", "group-v1", "vm", "Datacenter", "dc-1"},
      {"Folder", "group-h1", "host", "Datacenter", "dc-1"},
      {"ComputeResource", "cr-1", "CR", "Folder", "group-h1"},
      {"ResourcePool", "rp-1", "Resources", ACase.PoolsLoop ? "ResourcePool" : "ComputeResource",
       ACase.PoolsLoop ? "rp-2" : "cr-1"},
      {"ResourcePool", "rp-2", "Child", "ResourcePool", "rp-1"},
      {"HostSystem", "host-1", "esx", "ComputeResource", "cr-1"},
      {"VirtualMachine", "vm-1", "a", "Folder", "group-v1"},
      {"VirtualMachine", "vm-2", "b", "Folder", "group-v1"},
  };
  defs.insert(defs.end(), ACase.Extra.begin(), ACase.Extra.end());
  TObjContentInfoList list;
  for (const TInventoryNodeDef& d : defs) {
    list.push_back(MakeInventoryNode(d));
    TObjContentInfo& n = *list.back();
    if (n.PVMI) AddInventoryReference(n, "resourcePool", "ResourcePool", "rp-1");
    if (n.ObjType() == "ResourcePool") MakeInventoryPool(n, "cr-1");
    if (n.ObjType() == "HostSystem") MakeInventoryHost(n, "Model", {"vm-1", "vm-2"}, {"10.0.0.1"});
    if (n.ObjType() == "Datacenter") AddInventoryReference(n, "vmFolder", "Folder", "group-v1");
  }
  return list;
}

// A datacenter whose VM folder holds a chain of AFolders folders ("F1" in the VM folder, "F2" in
// F1, ...) and, for each entry of AVMsAt, a VM in the folder of that level (0: the VM folder
// itself), named "VM <n> at <level>" with n counting from 1; the datacenter's host lists every
// VM. The nodes as the property collector answers them, for VMTreeOfAnswer.
inline TObjContentInfoList FolderChainInventory(int AFolders, const std::vector<int>& AVMsAt) {
  TObjContentInfoList list;
  const auto add = [&list](const std::string& AType, const std::string& AValue, const std::string& AName,
                           const char* AParentType, const std::string& AParentValue) {
    list.push_back(MakeInventoryNode({AType.c_str(), AValue.c_str(), AName.c_str(), AParentType, AParentValue.c_str()}));
  };
  add("Folder", "group-d1", "Datacenters", nullptr, "");
  add("Datacenter", "dc-1", "DC", "Folder", "group-d1");
  AddInventoryReference(*list.back(), "vmFolder", "Folder", "group-v1");
  add("Folder", "group-v1", "vm", "Datacenter", "dc-1");
  add("Folder", "group-h1", "host", "Datacenter", "dc-1");
  add("HostSystem", "host-1", "esx", "Folder", "group-h1");
  TObjContentInfo& host = *list.back();
  for (int i = 1; i <= AFolders; ++i)
    add("Folder", "f-" + std::to_string(i), "F" + std::to_string(i), "Folder",
        i == 1 ? std::string("group-v1") : "f-" + std::to_string(i - 1));
  std::vector<std::string> vms;
  for (std::size_t k = 0; k < AVMsAt.size(); ++k) {
    const int level = AVMsAt[k];
    vms.push_back("vm-" + std::to_string(k + 1));
    add("VirtualMachine", vms.back(), "VM " + std::to_string(k + 1) + " at " + std::to_string(level), "Folder",
        level == 0 ? std::string("group-v1") : "f-" + std::to_string(level));
  }
  MakeInventoryHost(host, "Model", vms, {"10.0.0.1"});
  return list;
}
