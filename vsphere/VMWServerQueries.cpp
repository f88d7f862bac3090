/*
 * Builds the property filters that walk the vSphere inventory, and reads the properties of a
 * single virtual machine. One pair of builders walks down from a root to everything beneath it;
 * the other climbs from a virtual machine to its datacenter and then down to the hosts. In each
 * pair one method fixes the property list and hands it to the other, which adds the traversal. The
 * virtual machine readers need no traversal: they name the object directly, go through
 * RetrieveProperties, and can also collect the snapshots whose names carry this program's prefix.
 */
#include "foundation/TextUtils.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/ObjContentInfo.h"

namespace {

const char kOwnSnapshotPrefix[] = "QBrontavex_";

// A named traversal; no select set is sent when ASelect is empty.
TDataObject Traversal(const std::string& AName, const std::string& AType, const std::string& APath,
                      const std::vector<std::string>& ASelect) {
  std::vector<TDataObject> select;
  // A select entry is only the name of another traversal in the same filter. That is how a
  // traversal can refer to itself or to one defined later, and why each name used must also be
  // defined in the filter.
  for (const std::string& s : ASelect) select.push_back(vim25::SelectionSpec::CreateEx(s));
  TDataObject t = select.empty() ? vim25::TraversalSpec::CreateEx2(AType, APath)
                                 : vim25::TraversalSpec::CreateEx3(AType, APath, std::move(select));
  t.SetText("name", AName);
  return t;
}

// Recurses per level of the snapshot tree, which is never deeper than the answer's XML: the
// reader refuses elements nested past TXmlLimits::MaxDepth.
void ScanBackupSnapshots(const std::vector<const TDataValue*>& AList, const std::string& AText,
                         const std::string& AType, TVMBackupSnapshots& ASnapshots) {
  for (const TDataValue* v : AList) {
    const TDataObject* node = v->Object();
    if (!node) continue;
    const TManagedObjectReference* snapshot = node->GetReference("snapshot");
    const TManagedObjectReference* vm = node->GetReference("vm");
    const std::string name = node->GetText("name");
    // Type and value are both compared, since a managed object reference is identified by the two
    // together.
    if (snapshot && vm && SameTextAscii(vm->Value, AText) && SameTextAscii(vm->Type, AType) &&
        TextStartsWith(kOwnSnapshotPrefix, name))
      ASnapshots.push_back({name, snapshot->Value, snapshot->Type});
    // The children are scanned even when the node itself was not taken, because a snapshot with
    // the prefix may sit below one without it.
    ScanBackupSnapshots(node->GetAll("childSnapshotList"), AText, AType, ASnapshots);
  }
}

}  // namespace

// The select set holds the whole graph, and each traversal names the ones that may follow it. From
// a root folder a path can run folder, datacenter, host folder, compute resource, host, datastore.
// A root of another listed type joins the graph at its own traversal.
TDataObject TVMWServer::CreateSearchVMFilterSpec(TManagedObjectReference Root, std::vector<TDataObject> PropSet) {
  const std::string folder = "folderTraversalSpec", dcVm = "datacenterVmTraversalSpec",
                    dcHost = "datacenterHostTraversalSpec", crHost = "computeResourceHostTraversalSpec",
                    crRp = "computeResourceRpTraversalSpec", rp = "resourcePoolTraversalSpec",
                    hostDs = "HostSystemDatastoreTraversalSpec";
  std::vector<TDataObject> select;
  // Naming itself lets the walk enter folders nested to any depth. The datacenter and compute
  // resource traversals are listed because a folder's children can be of those types as well.
  select.push_back(Traversal(folder, "Folder", "childEntity", {folder, dcHost, dcVm, crRp, crHost}));
  select.push_back(Traversal(dcVm, "Datacenter", "vmFolder", {folder}));
  select.push_back(Traversal(dcHost, "Datacenter", "hostFolder", {folder}));
  select.push_back(Traversal(crHost, "ComputeResource", "host", {hostDs}));
  select.push_back(Traversal(crRp, "ComputeResource", "resourcePool", {rp}));
  // Resource pools nest like folders, so this one also repeats itself.
  select.push_back(Traversal(rp, "ResourcePool", "resourcePool", {rp}));
  select.push_back(Traversal(hostDs, "HostSystem", "datastore", {}));
  return vim25::PropertyFilterSpec::CreateEx2(std::move(PropSet),
                                              {vim25::ObjectSpec::CreateEx3(std::move(Root), false, std::move(select))});
}

