/*
 * Checks how vSphere property XML becomes typed values, and how an object's properties become the
 * descriptions built from them. Small builders wrap fragments in the namespaces and parent
 * elements the readers need; ParseFixture turns the text into nodes, and TypeDynamicProperty,
 * ReadObjectContent or ReadRetrieveResult turn those into results. The builders' documents are
 * local, so a result has to hold its own data once its builder returns. The later tests hand such
 * content to TObjContentInfo, which picks a virtual machine or resource pool description by the
 * class of the summary property.
 */
#include <gtest/gtest.h>

#include "VimFixtures.h"
#include "vsphere/data/DynamicProperty.h"
#include "vsphere/data/ObjContentInfo.h"

namespace {

// The simulator's spelling of the instance namespace prefix.
const std::string kNs =
    " xmlns=\"urn:vim25\" xmlns:XMLSchema-instance=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// Parses into a document that dies on return, so the property handed back must not refer to its
// nodes; the callers read its name, text and references afterwards.
TDynamicProperty Typed(const std::string& APropSet) {
  pugi::xml_document doc;
  return TypeDynamicProperty(ParseFixture(doc, APropSet));
}

// Puts the strings in unescaped, so AVal must be a complete val element. kNs sits on propSet
// because the XMLSchema-instance prefix inside AVal needs that declaration. AExtra lands after
// val, which is how a row makes a pair with a third child.
std::string PropSet(const std::string& AName, const std::string& AVal, const std::string& AExtra = "") {
  return "<propSet" + kNs + "><name>" + AName + "</name>" + AVal + AExtra + "</propSet>";
}

}  // namespace

