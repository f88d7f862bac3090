/*
 * Gives a string list fast lookup without reordering it: IndexList holds the list's positions
 * sorted by their strings, and Search halves that range. The list belongs to the caller and is
 * reached through a pointer. AddEx updates both together; after a change made to the list
 * directly, Refresh must rebuild the order.
 */
#include "foundation/StringListIndex.h"

#include <algorithm>
#include <numeric>

#include "foundation/TextUtils.h"

TStringListIndex::TStringListIndex(std::vector<std::string>* SList, bool ACaseSensitive)
    : FSList(SList), FCaseSensitive(ACaseSensitive) {
  Refresh();
}

int TStringListIndex::Compare(const std::string& a, const std::string& b) const {
  if (FCaseSensitive) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so UTF-8 bytes from 80 up sort after ASCII.
    const auto x = static_cast<unsigned char>(UpperAscii(a[i])), y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

void TStringListIndex::Refresh() {
  IndexList.clear();
  if (!FSList || FSList->empty()) return;
  IndexList.resize(FSList->size());
  std::iota(IndexList.begin(), IndexList.end(), 0);
  std::sort(IndexList.begin(), IndexList.end(),
            [this](int a, int b) { return Compare((*FSList)[a], (*FSList)[b]) < 0; });
}

// Needs a non-null FSList, which callers check first. Lo is set only on a miss and is then the
// insertion point in IndexList. Among equal strings, whichever the halving meets is returned.
int TStringListIndex::Search(const std::string& s, int& Lo) const {
  int lo = 0, hi = static_cast<int>(IndexList.size()) - 1;
  const int count = static_cast<int>(FSList->size());
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int p = IndexList[mid];
    // A position the list no longer has counts as smaller than s.
    const int c = p < 0 || p >= count ? 1 : Compare(s, (*FSList)[p]);
    if (c < 0) hi = mid - 1;
    else if (c > 0) lo = mid + 1;
    else return p;
  }
  Lo = lo;
  return -1;
}

int TStringListIndex::IndexOf(const std::string& s) const {
  if (!FSList) return -1;
  int lo;
  return Search(s, lo);
}

int TStringListIndex::AddEx(const std::string& s, bool& AlreadyContained) {
  AlreadyContained = false;
  if (!FSList) return -1;
  // Adding the same string twice in a row costs one comparison.
  if (!FSList->empty() && Compare(s, FSList->back()) == 0) {
    AlreadyContained = true;
    return static_cast<int>(FSList->size()) - 1;
  }
  int lo = 0;
  const int found = Search(s, lo);
  if (found >= 0) {
    AlreadyContained = true;
    return found;
  }
  FSList->push_back(s);
  const int pos = static_cast<int>(FSList->size()) - 1;
  // Appending leaves the stored positions valid, so only the new one is inserted. With "b", "a",
  // "c" the index is 1, 0, 2; adding "bb" gives Lo 2 and position 3, hence 1, 0, 3, 2.
  IndexList.insert(IndexList.begin() + lo, pos);
  return pos;
}

int TStringListIndex::Add(const std::string& s) {
  bool already;
  return AddEx(s, already);
}

void TStringListIndex::SetCapacity(int ACapacity) {
  if (ACapacity <= 0) return;
  if (FSList) FSList->reserve(static_cast<size_t>(ACapacity));
  IndexList.reserve(static_cast<size_t>(ACapacity));
}
