/*
 * Builds the request objects of the property collector as generic TDataObject trees: a type name
 * plus named fields. Object lists pass through Values, which turns them into field values by
 * moving, so the trees nest without copies. Fields stand in the order in which they are set here.
 */
#include "vsphere/data/Builders.h"

namespace {

// The vector comes by value and its objects are moved out; callers pass theirs with std::move.
std::vector<TDataValue> Values(std::vector<TDataObject> AObjects) {
  std::vector<TDataValue> values;
  values.reserve(AObjects.size());
  for (TDataObject& o : AObjects) values.emplace_back(std::move(o));
  return values;
}

}  // namespace

namespace vim25 {

TDataObject SelectionSpec::CreateEx(const std::string& AName) {
  TDataObject spec("SelectionSpec");
  spec.SetText("name", AName);
  return spec;
}

TDataObject TraversalSpec::CreateEx2(const std::string& AType, const std::string& APath) {
  TDataObject spec("TraversalSpec");
  spec.SetText("type", AType);
  spec.SetText("path", APath);
  return spec;
}

TDataObject TraversalSpec::CreateEx3(const std::string& AType, const std::string& APath,
                                     std::vector<TDataObject> ASelectSet) {
  TDataObject spec = CreateEx2(AType, APath);
  // An empty list adds no selectSet field at all, since SetArray stores one field per element.
  spec.SetArray("selectSet", Values(std::move(ASelectSet)));
  return spec;
}

TDataObject ObjectSpec::CreateEx3(TManagedObjectReference AObj, bool ASkip, std::vector<TDataObject> ASelectSet) {
  TDataObject spec("ObjectSpec");
  spec.Set("obj", std::move(AObj));
  spec.SetBool("skip", ASkip);
  spec.SetArray("selectSet", Values(std::move(ASelectSet)));
  return spec;
}

TDataObject PropertyFilterSpec::CreateEx2(std::vector<TDataObject> APropSet, std::vector<TDataObject> AObjectSet) {
  TDataObject spec("PropertyFilterSpec");
  spec.SetArray("propSet", Values(std::move(APropSet)));
  spec.SetArray("objectSet", Values(std::move(AObjectSet)));
  return spec;
}

TDataObject PropertySpec::CreateEx3(const std::string& AType, bool AAll, const std::vector<std::string>& APathSet) {
  TDataObject spec("PropertySpec");
  spec.SetText("type", AType);
  spec.SetBool("all", AAll);
  // Add appends one pathSet field per path; Set would keep just the last one.
  for (const std::string& path : APathSet) spec.Add("pathSet", TDataValue(path));
  return spec;
}

TDataObject RetrieveOptions::CreateEx2(int AmaxObjects, bool AmaxObjects_Specified) {
  TDataObject options("RetrieveOptions");
  // Unless specified, the field is absent rather than 0.
  if (AmaxObjects_Specified) options.SetInt("maxObjects", AmaxObjects);
  return options;
}

TManagedObjectReference ManagedObjectReference::CreateEx(const std::string& AText, const std::string& AType) {
  // The order turns round here: CreateEx("vm-12", "VirtualMachine") gives type "VirtualMachine"
  // and value "vm-12".
  return {AType, AText};
}

TManagedObjectReference ManagedObjectReference::CreateCopy(const TManagedObjectReference& ARef) { return ARef; }

}  // namespace vim25