// ClassName alone cannot tell a recognised xsd:string from the fallback, since both give
// DynamicPropertyString. The Typed flag does: row 0 expects true (0 < 8), row 8 expects false.
TEST(DynamicProperty, ClassFollowsTheValueType) {
  // The first ones name their class by their type; the rest fall back to a string property.
  constexpr std::size_t kTypedCases = 8;
  // Order matters twice: rows 0 to 7 are the ones expected to be typed, and rows 1, 2, 4 and 12
  // are read again by index below the loop. A new typed row goes before row 8, with kTypedCases
  // raised and the later indexes shifted.
  const std::pair<std::string, const char*> cases[] = {
      {PropSet("name", "<val XMLSchema-instance:type=\"xsd:string\">web</val>"), "DynamicPropertyString"},
      {PropSet("parent", "<val XMLSchema-instance:type=\"ManagedObjectReference\" type=\"Folder\">group-v3</val>"),
       "DynamicPropertyManagedObjectReference"},
      {PropSet("datastore", "<val XMLSchema-instance:type=\"ArrayOfManagedObjectReference\"><ManagedObjectReference "
                            "type=\"Datastore\">ds-1</ManagedObjectReference></val>"),
       "DynamicPropertyManagedObjectReferenceArray"},
      {PropSet("summary", "<val XMLSchema-instance:type=\"virtualmachinesummary\"/>"), "DynamicPropertyVirtualMachineSummary"},
      {PropSet("summary", "<val XMLSchema-instance:type=\"ResourcePoolSummary\"><name>Resources</name></val>"),
       "DynamicPropertyResourcePoolSummary"},
      {PropSet("info", "<val XMLSchema-instance:type=\"TaskInfo\"><key>t</key></val>"), "DynamicPropertyTaskInfo"},
      {PropSet("config.hardware.device", "<val XMLSchema-instance:type=\"VirtualDevices\"/>"),
       "DynamicPropertyVirtualDevices"},
      {PropSet("info", "<val XMLSchema-instance:type=\"VmfsDatastoreInfo\"/>"), "DynamicPropertyVmfsDatastoreInfo"},
      // Anything the table does not know (an undeclared prefix included), or a pair with more,
      // reads as a string property.
      {PropSet("name", "<val XMLSchema-instance:type=\"XSD:STRING\">web</val>"), "DynamicPropertyString"},
      {PropSet("parent", "<val XMLSchema-instance:type=\"ManagedObjectReference\">x</val>", "<extra/>"),
       "DynamicPropertyString"},
      {PropSet("tag", "<val>plain</val>"), "DynamicPropertyString"},
      {PropSet("guest.net", "<val XMLSchema-instance:type=\"ArrayOfString\"><string>a</string></val>"),
       "DynamicPropertyString"},
      {PropSet("num", "<val XMLSchema-instance:type=\"xsd:int\">4</val>"), "DynamicPropertyString"},
      {"<dynamicProperty" + kNs + "><name>n</name><val XMLSchema-instance:type=\"ManagedObjectReference\">x</val></dynamicProperty>",
       "DynamicPropertyString"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TDynamicProperty p = Typed(cases[i].first);
    EXPECT_STREQ(p.ClassName(), cases[i].second) << cases[i].first;
    EXPECT_EQ(p.Typed, i < kTypedCases) << cases[i].first;
  }

  TDynamicProperty mo = Typed(cases[1].first);
  EXPECT_EQ(mo.name, "parent");
  ASSERT_NE(mo.val.Reference(), nullptr);
  // The reference takes its type from the plain type attribute, Folder; the prefixed one says
  // ManagedObjectReference and serves to choose the class.
  EXPECT_EQ(*mo.val.Reference(), (TManagedObjectReference{"Folder", "group-v3"}));
  EXPECT_EQ(Typed(cases[2].first).References(), (std::vector<TManagedObjectReference>{{"Datastore", "ds-1"}}));
  EXPECT_EQ(Typed(cases[4].first).Object()->GetText("name"), "Resources");
  TDynamicProperty number = Typed(cases[12].first);
  EXPECT_EQ(number.val.Text(), "4");
  EXPECT_EQ(number.val.XsiType(), "xsd:int");  // kept for the text form
}

// A reference or string result sets the class directly. Of the two rows with another result type,
// createsnapshot_task, in lower case, must give an object and PowerOnVM_Task a string. Without a
// result the class is still TaskInfoString, so ResultSpecified is what tells "no result" from a
// string one.
TEST(DynamicProperty, TaskInfoClassFollowsTheResult) {
  struct TCase {
    const char* What;
    std::string Children;
    TTaskInfoClass Class;
    bool Specified;
  };
  // Rows 3 and 4 are used again by index after the loop, so a row put before them changes what
  // those checks read.
  const TCase cases[] = {
      {"running, no result", "<name>CreateVM_Task</name><state>running</state>", TTaskInfoClass::TaskInfoString, false},
      {"object result", "<name>CreateVM_Task</name><result XMLSchema-instance:type=\"ManagedObjectReference\" "
                        "type=\"VirtualMachine\">vm-9</result>", TTaskInfoClass::TaskInfoManagedObject, true},
      {"string result", "<name>CreateSnapshot_Task</name><result XMLSchema-instance:type=\"xsd:string\">ok</result>",
       TTaskInfoClass::TaskInfoString, true},
      {"snapshot task, unexpected type", "<name>createsnapshot_task</name><result "
       "XMLSchema-instance:type=\"VirtualMachineSnapshot\" type=\"VirtualMachineSnapshot\">snapshot-3</result>",
       TTaskInfoClass::TaskInfoManagedObject, true},
      {"other task, unexpected type", "<name>PowerOnVM_Task</name><result XMLSchema-instance:type=\"xsd:int\">3</result>",
       TTaskInfoClass::TaskInfoString, true},
  };
  for (const TCase& c : cases) {
    TDynamicProperty p = Typed(PropSet("info", "<val XMLSchema-instance:type=\"TaskInfo\"><key>task-1</key>" +
                                                   c.Children + "</val>"));
    ASSERT_TRUE(p.TaskInfo.has_value()) << c.What;
    EXPECT_EQ(p.TaskInfo->Class, c.Class) << c.What;
    EXPECT_EQ(p.TaskInfo->ResultSpecified, c.Specified) << c.What;
    EXPECT_EQ(p.TaskInfo->Info.GetText("key"), "task-1") << c.What;
  }
  TDynamicProperty snapshot = Typed(PropSet("info", "<val XMLSchema-instance:type=\"TaskInfo\">" + cases[3].Children + "</val>"));
  EXPECT_EQ(snapshot.TaskInfo->ResultObject, (TManagedObjectReference{"VirtualMachineSnapshot", "snapshot-3"}));
  TDynamicProperty text = Typed(PropSet("info", "<val XMLSchema-instance:type=\"TaskInfo\">" + cases[4].Children + "</val>"));
  EXPECT_EQ(text.TaskInfo->ResultString, "3");
}

// A page of objects is read under one scope: each object's declarations hold inside it only,
// and the ancestors' declarations are bound once for all of them.
TEST(DynamicProperty, DeclarationsOfOneObjectStayInside) {
  // 254 numbered prefixes plus the default namespace and i written on returnval make 256
  // declarations on the one element.
  const std::string ns = Numbered(" xmlns:n", 256 - 2, "=\"urn:n\"");
  const std::string object = "<objects><obj type=\"VirtualMachine\">vm-1</obj><propSet><name>name</name>"
                             "<val i:type=\"xsd:string\">web</val></propSet></objects>";
  // Same val as in the plain object, but i is bound to urn:other here, so i:type is no longer the
  // schema instance attribute and must not type the value.
  const std::string rebinding = "<objects xmlns:i=\"urn:other\"><obj type=\"VirtualMachine\">vm-2</obj><propSet>"
                                "<name>name</name><val i:type=\"xsd:string\">db</val></propSet></objects>";
  std::string objects;
  for (int i = 0; i < 2000; ++i) objects += object;
  pugi::xml_document doc;
  // The rebinding object comes first, so a binding of i that outlived it would spoil the 2000 that
  // follow. returnval is a handle into doc, which has to stay alive for the one-by-one reads at
  // the end.
  const pugi::xml_node returnval = ParseFixture(
      doc, "<returnval xmlns=\"urn:vim25\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"" + ns + ">" +
               rebinding + objects + "</returnval>");
  const TRetrieveResult result = ReadRetrieveResult(returnval);
  ASSERT_EQ(result.objects.size(), 2001u);
  EXPECT_EQ(result.objects[0].propSet[0].Class, TDynamicPropertyClass::String);
  EXPECT_FALSE(result.objects[0].propSet[0].Typed);  // "i" names another namespace there
  for (const TObjectContent& o : {result.objects[1], result.objects.back()}) {
    ASSERT_EQ(o.propSet.size(), 1u);
    EXPECT_TRUE(o.propSet[0].Typed);
    EXPECT_EQ(o.propSet[0].val.Text(), "web");
    EXPECT_EQ(o.obj, (TManagedObjectReference{"VirtualMachine", "vm-1"}));
  }
  // Read one by one, they come out the same.
  const pugi::xml_node second = returnval.first_child().next_sibling();
  // Each call starts at a single objects element, while the outer binding of i sits on returnval
  // above it, so the reader has to take in the ancestors' declarations itself.
  EXPECT_TRUE(ReadObjectContent(second).propSet[0].Typed);
  EXPECT_FALSE(ReadObjectContent(returnval.first_child()).propSet[0].Typed);
}

namespace {

// The reference is vm-42 of type VirtualMachine whatever the properties say, so the tests can show
// that a description is chosen by the properties and not by the object's type.
TObjectContent Content(const std::string& AProps, const std::string& AMissing = "") {
  pugi::xml_document doc;
  return ReadObjectContent(ParseFixture(
      doc, "<objects" + kNs + "><obj type=\"VirtualMachine\">vm-42</obj>" + AProps + AMissing + "</objects>"));
}

std::string VMSummary(const std::string& AGuest) {
  return PropSet("summary",
                 "<val XMLSchema-instance:type=\"VirtualMachineSummary\"><vm type=\"VirtualMachine\">vm-42</vm>"
                 "<runtime><powerState>suspended</powerState></runtime><guest>" + AGuest + "</guest>"
                 "<config><name>web</name><vmPathName>[ds] web/web.vmx</vmPathName><uuid>u-1</uuid>"
                 "<instanceUuid>i-1</instanceUuid><guestFullName>Linux</guestFullName></config>"
                 "<overallStatus>yellow</overallStatus></val>");
}

}  // namespace

TEST(ObjContentInfo, VirtualMachineDescription) {
  std::string config = ReadFixture("vm_config.xml");
  // Cuts off whatever precedes the first _this element. A fixture without it would make substr
  // throw std::out_of_range.
  config = config.substr(config.find("<_this"));
  // Renames the element from _this to val and keeps its attributes. Position 6 skips the bracket
  // and the name, and the length is the closing tag's position less the same 6: with the closing
  // tag at 14, substr(6, 8) takes characters 6 to 13.
  config = "<val" + config.substr(6, config.find("</_this>") - 6) + "</val>";
  TObjContentInfo vm(Content(
      PropSet("name", "<val XMLSchema-instance:type=\"xsd:string\">web</val>") + VMSummary("<hostName>h</hostName>") +
      PropSet("config", config) +
      PropSet("capability", "<val XMLSchema-instance:type=\"VirtualMachineCapability\"><snapshotOperationsSupported>"
                            "true</snapshotOperationsSupported><changeTrackingSupported>true</changeTrackingSupported>"
                            "</val>")));
  ASSERT_TRUE(vm.PVMI);
  EXPECT_FALSE(vm.PRPI);
  const TVMInfo& info = *vm.PVMI;
  EXPECT_EQ(info.Text, "vm-42");
  EXPECT_EQ(info.Type_, "VirtualMachine");
  EXPECT_EQ(info.VMName, "web");
  EXPECT_EQ(info.VMPath, "[ds] web/web.vmx");
  EXPECT_EQ(info.VMSMBIOSID, "u-1");
  EXPECT_EQ(info.VMInstanceID, "i-1");
  EXPECT_EQ(info.GuestName, "Linux");
  EXPECT_EQ(info.VMPowerState, vmpsSuspended);
  EXPECT_EQ(info.VMStatus, mesYellow);
  EXPECT_TRUE(info.changeTrackingEnabled);
  EXPECT_TRUE(info.changeTrackingSupported);
  EXPECT_TRUE(info.snapshotOperationsSupported);
  EXPECT_FALSE(info.memorySnapshotsSupported);
  EXPECT_EQ(info.DisksInfo.size(), 3u);
  // XMLConfig is checked by reading it back and comparing objects, so its exact spelling is free
  // to differ from the fixture's.
  auto stored = XMLToRemotable(info.XMLConfig);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, FixtureConfig());
  EXPECT_EQ(vm.Name(), "web");

  const std::pair<const char*, const char*> guests[] = {
      {"<ipAddress>10.0.0.5</ipAddress>", "(10.0.0.5)"},
      {"<hostName>h</hostName><ipAddress>10.0.0.5</ipAddress>", "h (10.0.0.5)"},
      {"", ""},
  };
  // A summary alone, with no config or capability property, is enough for a description. An
  // address goes in parentheses, after the host name and a space if there is one.
  for (auto [guest, desc] : guests) EXPECT_EQ(TObjContentInfo(Content(VMSummary(guest))).PVMI->GuestDesc, desc);
}

