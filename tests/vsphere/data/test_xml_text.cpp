#include <gtest/gtest.h>

#include <string>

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
