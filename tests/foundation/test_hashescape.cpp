/*
 * Checks the escape that writes a character as # and two hex digits, so that any text fits into a
 * list whose items end in ";". One writer is paired with several readers: two for text, one that
 * takes items off a byte line, and one for names that are raw bytes. The readers must agree on
 * what the writer produces but differ on malformed input, so each one's answer to that is pinned
 * by itself. The array functions build on the same escape.
 */
#include "foundation/HashEscape.h"
#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <random>

TEST(HashEscape, EscapesControlsAndTheSixSpecials) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"\r\n", "#0D#0A"},
      {"#", "#23"},
      {"a=b;c", "a=b#3Bc"},
      {"#,;<>|\t", "#23#2C#3B#3C#3E#7C#09"},
      {std::string("\0\x1f ", 3), "#00#1F "},
      {"%\\ =\x7f", "%\\ =\x7f"},
      {"Grüße €", "Grüße €"},  // UTF-8 passes untouched
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashEscape(c.in), c.out) << c.in;
    // The size is asked for separately and must match the real output: "\r\n" is 2 bytes in and 6
    // out.
    EXPECT_EQ(HashEscapedSize(c.in), c.out.size()) << c.in;
    EXPECT_EQ(HashUnescape(c.out), c.in) << c.out;
    EXPECT_EQ(HashUnescapeBuf(c.out), c.in) << c.out;
  }
}

TEST(HashEscape, ReadersAgreeOnEverythingTheWriterProduces) {
  // A fixed seed gives the same strings in each run.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::string s(rng() % 40, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 128);  // every ASCII code, controls included
    const std::string esc = HashEscape(s);
    ASSERT_EQ(HashUnescape(esc), s);
    ASSERT_EQ(HashUnescapeBuf(esc), s);
    TBytes item;
    const std::string line = esc + ";rest";
    int pos = 0;
    const int n = ReadEscapedItemA(line.data(), static_cast<int>(line.size()), pos, item);
    // The buffer can be larger than the item, so only its first n bytes count.
    ASSERT_EQ(std::string(item.begin(), item.begin() + n), s);
    // A ";" inside the text was written as #3B, so the first bare one ends the item, and pos lands
    // just behind it.
    ASSERT_EQ(pos, static_cast<int>(esc.size()) + 1);
  }
}

TEST(HashEscape, MalformedEscapesPerReader) {
  struct Case { std::string in, unescape, unescapeBuf, readItem; };
  // In "#ZZ" the first digit is bad: HashUnescape and the item reader swallow "#Z" for one space
  // and keep the second Z, while the buffer reader swallows all three characters. A cut-off escape
  // gives a space, or nothing from the buffer reader. For "#C3#A9" the text readers make two
  // characters of two bytes each, the item reader just two bytes. It also splits the é in "#éx",
  // leaving its second byte.
  const Case cases[] = {
      {"#4", " ", "", " "},
      {"#ZZ", " Z", " ", " Z"},
      {"ab#", "ab ", "ab", "ab "},
      {"#4Zx", " x", " x", " x"},
      {"#4a", "J", "J", "J"},       // lower-case digits
      {"#C3#A9", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9", "\xC3\xA9"},  // codes, not bytes, in text
      {"#éx", " x", " ", " \xA9x"},  // a multi-byte character counts as one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HashUnescape(c.in), c.unescape) << c.in;
    EXPECT_EQ(HashUnescapeBuf(c.in), c.unescapeBuf) << c.in;
    TBytes item;
    int pos = 0;
    const int n = ReadEscapedItemA(c.in.data(), static_cast<int>(c.in.size()), pos, item);
    EXPECT_EQ(std::string(item.begin(), item.begin() + n), c.readItem) << c.in;
    EXPECT_EQ(pos, static_cast<int>(c.in.size())) << c.in;
  }
}

TEST(HashEscape, ReadEscapedItemWalksALineAndKeepsItsBuffer) {
  const std::string line = "LG_MS;25;;a#3Bb;tail";
  std::vector<std::string> got;
  TBytes item;
  int pos = 0;
  // pos reaches the size after the last item, so a closing ";" would add no empty item.
  while (pos < static_cast<int>(line.size())) {
    const int n = ReadEscapedItemA(line.data(), static_cast<int>(line.size()), pos, item);
    got.emplace_back(item.begin(), item.begin() + n);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"LG_MS", "25", "", "a;b", "tail"}));
  EXPECT_EQ(item.size(), 2048u);  // grown once, never cut back

  const std::string big(5000, 'x');
  pos = 0;
  EXPECT_EQ(ReadEscapedItemA(big.data(), static_cast<int>(big.size()), pos, item), 5000);
  // 6144 is 3 * 2048, the first multiple that holds 5000.
  EXPECT_EQ(item.size(), 6144u);
  EXPECT_EQ(ReadEscapedItemA(big.data(), static_cast<int>(big.size()), pos, item), 0);  // at the end
}

