/*
 * Turns one property collector result into a description of a VM or a resource pool, and answers
 * lookups over its property set. The constructor takes the content over and looks for a "summary"
 * property, first of the VM class and then of the resource-pool class, so at most one of PVMI and
 * PRPI is set here. The name, parent and resource-pool getters read the same propSet later, on
 * demand, through indexes kept in the object. Those indexes stay right only while propSet keeps
 * its order.
 */
#include "vsphere/data/ObjContentInfo.h"

#include "foundation/TextUtils.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/VMDisks.h"

namespace {

// The match is exact and case-sensitive; a null runtime or any other text gives vmpsUnknown.
TVirtualMachinePowerState PowerState(const TDataObject* ARuntime) {
  if (!ARuntime) return vmpsUnknown;
  const std::string state = ARuntime->GetText("powerState");
  if (state == "poweredOff") return vmpsPoweredOff;
  if (state == "poweredOn") return vmpsPoweredOn;
  if (state == "suspended") return vmpsSuspended;
  return vmpsUnknown;
}

// Any text but these four exact colours, the empty one included, gives mesUnknown.
TManagedEntityStatus EntityStatus(const std::string& AStatus) {
  if (AStatus == "gray") return mesGray;
  if (AStatus == "green") return mesGreen;
  if (AStatus == "yellow") return mesYellow;
  if (AStatus == "red") return mesRed;
  return mesUnknown;
}

// The config and guest parts may be absent: the text helper then yields an empty string, so one
// missing part doesn't stop the others from being filled.
void FillFromSummary(TVMInfo& AInfo, const TDataObject& ASummary) {
  const TDataObject* config = ASummary.GetObject("config");
  const TDataObject* guest = ASummary.GetObject("guest");
  auto text = [](const TDataObject* AObj, const char* AName) { return AObj ? AObj->GetText(AName) : std::string(); };
  AInfo.GuestName = text(config, "guestFullName");
  AInfo.GuestDesc = text(guest, "hostName");
  // The address goes in brackets after the host name: "web1" becomes "web1 (address)", and without
  // a host name the result is "(address)" with no leading space.
  if (std::string ip = text(guest, "ipAddress"); !ip.empty())
    AInfo.GuestDesc += (AInfo.GuestDesc.empty() ? "(" : " (") + ip + ")";
  // Without a vm reference, Text and Type_ keep what they held before the call.
  if (const TManagedObjectReference* vm = ASummary.GetReference("vm")) {
    AInfo.Text = vm->Value;
    AInfo.Type_ = vm->Type;
  }
  AInfo.VMName = text(config, "name");
  AInfo.VMPath = text(config, "vmPathName");
  AInfo.VMSMBIOSID = text(config, "uuid");
  AInfo.VMInstanceID = text(config, "instanceUuid");
  AInfo.VMPowerState = PowerState(ASummary.GetObject("runtime"));
  AInfo.VMStatus = EntityStatus(ASummary.GetText("overallStatus"));
}

}  // namespace

// Both kinds of object name the property "summary", so the property's class is what tells a VM
// from a resource pool.
TObjContentInfo::TObjContentInfo(TObjectContent AObjCont) : ObjCont(std::move(AObjCont)) {
  int summary = GetPropertyIndex(TDynamicPropertyClass::VirtualMachineSummary, "summary");
  if (summary >= 0) {
    PVMI = std::make_unique<TVMInfo>();
    // Must come before the filling: the config and capability blocks below may be skipped, and
    // their fields then keep the cleared values.
    ClearVMInfo(*PVMI);
    if (const TDataObject* s = ObjCont.propSet[summary].Object()) FillFromSummary(*PVMI, *s);
    int config = GetPropertyIndex(TDynamicPropertyClass::VirtualMachineConfigInfo, "config");
    // The index is tested before it is used, as -1 must not reach propSet; a missing config just
    // leaves this block out.
    if (const TDataObject* c = config >= 0 ? ObjCont.propSet[config].Object() : nullptr) {
      PVMI->changeTrackingEnabled = c->GetBool("changeTrackingEnabled");
      PVMI->XMLConfig = RemotableToXML(*c);
      std::string ignored;
      // The result and the error text are dropped: when the disks can't be read, DisksInfo is left
      // empty and the rest of the VM is still described.
      GetVMDisksInfo(c, PVMI->DisksInfo, ignored);
    }
    int capability = GetPropertyIndex(TDynamicPropertyClass::VirtualMachineCapability, "capability");
    if (const TDataObject* c = capability >= 0 ? ObjCont.propSet[capability].Object() : nullptr) {
      PVMI->changeTrackingSupported = c->GetBool("changeTrackingSupported");
      PVMI->memorySnapshotsSupported = c->GetBool("memorySnapshotsSupported");
      PVMI->quiescedSnapshotsSupported = c->GetBool("quiescedSnapshotsSupported");
      PVMI->poweredOffSnapshotsSupported = c->GetBool("poweredOffSnapshotsSupported");
      PVMI->snapshotOperationsSupported = c->GetBool("snapshotOperationsSupported");
    }
    // Ends the VM case, so PRPI stays null.
    return;
  }
  summary = GetPropertyIndex(TDynamicPropertyClass::ResourcePoolSummary, "summary");
  if (summary >= 0) {
    PRPI = std::make_unique<TRPInfo>();
    PRPI->Text = Text();
    PRPI->Type_ = ObjType();
    if (const TDataObject* s = ObjCont.propSet[summary].Object()) PRPI->Name = s->GetText("name");
    // CompRes is set only when the owner reference is there, and then only its Text and Type_ are
    // filled in from it.
    int owner = GetPropertyIndex(TDynamicPropertyClass::ManagedObjectReference, "owner");
    if (const TManagedObjectReference* o = owner >= 0 ? ObjCont.propSet[owner].val.Reference() : nullptr) {
      TComputeResourceInfo owned;
      owned.Text = o->Value;
      owned.Type_ = o->Type;
      PRPI->CompRes = std::make_shared<const TComputeResourceInfo>(std::move(owned));
    }
  }
}

