/*
 * Turns a flat list of inventory nodes into a tree and reshapes it in place. Parent pointers are
 * found first, through a hash map of references, and loops among them are cut before any step that
 * walks upward. Selected is a mark shared by the steps: one spreads it to ancestors, pruning
 * erases nodes without it, and splicing clears it and reuses it for the folders to remove. Child
 * chains are built after pruning, as they would otherwise point at erased nodes. Splicing relies
 * on those chains and moves nodes up, so levels have to be set again after it.
 */
#include "vsphere/InventoryTree.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/TextUtils.h"

namespace {

std::string Fold(const std::string& s) {
  std::string f = s;
  for (char& c : f) c = LowerAscii(c);
  return f;
}

// The number of ancestors of each node of the list, by index, each taken from its parent's
// (every node is walked once). A walk that comes back to itself (links not cut yet) stops there
// as at a missing parent.
std::vector<int> Depths(TObjContentInfoList& AList) {
  std::unordered_map<const TObjContentInfo*, int> depth;  // -1 while on the current walk
  depth.reserve(AList.size());
  std::vector<const TObjContentInfo*> walk;
  std::vector<int> result;
  result.reserve(AList.size());
  for (auto& n : AList) {
    // Starts at -1 so that a walk ending at a missing parent gives its topmost node depth 0.
    int base = -1;
    for (const TObjContentInfo* p = n.get(); p; p = p->Parent) {
      const auto [it, added] = depth.try_emplace(p, -1);
      if (!added) {
        base = it->second;
        break;
      }
      walk.push_back(p);
    }
    // The walk was recorded bottom up, so it is unwound from the top. If it stopped at a node of
    // known depth 2, the nodes below get 3, 4 and so on.
    for (auto it = walk.rbegin(); it != walk.rend(); ++it) depth[*it] = ++base;
    walk.clear();
    result.push_back(depth[n.get()]);
  }
  return result;
}

// Parents before children, list order within one depth; optionally Level := depth.
std::vector<TObjContentInfo*> ParentsFirst(TObjContentInfoList& AList, bool ASetLevels) {
  const std::vector<int> depths = Depths(AList);
  std::vector<std::size_t> start;
  for (const int d : depths) {
    // A counting sort: the count for depth d goes to slot d + 1, so that the running sums give
    // each depth's first position. Depths 0, 1, 1, 2 count as 0, 1, 2, 1 and sum to 0, 1, 3, 4:
    // depth 1 starts at position 1, depth 2 at 3.
    if (start.size() <= static_cast<std::size_t>(d) + 1) start.resize(static_cast<std::size_t>(d) + 2, 0);
    ++start[static_cast<std::size_t>(d) + 1];
  }
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<TObjContentInfo*> order(AList.size());
  for (std::size_t i = 0; i < AList.size(); ++i) {
    if (ASetLevels) AList[i]->Level = depths[i];
    order[start[static_cast<std::size_t>(depths[i])]++] = AList[i].get();
  }
  return order;
}

std::string Describe(TObjContentInfo& ANode) {
  return ANode.ObjType() + " " + ANode.Text() + " \"" + ANode.Name() + "\"";
}

// AFirst's parent is the next node, and so on; the last one's parent is AFirst.
std::string LoopText(std::vector<TObjContentInfo*>::const_iterator AFirst,
                     std::vector<TObjContentInfo*>::const_iterator AEnd) {
  constexpr std::ptrdiff_t kNamed = 10;
  const std::ptrdiff_t count = AEnd - AFirst;
  std::string text = "Inventory parent links form a loop of " + std::to_string(count) +
                     (count == 1 ? " object: " : " objects: ");
  for (std::ptrdiff_t i = 0; i < count && i < kNamed; ++i) text += (i ? ", " : "") + Describe(*AFirst[i]);
  if (count > kNamed) text += ", ... " + std::to_string(count - kNamed) + " more";
  return text + "; the parent link of " + Describe(*AEnd[-1]) + " is left out";
}

// Erases the nodes for which ARemove holds, keeping the order of the others.
template <class F>
void EraseNodes(TObjContentInfoList& AList, F ARemove) {
  TObjContentInfoList kept;
  kept.reserve(AList.size());
  for (auto it = AList.rbegin(); it != AList.rend(); ++it)
    if (!ARemove(**it)) kept.push_back(std::move(*it));
  // Destroys the removed nodes. Survivors keep their addresses, since just their owning pointers
  // moved; they were collected back to front, so the second reversed pass restores list order.
  AList.clear();
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) AList.push_back(std::move(*it));
}

}  // namespace

std::string InventoryRefKey(const std::string& AType, const std::string& AValue) {
  // The line break keeps type "ab" with value "c" apart from type "a" with value "bc".
  return Fold(AType) + '\n' + Fold(AValue);
}

bool TreeNodeIs(TObjContentInfo& ANode, const char* AType) { return SameTextAscii(ANode.ObjType(), AType); }

