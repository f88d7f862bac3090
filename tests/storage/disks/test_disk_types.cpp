/*
 * Checks that a GUID survives the trip to text and back, that malformed text is refused with the
 * target left as it was, that generated GUIDs are distinct version 4 ones, and that clearing
 * encryption settings empties their strings. The tests share no state and can run in any order.
 */
#include "storage/disks/DiskTypes.h"

#include <gtest/gtest.h>

#include <set>

TEST(GUID, TextFormRoundTrip) {
  TGUID g;
  g.D1 = 0x0123ABCD;
  g.D2 = 0x00EF;
  g.D3 = 0x4A5B;
  const std::uint8_t d4[8] = {0x8C, 0x0D, 0x00, 0x11, 0x22, 0x33, 0xFE, 0x0F};
  std::memcpy(g.D4, d4, 8);
  EXPECT_EQ(GUIDToText(g), "0123abcd-00ef-4a5b-8c0d-00112233fe0f");
  TGUID back;
  ASSERT_TRUE(TextToGUID("0123ABCD-00EF-4a5b-8C0D-00112233FE0F", back));
  EXPECT_EQ(back, g);
  EXPECT_EQ(GUIDToText(NullGUID), "00000000-0000-0000-0000-000000000000");
}

TEST(GUID, TextFormRefusesMalformed) {
  const char* bad[] = {
      "0123abcd-00ef-4a5b-8c0d-00112233fe0",    // 35 characters
      "0123abcd-00ef-4a5b-8c0d-00112233fe0f0",  // 37 characters
      "0123abcd00ef-4a5b-8c0d-00112233fe0f-",   // misplaced dash
      "0123abcd-00ef-4a5b-8c0d-00112233fe0g",   // not hexadecimal
      "{123abcd-00ef-4a5b-8c0d-00112233fe0}",
      "",
  };
  for (const char* s : bad) {
    TGUID g;
    g.D1 = 7;
    EXPECT_FALSE(TextToGUID(s, g)) << s;
    EXPECT_EQ(g.D1, 7u) << "untouched on failure: " << s;
  }
}

TEST(GUID, CreateGivesDistinctVersion4Guids) {
  std::set<TGUID> seen;
  for (int i = 0; i < 64; ++i) {
    TGUID g;
    ASSERT_TRUE(CreateGUID(g));
    EXPECT_FALSE(IsNullGUID(g));
    // The top four bits of D3 hold the version and the top two bits of D4[0] the variant, so the
    // third text group starts with 4 and the fourth with 8, 9, a or b.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] & 0xC0, 0x80);
    seen.insert(g);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(DiskTypes, ClearDiskEncryptionEmptiesAll) {
  TDiskEncryption e{"secret", "aes-xts-plain64", "sha256"};
  ClearDiskEncryption(e);
  EXPECT_TRUE(e.Password.empty() && e.Cipher.empty() && e.Hash.empty());
  EXPECT_EQ(static_cast<int>(bffRAW), 5);
}
