#include <gtest/gtest.h>

#include "vsphere/SoapEnvelope.h"

TEST(SoapEnvelope, RequestTextsAreEscapedAndWellFormed) {
  const std::string body = "<Login xmlns=\"urn:vim25\">" + XmlTextElement("userName", "ro<ot>&\"'") +
                           XmlTextElement("password", "p]]>w") + "</Login>";
  const std::string env = SoapEnvelope(body);
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(ParseXmlSafe(env, doc, error)) << error;
  const pugi::xml_node login = SoapBodyContent(doc);
  EXPECT_STREQ(login.name(), "Login");
  EXPECT_EQ(XmlNodeNamespace(login), kVim25NS);
  EXPECT_STREQ(login.child_value("userName"), "ro<ot>&\"'");
  EXPECT_STREQ(login.child_value("password"), "p]]>w");
}

TEST(SoapEnvelope, PrefixedAttributesResolveByNamespace) {
  // Writers pick any prefix for the schema-instance namespace; unprefixed "type" is another
  // attribute altogether.
  const char* text =
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
      "<R xmlns=\"urn:vim25\" xmlns:XMLSchema-instance=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<a XMLSchema-instance:type=\"ArrayOfManagedObjectReference\" type=\"noise\"/>"
      "<b xmlns:q=\"urn:vim25\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:type=\"q:TaskInfo\"/>"
      "<c xsi:type=\"unbound\"/><d type=\"only-plain\"/></R></soapenv:Body></soapenv:Envelope>";
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(ParseXmlSafe(text, doc, error)) << error;
  const pugi::xml_node r = SoapBodyContent(doc);
  EXPECT_EQ(XsiTypeText(r.child("a")), "ArrayOfManagedObjectReference");
  EXPECT_EQ(XsiTypeText(r.child("b")), "q:TaskInfo");
  const TXmlQName q = XmlResolveQName(r.child("b"), XsiTypeText(r.child("b")));
  EXPECT_EQ(q.NamespaceURI, kVim25NS);
  EXPECT_EQ(q.LocalName, "TaskInfo");
  EXPECT_EQ(XsiTypeText(r.child("c")), "");  // its prefix is bound to nothing
  EXPECT_EQ(XsiTypeText(r.child("d")), "");
  EXPECT_STREQ(XmlAttributeNS(r.child("d"), "", "type").value(), "only-plain");
}

TEST(SoapEnvelope, HostileDocumentsAreRefused) {
  pugi::xml_document doc;
  std::string error;
  EXPECT_FALSE(ParseXmlSafe("<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>", doc, error));
  EXPECT_FALSE(ParseXmlSafe("<r><unclosed></r>", doc, error));
  std::string deep;
  for (int i = 0; i <= kSoapMaxDepth; ++i) deep += "<a>";
  for (int i = 0; i <= kSoapMaxDepth; ++i) deep += "</a>";
  EXPECT_FALSE(ParseXmlSafe(deep, doc, error));
  EXPECT_NE(error.find("deeper"), std::string::npos) << error;
  // Undeclared entities stay text; nothing is fetched or expanded.
  ASSERT_TRUE(ParseXmlSafe("<r>&lt;&#65;&unknown;</r>", doc, error)) << error;
  EXPECT_STREQ(doc.child_value("r"), "<A&unknown;");
}

TEST(SoapEnvelope, FaultWithoutDetail) {
  const char* text =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><e:Fault>"
      "<faultcode>e:Client</faultcode><faultstring>bad &amp; wrong</faultstring></e:Fault></e:Body></e:Envelope>";
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(ParseXmlSafe(text, doc, error)) << error;
  TSoapFault fault;
  ASSERT_TRUE(DecodeSoapFault(doc, fault));
  EXPECT_EQ(fault.FaultCode, "e:Client");
  EXPECT_EQ(fault.FaultString, "bad & wrong");
  EXPECT_EQ(fault.FaultType, "");
  // Another envelope namespace is no SOAP 1.1 answer.
  ASSERT_TRUE(ParseXmlSafe("<e:Envelope xmlns:e=\"urn:other\"><e:Body><e:Fault/></e:Body></e:Envelope>", doc, error));
  EXPECT_FALSE(DecodeSoapFault(doc, fault));
  EXPECT_FALSE(SoapBody(doc));
}
