// Lines kept in one buffer: empty lines and lines holding any byte come back as added, also
// when a list is appended to itself.
#include <gtest/gtest.h>

#include "foundation/TextLines.h"

TEST(TextLines, LinesComeBackAsAdded) {
  const std::string Nul("a\0b", 3);
  TTextLines L{"", "one", Nul, ""};
  ASSERT_EQ(L.size(), 4u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], "one");
  EXPECT_EQ(L[2], Nul);
  EXPECT_EQ(L[3], "");
  EXPECT_EQ(L.TextBytes(), 6u);
  L.append(L);
  ASSERT_EQ(L.size(), 8u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(L[i + 4], L[i]) << i;
  EXPECT_EQ(L, (TTextLines{"", "one", Nul, "", "", "one", Nul, ""}));
  EXPECT_NE(L, (TTextLines{"", "one", Nul, "", "", "on", "e" + Nul, ""}));
  L.clear();
  EXPECT_TRUE(L.empty());
  EXPECT_EQ(L, TTextLines());
}