// A traversal only reaches objects; the type needs a property spec here for its properties to come
// back. Each type asks for "parent" and "name", so the flat answer can be put together as a tree.
TDataObject TVMWServer::CreateVMFilterSpec(TManagedObjectReference moref) {
  std::vector<TDataObject> props;
  props.push_back(vim25::PropertySpec::CreateEx3("Folder", false, {"parent", "name"}));
  props.push_back(vim25::PropertySpec::CreateEx3("Datacenter", false, {"parent", "name", "vmFolder"}));
  props.push_back(vim25::PropertySpec::CreateEx3("ResourcePool", false, {"parent", "name", "vm", "owner", "summary"}));
  props.push_back(vim25::PropertySpec::CreateEx3("ComputeResource", false, {"parent", "name", "host", "environmentBrowser"}));
  props.push_back(vim25::PropertySpec::CreateEx3(
      "HostSystem", false,
      {"parent", "name", "datastore", "summary.hardware", "vm", "config.network", "configManager.virtualNicManager"}));
  props.push_back(vim25::PropertySpec::CreateEx3("Datastore", false, {"parent", "name", "capability", "info", "summary"}));
  props.push_back(vim25::PropertySpec::CreateEx3(
      "VirtualMachine", false, {"parent", "name", "summary", "config", "capability", "resourcePool"}));
  return CreateSearchVMFilterSpec(std::move(moref), std::move(props));
}

// The walk starts at a virtual machine, climbs through its folders to the datacenter, and from
// there goes down the host folder to the compute resources and their hosts.
TDataObject TVMWServer::CreateSearchVMHostInfoFilterSpec(TManagedObjectReference Root, std::vector<TDataObject> PropSet) {
  const std::string vmParent = "vmParentTravSpec", dcParent = "datacenterParentTravSpec",
                    folderParent = "folderParentTravSpec", dcHost = "datacenterHostTraversalSpec",
                    folderChild = "folderChildTravSpec", crHost = "computeResourceHostTraversalSpec";
  std::vector<TDataObject> select;
  select.push_back(Traversal(vmParent, "VirtualMachine", "parent", {folderParent}));
  // The folder above may have a folder or a datacenter as its parent, so both climbing traversals
  // are named. dcHost is named here too, since it applies to the datacenter that this step arrives
  // at and turns the walk downward.
  select.push_back(Traversal(folderParent, "Folder", "parent", {folderParent, dcParent, dcHost}));
  select.push_back(Traversal(dcParent, "Datacenter", "parent", {folderParent}));
  select.push_back(Traversal(dcHost, "Datacenter", "hostFolder", {folderChild}));
  // Only dcHost and this traversal itself lead here. Folders met on the way up are therefore not
  // opened, and the walk does not spread over the rest of the inventory.
  select.push_back(Traversal(folderChild, "Folder", "childEntity", {folderChild, crHost}));
  select.push_back(Traversal(crHost, "ComputeResource", "host", {}));
  return vim25::PropertyFilterSpec::CreateEx2(std::move(PropSet),
                                              {vim25::ObjectSpec::CreateEx3(std::move(Root), false, std::move(select))});
}