TEST(ObjContentInfo, ResourcePoolsAndOtherObjects) {
  // The object's own type is VirtualMachine, yet the ResourcePoolSummary class must lead to PRPI,
  // and the owner reference to its CompRes.
  TObjContentInfo pool(Content(
      PropSet("summary", "<val XMLSchema-instance:type=\"ResourcePoolSummary\"><name>Resources</name></val>") +
      PropSet("owner", "<val XMLSchema-instance:type=\"ManagedObjectReference\" type=\"ComputeResource\">cr-1</val>")));
  EXPECT_FALSE(pool.PVMI);
  ASSERT_TRUE(pool.PRPI);
  EXPECT_EQ(pool.PRPI->Name, "Resources");
  EXPECT_EQ(pool.PRPI->Text, "vm-42");
  EXPECT_EQ(pool.PRPI->CompRes->Text, "cr-1");
  EXPECT_EQ(pool.PRPI->CompRes->Type_, "ComputeResource");

  TObjContentInfo folder(Content(
      PropSet("parent", "<val XMLSchema-instance:type=\"ManagedObjectReference\" type=\"Folder\">group-v3</val>") +
      PropSet("resourcePool", "<val XMLSchema-instance:type=\"ManagedObjectReference\" type=\"ResourcePool\">rp-1</val>")));
  EXPECT_FALSE(folder.PVMI);
  EXPECT_FALSE(folder.PRPI);
  // -2 means not looked up yet, -1 looked up and not found. The first Name() call moves the index
  // from one to the other, so these checks depend on their order.
  EXPECT_EQ(folder.NameIndex, -2);
  EXPECT_EQ(folder.Name(), "");
  EXPECT_EQ(folder.NameIndex, -1);  // looked up once
  EXPECT_EQ(folder.Name(), "");
  EXPECT_EQ(folder.ParentText(), "group-v3");
  EXPECT_EQ(folder.ParentType(), "Folder");
  EXPECT_EQ(folder.ResourcePoolText(), "rp-1");
  EXPECT_EQ(folder.ResourcePoolType(), "ResourcePool");
  // parent is at index 0 but holds a reference, and this lookup needs both class and name to
  // match, so it finds nothing. GetPropertyIndexEx goes by the name and ignores its case.
  EXPECT_EQ(folder.GetPropertyIndex(TDynamicPropertyClass::String, "parent"), -1);
  EXPECT_EQ(folder.GetPropertyIndexEx("PARENT"), 0);
}

