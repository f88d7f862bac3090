/*
 * Pins the edge cases of small text and number helpers: digit fields, clipped copies, prefix and
 * suffix tests, bounded search, joining, ordering and strict number parsing. Positions in the
 * digit and copy helpers count from 1. The Try functions report failure by their result and leave
 * the output variable alone, while DigitsToInt throws. Case folding covers ASCII letters only, so
 * UTF-8 bytes compare as they are.
 */
#include "foundation/TextUtils.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/Compare.h"
#include "foundation/ConvertError.h"
#include "foundation/TickCount.h"

TEST(TextUtils, Digits) {
  // start is 1-based and count must lie wholly inside the text: (6, 2) of "2024.03" reads "03" and
  // gives 3, while (6, 3) runs past the end and fails. Signs, dots and values above 2147483647
  // fail too.
  struct Case { const char* s; int start, count; bool ok; int value; };
  const Case cases[] = {
      {"2024.03", 1, 4, true, 2024}, {"2024.03", 6, 2, true, 3},  {"2024.03", 6, 3, false, 0},
      {"2024.03", 0, 2, false, 0},   {"2024.03", 1, 0, false, 0}, {"2024.03", 1, -1, false, 0},
      {"2024.03", 4, 2, false, 0},   {"-1", 1, 2, false, 0},      {"99999999999", 1, 11, false, 0},
      {"2147483647", 1, 10, true, 2147483647},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so the check after the call shows whether a failed parse left
    // the variable untouched.
    int v = -5;
    EXPECT_EQ(TryDigitsToInt(c.s, c.start, c.count, v), c.ok) << c.s << " " << c.start << " " << c.count;
    EXPECT_EQ(v, c.ok ? c.value : -5);
  }
  EXPECT_EQ(DigitsToInt("x0042", 2, 4), 42);
  try {
    // Positions 0 to 2 are asked for, but position 0 lies before the text, so the message quotes
    // just the two characters at 1 and 2.
    DigitsToInt("ab12", 0, 3);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(ExceptionText(e), "EConvertError : 'ab' is not a valid integer value");
  }
}

TEST(TextUtils, SafeCopy) {
  EXPECT_EQ(SafeCopy("abcdef", 2, 3), "bcd");
  // The range covers positions -1, 0, 1 and 2; the two before the text count toward the length,
  // which leaves "ab" and not "abcd".
  EXPECT_EQ(SafeCopy("abcdef", -1, 4), "ab");
  EXPECT_EQ(SafeCopy("abcdef", 5, 10), "ef");
  EXPECT_EQ(SafeCopy("abcdef", 7, 1), "");
  EXPECT_EQ(SafeCopy("abcdef", 3, 0), "");
  // Start plus count does not fit an int here, so the clipping must not depend on that sum.
  EXPECT_EQ(SafeCopy("abcdef", 2147483647, 2147483647), "");
}

TEST(TextUtils, PrefixAndSuffixTests) {
  struct Case { const char* prefix; const char* s; bool sensitive, insensitive; };
  const Case cases[] = {
      {"abc", "ABCD", false, true},  {"ABC", "ABCD", true, true}, {"", "", true, true},
      {"", "x", true, true},         {"abcd", "abc", false, false}, {"é", "É", false, false},
      {"é", "éa", true, true},       {"[data]", "[DATA]", false, true}, {"a@", "A`", false, false},
  };
  // The last row guards the folding: @ and ` differ by 0x20, just as an upper and a lower case
  // letter do, yet they are not letters and must stay different.
  for (const Case& c : cases) {
    EXPECT_EQ(StrStartsWith(c.prefix, c.s, true), c.sensitive) << c.prefix << " " << c.s;
    EXPECT_EQ(StrStartsWith(c.prefix, c.s, false), c.insensitive) << c.prefix << " " << c.s;
    EXPECT_EQ(TextStartsWith(c.prefix, c.s), c.insensitive);
    EXPECT_EQ(StrStartsWithBuf(c.prefix, c.s), c.sensitive);
    EXPECT_EQ(TextStartsWithBuf(c.prefix, c.s), c.insensitive);
  }
  // A null text fails even for the empty prefix, whereas an empty text matches it.
  EXPECT_FALSE(StrStartsWithBuf("", nullptr));
  EXPECT_FALSE(TextStartsWithBuf("a", nullptr));
  EXPECT_TRUE(TextEndsWith(".DBL", "run%1.dbl"));
  EXPECT_TRUE(TextEndsWith("", "x"));
  // The suffix is the first argument; swapped, this call would succeed.
  EXPECT_FALSE(TextEndsWith("xdbl", "dbl"));
}

