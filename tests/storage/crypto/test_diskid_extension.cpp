// The QCOW2 identity extension: layout, CRC, version and the legacy password check.
#include <gtest/gtest.h>

#include "storage/crypto/DiskCryptoAES.h"
#include "storage/crypto/QCOW2DiskIDExtension.h"

namespace {

TGUID Guid(uint8_t seed) {
  TGUID g;
  g.D1 = 0x01020304u * seed;
  g.D2 = static_cast<uint16_t>(0x0506 * seed);
  g.D3 = static_cast<uint16_t>(0x0708 * seed);
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(seed + i);
  return g;
}

TDiskCrypto_QCOW_Old Legacy(const std::string& pw) {
  return TDiskCrypto_QCOW_Old(std::span(reinterpret_cast<const uint8_t*>(pw.data()), pw.size()));
}

TEST(DiskIDExtension, LayoutAndIdentityWithoutPasswordCheck) {
  TQCOW2_DiskIDExtension ext;
  const uint32_t crc = BuildQCOW2DiskIDExtension(Guid(1), 0x11223344, Guid(2), 0x55667788, false, nullptr, ext);
  EXPECT_EQ(ext[0], 1);
  EXPECT_EQ(ext[1] | ext[2] | ext[3], 0);
  EXPECT_EQ(ext[4], 0x04);  // D1 little-endian
  EXPECT_EQ(ext[20], 0x44);
  // The CRC-32 of bytes 0..571 as zlib computes it, stored little-endian.
  EXPECT_EQ(crc, 0x34D8B6A2u);
  EXPECT_EQ(ext[572] | (ext[573] << 8) | (ext[574] << 16) | (uint32_t{ext[575]} << 24), crc);
  for (std::size_t i = 44; i < 572; ++i) ASSERT_EQ(ext[i], 0) << i;  // no crypt GUID, no check block
  int code = -1;
  EXPECT_TRUE(VerifyQCOW2DiskIDExtension(false, nullptr, ext, code));
  EXPECT_EQ(code, 0);
  const TQCOW2DiskIdentity id = ReadQCOW2DiskIdentity(ext);
  EXPECT_EQ(id.DiskID, Guid(1));
  EXPECT_EQ(id.DiskTimeStamp, 0x11223344u);
  EXPECT_EQ(id.ParentDiskID, Guid(2));
  EXPECT_EQ(id.ParentTimeStamp, 0x55667788u);
}

TEST(DiskIDExtension, DamageGivesItsCode) {
  auto right = Legacy("right password");
  TQCOW2_DiskIDExtension ext;
  BuildQCOW2DiskIDExtension(Guid(3), 7, NullGUID, 0, true, &right, ext);
  for (std::size_t at : {4u, 43u, 44u, 59u, 60u, 300u, 571u}) {
    auto bad = ext;
    bad[at] ^= 0x40;
    int code = -1;
    EXPECT_FALSE(VerifyQCOW2DiskIDExtension(false, nullptr, bad, code));
    EXPECT_EQ(code, 2) << at;
  }
  // The version is looked at before the CRC.
  auto v2 = ext;
  v2[0] = 2;
  v2[100] ^= 1;
  int code = -1;
  EXPECT_FALSE(VerifyQCOW2DiskIDExtension(false, nullptr, v2, code));
  EXPECT_EQ(code, 3);
}

TEST(DiskIDExtension, PasswordCheckTellsWrongFromRight) {
  auto right = Legacy("right password");
  auto wrong = Legacy("wrong password");
  TQCOW2_DiskIDExtension ext;
  BuildQCOW2DiskIDExtension(Guid(4), 9, Guid(5), 10, true, &right, ext);
  bool cryptGuidSet = false;
  for (std::size_t i = 44; i < 60; ++i) cryptGuidSet |= ext[i] != 0;
  EXPECT_TRUE(cryptGuidSet);
  int code = -1;
  EXPECT_TRUE(VerifyQCOW2DiskIDExtension(true, &right, ext, code));
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(VerifyQCOW2DiskIDExtension(true, &wrong, ext, code));
  EXPECT_EQ(code, 1);
  // Without the check asked for, any cipher passes.
  EXPECT_TRUE(VerifyQCOW2DiskIDExtension(false, &wrong, ext, code));
  // Two builds differ in their crypt GUID, so their check blocks differ too.
  TQCOW2_DiskIDExtension again;
  BuildQCOW2DiskIDExtension(Guid(4), 9, Guid(5), 10, true, &right, again);
  EXPECT_NE(std::vector<uint8_t>(ext.begin() + 60, ext.begin() + 572),
            std::vector<uint8_t>(again.begin() + 60, again.begin() + 572));
}

}  // namespace
