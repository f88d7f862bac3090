#pragma once
// A sorted index of positions over an unsorted list of strings: lookups by binary search and
// adding strings only once, while the list keeps its items where they were added.
#include <string>
#include <vector>

class TStringListIndex {
 public:
  // SList is not owned and may be null. Byte-wise comparison, or with ASCII letters folded when
  // not ACaseSensitive.
  TStringListIndex(std::vector<std::string>* SList, bool ACaseSensitive);

  // Position of s in the list, -1 when absent or without a list.
  int IndexOf(const std::string& s) const;
  // Position of s, appending it when new; -1 without a list. Valid only while the list changes
  // through AddEx and Add alone; after any other change call Refresh.
  int AddEx(const std::string& s, bool& AlreadyContained);
  int Add(const std::string& s);
  void Refresh();
  void SetCapacity(int ACapacity);
  bool CaseSensitive() const { return FCaseSensitive; }

 private:
  int Compare(const std::string& a, const std::string& b) const;
  // Binary search: the position found, or -1 with Lo the place s belongs in IndexList.
  int Search(const std::string& s, int& Lo) const;

  std::vector<std::string>* FSList;
  std::vector<int> IndexList;  // every position of FSList once, ordered by its string
  bool FCaseSensitive;
};
