#pragma once
// Reading XML text from outside the program: host answers, stored VM configurations and OVF
// descriptors all go through ParseXmlText, with one set of limits. Never throws (beyond
// std::bad_alloc); the document is left empty when the text is refused.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// The text must be well-formed UTF-8 XML without a document type declaration (pugixml expands
// no entity but the predefined and numeric ones), and stay within these limits.
//
// Memory (bench_soap_answer): reading an answer into data objects costs pugixml 64 bytes per
// node (element, text or CDATA section) and 40 per attribute, and the data objects about 120
// more per element, beside the text. Per byte of answer that is about 11 bytes for small
// elements of 30 bytes, 7 for attributes, 2 for long texts, and 47 to 51 for the smallest
// shapes, nothing but empty elements ("<e/>") or a text between every two ("<e/>x"). At
// MaxBytes the largest answer accepted thus peaks at about 0.7 GiB when shaped like real ones
// (a changed-area answer of 894,000 areas: 0.72 GiB, 11.5 per byte). The worst case that
// remains is the smallest shape at MaxNodes: 21 MiB of "<e/>" peaks at 1.0 GiB, 47 per byte
// (13 MiB of "<e/>x": 0.66 GiB). The receiving side stops a longer answer as it streams in,
// never holding more than MaxBytes of it. Real answers stay far below: hosts page property
// queries.
struct TXmlLimits {
  std::size_t MaxBytes = 64u << 20;
  // Elements nested deeper are refused: readers recurse per level.
  int MaxDepth = 200;
  // Per element. No real answer or descriptor comes near this; it bounds what a reader binds
  // for each start inside a document (the declarations of the start's ancestors).
  int MaxAttributes = 256;
  // Every node the parse would make (CountXmlNodes), counted before parsing: each costs memory
  // whatever its size. One per 12 bytes of a text at MaxBytes: texts shaped like real ones stay
  // within it, the host's densest too (a changed-area answer: five nodes in an area of 61 bytes
  // at least, some 75 as a rule; a stored configuration holds one per 20 bytes).
  std::size_t MaxNodes = (64u << 20) / 12;
};

// What a parse keeps: the data of answers and stored configurations (elements, attributes and
// texts; whitespace-only text only where it is an element's whole content), or the whole
// document of a descriptor that is written back (declaration, comments, processing
// instructions and all whitespace too). Line ends stay as written either way.
enum class TXmlKeep { Data, Document };

// What ParseXmlText asks of pugixml.
unsigned XmlParseOptions(TXmlKeep AKeep);

// The nodes a parse with AKeep makes of AText (elements, texts and CDATA sections; with
// TXmlKeep::Document also comments, processing instructions and the declaration), counted in one
// pass without parsing: never fewer, and as many when the text is well-formed. Past a kept
// declaration that does not end at its first "?>" the rest is bounded (one node per '<' and per
// '>' not followed by one), not followed. Counting stops once past AMost. Nothing for text with
// a document type declaration met before that, whose nodes this does not follow.
std::optional<std::size_t> CountXmlNodes(std::string_view AText, TXmlKeep AKeep,
                                         std::size_t AMost = static_cast<std::size_t>(-1));

// False with ErrorText for text that is not well-formed, is not UTF-8 or breaks a limit.
bool ParseXmlText(std::string_view AText, pugi::xml_document& ADoc, std::string& ErrorText,
                  const TXmlLimits& ALimits = {}, TXmlKeep AKeep = TXmlKeep::Data);
