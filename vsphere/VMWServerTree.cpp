/*
 * Turns the server's inventory answer into linked nodes and works out which host and datacenter
 * each virtual machine belongs to. GetVMTree fetches the whole inventory and VMTreeOfAnswer links
 * it, collects each host's details once, copies them to the machines and then shapes the tree;
 * GetVirtualMachines flattens that result. GetVMHostInfo answers the same question for one machine
 * with its own query. Both paths need a logged-on connection, must link parents before looking for
 * datacenters, and fail when a machine and its host disagree about the datacenter.
 */
#include <unordered_map>

#include "foundation/TextUtils.h"

#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

namespace {

// Skipping empty addresses keeps stray separators out: adding "a", "" and "b" gives "a, b".
void AppendAddress(std::string& AList, const std::string& AAddress) {
  if (AAddress.empty()) return;
  if (!AList.empty()) AList += ", ";
  AList += AAddress;
}

// A missing link in the chain from NIC to address gives an empty text, which AppendAddress then
// ignores.
std::string IpOf(const TDataObject& ANic) {
  const TDataObject* spec = ANic.GetObject("spec");
  const TDataObject* ip = spec ? spec->GetObject("ip") : nullptr;
  return ip ? ip->GetText("ipAddress") : std::string();
}

// All four values must match, ignoring ASCII case.
bool SameDatacenter(const TVMHostInfo& AHost, const std::string& AText, const std::string& AType,
                    const std::string& AName, const std::string& APath) {
  return SameTextAscii(AHost.DatacenterText, AText) && SameTextAscii(AHost.DatacenterType, AType) &&
         SameTextAscii(AHost.DatacenterName, AName) && SameTextAscii(AHost.DatacenterPath.Text(), APath);
}

// The pointer belongs to ANode's property set and must not outlive it. It is null when the
// property is absent or holds no object.
const TDataObject* PropertyObject(TObjContentInfo& ANode, TDynamicPropertyClass AClass, const char* AName) {
  const int i = ANode.GetPropertyIndex(AClass, AName);
  return i >= 0 ? ANode.ObjCont.propSet[i].Object() : nullptr;
}

std::vector<TManagedObjectReference> VmsOf(TObjContentInfo& AHost) {
  const int i = AHost.GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReferenceArray, "vm");
  return i >= 0 ? AHost.ObjCont.propSet[i].References() : std::vector<TManagedObjectReference>{};
}

// Texts held once for every VM and host of the datacenter.
struct TDatacenterValues {
  TSharedText Text, Type, Name, Path;
};

// Walks the folder chain for the path, so VMTreeOfAnswer keeps the result for each datacenter.
TDatacenterValues DatacenterValues(TObjContentInfo& ADatacenter) {
  return {ADatacenter.Text(), ADatacenter.ObjType(), ADatacenter.Name(),
          TVMWServer::GetDatacenterFolderPath(&ADatacenter)};
}

void SetDatacenter(TVMHostInfo& AInfo, const TDatacenterValues& AValues) {
  AInfo.DatacenterText = AValues.Text;
  AInfo.DatacenterType = AValues.Type;
  AInfo.DatacenterName = AValues.Name;
  AInfo.DatacenterPath = AValues.Path;
}

// The path is left out on purpose: it is empty for a datacenter directly below the top folder.
bool HasDatacenter(const TVMHostInfo& AInfo) {
  return !AInfo.DatacenterText.empty() || !AInfo.DatacenterType.empty() || !AInfo.DatacenterName.empty();
}

// The host's own fields, without its datacenter and addresses.
void FillHostFields(TObjContentInfo& AHost, TVMHostInfo& AInfo) {
  AInfo.HostText = AHost.Text();
  AInfo.HostType = AHost.ObjType();
  AInfo.HostName = AHost.Name();
  // Without a hardware summary HostID and HostHW keep their earlier contents.
  if (const TDataObject* hw = PropertyObject(AHost, TDynamicPropertyClass::HostHardwareSummary, "summary.hardware")) {
    AInfo.HostID = hw->GetText("uuid");
    std::string vendorModel = hw->GetText("vendor");
    if (const std::string model = hw->GetText("model"); !model.empty()) vendorModel += ", " + model;
    AInfo.HostHW = std::move(vendorModel);
  }
}

// Tests only that the property is there; FillHostFields checks again that it holds an object.
bool IsHostWithHardware(TObjContentInfo& ANode) {
  return TreeNodeIs(ANode, "HostSystem") &&
         ANode.GetPropertyIndex(TDynamicPropertyClass::HostHardwareSummary, "summary.hardware") >= 0;
}

}  // namespace

