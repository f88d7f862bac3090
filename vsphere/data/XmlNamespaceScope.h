#pragma once
// TXmlNamespaceScope: the namespace prefixes in scope while a reader walks down a parsed
// document. Each element's declarations are bound when the walk enters it and dropped when it
// leaves, so resolving a prefix is one hash lookup however deep the element lies or however
// many attributes its ancestors carry. A walk that starts inside a document binds the
// declarations of the start's ancestors first, once.
//
// Holds views of the document's names and values: the document must outlive the scope. One
// thread at a time.
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

class TXmlNamespaceScope {
 public:
  // In scope: the declarations of AStart's ancestors (not AStart's own).
  explicit TXmlNamespaceScope(const pugi::xml_node& AStart);

  // Binds AElement's declarations ("xmlns", "xmlns:p") until the matching Leave.
  void Enter(const pugi::xml_node& AElement);
  void Leave();

  // The URI bound to APrefix ("" for the default namespace); nullptr when unbound.
  const char* Find(std::string_view APrefix) const;

  // Enter on construction, Leave on destruction.
  class TEntered {
   public:
    TEntered(TXmlNamespaceScope& AScope, const pugi::xml_node& AElement) : FScope(AScope) { FScope.Enter(AElement); }
    ~TEntered() { FScope.Leave(); }
    TEntered(const TEntered&) = delete;
    TEntered& operator=(const TEntered&) = delete;

   private:
    TXmlNamespaceScope& FScope;
  };

 private:
  std::unordered_map<std::string_view, std::vector<const char*>> FBound;
  std::vector<std::string_view> FBoundOrder;  // prefixes in the order bound
  std::vector<std::size_t> FMarks;            // FBoundOrder's size at each Enter
};
