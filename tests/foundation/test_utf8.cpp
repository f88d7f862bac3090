#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

TEST(Utf8, Validity) {
  struct Case { std::string s; bool valid; };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"Grüße € 𝄞", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"a\xE2\x82", false},
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.s), c.valid) << c.s;
    // Each invalid case is bad from its first byte on, or (after "a") its second.
    EXPECT_EQ(FirstInvalidUtf8(c.s), c.valid ? std::string_view::npos : c.s[0] == 'a' ? 1u : 0u) << c.s;
    EXPECT_EQ(FirstInvalidUtf8("ok " + c.s), c.valid ? std::string_view::npos : 3 + (c.s[0] == 'a' ? 1u : 0u));
    EXPECT_EQ(Utf8BufToStr(c.s.data(), static_cast<int>(c.s.size())), c.valid ? c.s : "") << c.s;
  }
  EXPECT_EQ(Utf8BufToStr(nullptr, 3), "");
  EXPECT_EQ(Utf8BufToStr("abc", 0), "");
  EXPECT_EQ(Utf8BytesToStr(StrToUtf8Bytes("Grüße")), "Grüße");
  EXPECT_EQ(StrToUtf8Bytes("é"), (TBytes{0xC3, 0xA9}));
  EXPECT_TRUE(StrToUtf8Bytes("").empty());
}

TEST(Utf8, Buffers) {
  const char buf[8] = {'a', 'b', 'c', '\0', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(BufToAnsiStr(buf, 5), std::string("abc\0e", 5));
  EXPECT_EQ(BufToAnsiStr(buf, -1), "");
  EXPECT_EQ(BufToAnsiStr(nullptr, 4), "");
  EXPECT_EQ(BufToStrLen(buf, 7, 2), "ab");
  EXPECT_EQ(BufToStrLen(buf, 1, 8), "ab");
  EXPECT_EQ(BufToStrLen(buf, -1, 8), "");
  EXPECT_EQ(BufToStrZ(buf, 7, 8), "abc");
  EXPECT_EQ(BufToStrZ(buf, 7, 2), "ab");
  EXPECT_EQ(BufToStrZ(buf + 4, 3, 10), "efgh");  // no zero within reach
}

// Shown, not stored: each byte that starts no UTF-8 becomes one U+FFFD.
TEST(Utf8, ForDisplay) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xEF\xBF\xBD"},
      {"\xE2\x82" "a", "\xEF\xBF\xBD\xEF\xBF\xBD" "a"},  // a cut sequence, byte by byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ForDisplay(c.in), c.out) << c.in;
}

TEST(Utf8, SystemCodePageFallsBackToWindows1252) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"Grüße", "Grüße"},                       // valid UTF-8 stays
      {"Gr\xFC\xDF" "e", "Grüße"},
      {"\x80 10", "€ 10"},
      {"\x93quoted\x94", "“quoted”"},
      {"a\x81z\x9D", "a\xC2\x81z\xC2\x9D"},  // unassigned bytes keep their value
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemCodePageToStr(c.in), c.out) << c.in;
}

TEST(Utf8, SystemCodePageAgreesWithIconvTool) {
  // Every byte from 0x20 to 0xFF except those Windows-1252 leaves unassigned, against iconv(1).
  std::string all;
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) all += static_cast<char>(c);
  TTempFolder dir;
  WriteWholeFile(dir / "cp1252.txt", all);
  std::string expected;
  ASSERT_EQ(RunProcess({"iconv", "-f", "WINDOWS-1252", "-t", "UTF-8", dir / "cp1252.txt"}, &expected), 0) << expected;
  EXPECT_EQ(SystemCodePageToStr(all), expected);
}
