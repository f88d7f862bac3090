#include "vsphere/OPToSoapDomConvertVM.h"

#include <cstring>
#include <exception>

#include "vsphere/data/DataXml.h"

namespace {

const char* kLogSource = "OPToSoapDomConvertVM";

// A dump shows a property's first kDumpLines nodes, each with at most kDumpText bytes of its
// text. Whole, every line repeated the text of all nodes below it: an answer nested deep
// around a long text took minutes to dump (depth times depth times text), and a line per node
// grew with the answer.
constexpr int kDumpLines = 1000;
constexpr std::size_t kDumpText = 256;

// The node after ANode in document order within ARoot's subtree; empty past its end.
pugi::xml_node NextWithin(const pugi::xml_node& ANode, const pugi::xml_node& ARoot) {
  if (pugi::xml_node c = ANode.first_child()) return c;
  for (pugi::xml_node n = ANode; n && n != ARoot; n = n.parent())
    if (pugi::xml_node s = n.next_sibling()) return s;
  return {};
}

// The start of Node's text, as a DOM's text property gives it (all descendants' texts): at
// most AMost bytes, read from at most AMost nodes.
std::string NodeText(const pugi::xml_node& Node, std::size_t AMost) {
  std::string r;
  std::size_t visited = 0;
  for (pugi::xml_node n = Node; n && r.size() < AMost && visited < AMost; n = NextWithin(n, Node), ++visited)
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
      r.append(n.value(), strnlen(n.value(), AMost - r.size()));
  return r;
}

struct TDump {
  TAppLog& Log;
  int LinesLeft = kDumpLines;
};

// False once the lines are used up.
bool DumpNode(TDump& ADump, const pugi::xml_node& Node, const std::string& Indent) {
  if (ADump.LinesLeft-- == 0) {
    ADump.Log.LogMsg(almtDebug, kLogSource, Indent + "...");
    return false;
  }
  const std::string name = Node.type() == pugi::node_element ? Node.name() : "#text";
  ADump.Log.LogMsg(almtDebug, kLogSource, Indent + name + " : " + NodeText(Node, kDumpText));
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (!DumpNode(ADump, c, Indent + "  ")) return false;
  return true;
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
  TDump dump{*AppLog};
  DumpNode(dump, APropSet, "  ");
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
