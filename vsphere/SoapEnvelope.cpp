/*
 * Wraps a request body in a SOAP 1.1 envelope and takes the body, its first element or a fault out
 * of a parsed answer. The readers build on each other: the document's first element must be the
 * envelope, SoapChild finds the body in it, and FirstElement or another SoapChild goes on from
 * there. A step that finds nothing returns a null pugixml node, in which the next step finds
 * nothing either.
 */
#include "vsphere/SoapEnvelope.h"

#include <sstream>

#include "vsphere/data/DataXml.h"

std::string SoapEnvelope(std::string_view BodyXml) {
  std::string r;
  r.reserve(BodyXml.size() + 320);
  r += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"";
  r += kSoapEnvNS;
  r += "\" xmlns:xsd=\"";
  r += kXsdNamespace;
  r += "\" xmlns:xsi=\"";
  r += kXsiNamespace;
  r += "\"><soapenv:Body>";
  r += BodyXml;
  r += "</soapenv:Body></soapenv:Envelope>";
  return r;
}

namespace {

// Namespace URI of Node's own name, from the declarations in scope.
std::string NodeNamespace(pugi::xml_node Node) {
  const std::string_view name = Node.name();
  const auto colon = name.find(':');
  // The name soapenv:Body looks for the attribute xmlns:soapenv, a name without a colon for plain
  // xmlns. The walk upwards starts at Node itself, so the nearest declaration wins.
  const std::string attr = colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = Node; n; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  return std::string();
}

pugi::xml_node FirstElement(pugi::xml_node Node) {
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) return c;
  return pugi::xml_node();
}

pugi::xml_node SoapChild(pugi::xml_node Node, std::string_view LocalName) {
  for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && XmlLocalName(c) == LocalName && NodeNamespace(c) == kSoapEnvNS) return c;
  return pugi::xml_node();
}

}  // namespace

pugi::xml_node SoapBody(const pugi::xml_document& Doc) {
  const pugi::xml_node env = FirstElement(Doc);
  if (!env || XmlLocalName(env) != "Envelope" || NodeNamespace(env) != kSoapEnvNS) return pugi::xml_node();
  return SoapChild(env, "Body");
}

pugi::xml_node SoapBodyContent(const pugi::xml_document& Doc) { return FirstElement(SoapBody(Doc)); }

bool DecodeSoapFault(const pugi::xml_document& Doc, TSoapFault& Fault) {
  // Cleared first, so a reused Fault holds nothing old when the answer is no fault.
  Fault = TSoapFault();
  const pugi::xml_node fault = SoapChild(SoapBody(Doc), "Fault");
  if (!fault) return false;
  // SOAP 1.1 writes faultcode, faultstring and detail unqualified.
  Fault.FaultCode = fault.child("faultcode").text().as_string();
  Fault.FaultString = fault.child("faultstring").text().as_string();
  const pugi::xml_node detail = fault.child("detail");
  if (const pugi::xml_node d = FirstElement(detail)) {
    Fault.FaultType = XmlResolvedType(d);
    if (Fault.FaultType.empty()) {
      // vim25 names the element after its type with "Fault" appended.
      std::string name(XmlLocalName(d));
      // InvalidLoginFault becomes InvalidLogin; an element named just Fault keeps its name.
      if (name.size() > 5 && name.ends_with("Fault")) name.resize(name.size() - 5);
      Fault.FaultType = name;
    }
  }
  std::ostringstream os;
  for (pugi::xml_node c = detail.first_child(); c; c = c.next_sibling()) c.print(os, "", pugi::format_raw);
  Fault.FaultDetail = os.str();
  return true;
}