TEST(ObjContentInfo, DebugDescription) {
  TObjContentInfo obj(Content(
      PropSet("name", "<val XMLSchema-instance:type=\"xsd:string\">web</val>"),
      "<missingSet><path>config</path><fault><fault XMLSchema-instance:type=\"NoPermission\"><faultCause>"
      "<localizedMessage>denied below</localizedMessage></faultCause></fault><localizedMessage>denied</localizedMessage>"
      "</fault></missingSet>"));
  std::vector<std::string> lines;
  obj.GetDebugDesc(lines);
  ASSERT_EQ(lines.size(), 10u);
  const std::vector<std::string> head = {"Text: vm-42", "Type: VirtualMachine", "Properties:",
                                         "->name : DynamicPropertyString", "MissingProps:", "->config",
                                         "  faultmsg: denied", "  faultclass: NoPermission", "  faultcause: denied below"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), head);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the XML open.
  EXPECT_EQ(lines[9].rfind("  XML:\r\n\r\n<?xml version=\"1.0\"?><Root><ObjectContent>", 0), 0u) << lines[9];
  EXPECT_NE(lines[9].find("<val xsi:type=\"xsd:string\">web</val>"), std::string::npos);
  EXPECT_EQ(lines[9].substr(lines[9].size() - 4), "\r\n\r\n");

  // A default object content has no reference, and the description stops after the single line
  // saying so.
  std::vector<std::string> none;
  TObjContentInfo(TObjectContent{}).GetDebugDesc(none);
  EXPECT_EQ(none, std::vector<std::string>{"ObjCont.obj = nil"});
}
