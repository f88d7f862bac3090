#pragma once
// Reading XML text from outside the program: host answers, stored VM configurations and OVF
// descriptors all go through ParseXmlText, with one set of limits. Never throws (beyond
// std::bad_alloc); the document is left empty when the text is refused.
#include <cstddef>
#include <string>
#include <string_view>

#include <pugixml.hpp>

// The text must be well-formed UTF-8 XML without a document type declaration (pugixml expands
// no entity but the predefined and numeric ones), and stay within these limits.
//
// Memory (bench_soap_answer): reading an answer into data objects costs pugixml 64 bytes per
// element or text node and the data objects about 120 more per element, beside the text. Per
// byte of answer that is about 11 bytes for small elements of 30 bytes, 2 for long texts, and
// 47 in the worst case, nothing but empty elements ("<e/>"). At MaxBytes the largest answer
// accepted thus peaks at about 0.7 GiB when shaped like real ones; MaxElements holds the worst
// shapes to about as much (3 GiB without it). The receiving side stops a longer answer as it
// streams in, never holding more than MaxBytes of it. Real answers stay far below: hosts page
// property queries.
struct TXmlLimits {
  std::size_t MaxBytes = 64u << 20;
  // Elements nested deeper are refused: readers recurse per level.
  int MaxDepth = 200;
  // Per element. No real answer or descriptor comes near this; it bounds what a reader binds
  // for each start inside a document (the declarations of the start's ancestors).
  int MaxAttributes = 256;
  // Elements, comments and processing instructions, counted by their "<" before parsing: each
  // costs memory whatever its size. One per 16 bytes of a text at MaxBytes: elements shaped
  // like real ones stay within it.
  std::size_t MaxElements = 4u << 20;
};

// What a parse keeps: the data of answers and stored configurations (elements, attributes and
// texts; whitespace-only text only where it is an element's whole content), or the whole
// document of a descriptor that is written back (declaration, comments, processing
// instructions and all whitespace too). Line ends stay as written either way.
enum class TXmlKeep { Data, Document };

// False with ErrorText for text that is not well-formed, is not UTF-8 or breaks a limit.
bool ParseXmlText(std::string_view AText, pugi::xml_document& ADoc, std::string& ErrorText,
                  const TXmlLimits& ALimits = {}, TXmlKeep AKeep = TXmlKeep::Data);
