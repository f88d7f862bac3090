#include <memory>
#include <unordered_map>

#include "foundation/TextUtils.h"
#include "vsphere/VMWServerConfigOption.h"

namespace {

const TDataObject* PropertyObject(TObjContentInfo& ANode, TDynamicPropertyClass AClass, const char* AName) {
  const int i = ANode.GetPropertyIndex(AClass, AName);
  return i >= 0 ? ANode.ObjCont.propSet[i].Object() : nullptr;
}

std::vector<TManagedObjectReference> References(TObjContentInfo& ANode, const char* AName) {
  const int i = ANode.GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReferenceArray, AName);
  return i >= 0 ? ANode.ObjCont.propSet[i].References() : std::vector<TManagedObjectReference>{};
}

// A reference as written, for records that keep its spelling.
std::string ExactRefKey(const TManagedObjectReference& ARef) {
  return std::to_string(ARef.Type.size()) + ':' + ARef.Type + ARef.Value;
}

void AppendDesc(std::string& ADesc, const std::string& APart) {
  if (!ADesc.empty()) ADesc += ", ";
  ADesc += APart;
}

TDataStoreInfo DatastoreInfo(TObjContentInfo& ANode, const TDataObject& ASummary, bool AAPI5up) {
  TDataStoreInfo ds;
  ds.Text = ANode.Text();
  ds.Type_ = ANode.ObjType();
  ds.Name = ASummary.GetText("name");
  ds.Url = ASummary.GetText("url");
  ds.FreeSpace_x64 = ASummary.GetInt("freeSpace");
  ds.Capacity_x64 = ASummary.GetInt("capacity");
  ds.FSType = ASummary.GetText("type");
  ds.Accessible = ASummary.GetBool("accessible");
  ds.multipleHostAccess = ASummary.GetBool("multipleHostAccess");
  if (!ds.Accessible) {
    ds.Url.clear();
    ds.FreeSpace_x64 = ds.Capacity_x64 = 0;
  }
  if (const TDataObject* c = PropertyObject(ANode, TDynamicPropertyClass::DatastoreCapability, "capability"))
    ds.perFileThinProvisioningSupported = c->GetBool("perFileThinProvisioningSupported");
  const int i = ANode.GetPropertyIndexEx("info");
  const TDynamicProperty* info = i >= 0 ? &ANode.ObjCont.propSet[i] : nullptr;
  const TDataObject* o = info ? info->Object() : nullptr;
  if (!o) return ds;
  switch (info->Class) {
    case TDynamicPropertyClass::LocalDatastoreInfo:
      ds.Desc = o->GetText("path");
      ds.MaxFileSize = o->GetInt("maxFileSize");
      break;
    case TDynamicPropertyClass::NasDatastoreInfo:
      if (const TDataObject* nas = o->GetObject("nas")) {
        if (const std::string h = nas->GetText("remoteHost"); !h.empty()) AppendDesc(ds.Desc, "Host: " + h);
        if (const std::string p = nas->GetText("remotePath"); !p.empty()) AppendDesc(ds.Desc, "Path: " + p);
        if (const std::string u = nas->GetText("userName"); !u.empty()) AppendDesc(ds.Desc, "User: " + u);
      }
      ds.MaxFileSize = o->GetInt("maxFileSize");
      break;
    case TDynamicPropertyClass::VmfsDatastoreInfo:
      if (const TDataObject* vmfs = o->GetObject("vmfs")) {
        if (AAPI5up) AppendDesc(ds.Desc, vmfs->GetBool("ssd") ? "SSD" : "Non-SSD");
        if (const std::string v = vmfs->GetText("version"); !v.empty()) AppendDesc(ds.Desc, "Version: " + v);
      }
      ds.MaxFileSize = o->GetInt("maxFileSize");
      break;
    default:
      break;
  }
  return ds;
}

// The disk kinds a configuration option offers; the last flat version-2 backing option wins.
void ReadDiskSupport(const TDataObject& AOption, THostSystemInfo& AHost) {
  const TDataObject* hardware = AOption.GetObject("hardwareOptions");
  if (!hardware) return;
  for (const TDataValue* device : hardware->GetAll("virtualDeviceOption")) {
    if (!device->Object() || !device->Object()->IsA("VirtualDiskOption")) continue;
    for (const TDataValue* backing : device->Object()->GetAll("backingOption")) {
      const TDataObject* b = backing->Object();
      if (!b || !b->IsA("VirtualDiskFlatVer2BackingOption")) continue;
      const TDataObject* thin = b->GetObject("thinProvisioned");
      const TDataObject* scrub = b->GetObject("eagerlyScrub");
      AHost.SupportsVDFlatVer2 = true;
      AHost.SupportsThinProv = thin && thin->GetBool("supported");
      AHost.SupportsEagerlyScrub = scrub && scrub->GetBool("supported");
    }
  }
}

