#include "vsphere/OPToSoapDomConvertVM.h"

#include <exception>

#include "vsphere/data/DataXml.h"

namespace {

const char* kLogSource = "OPToSoapDomConvertVM";

// Text of Node and all its descendants, as a DOM's text property gives it.
std::string NodeText(const pugi::xml_node& Node) {
  if (Node.type() == pugi::node_pcdata || Node.type() == pugi::node_cdata) return Node.value();
  std::string r;
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) r += NodeText(c);
  return r;
}

void DumpNode(TAppLog& Log, const pugi::xml_node& Node, const std::string& Indent) {
  const std::string name = Node.type() == pugi::node_element ? Node.name() : "#text";
  Log.LogMsg(almtDebug, kLogSource, Indent + name + " : " + NodeText(Node));
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling()) DumpNode(Log, c, Indent + "  ");
}

int ElementCount(const pugi::xml_node& Node) {
  int n = 0;
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) ++n;
  return n;
}

}  // namespace

void TOPToSoapDomConvertVM::DumpIfUntyped(const pugi::xml_node& ARoot, const pugi::xml_node& APropSet,
                                          const TDynamicProperty& AProp, TXmlNamespaceScope& AScope) const {
  if (!AppLog || AProp.Typed) return;
  std::string typeText;
  if (ElementCount(APropSet) == 2) {
    const TXmlNamespaceScope::TEntered entered(AScope, APropSet);
    for (pugi::xml_node c = APropSet.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && XmlLocalName(c) == "val") typeText = XmlResolvedType(c, AScope);
  }
  AppLog->LogMsg(almtDebug, kLogSource, "xxxx DynamicProperty");
  DumpNode(*AppLog, APropSet, "  ");
  AppLog->LogMsg(almtDebug, kLogSource, "---");
  try {
    AppLog->LogMsg(almtDebug, kLogSource,
                   std::string(ARoot.name()) + "; " + APropSet.name() + "; DynamicProperty -  : DynamicProperty : \"" +
                       typeText + "\"");
  } catch (const std::exception&) {
    AppLog->LogMsg(almtDebug, kLogSource, "<exception> DynamicProperty");
  }
  AppLog->LogMsg(almtDebug, kLogSource, "===");
}

TDynamicProperty TOPToSoapDomConvertVM::ConvertDynamicProperty(const pugi::xml_node& ARoot,
                                                               const pugi::xml_node& APropSet) const {
  TXmlNamespaceScope scope(APropSet);
  TDynamicProperty prop = TypeDynamicProperty(APropSet, scope);
  DumpIfUntyped(ARoot, APropSet, prop, scope);
  return prop;
}

TTaskInfo TOPToSoapDomConvertVM::ConvertTaskInfo(const pugi::xml_node& AVal) const { return TypeTaskInfo(AVal); }

TObjectContents TOPToSoapDomConvertVM::ConvertObjectContents(const pugi::xml_node& ARoot, const pugi::xml_node& AElement,
                                                             const char* AChildName) const {
  TObjectContents r;
  TXmlNamespaceScope scope(AElement);
  const TXmlNamespaceScope::TEntered entered(scope, AElement);
  for (pugi::xml_node c = AElement.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || XmlLocalName(c) != AChildName) continue;
    r.push_back(ReadObjectContent(c, scope));
    if (!AppLog) continue;
    // ReadObjectContent keeps the propSet order, so elements and results pair up.
    const TXmlNamespaceScope::TEntered inObject(scope, c);
    size_t i = 0;
    for (pugi::xml_node p = c.first_child(); p; p = p.next_sibling())
      if (p.type() == pugi::node_element && XmlLocalName(p) == "propSet" && i < r.back().propSet.size())
        DumpIfUntyped(ARoot, p, r.back().propSet[i++], scope);
  }
  return r;
}

TRetrieveResult TOPToSoapDomConvertVM::ConvertRetrieveResult(const pugi::xml_node& ARoot,
                                                             const pugi::xml_node& AElement) const {
  TRetrieveResult r;
  for (pugi::xml_node c = AElement.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlLocalName(c) == "token") r.token = c.text().as_string();
  r.objects = ConvertObjectContents(ARoot, AElement, "objects");
  return r;
}
