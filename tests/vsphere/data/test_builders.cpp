/*
 * Compares what the vim25 Create functions build with the exact XML text it is written as, so a
 * missing, extra or misplaced element fails the test. Objects are nested from the inside out: a
 * selection goes into a traversal, that into an object spec, and that into the filter spec. The
 * last test starts from a parsed response instead and checks that its objects outlive the result
 * they are moved out of.
 */
#include <gtest/gtest.h>

#include "VimFixtures.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/DynamicProperty.h"

using namespace vim25;

TEST(Builders, InventoryFilterSpecIsWrittenInElementOrder) {
  std::vector<TDataObject> select;
  // The selection names the traversal that will hold it, so the children of a folder are traversed
  // by the same rule again and nested folders are reached.
  select.push_back(SelectionSpec::CreateEx("visitFolders"));
  std::vector<TDataObject> traversals;
  TDataObject folders = TraversalSpec::CreateEx3("Folder", "childEntity", std::move(select));
  // The name is set last but must come out first, since elements are written in the type table's
  // order and not in the order of the calls.
  folders.SetText("name", "visitFolders");
  traversals.push_back(std::move(folders));
  traversals.push_back(TraversalSpec::CreateEx2("Datacenter", "vmFolder"));
  std::vector<TDataObject> objects;
  objects.push_back(ObjectSpec::CreateEx3(ManagedObjectReference::CreateEx("group-d1", "Folder"), true,
                                          std::move(traversals)));
  std::vector<TDataObject> props;
  props.push_back(PropertySpec::CreateEx3("VirtualMachine", false, {"name", "config.hardware"}));
  TDataObject spec = PropertyFilterSpec::CreateEx2(std::move(props), std::move(objects));

  EXPECT_EQ(ElementXml("specSet", spec, "PropertyFilterSpec"),
            "<specSet>"
            "<propSet><type>VirtualMachine</type><all>false</all><pathSet>name</pathSet>"
            "<pathSet>config.hardware</pathSet></propSet>"
            "<objectSet><obj type=\"Folder\">group-d1</obj><skip>true</skip>"
            "<selectSet xsi:type=\"TraversalSpec\"><name>visitFolders</name><type>Folder</type>"
            "<path>childEntity</path><selectSet xsi:type=\"SelectionSpec\"><name>visitFolders</name></selectSet>"
            "</selectSet>"
            "<selectSet xsi:type=\"TraversalSpec\"><type>Datacenter</type><path>vmFolder</path></selectSet>"
            "</objectSet>"
            "</specSet>");
}

TEST(Builders, SmallConstructors) {
  // The flag of RetrieveOptions decides whether the number is written at all: 100 with true gives
  // maxObjects, 100 with false an empty element. Empty lists leave no element behind either.
  const std::pair<TDataObject, const char*> cases[] = {
      {ObjectSpec::CreateEx3({"VirtualMachine", "vm-7"}, false, {}),
       "<o><obj type=\"VirtualMachine\">vm-7</obj><skip>false</skip></o>"},
      {RetrieveOptions::CreateEx2(100, true), "<o><maxObjects>100</maxObjects></o>"},
      {RetrieveOptions::CreateEx2(100, false), "<o/>"},
      {PropertySpec::CreateEx3("Datastore", true, {}), "<o><type>Datastore</type><all>true</all></o>"},
      {TraversalSpec::CreateEx2("HostSystem", "vm"), "<o><type>HostSystem</type><path>vm</path></o>"},
  };
  for (const auto& [obj, xml] : cases) EXPECT_EQ(ElementXml("o", obj, obj.TypeName().c_str()), xml);

  TManagedObjectReference ref = ManagedObjectReference::CreateEx("task-12", "Task");
  EXPECT_EQ(ref.Type, "Task");
  EXPECT_EQ(ref.Value, "task-12");
  EXPECT_EQ(ManagedObjectReference::CreateCopy(ref), ref);
}

TEST(Builders, ClearObjectsLeavesTakenObjectsAlive) {
  pugi::xml_document doc;
  pugi::xml_node root = ParseFixture(doc,
      "<returnval xmlns=\"urn:vim25\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><token>t1</token>"
      "<objects><obj type=\"VirtualMachine\">vm-1</obj><propSet><name>name</name>"
      "<val xsi:type=\"xsd:string\">a</val></propSet></objects>"
      "<objects><obj type=\"VirtualMachine\">vm-2</obj></objects></returnval>");
  TRetrieveResult result = ReadRetrieveResult(root);
  EXPECT_EQ(result.token, "t1");
  ASSERT_EQ(result.objects.size(), 2u);
  // Moving the elements leaves two moved-from entries in result.objects. ClearObjects works on
  // those, and the checks after it read only from taken.
  TObjectContents taken(std::make_move_iterator(result.objects.begin()), std::make_move_iterator(result.objects.end()));
  result.ClearObjects();
  EXPECT_TRUE(result.objects.empty());
  EXPECT_EQ(taken[0].obj->Value, "vm-1");
  EXPECT_EQ(taken[0].propSet[0].val.Text(), "a");
  FreeObjectContents(taken);
  EXPECT_TRUE(taken.empty());
}