TEST(HashEscape, EscapedListToArray) {
  struct Case { std::string list; int first; size_t slots; int count; std::vector<std::string> items; };
  // first is the number of items to skip: "a;b;c;" from 1 gives b and c. Reading stops when the
  // slots are full, and the count tells how many were filled.
  const Case cases[] = {
      {"", 0, 3, 0, {"", "", ""}},
      {";", 0, 3, 1, {"", "", ""}},
      {"a;b;c", 0, 3, 2, {"a", "b", ""}},  // text after the last ";" is no item
      {"a;b;c;", 1, 3, 2, {"b", "c", ""}},
      {"a;b;c;", 0, 2, 2, {"a", "b"}},
      {"a;b;", 5, 2, 0, {"", ""}},
      {"LG_MS;25;a#3Bb#0D#0A;", 0, 3, 3, {"LG_MS", "25", "a;b\r\n"}},
      {"k;#ZZ;#4;", 0, 3, 3, {"k", " ", ""}},  // the buffer reader's rules
  };
  for (const Case& c : cases) {
    std::vector<std::string> items(c.slots);
    EXPECT_EQ(EscapedListToArray(c.first, items, c.list), c.count) << c.list;
    EXPECT_EQ(items, c.items) << c.list;
  }
  std::string fixed[2] = {"keep", "keep"};
  EXPECT_EQ(EscapedListToArray(0, fixed, "x;"), 1);
  // Slots beyond the last item are left as they were, so a caller has to go by the count.
  EXPECT_EQ(fixed[1], "keep");
}

TEST(HashEscape, ArrayToEscapedList) {
  const std::vector<std::string> items = {"LG_MS", "25", "a;b"};
  struct Case { int from, to; std::string out; };
  // A "to" of -1 or past the end means up to the last item. A negative "from", one past the end or
  // one above "to" gives an empty text.
  const Case cases[] = {
      {0, -1, "LG_MS;25;a#3Bb;"}, {0, 1, "LG_MS;25;"}, {1, 99, "25;a#3Bb;"}, {2, 2, "a#3Bb;"},
      {-1, 2, ""},                {3, 3, ""},          {2, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ArrayToEscapedList(c.from, c.to, items), c.out) << c.from << ".." << c.to;
  std::vector<std::string> back(3);
  EXPECT_EQ(EscapedListToArray(0, back, ArrayToEscapedList(0, -1, items)), 3);
  EXPECT_EQ(back, items);
  // One empty item is written as ";", which keeps it apart from an empty list.
  EXPECT_EQ(ArrayToEscapedList(0, -1, std::vector<std::string>{""}), ";");
}

// Names that are bytes: every byte string comes back; UTF-8 stays readable in the file.
TEST(HashEscape, BytesComeBack) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  // Includes a character cut short and an encoded surrogate, neither valid UTF-8. "#E9;" is plain
  // text here and must not come back as the byte E9.
  const std::string cases[] = {every, "caf\xE9", "\xC3\xA9t\xC3\xA9", "\xE2\x82", "\xED\xA0\x80", "#E9;", ""};
  for (const std::string& c : cases) {
    const std::string escaped = HashEscapeBytes(c);
    EXPECT_TRUE(IsValidUtf8(escaped)) << escaped;
    EXPECT_EQ(HashUnescapeBytes(escaped), c) << escaped;
  }
  // E9 before a space is not UTF-8 and becomes #E9; C3 A9 is a whole character and stays.
  EXPECT_EQ(HashEscapeBytes("caf\xE9 \xC3\xA9;"), "caf#E9 \xC3\xA9#3B");
  // Text written by the text escape reads the same either way.
  for (const char* text : {"a#3Bb#0D#0A", "#ZZ", "#4", "x#", "\xC3\xA9#7C"})
    EXPECT_EQ(HashUnescapeBytes(text), HashUnescape(text)) << text;
}