int TObjContentInfo::GetPropertyIndex(TDynamicPropertyClass RequiredClassType, const std::string& AName) const {
  for (std::size_t i = 0; i < ObjCont.propSet.size(); ++i)
    if (ObjCont.propSet[i].Class == RequiredClassType && SameTextAscii(ObjCont.propSet[i].name, AName))
      return static_cast<int>(i);
  return -1;
}

// Ignores the property's class, unlike GetPropertyIndex, so the caller must check what kind of
// value it found.
int TObjContentInfo::GetPropertyIndexEx(const std::string& AName) const {
  for (std::size_t i = 0; i < ObjCont.propSet.size(); ++i)
    if (SameTextAscii(ObjCont.propSet[i].name, AName)) return static_cast<int>(i);
  return -1;
}

std::string TObjContentInfo::ObjType() const { return ObjCont.obj ? ObjCont.obj->Type : std::string(); }

std::string TObjContentInfo::Text() const { return ObjCont.obj ? ObjCont.obj->Value : std::string(); }

// An index of -2 triggers one scan, and its result is written back through AIndex, -1 included, so
// an absent property isn't searched for again. A property added to propSet after that goes unseen
// until the index is set back to -2. The range check covers a propSet that has shrunk since. The
// pointer returned points into propSet and holds only until that vector changes.
const TDynamicProperty* TObjContentInfo::CachedProperty(int& AIndex, TDynamicPropertyClass AClass, const char* AName) {
  if (AIndex == -2) AIndex = GetPropertyIndex(AClass, AName);
  return AIndex >= 0 && AIndex < static_cast<int>(ObjCont.propSet.size()) ? &ObjCont.propSet[AIndex] : nullptr;
}

// Not const, because the first call may store NameIndex.
std::string TObjContentInfo::Name() {
  const TDynamicProperty* p = CachedProperty(NameIndex, TDynamicPropertyClass::String, "name");
  return p ? p->val.Text() : std::string();
}

// Shares ParentIndex with ParentType, so whichever runs first does the scan for both.
std::string TObjContentInfo::ParentText() {
  const TDynamicProperty* p = CachedProperty(ParentIndex, TDynamicPropertyClass::ManagedObjectReference, "parent");
  // The property can be found and still hold no reference, hence the second test.
  return p && p->val.Reference() ? p->val.Reference()->Value : std::string();
}

std::string TObjContentInfo::ParentType() {
  const TDynamicProperty* p = CachedProperty(ParentIndex, TDynamicPropertyClass::ManagedObjectReference, "parent");
  return p && p->val.Reference() ? p->val.Reference()->Type : std::string();
}

// Works like the parent pair, with ResourcePoolIndex shared between the two getters.
std::string TObjContentInfo::ResourcePoolText() {
  const TDynamicProperty* p =
      CachedProperty(ResourcePoolIndex, TDynamicPropertyClass::ManagedObjectReference, "resourcePool");
  return p && p->val.Reference() ? p->val.Reference()->Value : std::string();
}

std::string TObjContentInfo::ResourcePoolType() {
  const TDynamicProperty* p =
      CachedProperty(ResourcePoolIndex, TDynamicPropertyClass::ManagedObjectReference, "resourcePool");
  return p && p->val.Reference() ? p->val.Reference()->Type : std::string();
}

// Appends to SList without clearing it; without an object reference it adds a single line and
// leaves the properties out.
void TObjContentInfo::GetDebugDesc(std::vector<std::string>& SList) const {
  if (!ObjCont.obj) {
    SList.push_back("ObjCont.obj = nil");
    return;
  }
  SList.push_back("Text: " + Text());
  SList.push_back("Type: " + ObjType());
  SList.push_back("Properties:");
  for (const TDynamicProperty& p : ObjCont.propSet) SList.push_back("->" + p.name + " : " + p.ClassName());
  SList.push_back("MissingProps:");
  // Each missing property gives at least its path. The fault details are nested, so the first
  // absent level ends that entry and the loop moves on to the next.
  for (const TDataObject& missing : ObjCont.missingSet) {
    SList.push_back("->" + missing.GetText("path"));
    const TDataObject* fault = missing.GetObject("fault");
    if (!fault) continue;
    SList.push_back("  faultmsg: " + fault->GetText("localizedMessage"));
    const TDataObject* faultObject = fault->GetObject("fault");
    if (!faultObject) continue;
    SList.push_back("  faultclass: " + faultObject->TypeName());
    if (const TDataObject* cause = faultObject->GetObject("faultCause"))
      SList.push_back("  faultcause: " + cause->GetText("localizedMessage"));
  }
  // The XML of the whole content goes in as one list entry with line breaks inside it.
  SList.push_back("  XML:\r\n\r\n" + RemotableToXML(ObjCont.ToDataObject()) + "\r\n\r\n");
}
