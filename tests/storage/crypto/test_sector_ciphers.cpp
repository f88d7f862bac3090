// Sector ciphers: names, initial-vector rules, copies.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <functional>

#include "HexUtil.h"
#include "storage/crypto/DiskCryptoAES.h"
#include "storage/crypto/DiskCryptoLUKS.h"

namespace {

// The bytes depend only on their index, so repeated calls give equal keys and Key(16) is the start
// of Key(32). The halves of Key(32) begin with 0x10 and 0x40; they must differ because OpenSSL
// refuses XTS keys with equal halves.
std::vector<uint8_t> Key(std::size_t n) {
  std::vector<uint8_t> k(n);
  for (std::size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(0x10 + i * 3);
  return k;
}

// The values wrap modulo 256 and repeat after 256 bytes, so the sixteen AES blocks within each
// half of the sector all differ.
std::vector<uint8_t> Sector(uint8_t seed = 1) {
  std::vector<uint8_t> s(512);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(seed + i * 13);
  return s;
}

// Writes to a separate buffer of the input's size, so callers can reuse the plaintext for the next
// comparison.
std::vector<uint8_t> Encrypt(TDiskCrypto& c, const std::vector<uint8_t>& in, int64_t sector) {
  std::vector<uint8_t> out(in.size());
  c.EncryptSector(in.data(), out.data(), static_cast<uint32_t>(in.size()), sector);
  return out;
}

// Plain AES-CBC of one sector with a given initial vector.
std::vector<uint8_t> CbcWithIV(const std::vector<uint8_t>& key, const std::vector<uint8_t>& in, const uint8_t* iv) {
  // Gives the expected ciphertext without going through a sector cipher, so a wrong vector rule
  // there shows up as a mismatch. The input must be a multiple of 16 bytes.
  TAESCipher cbc(TAESCipher::TMode::cbc, key);
  std::vector<uint8_t> out(in.size());
  cbc.Encrypt(in.data(), out.data(), in.size(), iv);
  return out;
}

TEST(SectorCiphers, NamesRoundTripsAndClones) {
  struct TCase {
    std::string name;
    std::function<std::unique_ptr<TDiskCrypto>()> make;
  };
  // For XTS the key holds two halves, so 32 bytes is named aes128 and 64 bytes aes256. Each
  // Key(...) temporary dies when its return statement ends, so a cipher has to own its key
  // material by then.
  const std::vector<TCase> cases = {
      {"aes128-cbc-plain64", [] { return std::make_unique<TDiskCrypto_QCOW_Old>(Key(5)); }},
      {"aes256-ecb", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::ecb, Key(32).data(), 32); }},
      {"aes128-cbc-null", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::cbcNull, Key(16).data(), 16); }},
      {"aes128-cbc-plain", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::cbcPlain, Key(16).data(), 16); }},
      {"aes256-cbc-plain64", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::cbcPlain64, Key(32).data(), 32); }},
      {"aes256-cbc-essiv:sha256",
       [] { return CreateLUKSSectorCipher(TLUKSCipherMode::cbcEssivSha256, Key(32).data(), 32); }},
      {"aes128-xts-plain64", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::xtsPlain64, Key(32).data(), 32); }},
      {"aes256-xts-plain64", [] { return CreateLUKSSectorCipher(TLUKSCipherMode::xtsPlain64, Key(64).data(), 64); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto cipher = c.make();
    EXPECT_EQ(cipher->GetName(), c.name);
    auto copy = cipher->Clone();
    EXPECT_EQ(copy->GetName(), c.name);
    // Dereferencing makes typeid report the dynamic type, so a clone that came back as another
    // class would be caught even if its name matched.
    EXPECT_EQ(typeid(*copy), typeid(*cipher));
    const auto plain = Sector();
    const auto enc = Encrypt(*cipher, plain, 77);
    EXPECT_NE(enc, plain);
    // Equal ciphertext shows that the copy carries the same key and vector rule; below, the copy
    // also has to decrypt what the original wrote.
    EXPECT_EQ(Encrypt(*copy, plain, 77), enc);
    std::vector<uint8_t> back(512);
    copy->DecryptSector(enc.data(), back.data(), 512, 77);
    EXPECT_EQ(back, plain);
  }
}