// Parents as in the VM tree, except that a VM hangs under its resource pool. The texts of the
// loops cut.
std::vector<std::string> LinkPoolParents(TObjContentInfoList& AList) {
  std::vector<std::string> loops = TreeLinkParents(AList);
  std::unordered_map<std::string, TObjContentInfo*> byRef;
  for (auto& n : AList) byRef.emplace(InventoryRefKey(n->ObjType(), n->Text()), n.get());
  for (auto& n : AList) {
    n->Selected = n->PVMI || n->PRPI;
    if (!n->PVMI) continue;
    n->Parent = nullptr;
    const std::string text = n->ResourcePoolText();
    if (text.empty()) continue;
    const auto it = byRef.find(InventoryRefKey(n->ResourcePoolType(), text));
    if (it != byRef.end() && it->second != n.get()) n->Parent = it->second;
  }
  // A pool's parent link may lead back to a VM that now hangs under that pool.
  for (std::string& loop : TreeCutParentLoops(AList)) loops.push_back(std::move(loop));
  return loops;
}

// The wizard shows 64 levels of the tree, so no datacenter it offers lies below more folders; a
// path keeps that many names, which bounds each folder's path.
constexpr int kMaxParentFolders = 64;

// Each node's path follows from its parent's: the parent's path and name when the parent is a
// folder inside a folder, else empty. The children of one folder share one path, so a folder
// holding many objects holds its path once.
void SetParentFolders(TObjContentInfoList& AList) {
  struct TPath {
    TSharedText Text;
    int Names = 0;
  };
  std::unordered_map<const TObjContentInfo*, TPath> paths;  // of the nodes that have one
  std::unordered_map<const TObjContentInfo*, TPath> childPaths;  // by parent
  for (TObjContentInfo* n : TreeParentsFirst(AList)) {
    n->ParentFolders.clear();
    TObjContentInfo* p = n->Parent;
    if (!p || !TreeNodeIs(*p, "Folder") || !p->Parent || !TreeNodeIs(*p->Parent, "Folder")) continue;
    auto [child, added] = childPaths.try_emplace(p);
    if (added) {
      const auto above = paths.find(p);
      TPath path = above != paths.end() ? above->second : TPath{};
      if (path.Names < kMaxParentFolders) {
        path.Text = path.Text.empty() ? p->Name() : path.Text + "/" + p->Name();
        ++path.Names;
      }
      child->second = std::move(path);
    }
    n->ParentFolders = child->second.Text;
    paths.emplace(n, child->second);
  }
}

}  // namespace