// Resource pools and datastores are left out because the climbing walk does not visit them. The
// host's "vm" list is what links a host found at the end of the walk to the virtual machine it
// started from.
TDataObject TVMWServer::CreateVMHostInfoFilterSpec(TManagedObjectReference moref) {
  std::vector<TDataObject> props;
  props.push_back(vim25::PropertySpec::CreateEx3("Folder", false, {"parent", "name"}));
  props.push_back(vim25::PropertySpec::CreateEx3("Datacenter", false, {"parent", "name"}));
  props.push_back(vim25::PropertySpec::CreateEx3("VirtualMachine", false, {"parent", "name"}));
  props.push_back(vim25::PropertySpec::CreateEx3("ComputeResource", false, {"parent", "name"}));
  props.push_back(vim25::PropertySpec::CreateEx3(
      "HostSystem", false,
      {"parent", "name", "summary.hardware", "vm", "config.network", "configManager.virtualNicManager"}));
  return CreateSearchVMHostInfoFilterSpec(std::move(moref), std::move(props));
}

// Shared by the two public readers below, which clear the outputs first. The filter names one
// object and has no traversal, so exactly one object is expected and any other count is reported
// as an error.
bool TVMWServer::ReadVMInfo(const TManagedObjectReference& AVM, bool ASnapshots, TVMInfo& VMInfo,
                            TVMBackupSnapshots* BackupSnapshots, std::string& ErrorDesc) {
  if (ConnectState < cnsLoggedOn || !FServiceContent) {
    ErrorDesc = "Not connected";
    return false;
  }
  try {
    std::vector<std::string> paths = {"summary", "config", "capability"};
    // The snapshot tree is requested only when the caller wants it, which keeps the basic read
    // smaller.
    if (ASnapshots) paths.push_back("snapshot");
    const TDataObject filter = vim25::PropertyFilterSpec::CreateEx2(
        {vim25::PropertySpec::CreateEx3("VirtualMachine", false, paths)}, {vim25::ObjectSpec::CreateEx3(AVM, false, {})});
    TObjectContents objects;
    if (!RetrieveProperties(filter, objects, ErrorDesc)) {
      ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
      return false;
    }
    if (objects.empty()) {
      ErrorDesc = "Required virtual machine not found";
      return false;
    }
    if (objects.size() > 1) {
      ErrorDesc = "Found more than one virtual machine";
      return false;
    }
    // The content is moved into info, so objects.front() must not be read after this line.
    TObjContentInfo info(std::move(objects.front()));
    if (!info.PVMI) {
      ErrorDesc = "Virtual machine properties not assigned";
      return false;
    }
    VMInfo = *info.PVMI;
    if (BackupSnapshots) {
      // A negative index means the answer held no snapshot property. That leaves the list empty
      // and is not an error.
      const int snap = info.GetPropertyIndex(TDynamicPropertyClass::VirtualMachineSnapshotInfo, "snapshot");
      if (const TDataObject* s = snap >= 0 ? info.ObjCont.propSet[snap].Object() : nullptr)
        ScanBackupSnapshots(s->GetAll("rootSnapshotList"), AVM.Value, AVM.Type, *BackupSnapshots);
    }
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

bool TVMWServer::GetVMInfo(const std::string& AVMObjRefText, const std::string& AVMObjRefType, TVMInfo& VMInfo,
                           TVMBackupSnapshots& BackupSnapshots, std::string& ErrorDesc) {
  // All outputs are cleared before the arguments are checked, so an early false return leaves
  // nothing from a previous virtual machine.
  ClearVMInfo(VMInfo);
  BackupSnapshots.clear();
  ErrorDesc.clear();
  if (AVMObjRefText.empty() || AVMObjRefType.empty()) {
    ErrorDesc = "VM undefined";
    return false;
  }
  // The reference takes the type first and the value second, the reverse of this method's
  // parameters.
  return ReadVMInfo({AVMObjRefType, AVMObjRefText}, true, VMInfo, &BackupSnapshots, ErrorDesc);
}

bool TVMWServer::GetVMInfoBasic(const TManagedObjectReference* AVMRef, TVMInfo& VMInfo, std::string& ErrorDesc) {
  ClearVMInfo(VMInfo);
  ErrorDesc.clear();
  if (!AVMRef) {
    ErrorDesc = "VM undefined";
    return false;
  }
  return ReadVMInfo(*AVMRef, false, VMInfo, nullptr, ErrorDesc);
}
