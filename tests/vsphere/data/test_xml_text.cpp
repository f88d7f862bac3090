#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "VimFixtures.h"
#include "vsphere/data/XmlText.h"

namespace {

std::string Repeated(const std::string& AUnit, int ACount) {
  std::string r;
  for (int i = 0; i < ACount; ++i) r += AUnit;
  return r;
}

// Every node pugixml made, the document itself left out; a failed parse keeps what it made
// before the fault.
std::size_t NodesMade(const std::string& AText, TXmlKeep AKeep) {
  pugi::xml_document doc;
  doc.load_buffer(AText.data(), AText.size(), XmlParseOptions(AKeep), pugi::encoding_utf8);
  struct TCounter : pugi::xml_tree_walker {
    std::size_t Count = 0;
    bool for_each(pugi::xml_node&) override { return ++Count, true; }
  } counter;
  doc.traverse(counter);
  return counter.Count;
}

}  // namespace

// The count that bounds a parse is held against what pugixml itself makes of the same text.
TEST(XmlNodeCount, NeverBelowWhatTheParseMakes) {
  const struct {
    const char* Name;
    std::string Text;
    bool WellFormed;  // counted exactly; otherwise the parse stops at the fault
  } cases[] = {
      {"texts between empty elements", "<r>" + Repeated("<e/>x", 3) + "</r>", true},
      {"texts between elements with texts", "<r>" + Repeated("<e>x</e>y", 3) + "</r>", true},
      {"CDATA between texts", "<r>a<![CDATA[b]]>c<![CDATA[<e/>]]><![CDATA[]]></r>", true},
      {"markup inside comments", "<r>x<!-- <e/> <f> -->y<!--<g/>--></r>", true},
      {"whitespace around a comment", "<r> <!--c--> </r>", true},
      {"whitespace after a comment", "<r><!--c--> </r>", true},
      {"whitespace after an element", "<r><!--c--><e/> </r>", true},
      {"whitespace alone", "<r> </r><!-- -->", true},
      {"whitespace between elements", "<r>\r\n  <e> </e>\n\t<f>\t</f> <g/>\n</r>\n", true},
      {"whitespace beside text", "<r>  x  <e/>\n</r>", true},
      {"declaration, comments and instructions", "<?xml version=\"1.0\"?>\n<!-- c -->\n<r><?p a?>x<?q?></r>\n<?z?>", true},
      {"markup inside an instruction", "<r><?p <e/> <!-- ?>x</r>", true},
      {"markup in attribute values", "<r a=\"x>y\" b='<e/>' c=\"'>\" d='\"<!--'>t<e f=\"/>\"/></r>", true},
      {"escaped markup", "<r a=\"&lt;e/&gt;\">&lt;e/&gt;x&amp;&#60;e/&#62;</r>", true},
      {"nested", "<a><b><c>t</c>u</b><d/>v</a>", true},
      {"prefixed", "<s:r xmlns:s=\"urn:s\"><s:e>x</s:e> <s:f/></s:r>", true},
      {"text outside the root", "\xEF\xBB\xBFx <r>y</r> z", true},
      {"declaration with a quoted end", "<?xml version=\"1.0\" a=\"?><!--\"/>" + Repeated("<e/>x", 3) + "-->", false},
      {"declaration left open", "<?xml version=\"1.0\" >x<e/>y</xml><!--?>-->", false},
      {"declaration inside an element", "<r><?xml version=\"1.0\"?><e/>x</r>", false},
      // A kept declaration reads up to its first "?>" as "/>": ended before it, the "/>" left
      // there closes what follows ("<a?>" as "<a/>"), so a second declaration is at the top.
      {"declaration ended before a later \"?>\"", "<?xml /> <a?>x<?xml version=\"1.0\"?><r><e/><e/><e/></r>", false},
      {"declaration in capitals ended before a later \"?>\"",
       "<?xmL /> <a?>x<?xmL version=\"1.0\"?><r><e/><e/><e/></r>", false},
      {"declaration left open before a later \"?>\"",
       "<?xml a=\"1\">x<a?></xml><?xml version=\"1.0\"?><r><e/><e/>x</r>", false},
      {"declarations ended before later \"?>\" each", "<?xml /> <?xml /> <a?> <b?><?xml ?><r><e/>x</r>", false},
      {"instruction ending at the \"?>\" a declaration took",
       "<?xml /><r><?p ?> </r><?xml ?> <e/>x<e/>x<e/>x ?>", false},
      {"unclosed", "<r><e/>x<e/>y", false},
      {"end tag mismatch", "<r>x</s>y<e/>", false},
      {"end tag with nothing open", "</r><e/>x", false},
      {"unquoted attribute", "<r><e a=1/>x<e/></r>", false},
      {"unterminated comment", "<r>x<!--<e/>y", false},
      {"unknown markup", "<r>x<!ELEMENT e><e/>y</r>", false},
      {"lone angle bracket", "<r>x < y<e/></r>", false},
      {"NUL in a text", std::string("<r>x\0<e/>y</r>", 14), false},
  };
  for (const TXmlKeep keep : {TXmlKeep::Data, TXmlKeep::Document}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (keep == TXmlKeep::Data ? " (data)" : " (document)"));
      const std::optional<std::size_t> counted = CountXmlNodes(c.Text, keep);
      ASSERT_TRUE(counted.has_value());
      const std::size_t made = NodesMade(c.Text, keep);
      if (c.WellFormed)
        EXPECT_EQ(*counted, made);
      else
        EXPECT_GE(*counted, made);
    }
  }
}