void TVMWServer::CollectComputeResources(const std::string& VMVersion, TObjContentInfoList& AList) {
  // Each datastore, host and compute resource is read once (the first node of its reference in
  // list order wins) and every entry naming it shares that record, so memory follows the answer
  // however often the answer names one object.
  std::unordered_map<std::string, std::shared_ptr<const TDataStoreInfo>> datastores;
  for (auto& n : AList) {
    if (!TreeNodeIs(*n, "DataStore")) continue;
    const TDataObject* s = PropertyObject(*n, TDynamicPropertyClass::DatastoreSummary, "summary");
    std::string key = InventoryRefKey(n->ObjType(), n->Text());
    if (s && !datastores.count(key))
      datastores.emplace(std::move(key), std::make_shared<const TDataStoreInfo>(DatastoreInfo(*n, *s, APIVer5up())));
  }
  // A reference that names no datastore stays as written, one record per spelling.
  std::unordered_map<std::string, std::shared_ptr<const TDataStoreInfo>> unnamed;
  auto datastoreOf = [&](const TManagedObjectReference& r) -> std::shared_ptr<const TDataStoreInfo> {
    if (!r.Value.empty())
      if (const auto it = datastores.find(InventoryRefKey(r.Type, r.Value)); it != datastores.end()) return it->second;
    auto& slot = unnamed[ExactRefKey(r)];
    if (!slot) {
      TDataStoreInfo d;
      d.Text = r.Value;
      d.Type_ = r.Type;
      slot = std::make_shared<const TDataStoreInfo>(std::move(d));
    }
    return slot;
  };
  struct THostRecord {
    std::string Name;
    TSharedList<TDataStoreInfo> DataStores;
  };
  std::unordered_map<std::string, THostRecord> hosts;
  for (auto& n : AList) {
    if (!TreeNodeIs(*n, "HostSystem") ||
        n->GetPropertyIndex(TDynamicPropertyClass::HostHardwareSummary, "summary.hardware") < 0)
      continue;
    std::string key = InventoryRefKey(n->ObjType(), n->Text());
    if (hosts.count(key)) continue;
    TSharedList<TDataStoreInfo>::TItems list;
    for (const TManagedObjectReference& r : References(*n, "datastore")) list.push_back(datastoreOf(r));
    hosts.emplace(std::move(key), THostRecord{n->Name(), TSharedList<TDataStoreInfo>(std::move(list))});
  }
  // Entries alike in reference (as written) and disk kinds are one record.
  std::unordered_map<std::string, std::shared_ptr<const THostSystemInfo>> entries;
  std::unordered_map<std::string, std::shared_ptr<const TComputeResourceInfo>> computeResources;
  TConfigOptionCache cache;
  for (auto& n : AList) {
    // A cluster is a compute resource whose pools are restore targets as well.
    if (!TreeNodeIs(*n, "ComputeResource") && !TreeNodeIs(*n, "ClusterComputeResource")) continue;
    std::string crKey = InventoryRefKey(n->ObjType(), n->Text());
    if (computeResources.count(crKey)) continue;
    TComputeResourceInfo cr;
    cr.Text = n->Text();
    cr.Type_ = n->ObjType();
    cr.Name = n->Name();
    const int b = n->GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReference, "environmentBrowser");
    const TManagedObjectReference* browser = b >= 0 ? n->ObjCont.propSet[b].val.Reference() : nullptr;
    if (browser) {
      cr.EnvBrowserText = browser->Value;
      cr.EnvBrowserType = browser->Type;
    }
    TSharedList<THostSystemInfo>::TItems list;
    for (const TManagedObjectReference& r : References(*n, "host")) {
      THostSystemInfo h;
      h.Text = r.Value;
      h.Type_ = r.Type;
      if (!r.Value.empty()) {
        try {
          TDataObject option;
          if (GetVMConfigOptionCached(VMVersion, browser, &r, option, &cache)) ReadDiskSupport(option, h);
        } catch (const std::exception&) {
        }
      }
      const std::string key = ExactRefKey(r) + (h.SupportsVDFlatVer2 ? '1' : '0') +
                              (h.SupportsThinProv ? '1' : '0') + (h.SupportsEagerlyScrub ? '1' : '0');
      auto& slot = entries[key];
      if (!slot) {
        if (!r.Value.empty())
          if (const auto it = hosts.find(InventoryRefKey(r.Type, r.Value)); it != hosts.end()) {
            h.Name = it->second.Name;
            h.DataStores = it->second.DataStores;
          }
        slot = std::make_shared<const THostSystemInfo>(std::move(h));
      }
      list.push_back(slot);
    }
    cr.Hosts = TSharedList<THostSystemInfo>(std::move(list));
    computeResources.emplace(std::move(crKey), std::make_shared<const TComputeResourceInfo>(std::move(cr)));
  }
  for (auto& n : AList) {
    if (!n->PRPI || n->PRPI->CompRes->Text.empty()) continue;
    const auto it = computeResources.find(InventoryRefKey(n->PRPI->CompRes->Type_, n->PRPI->CompRes->Text));
    if (it != computeResources.end()) n->PRPI->CompRes = it->second;
  }
}

bool TVMWServer::GetResoucePoolTree(const std::string& VMVersion, TObjContentInfoList& AList, std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    TObjectContents objects;
    if (!RetrieveProperties(CreateVMFilterSpec(ContentRef("rootFolder")), objects, ErrorDesc)) {
      ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
      return false;
    }
    for (TObjectContent& o : objects) AList.push_back(std::make_unique<TObjContentInfo>(std::move(o)));
    ResourcePoolTreeOfAnswer(VMVersion, AList);
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

void TVMWServer::ResourcePoolTreeOfAnswer(const std::string& VMVersion, TObjContentInfoList& AList) {
  for (const std::string& loop : LinkPoolParents(AList)) LogMsg(almtWarning, loop);
  TreeSelectAncestors(AList);
  SetParentFolders(AList);
  CollectComputeResources(VMVersion, AList);
  TreePrune(AList);
  TreeChainChildren(AList);
  TreeSpliceFolders(AList);
  TreeSetLevels(AList);
}
