// The scrambler of the passwords a settings file stores.
#include <gtest/gtest.h>

#include <set>

#include "app/core/StoredPassword.h"

namespace {

TEST(StoredPassword, SymbolsAreDisjointPrintableAndNeedNoEscape) {
  const TSymbolAlphabet& table = StoredPasswordSymbols();
  std::set<char> seen;
  for (const std::string& entry : table) {
    ASSERT_FALSE(entry.empty());
    for (char c : entry) {
      EXPECT_GT(c, ' ') << c;
      EXPECT_LT(c, 127) << c;
      EXPECT_EQ(std::string("#,;<>|").find(c), std::string::npos) << c;
      EXPECT_TRUE(seen.insert(c).second) << "in two entries: " << c;
    }
  }
}

TEST(StoredPassword, RoundTripsAnyPassword) {
  const std::string passwords[] = {"a", "secret", "pä$$ wört;#<>|,", std::string("\x01\x1F tab\tnl\n", 12),
                                   std::string(300, 'x'), "日本語パスワード"};
  for (const std::string& pw : passwords) {
    std::string cache;
    const std::string text = EncodeStoredPassword(pw, cache);
    EXPECT_EQ(text, cache);
    if (pw.size() > 4) {
      EXPECT_EQ(text.find(pw), std::string::npos);
    }
    std::string back;
    ASSERT_TRUE(DecodeStoredPassword(text, back)) << pw;
    EXPECT_EQ(back, pw);
  }
}

TEST(StoredPassword, CacheKeptWhileItDecodesToThePassword) {
  std::string cache;
  const std::string first = EncodeStoredPassword("one", cache);
  EXPECT_EQ(EncodeStoredPassword("one", cache), first);  // unchanged password, same text
  const std::string other = EncodeStoredPassword("two", cache);
  EXPECT_NE(other, first);
  const std::string again = EncodeStoredPassword("one", cache);
  EXPECT_NE(again, first);  // changed and back: a new text
  EXPECT_EQ(cache, again);
  // A password differing only in letter case is another password.
  EXPECT_NE(EncodeStoredPassword("ONE", cache), again);
}

TEST(StoredPassword, EmptyPasswordClearsTheCache) {
  std::string cache = "stale";
  EXPECT_EQ(EncodeStoredPassword("", cache), "");
  EXPECT_EQ(cache, "");
  std::string pw = "x";
  EXPECT_TRUE(DecodeStoredPassword("", pw));
  EXPECT_EQ(pw, "");
}

TEST(StoredPassword, LengthFollowsTheItemList) {
  std::string cache;
  const std::string text = EncodeStoredPassword("abc", cache);
  // Filler of 1-7 and 1-9 characters (some escaped to three), the password, three ";" and 4 CRC bytes.
  EXPECT_EQ(text.size() % 2, 0u);
  EXPECT_GE(text.size(), 2u * (1 + 3 + 1 + 3 + 4));
}

TEST(StoredPassword, DamagedTextsDoNotDecode) {
  std::string cache;
  const std::string text = EncodeStoredPassword("secret", cache);
  const TSymbolAlphabet& table = StoredPasswordSymbols();
  // The same symbol position with a character of another entry changes one nibble.
  std::string flipped = text;
  const char other = table[0].find(text[4]) == std::string::npos ? table[0][0] : table[1][0];
  flipped[4] = other;
  struct TCase {
    const char* what;
    std::string text;
  } cases[] = {
      {"odd length", text.substr(1)},
      {"foreign character", text.substr(0, text.size() - 2) + "!!"},
      {"a nibble changed", flipped},
      {"too short for a checksum", text.substr(0, 6)},
      {"non-ASCII", text.substr(0, text.size() - 2) + "\xC3\xA4"},
  };
  for (const TCase& c : cases) {
    std::string pw = "keep";
    EXPECT_FALSE(DecodeStoredPassword(c.text, pw)) << c.what;
    EXPECT_EQ(pw, "") << c.what;
  }
}

// A text stored by an earlier build still reads: keys and symbols are part of the file format.
TEST(StoredPassword, FixedTextOfAnEarlierSave) {
  std::string pw;
  ASSERT_TRUE(DecodeStoredPassword("_KE^cjqS/_Dw69vLAbEwMt23EKd1zU/9:@D8U?HWXWdvq$HH?j6AO*n-?3", pw));
  EXPECT_EQ(pw, "Secret#1");
}

}  // namespace