namespace {

// One change of a real text: a piece of markup put in, a stretch taken out, or a stretch
// copied elsewhere (a second declaration, an end tag out of place).
const char* const MarkupPieces[] = {"<?xml ", "<?xmL ", "<?xml?>", "<?xml />", "<?xml version=\"1.0\"?>", "?>",
                                    "/>", ">", "<", "\"", "'", "<a?>", "<?p ", "<?p ?>", "<!--", "-->",
                                    "<![CDATA[", "]]>", "<r>", "</r>", "<e>", "</e>", "<e/>", "x", " ", "\n",
                                    "&amp;", "="};

std::size_t Below(std::size_t AMost, std::mt19937& ARandom) {
  return std::uniform_int_distribution<std::size_t>(0, AMost)(ARandom);
}

// Markup pieces strung together at random: what a change of a few places could leave of a
// short answer.
std::string Strung(std::mt19937& ARandom) {
  std::string text;
  for (std::size_t n = 2 + Below(10, ARandom); n > 0; --n)
    text += MarkupPieces[Below(std::size(MarkupPieces) - 1, ARandom)];
  return text;
}

void Mutate(std::string& AText, std::mt19937& ARandom) {
  const auto at = [&](std::size_t AMost) { return Below(AMost, ARandom); };
  const std::size_t from = at(AText.size());
  const std::size_t length = std::min<std::size_t>(at(40), AText.size() - from);
  switch (at(2)) {
    case 0:
      AText.insert(from, MarkupPieces[at(std::size(MarkupPieces) - 1)]);
      break;
    case 1:
      AText.erase(from, length);
      break;
    default:
      AText.insert(at(AText.size()), AText.substr(from, length));
      break;
  }
}

// Real answers, configurations and descriptors, each with a declaration and some markup.
std::vector<std::string> RealTexts() {
  return {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><RetrievePropertiesExResponse "
      "xmlns=\"urn:vim25\"><returnval><token>1</token><objects><obj type=\"VirtualMachine\">vm-1</obj><propSet>"
      "<name>name</name><val xsi:type=\"xsd:string\">vm &amp; co</val></propSet></objects></returnval>"
      "</RetrievePropertiesExResponse></soapenv:Body></soapenv:Envelope>",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--Generated by the host-->\n<Envelope vmw:buildId=\"build-1\" "
      "xmlns=\"http://schemas.dmtf.org/ovf/envelope/1\" xmlns:ovf=\"http://schemas.dmtf.org/ovf/envelope/1\">\n"
      "  <References>\n    <File ovf:href=\"vm-disk1.vmdk\" ovf:id=\"file1\" ovf:size=\"100\"/>\n  </References>\n"
      "  <DiskSection>\n    <Info>Virtual disk information</Info>\n    <Disk ovf:capacity=\"16\" "
      "ovf:diskId=\"vmdisk1\" "
      "ovf:fileRef=\"file1\"/>\n  </DiskSection>\n  <VirtualSystem ovf:id=\"vm\">\n    <Info>A virtual machine</Info>\n"
      "    <Annotation><![CDATA[a <b> note]]></Annotation><?host hint?>\n  </VirtualSystem>\n</Envelope>\n",
      "<?xml version=\"1.0\"?>\n" + ReadFixture("vm_config.xml").substr(0, 3000),
  };
}

}  // namespace

// Texts shaped like real ones, changed a few places at a time under a fixed seed, and markup
// pieces strung together: whatever they make, the count is never below what the parse makes.
TEST(XmlNodeCount, NeverBelowTheParseOfChangedRealTexts) {
  std::mt19937 random(47);
  const std::vector<std::string> real = RealTexts();
  int below = 0;
  for (int round = 0; round < 40000 && below < 5; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = real[round / 2 % real.size()];
      for (int n = 1 + round / 2 % 4; n > 0; --n) Mutate(text, random);
    } else {
      text = Strung(random);
    }
    for (const TXmlKeep keep : {TXmlKeep::Data, TXmlKeep::Document}) {
      const std::optional<std::size_t> counted = CountXmlNodes(text, keep);
      if (!counted) continue;  // refused before the parse
      const std::size_t made = NodesMade(text, keep);
      if (*counted < made) {
        ++below;
        ADD_FAILURE() << (keep == TXmlKeep::Data ? "data" : "document") << ": " << *counted << " < " << made
                      << " for\n" << text;
      }
    }
  }
}

// Its internal subset is not followed by the count: a document type declaration is refused
// before the parse, wherever the parse would have failed on the rest.
TEST(XmlNodeCount, DocumentTypeDeclarationsAreRefusedBeforeTheParse) {
  for (const std::string& text : {std::string("<!DOCTYPE r><r/>"),
                                  "<!DOCTYPE r [<!ENTITY a \"x>y<!--\">]><r>" + Repeated("<e/>x", 3) + "</r>-->",
                                  std::string("<!-- c --><!DOCTYPE r [<!ELEMENT r ANY>]><r>"),
                                  std::string("<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r/>")}) {
    for (const TXmlKeep keep : {TXmlKeep::Data, TXmlKeep::Document}) {
      SCOPED_TRACE(text);
      EXPECT_FALSE(CountXmlNodes(text, keep).has_value());
      pugi::xml_document doc;
      std::string error;
      EXPECT_FALSE(ParseXmlText(text, doc, error, {}, keep));
      EXPECT_EQ(error, "XML with a document type declaration is refused");
    }
  }
}
