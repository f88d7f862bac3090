#include <gtest/gtest.h>

#include "VimFixtures.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/TypeTable.h"


TEST(VimTypeTable, KnowsBasesAndElementOrder) {
  EXPECT_TRUE(IsVimTypeA("VirtualDiskFlatVer2BackingInfo", "VirtualDeviceFileBackingInfo"));
  EXPECT_TRUE(IsVimTypeA("VirtualLsiLogicController", "VirtualController"));
  EXPECT_FALSE(IsVimTypeA("VirtualDisk", "VirtualController"));
  EXPECT_EQ(FindVimType("NoSuchType"), nullptr);
  std::vector<std::string> names;
  for (const TVimTypeField* f : VimTypeFields("VirtualDeviceFileBackingInfo")) names.push_back(f->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"fileName", "datastore",
                                             "backingObjectId"}));
  const TVimTypeField* device = FindVimField("VirtualHardware", "device");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsArray);
  EXPECT_TRUE(device->IsPolymorphic);
  EXPECT_STREQ(device->Type, "VirtualDevice");
}

TEST(VimXml, StoredConfigurationRoundTrips) {
  TDataObject config = FixtureConfig();
  EXPECT_EQ(config.TypeName(), "VirtualMachineConfigInfo");
  EXPECT_EQ(config.GetText("name"), "web & db");
  EXPECT_EQ(config.GetText("annotation"), "line one\n  <two> \"three\"");
  const TDataObject* hardware = config.GetObject("hardware");
  ASSERT_NE(hardware, nullptr);
  auto devices = hardware->GetAll("device");
  ASSERT_EQ(devices.size(), 17u);
  // xsi:type is found by its namespace, whatever the prefix.
  EXPECT_EQ(devices[9]->Object()->TypeName(), "VirtualLsiLogicController");
  const TDataObject* backing = devices[10]->Object()->GetObject("backing");
  ASSERT_NE(backing, nullptr);
  EXPECT_EQ(backing->TypeName(), "VirtualDiskFlatVer2BackingInfo");
  EXPECT_EQ(backing->GetObject("parent")->GetObject("parent")->GetText("fileName"), "[LocalDS_0] web/web.vmdk");
  ASSERT_NE(backing->GetReference("datastore"), nullptr);
  EXPECT_EQ(*backing->GetReference("datastore"), (TManagedObjectReference{"Datastore", "datastore-12"}));
  EXPECT_EQ(config.GetAll("extraConfig")[0]->Object()->Get("value")->XsiType(), "xsd:string");
  ASSERT_NE(config.GetObject("futureField"), nullptr);  // unknown elements are kept
  EXPECT_EQ(config.GetObject("futureField")->GetText("nested"), "kept");

  std::string text = RemotableToXML(config);
  auto back = XMLToRemotable(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, config);
  EXPECT_EQ(RemotableToXML(*back), text);
  EXPECT_NE(text.find("&lt;two&gt;"), std::string::npos);
  EXPECT_NE(text.find("<name>web &amp; db</name>"), std::string::npos);
}

TEST(VimXml, WrittenElementsFollowTheTypeTable) {
  std::string text = RemotableToXML(FixtureConfig());
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(ParseXmlText(text, doc, error)) << error;
  pugi::xml_node self = doc.child("Root").child("VirtualMachineConfigInfo").child("_this");
  ASSERT_TRUE(self);
  int checked = 0;
  ExpectTableOrder(self, "VirtualMachineConfigInfo", "_this", checked);
  EXPECT_GT(checked, 250);
  // The fixture lists name before changeVersion; the table has them the other way round.
  EXPECT_LT(text.find("<changeVersion>"), text.find("<name>"));
  EXPECT_GT(text.find("<futureField>"), text.find("<swapPlacement>"));
  // Polymorphic elements carry their type, plain ones do not.
  EXPECT_NE(text.find("<device xsi:type=\"VirtualDisk\">"), std::string::npos);
  EXPECT_NE(text.find("<backing xsi:type=\"VirtualDiskFlatVer2BackingInfo\">"), std::string::npos);
  EXPECT_NE(text.find("<value xsi:type=\"xsd:string\">web.nvram</value>"), std::string::npos);
  EXPECT_NE(text.find("<parent><fileName>"), std::string::npos);
  EXPECT_NE(text.find("<datastore type=\"Datastore\">datastore-12</datastore>"), std::string::npos);
}

TEST(VimXml, TextsOfOtherShapesGiveNothing) {
  const char* head = "<Root><VirtualMachineConfigInfo><_this xmlns=\"urn:vim25\"><name>a</name></_this>";
  const std::pair<const char*, std::string> cases[] = {
      {"two elements under Root", std::string(head) + "</VirtualMachineConfigInfo><Other/></Root>"},
      {"more than _this", std::string(head) + "<extra/></VirtualMachineConfigInfo></Root>"},
      {"type unknown", "<Root><NoSuchType><_this xmlns=\"urn:vim25\"/></NoSuchType></Root>"},
      {"not a data object", "<Root><ManagedObjectReference><_this xmlns=\"urn:vim25\"/></ManagedObjectReference></Root>"},
      {"other namespace", "<Root><VirtualMachineConfigInfo><_this xmlns=\"urn:other\"/></VirtualMachineConfigInfo></Root>"},
      {"no Root", "<Top><VirtualMachineConfigInfo><_this xmlns=\"urn:vim25\"/></VirtualMachineConfigInfo></Top>"},
      {"empty type element", "<Root><VirtualMachineConfigInfo/></Root>"},
  };
  for (const auto& [what, text] : cases) EXPECT_FALSE(XMLToRemotable(text).has_value()) << what;
  auto prefixed = XMLToRemotable(
      "<root><VirtualMachineConfigInfo><v:_THIS xmlns:v=\"urn:vim25\"><v:name>a</v:name></v:_THIS>"
      "</VirtualMachineConfigInfo></root>");
  ASSERT_TRUE(prefixed.has_value());
  EXPECT_EQ(prefixed->GetText("name"), "a");
}

TEST(VimXml, UnsafeOrBrokenTextsAreRefused) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const std::pair<const char*, std::string> cases[] = {
      {"not well-formed", "<Root><VirtualMachineConfigInfo>"},
      {"entity declaration",
       "<!DOCTYPE Root [<!ENTITY x \"xxxxxxxx\">]><Root><VirtualMachineConfigInfo><_this "
       "xmlns=\"urn:vim25\"><name>&x;</name></_this></VirtualMachineConfigInfo></Root>"},
      {"too deep", "<Root>" + deep + "</Root>"},
  };
  for (const auto& [what, text] : cases) EXPECT_THROW(XMLToRemotable(text), EVimDataError) << what;
  pugi::xml_document doc;
  std::string error;
  EXPECT_FALSE(ParseXmlText(std::string(100, ' ') + "<a/>", doc, error, TXmlLimits{64, 10}));
  EXPECT_FALSE(error.empty());
}

TEST(VimXml, ControlCharactersAndMarkupInTextsSurvive) {
  TDataObject obj("VirtualMachineConfigInfo");
  obj.SetText("annotation", std::string("a\x01<b>&\"c\"]]>\t\r\n", 15));
  obj.SetText("name", "  ");
  auto back = XMLToRemotable(RemotableToXML(obj));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->GetText("annotation"), obj.GetText("annotation"));
  EXPECT_EQ(back->GetText("name"), "  ");
}
