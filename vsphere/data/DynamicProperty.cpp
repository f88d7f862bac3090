/*
 * Turns the elements of a property collector answer into typed structures. ReadRetrieveResult
 * hands each objects element to ReadObjectContent, which passes each propSet to
 * TypeDynamicProperty; that picks a class from kClasses by the value's xsi:type and, for task
 * information, calls TypeTaskInfo as well. One TXmlNamespaceScope is shared on the way down: each
 * reader enters its own element before calling the next, which expects the scope to stand at its
 * parent. The overloads without a scope build one and forward.
 */
#include "vsphere/data/DynamicProperty.h"

#include <iterator>

#include "foundation/TextUtils.h"
#include "vsphere/data/DataXml.h"

namespace {

// One row links the type found in the document with the class given to the property.
struct TClassEntry {
  const char* XsiType;
  TDynamicPropertyClass Class;
  const char* ClassName;
  const char* ValType;  // the declared type the value is read as
};

// XsiType is spelled as XmlResolvedType returns it: bare for vim25 types, with "xsd:" for XML
// Schema types. A type without a row leaves its property in the String fallback.
constexpr TClassEntry kClasses[] = {
    {"xsd:string", TDynamicPropertyClass::String, "DynamicPropertyString", "xsd:string"},
    {"ManagedObjectReference", TDynamicPropertyClass::ManagedObjectReference,
     "DynamicPropertyManagedObjectReference", "ManagedObjectReference"},
    {"ArrayOfManagedObjectReference", TDynamicPropertyClass::ManagedObjectReferenceArray,
     "DynamicPropertyManagedObjectReferenceArray", "ArrayOfManagedObjectReference"},
    {"VirtualMachineConfigSummary", TDynamicPropertyClass::VirtualMachineConfigSummary,
     "DynamicPropertyVirtualMachineConfigSummary", "VirtualMachineConfigSummary"},
    {"VirtualMachineSummary", TDynamicPropertyClass::VirtualMachineSummary, "DynamicPropertyVirtualMachineSummary",
     "VirtualMachineSummary"},
    {"TaskInfo", TDynamicPropertyClass::TaskInfo, "DynamicPropertyTaskInfo", "TaskInfo"},
    {"VirtualDevices", TDynamicPropertyClass::VirtualDevices, "DynamicPropertyVirtualDevices",
     "ArrayOfVirtualDevice"},
    {"VirtualMachineConfigInfo", TDynamicPropertyClass::VirtualMachineConfigInfo,
     "DynamicPropertyVirtualMachineConfigInfo", "VirtualMachineConfigInfo"},
    {"VirtualMachineCapability", TDynamicPropertyClass::VirtualMachineCapability,
     "DynamicPropertyVirtualMachineCapability", "VirtualMachineCapability"},
    {"VirtualMachineSnapshotInfo", TDynamicPropertyClass::VirtualMachineSnapshotInfo,
     "DynamicPropertyVirtualMachineSnapshotInfo", "VirtualMachineSnapshotInfo"},
    {"VirtualMachineFileLayout", TDynamicPropertyClass::VirtualMachineFileLayout,
     "DynamicPropertyVirtualMachineFileLayout", "VirtualMachineFileLayout"},
    {"VirtualMachineFileLayoutEx", TDynamicPropertyClass::VirtualMachineFileLayoutEx,
     "DynamicPropertyVirtualMachineFileLayoutEx", "VirtualMachineFileLayoutEx"},
    {"DatastoreCapability", TDynamicPropertyClass::DatastoreCapability, "DynamicPropertyDatastoreCapability",
     "DatastoreCapability"},
    {"LocalDatastoreInfo", TDynamicPropertyClass::LocalDatastoreInfo, "DynamicPropertyLocalDatastoreInfo",
     "LocalDatastoreInfo"},
    {"NasDatastoreInfo", TDynamicPropertyClass::NasDatastoreInfo, "DynamicPropertyNasDatastoreInfo",
     "NasDatastoreInfo"},
    {"VmfsDatastoreInfo", TDynamicPropertyClass::VmfsDatastoreInfo, "DynamicPropertyVmfsDatastoreInfo",
     "VmfsDatastoreInfo"},
    {"DatastoreSummary", TDynamicPropertyClass::DatastoreSummary, "DynamicPropertyDatastoreSummary",
     "DatastoreSummary"},
    {"HostListSummary", TDynamicPropertyClass::HostListSummary, "DynamicPropertyHostListSummary",
     "HostListSummary"},
    {"HostHardwareSummary", TDynamicPropertyClass::HostHardwareSummary, "DynamicPropertyHostHardwareSummary",
     "HostHardwareSummary"},
    {"HostNetworkInfo", TDynamicPropertyClass::HostNetworkInfo, "DynamicPropertyHostNetworkInfo",
     "HostNetworkInfo"},
    {"ResourcePoolSummary", TDynamicPropertyClass::ResourcePoolSummary, "DynamicPropertyResourcePoolSummary",
     "ResourcePoolSummary"},
    {"UserSession", TDynamicPropertyClass::UserSession, "DynamicPropertyUserSession", "UserSession"},
};
// A new class needs an enumerator, a row and a new number here. The check counts rows only; an
// enumerator without a row would get the fallback name from DynamicPropertyClassName.
static_assert(std::size(kClasses) == 22);

// Counts elements only, so comments or text between the tags do not stop a propSet from being seen
// as a pair.
std::size_t ElementCount(const pugi::xml_node& ANode) {
  std::size_t n = 0;
  for (pugi::xml_node c : ANode.children())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

}  // namespace

// Returns a string literal, which the caller must not free. A value without a row gives the plain
// "DynamicProperty".
const char* DynamicPropertyClassName(TDynamicPropertyClass AClass) {
  for (const TClassEntry& e : kClasses)
    if (e.Class == AClass) return e.ClassName;
  return "DynamicProperty";
}

const char* TaskInfoClassName(TTaskInfoClass AClass) {
  return AClass == TTaskInfoClass::TaskInfoManagedObject ? "TaskInfoManagedObject" : "TaskInfoString";
}

// The array object repeats the field ManagedObjectReference once per element, and the order is
// kept. When val is a text or a single reference there is no object to search, so the result is
// empty; entries that are not references are skipped.
std::vector<TManagedObjectReference> TDynamicProperty::References() const {
  std::vector<TManagedObjectReference> result;
  if (const TDataObject* array = val.Object())
    for (const TDataValue* v : array->GetAll("ManagedObjectReference"))
      if (v->Reference()) result.push_back(*v->Reference());
  return result;
}

TDynamicProperty TypeDynamicProperty(const pugi::xml_node& APropSet) {
  TXmlNamespaceScope scope(APropSet);
  return TypeDynamicProperty(APropSet, scope);
}

TDynamicProperty TypeDynamicProperty(const pugi::xml_node& APropSet, TXmlNamespaceScope& AScope) {
  // Enters the propSet once for both passes over its children; the readers called below then enter
  // the child themselves.
  const TXmlNamespaceScope::TEntered entered(AScope, APropSet);
  TDynamicProperty prop;
  const TClassEntry* entry = nullptr;
  // Only a plain name-and-value pair is retyped; anything else stays a string property.
  if (SameTextAscii(XmlLocalName(APropSet), "propSet") && ElementCount(APropSet) == 2) {
    std::string typeText;
    bool valSeen = false;
    for (pugi::xml_node c : APropSet.children())
      if (c.type() == pugi::node_element && XmlLocalName(c) == "val") {
        typeText = XmlResolvedType(c, AScope);
        valSeen = true;
      }
    if (valSeen && !typeText.empty())
      for (const TClassEntry& e : kClasses)
        if (SameTextAscii(typeText, e.XsiType)) entry = &e;
  }
  // A val of xsi:type "xsd:string" gives String with Typed true. One of "xsd:int" matches no row,
  // so it gives String with Typed false, and its text still keeps "xsd:int" as its XsiType.
  prop.Class = entry ? entry->Class : TDynamicPropertyClass::String;
  prop.Typed = entry != nullptr;
  for (pugi::xml_node c : APropSet.children()) {
    if (c.type() != pugi::node_element) continue;
    if (XmlLocalName(c) == "name") {
      prop.name = ReadDataValue(c, "xsd:string", AScope).Text();
    } else if (XmlLocalName(c) == "val") {
      // Runs for a propSet that was not retyped too. Its val is still read by its own xsi:type, so
      // it can hold an object although Class is String.
      prop.val = ReadDataValue(c, entry ? entry->ValType : "xsd:anyType", AScope);
      // The same element is read a second time: val keeps the general form, and TaskInfo adds the
      // class and the separated result.
      if (prop.Class == TDynamicPropertyClass::TaskInfo) prop.TaskInfo = TypeTaskInfo(c, AScope);
    }
  }
  return prop;
}

TTaskInfo TypeTaskInfo(const pugi::xml_node& AVal) {
  TXmlNamespaceScope scope(AVal);
  return TypeTaskInfo(AVal, scope);
}

TTaskInfo TypeTaskInfo(const pugi::xml_node& AVal, TXmlNamespaceScope& AScope) {
  TTaskInfo info;
  pugi::xml_node resultNode;
  if (SameTextAscii(XmlLocalName(AVal), "val")) {
    // Confined to this block on purpose: ReadDataValue below enters AVal itself and needs the
    // scope back at the parent.
    const TXmlNamespaceScope::TEntered entered(AScope, AVal);
    std::string taskName, typeText;
    for (pugi::xml_node c : AVal.children()) {
      if (c.type() != pugi::node_element) continue;
      if (SameTextAscii(XmlLocalName(c), "name")) taskName = c.child_value();
      if (SameTextAscii(XmlLocalName(c), "result")) {
        typeText = XmlResolvedType(c, AScope);
        resultNode = c;
      }
    }
    if (resultNode) {
      // Decided after the loop because name may follow result. A result typed
      // ManagedObjectReference is an object reference. For CreateSnapshot_Task a result with no
      // xsi:type is taken as one too, and only "xsd:string" keeps it a string; an untyped result
      // of another task stays a string.
      if (SameTextAscii(typeText, "ManagedObjectReference") ||
          (!SameTextAscii(typeText, "xsd:string") && SameTextAscii(taskName, "CreateSnapshot_Task")))
        info.Class = TTaskInfoClass::TaskInfoManagedObject;
    }
  }
  TDataValue value = ReadDataValue(AVal, "TaskInfo", AScope);
  // Moving is fine as value is a local that is not used again. When the element did not read as an
  // object, Info stays empty.
  if (value.Object()) info.Info = std::move(*value.Object());
  // Covers an AVal that is not named val, for which the block above was skipped. Its result is
  // still reported, with the class left at TaskInfoString.
  if (!resultNode)
    for (pugi::xml_node c : AVal.children())
      if (c.type() == pugi::node_element && XmlLocalName(c) == "result") resultNode = c;
  if (resultNode) {
    info.ResultSpecified = true;
    // Just one of ResultObject and ResultString is filled, according to Class; the other stays
    // empty. An empty result element still sets ResultSpecified, which tells it from an absent
    // one.
    if (info.Class == TTaskInfoClass::TaskInfoManagedObject)
      info.ResultObject = {resultNode.attribute("type").value(), resultNode.child_value()};
    else
      info.ResultString = resultNode.child_value();
  }
  return info;
}

// Class, Typed and TaskInfo are not carried over; val alone holds what the text form needs. The
// values are deep copies, so this object stays unchanged.
TDataObject TObjectContent::ToDataObject() const {
  TDataObject result("ObjectContent");
  if (obj) result.Set("obj", *obj);
  for (const TDynamicProperty& p : propSet) {
    TDataObject dp("DynamicProperty");
    dp.SetText("name", p.name);
    dp.Set("val", p.val);
    // Add and not Set, because propSet is an array: Set would replace the properties added before.
    result.Add("propSet", std::move(dp));
  }
  for (const TDataObject& m : missingSet) result.Add("missingSet", m);
  return result;
}

TObjectContent ReadObjectContent(const pugi::xml_node& AElement) {
  TXmlNamespaceScope scope(AElement);
  return ReadObjectContent(AElement, scope);
}

TObjectContent ReadObjectContent(const pugi::xml_node& AElement, TXmlNamespaceScope& AScope) {
  const TXmlNamespaceScope::TEntered entered(AScope, AElement);
  TObjectContent content;
  // Child elements with other names are ignored, and both arrays keep document order.
  for (pugi::xml_node c : AElement.children()) {
    if (c.type() != pugi::node_element) continue;
    std::string_view name = XmlLocalName(c);
    if (name == "obj") {
      TDataValue v = ReadDataValue(c, "ManagedObjectReference", AScope);
      // obj stays unset when the element did not read as a reference, for instance because its
      // xsi:type names something else.
      if (v.Reference()) content.obj = *v.Reference();
    } else if (name == "propSet") {
      content.propSet.push_back(TypeDynamicProperty(c, AScope));
    } else if (name == "missingSet") {
      TDataValue v = ReadDataValue(c, "MissingProperty", AScope);
      if (v.Object()) content.missingSet.push_back(std::move(*v.Object()));
    }
  }
  return content;
}

TRetrieveResult ReadRetrieveResult(const pugi::xml_node& AElement) {
  TRetrieveResult result;
  // Built once for the whole answer and reused for each objects element, which spares a walk up
  // the ancestors per object.
  TXmlNamespaceScope scope(AElement);
  const TXmlNamespaceScope::TEntered entered(scope, AElement);
  for (pugi::xml_node c : AElement.children()) {
    if (c.type() != pugi::node_element) continue;
    // The token stays empty when the answer has no such element.
    if (XmlLocalName(c) == "token") result.token = c.child_value();
    if (XmlLocalName(c) == "objects") result.objects.push_back(ReadObjectContent(c, scope));
  }
  return result;
}

// Destroys the elements with everything they own; the vector keeps its capacity for reuse.
void FreeObjectContents(TObjectContents& Contents) { Contents.clear(); }
