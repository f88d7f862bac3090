#pragma once
// The SOAP 1.1 envelope layer over pugixml: the request envelope, reading an answer with limits,
// namespace-resolved names, and the decoded fault.
//
// Answers are parsed without DTDs or entities (a document with a DOCTYPE is refused; only the
// five predefined entities and character references are expanded), at most
// kSoapMaxAnswerBytes long and kSoapMaxDepth elements deep. Nothing here touches the network.
#include <pugixml.hpp>

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr const char* kSoapEnvNS = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kXsiNS = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXsdNS = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kVim25NS = "urn:vim25";
inline constexpr size_t kSoapMaxAnswerBytes = 256u * 1024 * 1024;
inline constexpr int kSoapMaxDepth = 256;

// The whole request: XML declaration, envelope with the soapenv, xsd and xsi prefixes declared,
// and BodyXml (one or more complete elements, already escaped) inside the body.
std::string SoapEnvelope(std::string_view BodyXml);

// "<Name>" + escaped Text + "</Name>"; Name is the caller's own, never outside input.
std::string XmlTextElement(std::string_view Name, std::string_view Text);

// Parses Text into Doc. False with ErrorDesc on malformed XML, a DOCTYPE, too many bytes or too
// deep a tree.
bool ParseXmlSafe(std::string_view Text, pugi::xml_document& Doc, std::string& ErrorDesc);

// Name without its prefix.
std::string_view XmlLocalName(std::string_view Name);
// Namespace URI bound to Prefix ("" for the default namespace) in scope at Node; empty when none.
std::string XmlNamespaceOf(pugi::xml_node Node, std::string_view Prefix);
// Namespace URI of Node's own name.
std::string XmlNodeNamespace(pugi::xml_node Node);
// Attribute by namespace URI and local name, whatever prefix the writer chose
// ("xsi:type", "XMLSchema-instance:type"); an empty NamespaceURI matches unprefixed names.
pugi::xml_attribute XmlAttributeNS(pugi::xml_node Node, std::string_view NamespaceURI, std::string_view LocalName);
// A QName value (such as an xsi:type) resolved at Node.
struct TXmlQName {
  std::string NamespaceURI;
  std::string LocalName;
};
TXmlQName XmlResolveQName(pugi::xml_node Node, std::string_view Value);
// xsi:type of Node as written (prefix kept), empty when absent.
std::string XsiTypeText(pugi::xml_node Node);
// First element child with this namespace URI and local name.
pugi::xml_node XmlChildNS(pugi::xml_node Node, std::string_view NamespaceURI, std::string_view LocalName);

// The body of a SOAP answer; empty when Doc is no SOAP 1.1 envelope.
pugi::xml_node SoapBody(const pugi::xml_document& Doc);
// The body's first element (the operation's answer or the fault).
pugi::xml_node SoapBodyContent(const pugi::xml_document& Doc);

struct TSoapFault {
  std::string FaultCode;    // as written ("ServerFaultCode")
  std::string FaultString;  // the host's text
  std::string FaultType;    // vim25 fault type ("InvalidLogin"), empty without detail
  std::string FaultDetail;  // the detail element's content as XML text
};
// True when Doc is a SOAP fault; fills Fault.
bool DecodeSoapFault(const pugi::xml_document& Doc, TSoapFault& Fault);
