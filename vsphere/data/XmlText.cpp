#include "vsphere/data/XmlText.h"

#include "foundation/Utf8.h"

namespace {

unsigned ParseOptions(TXmlKeep AKeep) {
  // The doctype is parsed only to be refused. Line ends stay as written: pugixml writes a
  // text's CR unescaped, and a stored annotation with Windows line ends must read back
  // unchanged.
  const unsigned common = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_doctype;
  if (AKeep == TXmlKeep::Document)
    return common | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
  return common | pugi::parse_ws_pcdata_single;
}

// One pass over the tree for what the parser does not bound itself.
struct TLimitWalker : pugi::xml_tree_walker {
  const TXmlLimits& Limits;
  std::string Error;
  explicit TLimitWalker(const TXmlLimits& ALimits) : Limits(ALimits) {}

  bool for_each(pugi::xml_node& n) override {
    if (n.type() == pugi::node_doctype) {
      Error = "XML with a document type declaration is refused";
    } else if (depth() >= Limits.MaxDepth) {
      Error = "XML nested deeper than " + std::to_string(Limits.MaxDepth);
    } else if (n.type() == pugi::node_element) {
      int count = 0;
      for (pugi::xml_attribute a = n.first_attribute(); a && count <= Limits.MaxAttributes; a = a.next_attribute())
        ++count;
      if (count > Limits.MaxAttributes)
        Error = "XML element with more than " + std::to_string(Limits.MaxAttributes) + " attributes";
    }
    return Error.empty();
  }
};

// Whether AText opens more than AMost nodes ("<" not followed by "/"), counted without parsing.
bool MoreNodesThan(std::string_view AText, std::size_t AMost) {
  std::size_t count = 0;
  for (std::size_t p = AText.find('<'); p != std::string_view::npos; p = AText.find('<', p + 1))
    if ((p + 1 == AText.size() || AText[p + 1] != '/') && ++count > AMost) return true;
  return false;
}

}  // namespace

bool ParseXmlText(std::string_view AText, pugi::xml_document& ADoc, std::string& ErrorText,
                  const TXmlLimits& ALimits, TXmlKeep AKeep) {
  ErrorText.clear();
  ADoc.reset();
  if (AText.size() > ALimits.MaxBytes) {
    ErrorText = "XML text larger than " + std::to_string(ALimits.MaxBytes) + " bytes";
    return false;
  }
  // The declaration's encoding is not trusted either: pugixml would convert Latin-1 or UTF-16
  // on its word, and pass invalid UTF-8 through into what the program writes.
  const std::size_t bad = FirstInvalidUtf8(AText);
  if (bad != std::string_view::npos) {
    ErrorText = "XML text is not valid UTF-8 (at offset " + std::to_string(bad) + ")";
    return false;
  }
  // Counted first: the parse would hold every node before the limits below are checked.
  if (MoreNodesThan(AText, ALimits.MaxElements)) {
    ErrorText = "XML with more than " + std::to_string(ALimits.MaxElements) + " elements";
    return false;
  }
  const pugi::xml_parse_result r = ADoc.load_buffer(AText.data(), AText.size(), ParseOptions(AKeep), pugi::encoding_utf8);
  if (!r) {
    ErrorText = std::string("XML parse error: ") + r.description() + " at offset " + std::to_string(r.offset);
    ADoc.reset();
    return false;
  }
  TLimitWalker walker(ALimits);
  ADoc.traverse(walker);
  if (walker.Error.empty()) return true;
  ErrorText = walker.Error;
  ADoc.reset();
  return false;
}
