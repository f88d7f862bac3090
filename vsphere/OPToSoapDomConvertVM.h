#pragma once
// TOPToSoapDomConvertVM: turns the property collector's answers into typed results (the typing
// itself is the data layer's) and, with AppLog set, writes a debug dump of every dynamic
// property it could not type. One thread at a time.
#include <pugixml.hpp>

#include <string>

#include "foundation/AppLog.h"
#include "vsphere/data/DynamicProperty.h"

class TOPToSoapDomConvertVM {
 public:
  TAppLog* AppLog = nullptr;  // not owned; none by default

  // APropSet is one "propSet" element of the answer whose document element is ARoot.
  TDynamicProperty ConvertDynamicProperty(const pugi::xml_node& ARoot, const pugi::xml_node& APropSet) const;
  // AVal is a TaskInfo element.
  TTaskInfo ConvertTaskInfo(const pugi::xml_node& AVal) const;
  // AElement holds "objects" (a RetrieveResult) or is the answer of RetrieveProperties
  // (its "returnval" elements); ARoot is the answer's document element.
  TRetrieveResult ConvertRetrieveResult(const pugi::xml_node& ARoot, const pugi::xml_node& AElement) const;
  TObjectContents ConvertObjectContents(const pugi::xml_node& ARoot, const pugi::xml_node& AElement,
                                        const char* AChildName) const;

 private:
  // AScope holds the declarations in scope at APropSet's parent.
  void DumpIfUntyped(const pugi::xml_node& ARoot, const pugi::xml_node& APropSet, const TDynamicProperty& AProp,
                     TXmlNamespaceScope& AScope) const;
};
