/*
 * Checks the way from XML text to data objects and back: the type table, the parser's limits, the
 * reading of xsi:type and the order in which elements are written. XMLToRemotable tells two
 * failures apart: a well-formed text of another shape gives an empty optional, while a broken text
 * or one over a limit throws EVimDataError. ParseXmlText reports the same refusals by returning
 * false with a message. Several limit tests pair the largest input that is still read with one
 * just beyond it, and some also bound the heap used.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

#include "VimFixtures.h"
#include "tests/support/HeapPeak.h"
#include "vsphere/data/DataXml.h"
#include "vsphere/data/TypeTable.h"
#include "vsphere/data/XmlText.h"


TEST(VimTypeTable, KnowsBasesAndElementOrder) {
  EXPECT_TRUE(IsVimTypeA("VirtualDiskFlatVer2BackingInfo", "VirtualDeviceFileBackingInfo"));
  // Bases are followed over more than one level: the LSI Logic controller derives from the SCSI
  // controller, and that one from VirtualController.
  EXPECT_TRUE(IsVimTypeA("VirtualLsiLogicController", "VirtualController"));
  EXPECT_FALSE(IsVimTypeA("VirtualDisk", "VirtualController"));
  EXPECT_EQ(FindVimType("NoSuchType"), nullptr);
  std::vector<std::string> names;
  // The order is compared and not just the set of names, because elements are written in this
  // order.
  for (const TVimTypeField* f : VimTypeFields("VirtualDeviceFileBackingInfo")) names.push_back(f->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"fileName", "datastore",
                                             "backingObjectId"}));
  const TVimTypeField* device = FindVimField("VirtualHardware", "device");
  ASSERT_NE(device, nullptr);
  // Both flags matter to reading and writing: the element may repeat, and each one needs an
  // xsi:type to tell which device class it holds.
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
  // The count is asserted first because fixed positions are used below: 9 is the SCSI controller
  // and 10 a disk with a snapshot chain.
  ASSERT_EQ(devices.size(), 17u);
  // xsi:type is found by its namespace, whatever the prefix.
  EXPECT_EQ(devices[9]->Object()->TypeName(), "VirtualLsiLogicController");
  const TDataObject* backing = devices[10]->Object()->GetObject("backing");
  ASSERT_NE(backing, nullptr);
  EXPECT_EQ(backing->TypeName(), "VirtualDiskFlatVer2BackingInfo");
  // Two parents up is the base file of the snapshot chain, so nested backings are read to their
  // end.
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
  // Writing the object that was read back must give the same text again, which equality of the
  // objects alone would not show.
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
  // The walk returns without an error at a type it does not know, so the count guards against a
  // pass that checked next to nothing.
  EXPECT_GT(checked, 250);
  // The fixture lists name before changeVersion; the table has them the other way round.
  EXPECT_LT(text.find("<changeVersion>"), text.find("<name>"));
  // The table does not know futureField, so it has to come after the known fields, of which
  // swapPlacement is one.
  EXPECT_GT(text.find("<futureField>"), text.find("<swapPlacement>"));
  // Polymorphic elements carry their type, plain ones do not.
  EXPECT_NE(text.find("<device xsi:type=\"VirtualDisk\">"), std::string::npos);
  EXPECT_NE(text.find("<backing xsi:type=\"VirtualDiskFlatVer2BackingInfo\">"), std::string::npos);
  EXPECT_NE(text.find("<value xsi:type=\"xsd:string\">web.nvram</value>"), std::string::npos);
  EXPECT_NE(text.find("<parent><fileName>"), std::string::npos);
  EXPECT_NE(text.find("<datastore type=\"Datastore\">datastore-12</datastore>"), std::string::npos);
}

TEST(VimXml, TextsOfOtherShapesGiveNothing) {
  // The head leaves the type element and Root open; each case that uses it closes them and puts in
  // one element too many.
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
  // Root and _this are matched without regard to letter case, and _this is recognised by its
  // namespace, not by how the prefix is spelled or whether there is one.
  auto prefixed = XMLToRemotable(
      "<root><VirtualMachineConfigInfo><v:_THIS xmlns:v=\"urn:vim25\"><v:name>a</v:name></v:_THIS>"
      "</VirtualMachineConfigInfo></root>");
  ASSERT_TRUE(prefixed.has_value());
  EXPECT_EQ(prefixed->GetText("name"), "a");
}

TEST(VimXml, UnsafeOrBrokenTextsAreRefused) {
  std::string deep;
  // 300 levels are well beyond the default depth limit of 200.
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
  // The text has 104 bytes against a limit of 64, while its single element is far from the depth
  // limit of 10, so the size alone gets it refused.
  EXPECT_FALSE(ParseXmlText(std::string(100, ' ') + "<a/>", doc, error, TXmlLimits{64, 10}));
  EXPECT_FALSE(error.empty());
}

// Every node costs memory whatever its size: 16 MiB of empty elements took 780 MB to read into
// data objects, 60 MiB 2.9 GB; a text between elements is a node as well. Nodes beyond the limit
// are refused before the parse.
TEST(VimXml, NodesBeyondTheLimitAreRefusedBeforeTheParse) {
  // Exactly as many nodes as the limit are read, one more is refused.
  const struct {
    std::string Text;
    TXmlKeep Keep;
    // The count expected under Keep. In the second text a, x, b and y make 4. White space counts
    // when it is all an element holds, but not beside another element, unless the document is kept
    // as it is: the last text has 2 nodes as data, a and b, and 6 as a document, with the
    // declaration, the processing instruction, the comment and the space.
    std::size_t Nodes;
  } small[] = {
      {"<a><b/><c/></a>", TXmlKeep::Data, 3},
      {"<a>x<b/>y</a>", TXmlKeep::Data, 4},
      {"<a>x<![CDATA[y]]>z</a>", TXmlKeep::Data, 4},
      {"<a>x<!--c-->y</a>", TXmlKeep::Data, 3},
      {"<a> </a>", TXmlKeep::Data, 2},
      {"<a><b/> </a>", TXmlKeep::Data, 2},
      {"<?xml version=\"1.0\"?><?p?><a><!--c--> <b/></a>", TXmlKeep::Data, 2},
      {"<?xml version=\"1.0\"?><?p?><a><!--c--> <b/></a>", TXmlKeep::Document, 6},
  };
  for (const auto& c : small) {
    SCOPED_TRACE(c.Text);
    pugi::xml_document doc;
    std::string error;
    // Both calls use the same document, so the last check shows that a refused text also clears
    // what the accepted one left there.
    EXPECT_TRUE(ParseXmlText(c.Text, doc, error, TXmlLimits{64, 10, 256, c.Nodes}, c.Keep)) << error;
    EXPECT_FALSE(ParseXmlText(c.Text, doc, error, TXmlLimits{64, 10, 256, c.Nodes - 1}, c.Keep));
    EXPECT_EQ(error, "XML with more than " + std::to_string(c.Nodes - 1) + " nodes");
    EXPECT_FALSE(doc.first_child());
  }

  // One node past the limit, of the smallest shapes: empty elements, and elements with texts
  // between them (twice the nodes per element).
  const std::size_t most = TXmlLimits{}.MaxNodes;
  const std::string head = "<Root><VirtualMachineConfigInfo><_this xmlns=\"urn:vim25\">";
  const std::string tail = "</_this></VirtualMachineConfigInfo></Root>";
  for (const auto& [unit, nodes] : {std::pair<std::string, std::size_t>{"<e/>", 1}, {"<e/>x", 2}}) {
    SCOPED_TRACE(unit);
    std::string text = head;
    text.reserve(head.size() + unit.size() * (most / nodes + 1) + tail.size());
    // The three above are Root, the type element and _this. With a limit of 10, units of one node
    // would be added 8 times and units of two nodes 4 times, and both give 11 nodes, one too many.
    for (std::size_t made = 3; made <= most; made += nodes) text += unit;  // past "most" with the three above
    text += tail;
    // Measuring starts when the text is already built, so the bound applies to what the call
    // itself takes.
    const THeapPeak heap;
    try {
      XMLToRemotable(text);
      ADD_FAILURE() << "read";
    } catch (const EVimDataError& e) {
      // Other refusals throw the same class, so the message is what shows that the node limit was
      // the reason.
      EXPECT_EQ(std::string(e.what()), "XML with more than " + std::to_string(most) + " nodes");
    }
    EXPECT_LT(heap.Peak(), std::int64_t{64} << 20);
  }
}

// The host's densest answer: a changed-area answer holds five nodes in each area of some 75
// bytes, 61 at the least (a one-digit start and length). One as long as the byte bound allows
// is within the node bound too, so it is read rather than refused (the backup would then copy
// the whole disk).
TEST(VimXml, ChangedAreaAnswersWithinTheByteBoundAreWithinTheNodeBound) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><QueryChangedDiskAreasResponse "
      "xmlns=\"urn:vim25\"><returnval><startOffset>0</startOffset><length>1</length>";
  const std::string tail = "</returnval></QueryChangedDiskAreasResponse></soapenv:Body></soapenv:Envelope>";
  // The five nodes are the area, its start and length, and the text in each of these two.
  const std::string area = "<changedArea><start>0</start><length>1</length></changedArea>";
  const TXmlLimits limits;
  std::string text = head;
  text.reserve(limits.MaxBytes);
  while (text.size() + area.size() + tail.size() <= limits.MaxBytes) text += area;
  // The loop stops while the tail still fits, so the finished text stays within MaxBytes and falls
  // short of it by less than one area.
  text += tail;
  const std::optional<std::size_t> nodes = CountXmlNodes(text, TXmlKeep::Data);
  ASSERT_TRUE(nodes.has_value());
  // The division also takes in the tail: its 78 bytes make the quotient one more than the number
  // of areas, n. The bound is thus 5n + 5, and the count passes it because the envelope, the body,
  // the response and the fields before the first area add 8 nodes to the 5n.
  EXPECT_GT(*nodes, (text.size() - head.size()) / area.size() * 5);
  EXPECT_LE(*nodes, limits.MaxNodes);
}

TEST(VimXml, ControlCharactersAndMarkupInTextsSurvive) {
  TDataObject obj("VirtualMachineConfigInfo");
  // XML 1.0 has no way to hold the character 1, and a parser turns a plain carriage return and
  // line feed into a line feed alone, so writer and reader must agree on an escaped form. The
  // length 15 covers the whole literal.
  obj.SetText("annotation", std::string("a\x01<b>&\"c\"]]>\t\r\n", 15));
  // White space is normally dropped between elements; here it is the whole value and has to be
  // kept.
  obj.SetText("name", "  ");
  auto back = XMLToRemotable(RemotableToXML(obj));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->GetText("annotation"), obj.GetText("annotation"));
  EXPECT_EQ(back->GetText("name"), "  ");
}

namespace {

// A stored configuration whose "_this" carries AExtra inside its start tag and ABody inside.
std::string StoredConfig(const std::string& AExtra, const std::string& ABody) {
  // Both namespaces are declared here, so a body can use xsi:type without a declaration of its
  // own. AExtra has to start with a space, as it directly follows an attribute.
  return "<Root><VirtualMachineConfigInfo><_this xmlns=\"urn:vim25\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"" +
         AExtra + ">" + ABody + "</_this></VirtualMachineConfigInfo></Root>";
}

// The first field named AName anywhere below AValue, depth first.
const TDataValue* FieldNamed(const TDataValue& AValue, std::string_view AName) {
  // A value that is not an object gives a null pointer, which ends the loop before its first step.
  // AValue itself is not compared, only what lies below it, and the pointer returned points into
  // it.
  const TDataObject* o = AValue.Object();
  for (std::size_t i = 0; o && i < o->Fields().size(); ++i) {
    const TDataField& f = o->Fields()[i];
    if (f.Name == AName) return &f.Value;
    if (const TDataValue* found = FieldNamed(f.Value, AName)) return found;
  }
  return nullptr;
}

}  // namespace

TEST(VimXml, ElementsWithMoreAttributesThanTheLimitAreRefused) {
  const struct {
    const char* Name;
    // Numbered puts an index between Head and Tail, so each attribute gets a name of its own and
    // the text stays well-formed.
    std::string Head, Tail;
  } shapes[] = {
      {"prefixed type attributes", " p", ":type=\"x\""},
      {"namespace declarations", " xmlns:p", "=\"urn:x\""},
      {"plain attributes", " a", "=\"\""},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    // _this declares two namespaces itself; a nested element carries none of its own.
    const std::string onThis = Numbered(shape.Head, 256 - 2, shape.Tail);
    const std::string onNested = Numbered(shape.Head, 256, shape.Tail);
    // Both elements are full at the same time, 512 attributes in all, so the limit must count for
    // each element and not for the text.
    auto read = XMLToRemotable(StoredConfig(onThis, "<name" + onNested + ">vm</name>"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->GetText("name"), "vm");
    // The x in place of a number gives the 257th attribute a name not used yet. The texts exceed
    // the limit on _this, on a nested element, and on a nested element by far.
    for (const std::string& text : {StoredConfig(onThis + shape.Head + "x" + shape.Tail, "<name>vm</name>"),
                                    StoredConfig("", "<name" + onNested + shape.Head + "x" + shape.Tail + ">vm</name>"),
                                    StoredConfig("", "<name" + Numbered(shape.Head, 40000, shape.Tail) + "/>")}) {
      try {
        XMLToRemotable(text);
        ADD_FAILURE() << "read";
      } catch (const EVimDataError& e) {
        EXPECT_STREQ(e.what(), "XML element with more than 256 attributes");
      }
    }
  }
  pugi::xml_document doc;
  std::string error;
  EXPECT_TRUE(ParseXmlText("<a x=\"1\" y=\"2\"/>", doc, error, TXmlLimits{64, 10, 2})) << error;
  EXPECT_FALSE(ParseXmlText("<a><b x=\"1\" y=\"2\" z=\"3\"/></a>", doc, error, TXmlLimits{64, 10, 2}));
  EXPECT_EQ(error, "XML element with more than 2 attributes");
  // The document held the accepted text before this call; a refused one must leave it empty.
  EXPECT_FALSE(doc.first_child());
}

// The type of an element is found by the namespace its prefix is bound to where it stands.
TEST(VimXml, XsiTypeResolvesByTheDeclarationsInScope) {
  const std::string xsi = "http://www.w3.org/2001/XMLSchema-instance";
  const std::string xsd = "http://www.w3.org/2001/XMLSchema";
  const struct {
    const char* Name;
    std::string Text;  // the element whose type is read is <t>
    // Empty means that no type applies. XML Schema types come back with the prefix xsd whatever
    // the text uses, so s:int gives xsd:int. A prefix bound to another namespace is dropped, as
    // when xsd:X gives X.
    std::string Type;
  } cases[] = {
      {"declared on the element", "<t xmlns:i=\"" + xsi + "\" i:type=\"A\"/>", "A"},
      {"declared on an ancestor", "<r xmlns:i=\"" + xsi + "\"><s><t i:type=\"A\"/></s></r>", "A"},
      {"redeclared nearer", "<r xmlns:i=\"" + xsi + "\"><s xmlns:i=\"urn:other\"><t i:type=\"A\"/></s></r>", ""},
      {"bound again nearer", "<r xmlns:i=\"urn:other\"><s xmlns:i=\"" + xsi + "\"><t i:type=\"A\"/></s></r>", "A"},
      {"a cousin's declaration is out of scope",
       "<r><c xmlns:i=\"" + xsi + "\"/><s><t i:type=\"A\"/></s></r>", ""},
      {"xsi bound elsewhere is no type", "<t xmlns:xsi=\"urn:other\" xsi:type=\"A\"/>", ""},
      {"unbound xsi is taken at its word", "<t xsi:type=\"A\"/>", "A"},
      {"other prefixes' type attributes", "<t xmlns:i=\"" + xsi + "\" p:type=\"B\" type=\"C\" i:type=\"A\"/>", "A"},
      {"XML Schema type by its prefix", "<r xmlns:s=\"" + xsd + "\"><t xmlns:i=\"" + xsi + "\" i:type=\"s:int\"/></r>",
       "xsd:int"},
      {"XML Schema type by the default namespace",
       "<t xmlns=\"" + xsd + "\" xmlns:i=\"" + xsi + "\" i:type=\"long\"/>", "xsd:long"},
      {"unbound xsd is taken at its word", "<t xmlns:i=\"" + xsi + "\" i:type=\"xsd:string\"/>", "xsd:string"},
      {"xsd bound elsewhere", "<t xmlns:xsd=\"urn:other\" xmlns:i=\"" + xsi + "\" i:type=\"xsd:X\"/>", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    pugi::xml_document doc;
    ParseFixture(doc, c.Text);
    // The element may be the document element or lie deeper, so the whole tree is searched for it.
    const pugi::xml_node t = doc.find_node([](const pugi::xml_node& n) { return std::string_view(n.name()) == "t"; });
    ASSERT_TRUE(t);
    EXPECT_EQ(XmlResolvedType(t), c.Type);
    // Reading from the top down gives the same.
    const TDataValue value = ReadDataValue(doc.document_element(), "");
    // FieldNamed searches below a value and never returns the value itself, so a t that is the
    // document element is taken directly.
    const TDataValue* read = doc.document_element() == t ? &value : FieldNamed(value, "t");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->XsiType(), c.Type);
  }
}

// Many prefixed attributes under many declarations: the lookups cost one step each, where a
// search of every ancestor's attributes would take minutes.
TEST(VimXml, AttributeHeavyTextsWithinTheLimitsRead) {
  // Each of the 100 levels binds the same 250 prefixes again, which puts 25,000 declarations above
  // each leaf and still keeps to 256 attributes an element and 200 levels.
  std::string open, close;
  for (int level = 0; level < 100; ++level) {
    open += "<l" + Numbered(" xmlns:q", 250, "=\"urn:q\"") + ">";
    close = "</l>" + close;
  }
  // The type comes last: every prefix before it is looked up.
  const std::string leaf = "<leaf" + Numbered(" u", 250, ":type=\"x\"") + " xsi:type=\"xsd:string\">v</leaf>";
  std::string leaves;
  // 500 leaves with 250 prefixes each make 125,000 lookups. None of these prefixes is declared, so
  // a search would run through the 25,000 declarations above each time, over three billion
  // comparisons.
  for (int i = 0; i < 500; ++i) leaves += leaf;
  auto read = XMLToRemotable(StoredConfig(" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"",
                                          "<futureField>" + open + leaves + close + "</futureField>"));
  ASSERT_TRUE(read.has_value());
  const TDataObject* o = read->GetObject("futureField");
  // Goes down the 100 nested elements. A missing one makes o null, which ends the loop and fails
  // the check after it.
  for (int level = 0; o && level < 100; ++level) o = o->GetObject("l");
  ASSERT_NE(o, nullptr);
  const auto values = o->GetAll("leaf");
  ASSERT_EQ(values.size(), 500u);
  EXPECT_EQ(values.back()->Text(), "v");
  EXPECT_EQ(values.back()->XsiType(), "xsd:string");
}

// A prefix is held while it is in scope only: siblings that each declare prefixes of their own
// cost the walk no more room than one of them, however many the text declares.
TEST(VimXml, PrefixesOutOfScopeHoldNoRoom) {
  // The sibling's index is part of its prefixes, so no two siblings share one: 1000 times 256
  // makes 256,000 different names.
  std::string siblings;
  for (int i = 0; i < 1000; ++i)
    siblings += "<s" + Numbered(" xmlns:p" + std::to_string(i) + "x", 256, "=\"urn:q\"") + ">v</s>";
  const std::string text = StoredConfig("", "<futureField>" + siblings + "</futureField>");
  const THeapPeak heap;
  auto read = XMLToRemotable(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_NE(read->GetObject("futureField"), nullptr);
  EXPECT_EQ(read->GetObject("futureField")->GetAll("s").size(), 1000u);
  // At only five bytes each, 256,000 prefixes would already go beyond this 1 MiB, so a reader that
  // keeps them after their element has closed fails here.
  EXPECT_LT(heap.Peak(), std::int64_t{1} << 20) << "for " << text.size() << " bytes";
}

TEST(VimXml, TextThatIsNotUtf8IsRefused) {
  const struct {
    const char* Name;
    // The UTF-16 text is built with an explicit length, as it contains zero bytes at which a plain
    // C string would end.
    std::string Text;
    // Where the bad sequence starts: the one cut off at the end is reported at 4, its first byte,
    // not at the end of the text. In the declaration case 43 bytes of declaration and 3 of the
    // start tag give 46.
    std::size_t Offset;
  } cases[] = {
      {"Latin-1 letter", "<a>caf\xE9</a>", 6},
      {"lone continuation byte", "<a b=\"\x80\"/>", 6},
      {"overlong slash", "<a>\xC0\xAF</a>", 3},
      {"surrogate", "<a>\xED\xA0\x80</a>", 3},
      {"beyond U+10FFFF", "<a>\xF4\x90\x80\x80</a>", 3},
      {"cut sequence at the end", "<a/>\xE2\x82", 4},
      {"Latin-1 under its own declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", 46},
      {"UTF-16 with byte-order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), 0},
  };
  // The check comes before the choice of what to keep, so both modes must give the same message.
  // An encoding named in the text makes no difference either.
  for (const TXmlKeep keep : {TXmlKeep::Data, TXmlKeep::Document}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Name);
      pugi::xml_document doc;
      std::string error;
      EXPECT_FALSE(ParseXmlText(c.Text, doc, error, {}, keep));
      EXPECT_EQ(error, "XML text is not valid UTF-8 (at offset " + std::to_string(c.Offset) + ")");
      EXPECT_FALSE(doc.first_child());
    }
  }
  // Well-formed UTF-8 of every length, with or without a byte-order mark, reads as written.
  const std::string text = "<a b=\"\xC3\xA9\">\xE2\x82\xAC\xF0\x9F\x98\x80</a>";
  for (const std::string& t : {text, "\xEF\xBB\xBF" + text}) {
    pugi::xml_document doc;
    std::string error;
    ASSERT_TRUE(ParseXmlText(t, doc, error)) << error;
    EXPECT_STREQ(doc.child("a").attribute("b").value(), "\xC3\xA9");
    EXPECT_STREQ(doc.child("a").child_value(), "\xE2\x82\xAC\xF0\x9F\x98\x80");
  }
}

TEST(VimXml, DocumentsKeepTheirMarkupUnderTheSameLimits) {
  // Holds what reading as data drops: a declaration, a comment, a processing instruction and white
  // space between elements. Its carriage return would be lost if line ends were normalised.
  const std::string text = "<?xml version=\"1.0\"?><!-- c --><a>\r\n  <?p i?><b/>\n</a>";
  pugi::xml_document doc;
  std::string error;
  ASSERT_TRUE(ParseXmlText(text, doc, error, {}, TXmlKeep::Document)) << error;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  EXPECT_EQ(out.str(), text);
  // Reading the same text again with the default drops the declaration and the comment, so the
  // element comes first.
  ASSERT_TRUE(ParseXmlText(text, doc, error)) << error;
  EXPECT_EQ(doc.first_child().type(), pugi::node_element);  // data only
  std::string deep;
  // 201 levels are one more than the default allows; keeping the markup must not lift that limit.
  for (int i = 0; i < 201; ++i) deep += "<a>";
  for (int i = 0; i < 201; ++i) deep += "</a>";
  EXPECT_FALSE(ParseXmlText("<!-- c -->" + deep, doc, error, {}, TXmlKeep::Document));
  EXPECT_EQ(error, "XML nested deeper than 200");
}