TEST(TextUtils, StrLIPosA) {
  const char* text = "Hello World";
  EXPECT_EQ(StrLIPosA(text, "world", 100), text + 6);
  // "World" fills offsets 6 to 10, so a limit of 11 is the smallest that still holds the whole
  // match.
  EXPECT_EQ(StrLIPosA(text, "world", 11), text + 6);
  EXPECT_EQ(StrLIPosA(text, "world", 10), nullptr);  // the match must end within MaxLen
  EXPECT_EQ(StrLIPosA(text, "HELLO", 5), text);
  EXPECT_EQ(StrLIPosA(text, "xyz", 100), nullptr);
  EXPECT_EQ(StrLIPosA(text, "", 100), nullptr);
  EXPECT_EQ(StrLIPosA("", "a", 100), nullptr);
  EXPECT_EQ(StrLIPosA(nullptr, "a", 100), nullptr);
  EXPECT_EQ(StrLIPosA("ab", "abc", 100), nullptr);
}

TEST(TextUtils, Joining) {
  std::string s;
  AppendWithSep(s, "a", ", ");
  // AppendWithSep puts the separator in even for an empty item, giving "a, "; the non-empty
  // variant then skips its empty item, so the final add yields "a, , b".
  AppendWithSep(s, "", ", ");
  AppendNonEmptyWithSep(s, "", ", ");
  AppendNonEmptyWithSep(s, "b", ", ");
  EXPECT_EQ(s, "a, , b");
}

TEST(TextUtils, ComparisonsAndTicks) {
  EXPECT_EQ(CompareBytes({1, 2, 3}, {1, 2, 3}), 0);
  // The result is the difference of the first unequal bytes taken as unsigned, 200 - 2 = 198. When
  // one array is the start of the other, it is the difference in length, as in 2 - 4 = -2 below.
  EXPECT_EQ(CompareBytes({1, 200}, {1, 2}), 198);
  EXPECT_EQ(CompareBytes({1, 2}, {1, 200}), -198);
  EXPECT_EQ(CompareBytes({1, 2}, {1, 2, 3, 4}), -2);
  EXPECT_EQ(CompareBytes({}, {}), 0);
  EXPECT_EQ(CompareInt64(-1, 1), -1);
  EXPECT_EQ(CompareInt(3, 3), 0);
  EXPECT_EQ(IntToStrA(-5000000000LL), "-5000000000");
  // The counter wraps between the two readings: 16 ticks up to zero and 16 after it make 0x20.
  EXPECT_EQ(TickDiff(0xFFFFFFF0u, 0x10u), 0x20u);
  EXPECT_NE(GetTickCountNonZero(), 0u);
}

TEST(TextUtils, CaseTrimAndNumbers) {
  EXPECT_EQ(UpperCaseAscii("abz-\xC3\xA4{`"), "ABZ-\xC3\xA4{`");  // only ASCII letters change
  EXPECT_EQ(LowerAscii('Q'), 'q');
  EXPECT_EQ(LowerAscii('@'), '@');
  EXPECT_TRUE(SameTextAscii("VixDiskLib", "vIXdISKlIB"));
  EXPECT_FALSE(SameTextAscii("\xC3\xA4", "\xC3\x84"));
  EXPECT_FALSE(SameTextAscii("abc", "abcd"));
  // The order that SameTextAscii's equality belongs to: letters folded to upper case, bytes
  // compared unsigned.
  const struct { const char *a, *b; int sign; } order[] = {
      {"VixDiskLib", "vIXdISKlIB", 0}, {"", "", 0},        {"abc", "abcd", -1},     {"ABD", "abc", 1},
      {"a", "\xC3\xA4", -1},           {"_", "a", 1},       {"[", "Z", 1},           {"\xC3\xA4", "\xC3\x84", 1},
  };
  for (const auto& c : order) {
    // Both directions are compared by sign alone, so the order must be antisymmetric but the size
    // of the result is left open.
    const int ab = CompareTextAscii(c.a, c.b), ba = CompareTextAscii(c.b, c.a);
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << c.a << " " << c.b;
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign) << c.a << " " << c.b;
    EXPECT_EQ(ab == 0, SameTextAscii(c.a, c.b)) << c.a << " " << c.b;
  }
  EXPECT_EQ(TrimText(" \t a b \r\n"), "a b");
  // Control characters are trimmed like blanks, so nothing remains.
  EXPECT_EQ(TrimText(" \x01 "), "");

  struct Case { const char* s; bool ok32; std::int32_t v32; bool ok64; std::int64_t v64; };
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {"+25", true, 25, true, 25},
      {"-7", true, -7, true, -7},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {"+-5", false, 0, false, 0},
      {"--5", false, 0, false, 0},
      {" 5", false, 0, false, 0},
      {"5 ", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    // 99 appears in no row, so it shows that a rejected text leaves the output as it was.
    // 2147483648 is where the widths part: too large for 32 bits, fine for 64.
    std::int32_t v32 = 99;
    std::int64_t v64 = 99;
    EXPECT_EQ(TryStrToInt(c.s, v32), c.ok32) << c.s;
    EXPECT_EQ(v32, c.ok32 ? c.v32 : 99) << c.s;
    EXPECT_EQ(TryStrToInt64(c.s, v64), c.ok64) << c.s;
    EXPECT_EQ(v64, c.ok64 ? c.v64 : 99) << c.s;
  }
}
