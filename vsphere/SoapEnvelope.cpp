#include "vsphere/SoapEnvelope.h"

#include <sstream>
#include <vector>

#include "foundation/TextEscape.h"

std::string SoapEnvelope(std::string_view BodyXml) {
  std::string r;
  r.reserve(BodyXml.size() + 320);
  r += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"";
  r += kSoapEnvNS;
  r += "\" xmlns:xsd=\"";
  r += kXsdNS;
  r += "\" xmlns:xsi=\"";
  r += kXsiNS;
  r += "\"><soapenv:Body>";
  r += BodyXml;
  r += "</soapenv:Body></soapenv:Envelope>";
  return r;
}

std::string XmlTextElement(std::string_view Name, std::string_view Text) {
  std::string r = "<";
  r += Name;
  r += '>';
  r += XmlEscape(Text);
  r += "</";
  r += Name;
  r += '>';
  return r;
}

bool ParseXmlSafe(std::string_view Text, pugi::xml_document& Doc, std::string& ErrorDesc) {
  Doc.reset();
  if (Text.size() > kSoapMaxAnswerBytes) {
    ErrorDesc = "XML text too large (" + std::to_string(Text.size()) + " bytes)";
    return false;
  }
  // parse_doctype keeps a DOCTYPE as a node so that it can be refused below; pugixml itself
  // never reads DTDs or expands entities beyond the predefined ones.
  const unsigned options = (pugi::parse_default | pugi::parse_doctype) & ~pugi::parse_pi;
  const pugi::xml_parse_result res = Doc.load_buffer(Text.data(), Text.size(), options, pugi::encoding_utf8);
  if (!res) {
    ErrorDesc = std::string("XML parse error: ") + res.description() + " at offset " + std::to_string(res.offset);
    Doc.reset();
    return false;
  }
  // Iterative walk: the depth check must not itself recurse as deep as the document.
  std::vector<std::pair<pugi::xml_node, int>> stack{{Doc, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (node.type() == pugi::node_doctype) {
      ErrorDesc = "XML with a document type declaration refused";
      Doc.reset();
      return false;
    }
    if (depth > kSoapMaxDepth) {
      ErrorDesc = "XML nested deeper than " + std::to_string(kSoapMaxDepth) + " levels";
      Doc.reset();
      return false;
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
      stack.emplace_back(child, depth + 1);
  }
  return true;
}

std::string_view XmlLocalName(std::string_view Name) {
  const auto p = Name.find(':');
  return p == std::string_view::npos ? Name : Name.substr(p + 1);
}

namespace {
std::string_view PrefixOf(std::string_view Name) {
  const auto p = Name.find(':');
  return p == std::string_view::npos ? std::string_view() : Name.substr(0, p);
}
}  // namespace

std::string XmlNamespaceOf(pugi::xml_node Node, std::string_view Prefix) {
  if (Prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string attr = Prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(Prefix);
  for (pugi::xml_node n = Node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return std::string();
}

std::string XmlNodeNamespace(pugi::xml_node Node) { return XmlNamespaceOf(Node, PrefixOf(Node.name())); }

pugi::xml_attribute XmlAttributeNS(pugi::xml_node Node, std::string_view NamespaceURI, std::string_view LocalName) {
  for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (XmlLocalName(name) != LocalName) continue;
    const std::string_view prefix = PrefixOf(name);
    if (prefix == "xmlns" || name == "xmlns") continue;
    // Unprefixed attributes belong to no namespace, whatever the default namespace is.
    if (prefix.empty() ? NamespaceURI.empty() : XmlNamespaceOf(Node, prefix) == NamespaceURI) return a;
  }
  return pugi::xml_attribute();
}

TXmlQName XmlResolveQName(pugi::xml_node Node, std::string_view Value) {
  TXmlQName q;
  q.LocalName = std::string(XmlLocalName(Value));
  q.NamespaceURI = XmlNamespaceOf(Node, PrefixOf(Value));
  return q;
}

std::string XsiTypeText(pugi::xml_node Node) { return XmlAttributeNS(Node, kXsiNS, "type").value(); }

pugi::xml_node XmlChildNS(pugi::xml_node Node, std::string_view NamespaceURI, std::string_view LocalName) {
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlLocalName(c.name()) == LocalName && XmlNodeNamespace(c) == NamespaceURI)
      return c;
  return pugi::xml_node();
}

namespace {
pugi::xml_node FirstElement(pugi::xml_node Node) {
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return pugi::xml_node();
}
}  // namespace

pugi::xml_node SoapBody(const pugi::xml_document& Doc) {
  const pugi::xml_node env = FirstElement(Doc);
  if (!env || XmlLocalName(env.name()) != "Envelope" || XmlNodeNamespace(env) != kSoapEnvNS) return pugi::xml_node();
  return XmlChildNS(env, kSoapEnvNS, "Body");
}

pugi::xml_node SoapBodyContent(const pugi::xml_document& Doc) { return FirstElement(SoapBody(Doc)); }

bool DecodeSoapFault(const pugi::xml_document& Doc, TSoapFault& Fault) {
  Fault = TSoapFault();
  const pugi::xml_node fault = XmlChildNS(SoapBody(Doc), kSoapEnvNS, "Fault");
  if (!fault) return false;
  // SOAP 1.1 writes faultcode, faultstring and detail unqualified.
  Fault.FaultCode = fault.child("faultcode").text().as_string();
  Fault.FaultString = fault.child("faultstring").text().as_string();
  const pugi::xml_node detail = fault.child("detail");
  if (const pugi::xml_node d = FirstElement(detail)) {
    const std::string xsiType = XsiTypeText(d);
    if (!xsiType.empty()) {
      Fault.FaultType = XmlResolveQName(d, xsiType).LocalName;
    } else {
      // vim25 names the element after its type with "Fault" appended.
      std::string name(XmlLocalName(d.name()));
      if (name.size() > 5 && name.ends_with("Fault")) name.resize(name.size() - 5);
      Fault.FaultType = name;
    }
  }
  std::ostringstream os;
  for (pugi::xml_node c = detail.first_child(); c; c = c.next_sibling()) c.print(os, "", pugi::format_raw);
  Fault.FaultDetail = os.str();
  return true;
}
