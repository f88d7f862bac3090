#pragma once
// The SOAP 1.1 envelope: the request text around a body, and reading an answer's body and
// fault. Answers are parsed with the data layer's limits (no DTD or entities, bounded size and
// depth). Element names are matched by namespace URI, whatever prefixes the writer chose.
#include <pugixml.hpp>

#include <string>
#include <string_view>

inline constexpr const char* kSoapEnvNS = "http://schemas.xmlsoap.org/soap/envelope/";

// The whole request: XML declaration, envelope with the soapenv, xsd and xsi prefixes declared,
// and BodyXml (complete, escaped elements) inside the body.
std::string SoapEnvelope(std::string_view BodyXml);

// The body of a SOAP 1.1 answer; empty when Doc is none.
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
