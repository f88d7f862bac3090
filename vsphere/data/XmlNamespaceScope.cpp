#include "vsphere/data/XmlNamespaceScope.h"

TXmlNamespaceScope::TXmlNamespaceScope(const pugi::xml_node& AStart) {
  std::vector<pugi::xml_node> ancestors;
  for (pugi::xml_node n = AStart.parent(); n && n.type() == pugi::node_element; n = n.parent()) ancestors.push_back(n);
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) Enter(*it);
  FMarks.clear();
}

void TXmlNamespaceScope::Enter(const pugi::xml_node& AElement) {
  FMarks.push_back(FBoundOrder.size());
  // Last to first, so that of two declarations of one prefix the first is bound last and wins.
  for (pugi::xml_attribute a = AElement.last_attribute(); a; a = a.previous_attribute()) {
    const std::string_view name = a.name();
    if (!name.starts_with("xmlns")) continue;
    std::string_view prefix;
    if (name.size() > 5) {
      if (name[5] != ':') continue;
      prefix = name.substr(6);
    }
    FBound[prefix].push_back(a.value());
    FBoundOrder.push_back(prefix);
  }
}

void TXmlNamespaceScope::Leave() {
  if (FMarks.empty()) return;
  const std::size_t mark = FMarks.back();
  FMarks.pop_back();
  while (FBoundOrder.size() > mark) {
    const auto it = FBound.find(FBoundOrder.back());
    it->second.pop_back();
    // Kept, a prefix bound no more would hold its room to the end of the walk: every prefix a
    // document declares, not the few in scope.
    if (it->second.empty()) FBound.erase(it);
    FBoundOrder.pop_back();
  }
}

const char* TXmlNamespaceScope::Find(std::string_view APrefix) const {
  const auto it = FBound.find(APrefix);
  return it == FBound.end() || it->second.empty() ? nullptr : it->second.back();
}
