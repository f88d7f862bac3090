#include "vsphere/data/XmlText.h"

#include <algorithm>

#include "foundation/Utf8.h"

unsigned XmlParseOptions(TXmlKeep AKeep) {
  // The doctype is parsed only to be refused. Line ends stay as written: pugixml writes a
  // text's CR unescaped, and a stored annotation with Windows line ends must read back
  // unchanged.
  const unsigned common = (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_doctype;
  if (AKeep == TXmlKeep::Document)
    return common | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_ws_pcdata;
  return common | pugi::parse_ws_pcdata_single;
}

namespace {

constexpr const char* kDoctypeRefused = "XML with a document type declaration is refused";

// One pass over the tree for what the parser does not bound itself.
struct TLimitWalker : pugi::xml_tree_walker {
  const TXmlLimits& Limits;
  std::string Error;
  explicit TLimitWalker(const TXmlLimits& ALimits) : Limits(ALimits) {}

  bool for_each(pugi::xml_node& n) override {
    if (n.type() == pugi::node_doctype) {
      Error = kDoctypeRefused;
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

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the first '>' outside quoted attribute values from AFrom on, npos when there is none.
std::size_t PastTag(std::string_view AText, std::size_t AFrom) {
  for (std::size_t p = AFrom; p < AText.size(); ++p) {
    if (AText[p] == '>') return p + 1;
    if (AText[p] == '"' || AText[p] == '\'') {
      p = AText.find(AText[p], p + 1);
      if (p == std::string_view::npos) break;
    }
  }
  return std::string_view::npos;
}

std::size_t Past(std::string_view AText, std::string_view AEnd, std::size_t AFrom) {
  const std::size_t p = AText.find(AEnd, AFrom);
  return p == std::string_view::npos ? p : p + AEnd.size();
}

// Nodes AText could make at most, however a parse reads its markup: every node but a text
// starts at a '<' of its own, and a text right after a '>', at anything but a '<'.
std::size_t MostNodes(std::string_view AText) {
  std::size_t n = 0;
  for (std::size_t p = 0; p < AText.size(); ++p)
    if (AText[p] == '<' || (AText[p] == '>' && p + 1 < AText.size() && AText[p + 1] != '<')) ++n;
  return n;
}

bool IsDeclaration(std::string_view AText, std::size_t AAt) {
  if (AText.size() < AAt + 6) return false;
  const char next = AText[AAt + 5];
  return (AText[AAt + 2] | ' ') == 'x' && (AText[AAt + 3] | ' ') == 'm' && (AText[AAt + 4] | ' ') == 'l' &&
         (next == '?' || IsXmlSpace(next));
}

}  // namespace

// Follows pugixml's parse_tree under XmlParseOptions(AKeep) construct by construct. Where the
// text is not well-formed pugixml stops at the fault, so whatever is counted past it is spare;
// the scan may therefore run on (or stop) anywhere after a fault, never count less before one.
std::optional<std::size_t> CountXmlNodes(std::string_view AText, TXmlKeep AKeep, std::size_t AMost) {
  const bool document = AKeep == TXmlKeep::Document;
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t count = 0;
  std::size_t depth = 0;  // open elements (or an open declaration, which pugixml takes as one)
  bool hasChild = false;  // whether the innermost open element holds a node yet
  const auto made = [&] {
    ++count;
    hasChild = true;
  };
  std::size_t p = 0;
  while (p < AText.size() && p != npos && count <= AMost) {
    const std::string_view rest = AText.substr(p);
    if (rest[0] != '<') {
      const std::size_t end = std::min(AText.find('<', p), AText.size());
      bool space = true;
      for (std::size_t i = p; space && i < end; ++i) space = IsXmlSpace(AText[i]);
      // Text outside the root makes no node; whitespace alone, in data, only as an element's
      // whole content.
      if (depth > 0 && (!space || document || (!hasChild && AText.substr(end, 2) == "</"))) made();
      p = end;
    } else if (rest.starts_with("</")) {
      if (depth == 0) break;
      --depth;
      hasChild = true;
      p = Past(AText, ">", p + 2);
    } else if (rest.starts_with("<!--")) {
      if (document) made();
      p = Past(AText, "-->", p + 4);
    } else if (rest.starts_with("<![CDATA[")) {
      made();
      p = Past(AText, "]]>", p + 9);
    } else if (rest.starts_with("<!DOCTYPE")) {
      // Its internal subset is not followed here; inside an element pugixml refuses it.
      if (depth == 0) return std::nullopt;
      break;
    } else if (rest.starts_with("<!")) {
      break;
    } else if (document && rest.starts_with("<?") && IsDeclaration(AText, p)) {
      // pugixml turns the first "?>" after a kept declaration's name into "/>" and reads its
      // attributes as a start tag's, ending at the first '>' outside quotes: open unless that
      // is "/>". Where it ends elsewhere than at that "?>", the "/>" left further on would
      // change how the parse reads what follows: that rest is bounded, not followed.
      if (depth > 0) break;
      const std::size_t end = PastTag(AText, p + 5);
      if (IsXmlSpace(AText[p + 5])) {
        const std::size_t q = AText.find("?>", p + 6);
        if (q == npos) return count + 1;
        if (end != q + 2) return count + MostNodes(rest);
      }
      made();
      p = end;
      if (p != npos && AText[p - 2] != '?' && AText[p - 2] != '/') {
        ++depth;
        hasChild = false;
      }
    } else if (rest.starts_with("<?")) {
      if (document) made();
      p = Past(AText, "?>", p + 2);
    } else {
      made();
      p = PastTag(AText, p + 1);
      if (p != npos && AText[p - 2] != '/') {
        ++depth;
        hasChild = false;
      }
    }
  }
  return count;
}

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
  const std::optional<std::size_t> nodes = CountXmlNodes(AText, AKeep, ALimits.MaxNodes);
  if (!nodes) {
    ErrorText = kDoctypeRefused;
    return false;
  }
  if (*nodes > ALimits.MaxNodes) {
    ErrorText = "XML with more than " + std::to_string(ALimits.MaxNodes) + " nodes";
    return false;
  }
  const pugi::xml_parse_result r = ADoc.load_buffer(AText.data(), AText.size(), XmlParseOptions(AKeep), pugi::encoding_utf8);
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