std::vector<std::string> TreeLinkParents(TObjContentInfoList& AList) {
  // The first two nodes of each reference: a node that is its own parent takes the second.
  std::unordered_map<std::string, std::pair<TObjContentInfo*, TObjContentInfo*>> byRef;
  for (auto& n : AList) {
    auto& slot = byRef[InventoryRefKey(n->ObjType(), n->Text())];
    if (!slot.first)
      slot.first = n.get();
    else if (!slot.second)
      slot.second = n.get();
  }
  for (auto& n : AList) {
    n->Parent = nullptr;
    const std::string parentText = n->ParentText();
    if (parentText.empty()) continue;
    const auto it = byRef.find(InventoryRefKey(n->ParentType(), parentText));
    // A parent that is not in the list leaves the node at the top of a tree.
    if (it == byRef.end()) continue;
    n->Parent = it->second.first != n.get() ? it->second.first : it->second.second;
  }
  return TreeCutParentLoops(AList);
}

std::vector<std::string> TreeCutParentLoops(TObjContentInfoList& AList) {
  enum : char { kOnWalk, kDone };
  std::unordered_map<const TObjContentInfo*, char> state;
  state.reserve(AList.size());
  std::vector<TObjContentInfo*> walk;
  std::vector<std::string> loops;
  for (auto& n : AList) {
    for (TObjContentInfo* p = n.get(); p; p = p->Parent) {
      const auto [it, added] = state.try_emplace(p, kOnWalk);
      if (!added) {
        // Meeting a node of an earlier, finished walk is no loop, just a shared ancestor. With A
        // under B, B under C and C under B, the walk A, B, C returns to B: C's link is cleared and
        // A stays below.
        if (it->second == kOnWalk) {
          loops.push_back(LoopText(std::find(walk.cbegin(), walk.cend(), p), walk.cend()));
          walk.back()->Parent = nullptr;
        }
        break;
      }
      walk.push_back(p);
    }
    for (const TObjContentInfo* p : walk) state[p] = kDone;
    walk.clear();
  }
  return loops;
}

std::vector<TObjContentInfo*> TreeParentsFirst(TObjContentInfoList& AList) { return ParentsFirst(AList, false); }

void TreeSelectAncestors(TObjContentInfoList& AList) {
  const std::vector<TObjContentInfo*> order = ParentsFirst(AList, true);
  // Children before their parents: a selection reaches the top in one pass.
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if ((*it)->Selected && (*it)->Parent) (*it)->Parent->Selected = true;
}

void TreePrune(TObjContentInfoList& AList) {
  // Ancestors must be selected beforehand, or a kept node's Parent would point at a freed one.
  EraseNodes(AList, [](TObjContentInfo& n) { return !n.Selected; });
}

// Expects empty FirstChild and Sibling links: a second run would append nodes already chained and
// close a chain on itself.
void TreeChainChildren(TObjContentInfoList& AList) {
  std::unordered_map<TObjContentInfo*, TObjContentInfo*> lastChild;
  for (auto& n : AList) {
    if (!n->Parent) continue;
    TObjContentInfo*& last = lastChild[n->Parent];
    if (!n->Parent->FirstChild) {
      n->Parent->FirstChild = n.get();
    } else {
      if (!last)
        for (last = n->Parent->FirstChild; last->Sibling;) last = last->Sibling;
      last->Sibling = n.get();
    }
    last = n.get();
  }
}

void TreeSpliceFolders(TObjContentInfoList& AList) {
  for (auto& n : AList) n->Selected = false;
  for (auto& n : AList) {
    if (!TreeNodeIs(*n, "Folder")) continue;
    // Marks are all set before any link changes, so a folder that reaches the top through this
    // splice stays. A marked folder's parent is never a folder, hence never marked itself.
    if (!n->Parent)
      n->Selected = true;
    else if (!TreeNodeIs(*n->Parent, "Folder") && n->Parent->FirstChild == n.get() && !n->Sibling)
      n->Selected = true;
  }
  for (auto it = AList.rbegin(); it != AList.rend(); ++it) {
    TObjContentInfo& marked = **it;
    if (!marked.Selected) continue;
    for (TObjContentInfo* c = marked.FirstChild; c; c = c->Sibling) c->Parent = marked.Parent;
    // The marked folder was an only child, so its children's chain can replace the parent's whole
    // chain.
    if (marked.Parent) marked.Parent->FirstChild = marked.FirstChild;
  }
  EraseNodes(AList, [](TObjContentInfo& n) { return n.Selected; });
}

void TreeSetLevels(TObjContentInfoList& AList) { ParentsFirst(AList, true); }

TObjContentInfo* TreeDatacenterOf(TObjContentInfo& ANode) {
  for (TObjContentInfo* p = ANode.Parent; p; p = p->Parent)
    if (TreeNodeIs(*p, "Datacenter")) return p;
  return nullptr;
}