// Needs the Parent links in place. For Top/A/B/Datacenter the walk collects B, A, Top; Top is
// dropped and the rest is joined in reverse as "A/B". A datacenter directly below the top folder
// gives an empty path.
std::string TVMWServer::GetDatacenterFolderPath(TObjContentInfo* Node) {
  if (!Node || !TreeNodeIs(*Node, "Datacenter")) return {};
  std::vector<std::string> names;  // innermost first
  for (TObjContentInfo* p = Node->Parent; p && TreeNodeIs(*p, "Folder"); p = p->Parent) names.push_back(p->Name());
  if (!names.empty()) names.pop_back();  // the top folder
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + *it;
  return path;
}

struct TVMWServer::TManagementAddresses {
  std::unordered_map<std::string, TSharedText> ByManager;  // by the NIC manager's reference
};

// Tries three sources and returns the first that yields an address: the console NICs, the host's
// NIC manager, then the NICs in the "Management Network" port group. Failures while reading a
// source are swallowed, so the worst outcome is an empty text. AAsked may be null; the manager's
// answer is then not remembered.
TSharedText TVMWServer::HostIP(TObjContentInfo& AHost, TManagementAddresses* AAsked) {
  std::string ips;
  const TDataObject* network = PropertyObject(AHost, TDynamicPropertyClass::HostNetworkInfo, "config.network");
  try {
    if (network)
      for (const TDataValue* v : network->GetAll("consoleVnic"))
        if (v->Object()) AppendAddress(ips, IpOf(*v->Object()));
  } catch (const std::exception&) {
  }
  if (!ips.empty()) return ips;
  const int i = AHost.GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReference, "configManager.virtualNicManager");
  const TManagedObjectReference* manager = i >= 0 ? AHost.ObjCont.propSet[i].val.Reference() : nullptr;
  // Each selected NIC once, in the order first selected, with the address of the first candidate
  // of its key that has one: an answer naming keys again adds nothing. A failed call gives none.
  const auto askManager = [&]() -> TSharedText {
    std::string management;
    try {
      TDataObject request;
      request.SetText("nicType", "management");
      const TDataObject config = CallPort("QueryNetConfig", *manager, std::move(request));
      // Maps a NIC key to its address. With candidates k1 (no address), k1 (a) and k2 (b), the
      // selection k2, k1, k2 gives "b, a".
      std::unordered_map<std::string, std::string> addresses;
      for (const TDataValue* c : config.GetAll("candidateVnic"))
        if (c->Object())
          if (std::string& address = addresses[c->Object()->GetText("key")]; address.empty())
            address = IpOf(*c->Object());
      for (const TDataValue* k : config.GetAll("selectedVnic"))
        if (const auto it = addresses.find(k->Text()); it != addresses.end()) {
          AppendAddress(management, it->second);
          addresses.erase(it);
        }
    } catch (const std::exception&) {
      // Drops addresses gathered before the failure, so that a partial list is not taken for the
      // answer.
      management.clear();
    }
    return management;
  };
  if (manager) {
    // A host the answer lists again asks its manager once and shares the text.
    const std::string key = InventoryRefKey(manager->Type, manager->Value);
    // Null means not asked yet, which differs from a remembered empty answer.
    const TSharedText* known = nullptr;
    if (AAsked)
      if (const auto it = AAsked->ByManager.find(key); it != AAsked->ByManager.end()) known = &it->second;
    const TSharedText management = known ? *known : askManager();
    // Empty answers are stored as well, so a manager whose call failed is not asked again for the
    // same tree.
    if (AAsked && !known) AAsked->ByManager.emplace(key, management);
    if (!management.empty()) return management;
  }
  try {
    if (network)
      for (const TDataValue* v : network->GetAll("vnic"))
        if (v->Object() && SameTextAscii(v->Object()->GetText("portgroup"), "Management Network"))
          AppendAddress(ips, IpOf(*v->Object()));
  } catch (const std::exception&) {
  }
  return ips;
}

// Used for a single host, so the NIC manager's answer is not shared. With no datacenter above the
// host, those fields stay as they were and the caller has to check for that.
void TVMWServer::FillHostInfo(TObjContentInfo& AHost, TVMHostInfo& AInfo) {
  FillHostFields(AHost, AInfo);
  if (TObjContentInfo* dc = TreeDatacenterOf(AHost)) SetDatacenter(AInfo, DatacenterValues(*dc));
  AInfo.HostIP = HostIP(AHost);
}

