/*
 * Checks that the body of a SOAP envelope is found by its namespace and that a fault yields its
 * code, text and type. Parsed loads a text into the caller's document and returns the content node
 * of the body. That node is null, and so tests false, when no SOAP body is found.
 */
#include <gtest/gtest.h>

#include "vsphere/SoapEnvelope.h"
#include "vsphere/data/DataXml.h"

namespace {

// The node is a handle into Doc, so it is good only while Doc lives and still holds this text.
pugi::xml_node Parsed(pugi::xml_document& Doc, const std::string& Text) {
  std::string error;
  EXPECT_TRUE(ParseXmlText(Text, Doc, error)) << error;
  return SoapBodyContent(Doc);
}

}  // namespace

TEST(SoapEnvelope, BodyIsFoundByNamespaceNotPrefix) {
  pugi::xml_document doc;
  const pugi::xml_node content =
      Parsed(doc, SoapEnvelope("<CurrentTime xmlns=\"urn:vim25\"><_this type=\"ServiceInstance\">ServiceInstance"
                               "</_this></CurrentTime>"));
  EXPECT_STREQ(content.name(), "CurrentTime");
  EXPECT_TRUE(Parsed(doc, "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><x/></e:Body>"
                          "</e:Envelope>"));
  EXPECT_FALSE(Parsed(doc, "<e:Envelope xmlns:e=\"urn:other\"><e:Body><x/></e:Body></e:Envelope>"));
  EXPECT_FALSE(Parsed(doc, "<Envelope><Body><x/></Body></Envelope>"));
}

TEST(SoapEnvelope, FaultsAndTheirTypes) {
  const std::string head =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
      "<faultcode>ServerFaultCode</faultcode><faultstring>bad &amp; wrong</faultstring>";
  const std::string tail = "</soapenv:Fault></soapenv:Body></soapenv:Envelope>";
  // Without a detail the type stays empty. A schema-instance type attribute gives it, whatever its
  // prefix; failing that, the element name does, less its ending: NotAuthenticatedFault becomes
  // NotAuthenticated.
  struct Case {
    std::string Detail;
    const char* Type;
  } cases[] = {
      {"", ""},
      {"<detail><InvalidLoginFault xmlns=\"urn:vim25\" xmlns:XMLSchema-instance=\"http://www.w3.org/2001/"
       "XMLSchema-instance\" XMLSchema-instance:type=\"InvalidLogin\"/></detail>",
       "InvalidLogin"},
      {"<detail><NotAuthenticatedFault xmlns=\"urn:vim25\"/></detail>", "NotAuthenticated"},
      {"<detail><FileAlreadyExistsFault xmlns=\"urn:vim25\"><file>[ds] a</file></FileAlreadyExistsFault></detail>",
       "FileAlreadyExists"},
  };
  for (const Case& c : cases) {
    pugi::xml_document doc;
    Parsed(doc, head + c.Detail + tail);
    TSoapFault fault;
    ASSERT_TRUE(DecodeSoapFault(doc, fault)) << c.Detail;
    EXPECT_EQ(fault.FaultCode, "ServerFaultCode");
    EXPECT_EQ(fault.FaultString, "bad & wrong");
    EXPECT_EQ(fault.FaultType, c.Type) << c.Detail;
    if (std::string(c.Type) == "FileAlreadyExists") {
      EXPECT_NE(fault.FaultDetail.find("FileAlreadyExistsFault"), std::string::npos);
    }
  }
  pugi::xml_document doc;
  Parsed(doc, SoapEnvelope("<x/>"));
  TSoapFault fault;
  // A body without a fault is told by the return value alone, so the fields of fault are not
  // looked at.
  EXPECT_FALSE(DecodeSoapFault(doc, fault));
}
