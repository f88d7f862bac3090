/*
 * Checks three byte-level helpers and the random source behind them: parsing hex text, XOR with a
 * repeating key, and coding bytes as text in a symbol alphabet. The alphabet has 16 entries, and a
 * byte becomes two symbols, each drawn at random from the characters of an entry. Decoding
 * therefore needs every character to belong to exactly one entry. The Random tests cover ranges,
 * repeatable seeding and calls from several threads.
 */
#include "foundation/ByteCoding.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "foundation/Random.h"

namespace {
// A test alphabet: entry i holds i % 5 + 1 distinct ASCII characters.
TSymbolAlphabet TestAlphabet() {
  TSymbolAlphabet a;
  // The character runs on across entries, so none is used twice: entry 0 is "!", entry 1 holds the
  // next two. The 46 characters end at 'N', which leaves '~' outside the alphabet.
  char c = '!';
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k <= i % 5; ++k) a[static_cast<size_t>(i)] += c++;
  return a;
}
}  // namespace

TEST(ByteCoding, Hex) {
  struct Case { const char* buf; int count; bool ok; std::uint32_t value; };
  // Only count characters are read, so "7fz" passes with 2 and fails with 3. A null buffer or a
  // negative count is a successful 0, and of nine digits the last eight remain.
  const Case cases[] = {
      {"CBF43926", 8, true, 0xCBF43926}, {"cbf43926", 8, true, 0xCBF43926}, {"7fz", 2, true, 0x7F},
      {"7fz", 3, false, 0},              {"", 0, true, 0},                   {nullptr, 4, true, 0},
      {"12", -1, true, 0},               {"123456789", 9, true, 0x23456789}, {" 1", 2, false, 0},
  };
  for (const Case& c : cases) {
    // The start value 99 shows that a failed parse writes 0 and does not leave the output alone.
    std::uint32_t v = 99;
    EXPECT_EQ(TryHexBufToInt(c.buf, c.count, v), c.ok) << (c.buf ? c.buf : "null");
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(HexBufToIntDef(c.buf, c.count, 77), c.ok ? c.value : 77u);
  }
}

TEST(ByteCoding, Xor) {
  std::string d;
  EXPECT_TRUE(XorStrA("abc", "", d));
  EXPECT_EQ(d, "abc");
  // The two-byte key repeats over five bytes: 01^10, 02^20, 03^10, 04^20, 05^10.
  EXPECT_TRUE(XorStrA(std::string("\x01\x02\x03\x04\x05", 5), std::string("\x10\x20", 2), d));
  EXPECT_EQ(d, "\x11\x22\x13\x24\x15");
  TBytes src = {1, 2, 3, 4, 5}, out;
  EXPECT_TRUE(XorBytes(src, {0xFF, 0x0F}, out));
  EXPECT_EQ(out, (TBytes{0xFE, 0x0D, 0xFC, 0x0B, 0xFA}));
  EXPECT_TRUE(XorBytes(out, {0xFF, 0x0F}, out));  // in place
  EXPECT_EQ(out, src);
}

TEST(ByteCoding, SymbolTextRoundTripsAndVaries) {
  RandomSeed(42);
  const TSymbolAlphabet a = TestAlphabet();
  TBytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
  std::set<std::string> texts;
  for (int round = 0; round < 5; ++round) {
    const std::string t = BytesToSymbolText(all, a);
    ASSERT_EQ(t.size(), 512u);
    texts.insert(t);
    TBytes back;
    ASSERT_TRUE(TrySymbolTextToBytes(t, a, back));
    EXPECT_EQ(back, all);
  }
  // The same bytes give a different text each round, since symbols are picked at random; all must
  // decode alike.
  EXPECT_EQ(texts.size(), 5u);
  // Every character of a multi-character entry gets used.
  std::set<char> used(texts.begin()->begin(), texts.begin()->end());
  for (char c : a[4]) EXPECT_TRUE(used.count(c)) << c;
}

TEST(ByteCoding, SymbolTextRejects) {
  const TSymbolAlphabet a = TestAlphabet();
  TBytes b = {9};
  EXPECT_TRUE(TrySymbolTextToBytes("", a, b));
  EXPECT_TRUE(b.empty());

  const std::string good = BytesToSymbolText({0x12, 0x34}, a);
  // The refused texts have an odd length, characters outside the alphabet, a non-ASCII byte and
  // NUL characters. The output must keep its old content each time.
  for (const std::string& t : {good.substr(0, 3), good + "~~", good + "!\xC3", std::string(2, '\0')}) {
    TBytes keep = {7};
    EXPECT_FALSE(TrySymbolTextToBytes(t, a, keep)) << t;
    EXPECT_EQ(keep, TBytes{7});
  }
  TSymbolAlphabet twice = a;
  twice[15] += a[0];  // "!" in two entries: refused even for a text without it
  TBytes out;
  EXPECT_FALSE(TrySymbolTextToBytes(std::string{a[1][0], a[1][0]}, twice, out));
  TSymbolAlphabet wide = a;
  // A non-ASCII character makes the whole alphabet invalid, even for a text that does not use it.
  wide[3] += "é";
  EXPECT_FALSE(TrySymbolTextToBytes(std::string{a[1][0], a[1][0]}, wide, out));

  EXPECT_EQ(BytesToSymbolText({}, a), "");
  TSymbolAlphabet hole = a;
  hole[7].clear();
  // Byte 0x00 needs only entry 0, yet an empty entry 7 already makes the encoder return nothing.
  EXPECT_EQ(BytesToSymbolText({0x00}, hole), "");
}

TEST(Random, RangesAndSeeding) {
  RandomSeed(5);
  const std::string first = RandomStr(10, 20);
  RandomSeed(5);
  EXPECT_EQ(RandomStr(10, 20), first);
  std::set<size_t> lengths;
  for (int i = 0; i < 400; ++i) {
    const std::string s = RandomStrUpTo(7);
    lengths.insert(s.size());
    for (char c : s) ASSERT_TRUE(c >= 32 && c <= 95) << static_cast<int>(c);
  }
  // Lengths run from 1 to the limit, never 0; with 400 draws a missing length is practically
  // impossible.
  EXPECT_EQ(lengths, (std::set<size_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(RandomStr(5, 5).size(), 5u);
  // When the minimum exceeds the maximum, the minimum decides.
  EXPECT_EQ(RandomStr(6, 2).size(), 6u);
  EXPECT_EQ(RandomStr(0, 0), "");
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-3), 0);
  Randomize();
  EXPECT_NE(RandomStr(40, 40), RandomStr(40, 40));
}

TEST(Random, CallableFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        const int r = Random(10);
        // A failed ASSERT returns from the lambda only, so the other threads still finish and can
        // be joined.
        ASSERT_TRUE(r >= 0 && r < 10);
        RandomStrUpTo(9);
      }
    });
  for (auto& th : threads) th.join();
}