bool TVMWServer::GetVMTree(TObjContentInfoList& AList, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  bool result = false;
  try {
    TObjectContents objects;
    if (!RetrieveProperties(CreateVMFilterSpec(ContentRef("rootFolder")), objects, ErrorDesc)) {
      ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
    } else {
      // Moves each object into its node; objects holds only emptied entries afterwards.
      for (TObjectContent& o : objects) AList.push_back(std::make_unique<TObjContentInfo>(std::move(o)));
      result = VMTreeOfAnswer(AList, ErrorDesc);
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    result = false;
  }
  // A failure empties the whole list, including nodes the caller had put there before.
  if (!result) AList.clear();
  return result;
}

// Returns false when the caller's stop is seen or a datacenter does not match. The list may then
// be half processed, and GetVMTree clears it.
bool TVMWServer::VMTreeOfAnswer(TObjContentInfoList& AList, std::string& ErrorDesc) {
  ErrorDesc.clear();
  // Has to run first, since the datacenter lookup below follows the Parent links it sets.
  for (const std::string& loop : TreeLinkParents(AList)) LogMsg(almtWarning, loop);
  for (auto& n : AList) n->Selected = n->PVMI != nullptr;

  // Each node's datacenter from its parent's, and each datacenter's values once: a deep folder
  // chain is walked once, not once per VM and host below it.
  std::unordered_map<const TObjContentInfo*, TObjContentInfo*> dcOf;
  dcOf.reserve(AList.size());
  // Parents must come first, because each node copies the entry already made for its parent.
  for (TObjContentInfo* n : TreeParentsFirst(AList)) {
    TObjContentInfo* p = n->Parent;
    const auto above = p ? dcOf.find(p) : dcOf.end();
    // Holds the nearest datacenter above a node, not the node itself. For Datacenter > Folder >
    // VM, the folder gets its parent and the VM copies the folder's entry; a node without a parent
    // gets null.
    dcOf[n] = !p ? nullptr : TreeNodeIs(*p, "Datacenter") ? p : above != dcOf.end() ? above->second : nullptr;
  }
  std::unordered_map<const TObjContentInfo*, TDatacenterValues> dcValues;
  // Null is a valid key and gives empty values, so a machine outside any datacenter needs no
  // special case. The references returned stay valid while further entries are added.
  const auto valuesOf = [&dcValues](TObjContentInfo* ADc) -> const TDatacenterValues& {
    const auto [it, added] = dcValues.try_emplace(ADc);
    if (added && ADc) it->second = DatacenterValues(*ADc);
    return it->second;
  };

  // Each host's details once; a VM takes those of the last host listing it (not itself), however
  // often hosts list it.
  struct THost {
    TObjContentInfo* Node;
    TVMHostInfo Info;
  };
  struct TListedBy {
    int Last = -1, Before = -1;  // hosts by index, Before != Last
  };
  // Grows while hosts are collected, which can move its elements. For that reason listedBy keeps
  // indexes, and pointers into it are taken only in the later loop.
  std::vector<THost> hosts;
  std::unordered_map<std::string, TListedBy> listedBy;
  TManagementAddresses asked;
  for (auto& n : AList) {
    if (!IsHostWithHardware(*n)) continue;
    // A host's address may take a query of its own, and an inventory may list thousands.
    if (StopNow()) {
      ErrorDesc = EStopped().what();
      return false;
    }
    const int h = static_cast<int>(hosts.size());
    THost& host = hosts.emplace_back(THost{n.get(), {}});
    FillHostFields(*n, host.Info);
    if (TObjContentInfo* dc = dcOf[n.get()]) SetDatacenter(host.Info, valuesOf(dc));
    host.Info.HostIP = HostIP(*n, &asked);
    for (const TManagedObjectReference& vm : VmsOf(*n)) {
      TListedBy& by = listedBy[InventoryRefKey(vm.Type, vm.Value)];
      // Repeated listings by one host change nothing. If host 0 lists a machine once and host 1
      // lists it twice, Last is 1 and Before is 0.
      if (by.Last != h) {
        by.Before = by.Last;
        by.Last = h;
      }
    }
  }

  for (auto& n : AList) {
    if (!n->PVMI) continue;
    const THost* host = nullptr;
    if (const auto by = listedBy.find(InventoryRefKey(n->ObjType(), n->Text())); by != listedBy.end()) {
      // When the last host listing the machine is the machine's own node, the one before it is
      // used; -1 means there is none.
      const int h = hosts[by->second.Last].Node != n.get() ? by->second.Last : by->second.Before;
      if (h >= 0) host = &hosts[h];
    }
    TVMHostInfo& info = n->PVMI->VMHostInfo;
    // A machine that no host lists keeps the host details it already carries.
    if (host) info = host->Info;
    TObjContentInfo* dc = dcOf[n.get()];
    // Details without a datacenter take the machine's own. Otherwise the two must agree; the
    // comparison is skipped when host and machine hang below the same datacenter node, as the
    // values then have one source.
    const TDatacenterValues& own = valuesOf(dc);
    if (!HasDatacenter(info)) {
      SetDatacenter(info, own);
    } else if (!(host && dcOf[host->Node] == dc) && !SameDatacenter(info, own.Text, own.Type, own.Name, own.Path)) {
      // One machine that does not match fails the whole inventory, not just its own entry.
      ErrorDesc = "Datacenter mish-mash for virtual machine \"" + n->PVMI->VMName + "\"";
      return false;
    }
  }
  // The steps that reshape the list come last: dcOf and hosts hold plain pointers to its nodes, so
  // nothing may drop a node before their last use.
  TreeSelectAncestors(AList);
  TreePrune(AList);
  TreeChainChildren(AList);
  TreeSpliceFolders(AList);
  TreeSetLevels(AList);
  return true;
}

// Appends to AList without clearing it, and leaves it untouched on failure.
bool TVMWServer::GetVirtualMachines(TObjContentInfoList& AList, std::string& ErrorDesc) {
  TObjContentInfoList tree;
  if (!GetVMTree(tree, ErrorDesc)) return false;
  for (auto& n : tree) {
    if (!n->PVMI) continue;
    // The linked nodes may be destroyed with the local tree, so these pointers must not leave with
    // the machine.
    n->Parent = n->FirstChild = n->Sibling = nullptr;
    AList.push_back(std::move(n));
  }
  return true;
}

// Clears VMHostInfo first, but a false return can still leave it partly filled: the datacenter
// checks run after the host's fields are set. Callers must go by the return value.
bool TVMWServer::GetVMHostInfo(const std::string& AVMObjRefText, const std::string& AVMObjRefType,
                               TVMHostInfo& VMHostInfo, std::string& ErrorDesc) {
  ClearVMHostInfo(VMHostInfo);
  ErrorDesc.clear();
  if (AVMObjRefText.empty() || AVMObjRefType.empty()) {
    ErrorDesc = "VM undefined";
    return false;
  }
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    TObjectContents objects;
    if (!RetrieveProperties(CreateVMHostInfoFilterSpec({AVMObjRefType, AVMObjRefText}), objects, ErrorDesc)) {
      ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
      return false;
    }
    TObjContentInfoList nodes;
    for (TObjectContent& o : objects) nodes.push_back(std::make_unique<TObjContentInfo>(std::move(o)));
    return VMHostInfoOfAnswer(nodes, AVMObjRefText, AVMObjRefType, VMHostInfo, ErrorDesc);
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

bool TVMWServer::VMHostInfoOfAnswer(TObjContentInfoList& ANodes, const std::string& AVMObjRefText,
                                    const std::string& AVMObjRefType, TVMHostInfo& VMHostInfo,
                                    std::string& ErrorDesc) {
  ErrorDesc.clear();
  for (const std::string& loop : TreeLinkParents(ANodes)) LogMsg(almtWarning, loop);
  const std::string key = InventoryRefKey(AVMObjRefType, AVMObjRefText);
  TObjContentInfo* vm = nullptr;
  // Runs through without a break, so if the answer names the machine twice, the last node counts.
  for (auto& n : ANodes)
    if (InventoryRefKey(n->ObjType(), n->Text()) == key) vm = n.get();
  if (!vm) {
    ErrorDesc = "Virtual machine not found";
    return false;
  }
  TObjContentInfo* host = nullptr;
  // The first host that lists the machine is taken, whereas VMTreeOfAnswer takes the last one.
  for (auto& n : ANodes) {
    if (!TreeNodeIs(*n, "HostSystem")) continue;
    for (const TManagedObjectReference& r : VmsOf(*n))
      if (InventoryRefKey(r.Type, r.Value) == key) {
        host = n.get();
        break;
      }
    // The break above leaves only the inner loop; this one ends the search.
    if (host) break;
  }
  if (!host) {
    ErrorDesc = "Virtual machine Host system not found";
    return false;
  }
  // Checked here because FillHostFields passes over missing hardware without a word.
  if (!PropertyObject(*host, TDynamicPropertyClass::HostHardwareSummary, "summary.hardware")) {
    ErrorDesc = "Virtual machine Host system HW not found";
    return false;
  }
  FillHostInfo(*host, VMHostInfo);
  // FillHostInfo likewise skips a missing datacenter silently, so it is tested separately before
  // the comparison.
  if (!TreeDatacenterOf(*host)) {
    ErrorDesc = "Host system Datacenter not found";
    return false;
  }
  TObjContentInfo* vmDc = TreeDatacenterOf(*vm);
  if (!vmDc) {
    ErrorDesc = "Virtual machine Datacenter not found";
    return false;
  }
  if (!SameDatacenter(VMHostInfo, vmDc->Text(), vmDc->ObjType(), vmDc->Name(), GetDatacenterFolderPath(vmDc))) {
    ErrorDesc = "Virtual machine Datacenter mish-mash";
    return false;
  }
  return true;
}
