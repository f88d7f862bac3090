/*
 * Table-driven checks of the text helpers that turn backslash escapes into characters, escape text
 * for XML, double a character and reduce a text to a plain name. The helpers are called on
 * literals and compared with exact bytes, so line ends matter: an escaped n becomes CR LF.
 */
#include "foundation/TextEscape.h"

#include <gtest/gtest.h>

TEST(TextEscape, ExpandEscapes) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a\\nb", "a\r\nb"}, {"\\N\\t\\T", "\r\n\t\t"}, {"\\\\", "\\"},  {"\\q\\\"", "q\""},
      {"end\\", "end"},    {"\\", ""},                {"\\é", "é"},    {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEscapes(c.in), c.out) << c.in;
  EXPECT_EQ(FormatEsc("%s\\t%d\\n", "a\\n", 5), "a\\n\t5\r\n");  // arguments stay as given
  EXPECT_EQ(FormatEsc("%s", ""), "");
}

TEST(TextEscape, XmlEscape) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a&b", "a&amp;b"},
      {"\"'<>", "&quot;&apos;&lt;&gt;"},
      {"© 5µs", "&#169; 5&#181;s"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {std::string("x\0\x01\x1fy", 5), "xy"},
      {"Grüße Ã", "Grüße Ã"},  // other C2/C3 characters stay
  };
  for (const Case& c : cases) EXPECT_EQ(XmlEscape(c.in), c.out) << c.in;
}

TEST(TextEscape, DoubleChar) {
  // The lone & becomes two and the closing pair becomes four, since a character already doubled is
  // doubled again.
  EXPECT_EQ(DoubleChar("a&b&&", '&'), "a&&b&&&&");
  EXPECT_EQ(DoubleChar("", '&'), "");
}

TEST(TextEscape, MakeSafeName) {
  struct Case { std::string in, out; };
  // A run of one separator shrinks to a single one, but mixed separators stay: "a--b__c" gives
  // A-B_C, while "a - b" gives A_-_B. Brackets, # and non-ASCII letters are dropped.
  const Case cases[] = {
      {"My VM (test) #1", "MY_VM_TEST_1"},
      {"   ", ""},
      {"a   b", "A_B"},
      {"\t web-01 \r\n", "WEB-01"},
      {"a--b__c", "A-B_C"},
      {"a - b", "A_-_B"},
      {"Grüße", "GRE"},
      {"_x_", "_X_"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSafeName(c.in), c.out) << c.in;
}