TEST(SectorCiphers, InitialVectorRules) {
  const auto key = Key(16);
  const auto plain = Sector();
  auto plainIV = CreateLUKSSectorCipher(TLUKSCipherMode::cbcPlain, key.data(), 16);
  auto plain64 = CreateLUKSSectorCipher(TLUKSCipherMode::cbcPlain64, key.data(), 16);
  // plain and plain64 agree below 2^32 and part from there; plain wraps to sector 0.
  EXPECT_EQ(Encrypt(*plainIV, plain, 0xFFFFFFFF), Encrypt(*plain64, plain, 0xFFFFFFFF));
  EXPECT_NE(Encrypt(*plainIV, plain, 0x100000000), Encrypt(*plain64, plain, 0x100000000));
  EXPECT_EQ(Encrypt(*plainIV, plain, 0x100000000), Encrypt(*plain64, plain, 0));

  // Sector 0x0102030405 in little-endian order: the lowest byte, 05, comes first and the eleven
  // bytes not listed are zero. The XTS check below uses the same array as its tweak.
  uint8_t iv[16] = {0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(Encrypt(*plain64, plain, 0x0102030405), CbcWithIV(key, plain, iv));

  // null: every sector under a zero vector.
  auto null = CreateLUKSSectorCipher(TLUKSCipherMode::cbcNull, key.data(), 16);
  const uint8_t zero[16] = {};
  // Equal output for two different sectors shows that the number is ignored; the next check fixes
  // the vector itself.
  EXPECT_EQ(Encrypt(*null, plain, 3), Encrypt(*null, plain, 99));
  EXPECT_EQ(Encrypt(*null, plain, 3), CbcWithIV(key, plain, zero));

  // ESSIV of sector 0: AES-256 of sixteen zero bytes under SHA-256 of the key.
  auto essiv = CreateLUKSSectorCipher(TLUKSCipherMode::cbcEssivSha256, key.data(), 16);
  // The SHA-256 digest is 32 bytes, so the vector is made with AES-256 even though the data key
  // here is only 16 bytes.
  uint8_t ivKey[32], essivIV[16];
  SHA256(key.data(), key.size(), ivKey);
  TAESCipher(TAESCipher::TMode::ecb, std::span<const uint8_t>(ivKey, 32)).Encrypt(zero, essivIV, 16);
  EXPECT_EQ(Encrypt(*essiv, plain, 0), CbcWithIV(key, plain, essivIV));
  // Sector 0 would look the same under plain, plain64 and null, so this check is what tells ESSIV
  // apart from them.
  EXPECT_NE(Encrypt(*essiv, plain, 0), CbcWithIV(key, plain, zero));

  // XTS plain64: the tweak block is the little-endian sector number.
  const auto xtsKey = Key(32);
  auto xts = CreateLUKSSectorCipher(TLUKSCipherMode::xtsPlain64, xtsKey.data(), 32);
  // This constructor takes the size of both halves together in bits, while the factory above takes
  // bytes: 256 bits are the same 32 bytes.
  TAESXTS raw(xtsKey.data(), 256);
  std::vector<uint8_t> expected(512);
  raw.Encrypt(plain.data(), expected.data(), 512, iv);
  EXPECT_EQ(Encrypt(*xts, plain, 0x0102030405), expected);
}

TEST(SectorCiphers, LegacyKeyIsPasswordPrefixAndSectorZeroHasZeroVector) {
  // The two passwords share their first 16 characters and differ in both text and length after
  // that.
  const std::string a = "0123456789abcdefXYZ", b = "0123456789abcdef-other";
  const auto plain = Sector(9);
  // The span only points into the string, so the string has to stay alive while the span is used.
  auto span = [](const std::string& s) { return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
  TDiskCrypto_QCOW_Old ca(span(a)), cb(span(b));
  EXPECT_EQ(Encrypt(ca, plain, 5), Encrypt(cb, plain, 5));
  // The explicit length 16 keeps the zero bytes after "pw", giving the key that a short password
  // is expected to be padded to.
  const std::string shortPw = "pw", padded("pw\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  TDiskCrypto_QCOW_Old cs(span(shortPw)), cp(span(padded));
  EXPECT_EQ(Encrypt(cs, plain, 5), Encrypt(cp, plain, 5));
  const uint8_t zero[16] = {};
  // Using the padded password directly as the AES key shows that it is not hashed first.
  EXPECT_EQ(Encrypt(cs, plain, 0), CbcWithIV(std::vector<uint8_t>(padded.begin(), padded.end()), plain, zero));
}

TEST(SectorCiphers, BlocksSplitIntoNumberedSectors) {
  // 1300 bytes: 512 + 512 + 276, sectors n, n+1, n+2.
  const auto key = Key(64);
  auto xts = CreateLUKSSectorCipher(TLUKSCipherMode::xtsPlain64, key.data(), 64);
  std::vector<uint8_t> data(1300), whole(1300), pieces(1300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // 512 is the sector size and 40 the number of the first sector; the three calls below do the
  // same split by hand.
  xts->EncryptBlock(data.data(), whole.data(), 1300, 512, 40);
  xts->EncryptSector(data.data(), pieces.data(), 512, 40);
  xts->EncryptSector(data.data() + 512, pieces.data() + 512, 512, 41);
  // 276 is 17 * 16 + 4, so this last piece also goes through ciphertext stealing.
  xts->EncryptSector(data.data() + 1024, pieces.data() + 1024, 276, 42);
  EXPECT_EQ(whole, pieces);
  // A 20-byte unit needs ciphertext stealing and still comes back.
  std::vector<uint8_t> small(data.begin(), data.begin() + 20), enc(20), back(20);
  xts->EncryptSector(small.data(), enc.data(), 20, 1);
  xts->DecryptSector(enc.data(), back.data(), 20, 1);
  EXPECT_EQ(back, small);
  // 15 bytes is less than one AES block, which leaves XTS nothing to steal from, so the call must
  // throw.
  EXPECT_THROW(xts->EncryptSector(small.data(), enc.data(), 15, 1), ESynCrypto);
}

}  // namespace
