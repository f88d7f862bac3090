/*
 * Exercises an index laid over a caller's vector of strings: an add returns the position of an
 * equal item or appends a new one, and a lookup returns the position or -1. The index works on the
 * vector through a pointer, so a direct change to the vector needs a Refresh before the next
 * lookup.
 */
#include <gtest/gtest.h>

#include <random>

#include "foundation/StringListIndex.h"

TEST(StringListIndex, AddsOnceAndKeepsTheListOrder) {
  std::vector<std::string> list = {"delta", "Alpha", "charlie"};
  TStringListIndex idx(&list, true);
  bool already;
  EXPECT_EQ(idx.AddEx("charlie", already), 2);  // equal to the last item
  EXPECT_TRUE(already);
  EXPECT_EQ(idx.AddEx("bravo", already), 3);
  EXPECT_FALSE(already);
  EXPECT_EQ(idx.AddEx("Alpha", already), 1);
  EXPECT_TRUE(already);
  EXPECT_EQ(idx.Add("alpha"), 4);  // case-sensitive: another string
  EXPECT_EQ(list, (std::vector<std::string>{"delta", "Alpha", "charlie", "bravo", "alpha"}));
  EXPECT_EQ(idx.IndexOf("bravo"), 3);
  EXPECT_EQ(idx.IndexOf("echo"), -1);

  // The list now holds both "Alpha" and "alpha", which are equal when case is ignored, so only
  // items with a single match are looked up.
  TStringListIndex folded(&list, false);
  EXPECT_EQ(folded.IndexOf("DELTA"), 0);
  EXPECT_EQ(folded.IndexOf("BRAVO"), 3);

  TStringListIndex none(nullptr, true);
  EXPECT_EQ(none.IndexOf("x"), -1);
  EXPECT_EQ(none.AddEx("x", already), -1);
}

TEST(StringListIndex, FindsEveryItemAfterRandomAdds) {
  std::vector<std::string> list;
  TStringListIndex idx(&list, false);
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    std::string s = "Item" + std::to_string(rng() % 700);
    if (rng() % 2) s[0] = 'i';
    const int pos = idx.Add(s);
    ASSERT_TRUE(pos >= 0 && pos < static_cast<int>(list.size()));
    // The first letter is left out because an add may return an item stored with the other case.
    ASSERT_EQ(list[pos].substr(1), s.substr(1));
  }
  EXPECT_LE(list.size(), 700u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(idx.IndexOf(list[i]), static_cast<int>(i));
  list.push_back("zulu");  // changed behind the index's back
  idx.Refresh();
  EXPECT_EQ(idx.IndexOf("ZULU"), static_cast<int>(list.size()) - 1);
}
