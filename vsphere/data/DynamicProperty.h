#pragma once
// The property collector's results with their types: each dynamic property gets one of the
// typed classes by the xsi:type of its value, each task information one of two classes by
// the type of its result. The SOAP layer hands over the parsed elements.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "vsphere/data/DataObject.h"
#include "vsphere/data/XmlNamespaceScope.h"

enum class TDynamicPropertyClass {
  String,
  ManagedObjectReference,
  ManagedObjectReferenceArray,
  VirtualMachineConfigSummary,
  VirtualMachineSummary,
  TaskInfo,
  VirtualDevices,
  VirtualMachineConfigInfo,
  VirtualMachineCapability,
  VirtualMachineSnapshotInfo,
  VirtualMachineFileLayout,
  VirtualMachineFileLayoutEx,
  DatastoreCapability,
  LocalDatastoreInfo,
  NasDatastoreInfo,
  VmfsDatastoreInfo,
  DatastoreSummary,
  HostListSummary,
  HostHardwareSummary,
  HostNetworkInfo,
  ResourcePoolSummary,
  UserSession,
};

// "DynamicPropertyString", "DynamicPropertyManagedObjectReference", ...
const char* DynamicPropertyClassName(TDynamicPropertyClass AClass);

enum class TTaskInfoClass { TaskInfoString, TaskInfoManagedObject };
const char* TaskInfoClassName(TTaskInfoClass AClass);

// A TaskInfo with its class; Result is specified when the element had a result.
struct TTaskInfo {
  TTaskInfoClass Class = TTaskInfoClass::TaskInfoString;
  TDataObject Info;  // every field as read, the result among them
  bool ResultSpecified = false;
  std::string ResultString;                // TaskInfoString
  TManagedObjectReference ResultObject;    // TaskInfoManagedObject
};

struct TDynamicProperty {
  std::string name;
  TDynamicPropertyClass Class = TDynamicPropertyClass::String;
  // The value's type named the class (xsd:string for String); false where String is only the
  // fallback for a value no class fits.
  bool Typed = false;
  // As read: a text for String (the element's own text for values of other types), a
  // reference, an ArrayOf... object, or the data object of the class's type.
  TDataValue val;
  std::optional<TTaskInfo> TaskInfo;  // set for the TaskInfo class

  const char* ClassName() const { return DynamicPropertyClassName(Class); }
  std::vector<TManagedObjectReference> References() const;  // ManagedObjectReferenceArray
  const TDataObject* Object() const { return val.Object(); }
};

// APropSet is a DynamicProperty element ("propSet") with its name (the property path) and
// its value; only a pair of exactly those two children is retyped.
TDynamicProperty TypeDynamicProperty(const pugi::xml_node& APropSet);
// AVal is a TaskInfo element (the "val" of a task's "info").
TTaskInfo TypeTaskInfo(const pugi::xml_node& AVal);

// The readers below with AScope serve a reader of many siblings: AScope holds the namespace
// declarations in scope at the element's parent (XmlNamespaceScope.h), so the time to read an
// answer stays linear in its size.
TDynamicProperty TypeDynamicProperty(const pugi::xml_node& APropSet, TXmlNamespaceScope& AScope);
TTaskInfo TypeTaskInfo(const pugi::xml_node& AVal, TXmlNamespaceScope& AScope);

struct TObjectContent {
  std::optional<TManagedObjectReference> obj;
  std::vector<TDynamicProperty> propSet;
  std::vector<TDataObject> missingSet;  // MissingProperty objects

  // The ObjectContent data object, values with their xsi:types (for the text form).
  TDataObject ToDataObject() const;
};
using TObjectContents = std::vector<TObjectContent>;

TObjectContent ReadObjectContent(const pugi::xml_node& AElement);
TObjectContent ReadObjectContent(const pugi::xml_node& AElement, TXmlNamespaceScope& AScope);

struct TRetrieveResult {
  std::string token;
  TObjectContents objects;
  // Forgets the objects; callers move them out first.
  void ClearObjects() { objects.clear(); }
};

TRetrieveResult ReadRetrieveResult(const pugi::xml_node& AElement);

// Frees every element and empties the array.
void FreeObjectContents(TObjectContents& Contents);
