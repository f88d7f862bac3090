// XTS-AES against IEEE 1619 (vector 1 has equal key halves, which OpenSSL refuses).
#include <gtest/gtest.h>

#include "HexUtil.h"
#include "storage/crypto/AESCipher.h"

namespace {

// Hex text of the bytes 00 to ff written twice: 512 bytes, 1024 digits.
std::string Pattern512() {
  std::string s;
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 256; ++i) s += ToHex(std::vector<uint8_t>{static_cast<uint8_t>(i)});
  return s;
}

// Key, plain and cipher are hex text. The key's length selects the AES size, since each half is a
// key of its own: 64 digits mean AES-128 and 128 digits AES-256.
struct TXTSVector {
  const char* name;
  std::string key;  // data key || tweak key
  uint64_t unit;    // data-unit number, little-endian in the tweak block
  std::string plain;
  std::string cipher;
};

std::vector<TXTSVector> Vectors() {
  const std::string p = Pattern512();
  // Shared by the four stealing vectors, which differ only in the length of their data. The second
  // half, the tweak key, starts at bfbe.
  const std::string cts = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0";
  // The 64 characters '4' are 32 bytes of 0x44, two whole AES blocks. Unit 0x3333333333 needs five
  // bytes, so a tweak cut to 32 bits would fail v2 and v3, while unit 0 in v4 gives an all-zero
  // tweak block.
  return {
      {"v2", "1111111111111111111111111111111122222222222222222222222222222222", 0x3333333333,
       std::string(64, '4'), "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
      {"v3", "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f022222222222222222222222222222222", 0x3333333333,
       std::string(64, '4'), "af85336b597afc1a900b2eb21ec949d292df4c047e0b21532186a5971a227a89"},
      {"v4", "2718281828459045235360287471352631415926535897932384626433832795", 0, p,
       "27a7479befa1d476489f308cd4cfa6e2a96e4bbe3208ff25287dd3819616e89c"
       "c78cf7f5e543445f8333d8fa7f56000005279fa5d8b5e4ad40e736ddb4d35412"
       "328063fd2aab53e5ea1e0a9f332500a5df9487d07a5c92cc512c8866c7e860ce"
       "93fdf166a24912b422976146ae20ce846bb7dc9ba94a767aaef20c0d61ad0265"
       "5ea92dc4c4e41a8952c651d33174be51a10c421110e6d81588ede82103a252d8"
       "a750e8768defffed9122810aaeb99f9172af82b604dc4b8e51bcb08235a6f434"
       "1332e4ca60482a4ba1a03b3e65008fc5da76b70bf1690db4eae29c5f1badd03c"
       "5ccf2a55d705ddcd86d449511ceb7ec30bf12b1fa35b913f9f747a8afd1b130e"
       "94bff94effd01a91735ca1726acd0b197c4e5b03393697e126826fb6bbde8ecc"
       "1e08298516e2c9ed03ff3c1b7860f6de76d4cecd94c8119855ef5297ca67e9f3"
       "e7ff72b1e99785ca0a7e7720c5b36dc6d72cac9574c8cbbc2f801e23e56fd344"
       "b07f22154beba0f08ce8891e643ed995c94d9a69c9f1b5f499027a78572aeebd"
       "74d20cc39881c213ee770b1010e4bea718846977ae119f7a023ab58cca0ad752"
       "afe656bb3c17256a9f6e9bf19fdd5a38fc82bbe872c5539edb609ef4f79c203e"
       "bb140f2e583cb2ad15b4aa5b655016a8449277dbd477ef2c8d6c017db738b18d"
       "eb4a427d1923ce3ff262735779a418f20a282df920147beabe421ee5319d0568"},
      {"v10 (256-bit)",
       "2718281828459045235360287471352662497757247093699959574966967627"
       "3141592653589793238462643383279502884197169399375105820974944592",
       0xff, p,
       "1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b"
       "5d31e276f8fe4a8d66b317f9ac683f44680a86ac35adfc3345befecb4bb188fd"
       "5776926c49a3095eb108fd1098baec70aaa66999a72a82f27d848b21d4a741b0"
       "c5cd4d5fff9dac89aeba122961d03a757123e9870f8acf1000020887891429ca"
       "2a3e7a7d7df7b10355165c8b9a6d0a7de8b062c4500dc4cd120c0f7418dae3d0"
       "b5781c34803fa75421c790dfe1de1834f280d7667b327f6c8cd7557e12ac3a0f"
       "93ec05c52e0493ef31a12d3d9260f79a289d6a379bc70c50841473d1a8cc81ec"
       "583e9645e07b8d9670655ba5bbcfecc6dc3966380ad8fecb17b6ba02469a020a"
       "84e18e8f84252070c13e9f1f289be54fbc481457778f616015e1327a02b140f1"
       "505eb309326d68378f8374595c849d84f4c333ec4423885143cb47bd71c5edae"
       "9be69a2ffeceb1bec9de244fbe15992b11b77c040f12bd8f6a975a44a0f90c29"
       "a9abc3d4d893927284c58754cce294529f8614dcd2aba991925fedc4ae74ffac"
       "6e333b93eb4aff0479da9a410e4450e0dd7ae4c6e2910900575da401fc07059f"
       "645e8b7e9bfdef33943054ff84011493c27b3429eaedb4ed5376441a77ed4385"
       "1ad77f16f541dfd269d50d6a5f14fb0aab1cbb4c1550be97f7ab4066193c4caa"
       "773dad38014bd2092fa755c824bb5e54c4f36ffda9fcea70b9c6e693e148c151"},
      // Ciphertext stealing: data units of 17, 18, 19 and 20 bytes.
      {"v15", cts, 0x123456789a, "000102030405060708090a0b0c0d0e0f10", "6c1625db4671522d3d7599601de7ca09ed"},
      {"v16", cts, 0x123456789a, "000102030405060708090a0b0c0d0e0f1011", "d069444b7a7e0cab09e24447d24deb1fedbf"},
      {"v17", cts, 0x123456789a, "000102030405060708090a0b0c0d0e0f101112", "e5df1351c0544ba1350b3363cd8ef4beedbf9d"},
      {"v18", cts, 0x123456789a, "000102030405060708090a0b0c0d0e0f10111213",
       "9d84c813f719aa2c7be3f66171c7c5c2edbf9dac"},
  };
}

TEST(AESXTS, Ieee1619VectorsBothWaysAndOnClones) {
  // The vector returned by value lives until the loop ends, so the reference v stays valid.
  for (const TXTSVector& v : Vectors()) {
    SCOPED_TRACE(v.name);
    const std::vector<uint8_t> key = FromHex(v.key), plain = FromHex(v.plain);
    uint8_t iv[16] = {};
    // Puts the lowest byte first: 0x123456789a becomes 9a 78 56 34 12 followed by zeros. Bytes 8
    // to 15 keep the zeros set above, because the unit number has only 64 bits.
    for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(v.unit >> (8 * i));
    // The size is that of both halves in bits, so a 32-byte key is passed as 256 and runs AES-128.
    TAESXTS xts(key.data(), static_cast<int>(key.size() * 8));
    std::vector<uint8_t> out(plain.size()), back(plain.size());
    xts.Encrypt(plain.data(), out.data(), plain.size(), iv);
    EXPECT_EQ(ToHex(out), v.cipher);
    // A clone and the two-halves constructor carry the same keys.
    auto clone = xts.Clone();
    const std::size_t half = key.size() / 2;
    // Data key first, tweak key second; swapping the spans would give different ciphertext.
    TAESXTS halves(std::span(key.data(), half), std::span(key.data() + half, half));
    // The clone decrypts what the original encrypted, so both of its keys and its decryption
    // direction are exercised, not just a repeat of the same call.
    clone->Decrypt(out.data(), back.data(), out.size(), iv);
    EXPECT_EQ(back, plain);
    // Reuses back for ciphertext, which is safe for the test only because the comparison with
    // plain is already done.
    halves.Encrypt(plain.data(), back.data(), plain.size(), iv);
    EXPECT_EQ(ToHex(back), v.cipher);
  }
}

TEST(AESXTS, ShortUnitRefused) {
  // The first vector's key has 32 bytes and unequal halves, so the constructor accepts it and the
  // exception below can come only from the data length.
  const std::vector<uint8_t> key = FromHex(Vectors()[0].key);
  TAESXTS xts(key.data(), 256);
  uint8_t buf[16] = {}, iv[16] = {};
  try {
    xts.Encrypt(buf, buf, 15, iv);
    // Reached only when nothing was thrown. FAIL also leaves the test function, so the key size
    // check at the end is then not run.
    FAIL();
  } catch (const ESynCrypto& e) {
    // The text is compared letter for letter, including the class name in front, so any change to
    // the message or to ExceptionText's format has to be made here too.
    EXPECT_EQ(ExceptionText(e), "ESynCrypto : Not enought data for AES XTS - at least 16B is required");
  }
  // 192 bits would leave 96 for each half, which is not an AES key size.
  EXPECT_THROW(TAESXTS(key.data(), 192), ESynCrypto);
}

TEST(AESCipher, EcbAndCbcMatchFips197AndSp80038a) {
  // FIPS-197 C.1 / C.3 single blocks, and SP 800-38A F.2.1 (CBC-AES128) first two blocks.
  const auto p = FromHex("00112233445566778899aabbccddeeff");
  std::vector<uint8_t> out(16);
  TAESCipher ecb128(TAESCipher::TMode::ecb, FromHex("000102030405060708090a0b0c0d0e0f"));
  // ECB uses no initial vector, so the last argument is left out. One 16-byte block goes in and
  // one comes out, without padding.
  ecb128.Encrypt(p.data(), out.data(), 16);
  EXPECT_EQ(ToHex(out), "69c4e0d86a7b0430d8cdb78070b4c55a");
  TAESCipher ecb256(TAESCipher::TMode::ecb,
                    FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
  ecb256.Encrypt(p.data(), out.data(), 16);
  EXPECT_EQ(ToHex(out), "8ea2b7ca516745bfeafc49904b496089");

  TAESCipher cbc(TAESCipher::TMode::cbc, FromHex("2b7e151628aed2a6abf7158809cf4f3c"));
  const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
  // Two blocks are needed to test the chaining: the second is combined with the first block's
  // ciphertext, while the first depends on the vector alone.
  const auto plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  std::vector<uint8_t> c(32), back(32);
  cbc.Encrypt(plain.data(), c.data(), 32, iv.data());
  EXPECT_EQ(ToHex(c), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  // Every call starts its own chain from the given vector.
  cbc.Encrypt(plain.data(), c.data(), 32, iv.data());
  // Had the object kept the last ciphertext block as its next vector, this second run would differ
  // from the first.
  EXPECT_EQ(ToHex(c), "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  // The temporary clone lives until the statement ends. It gets the same vector, without which the
  // first block would not decrypt correctly.
  cbc.Clone()->Decrypt(c.data(), back.data(), 32, iv.data());
  EXPECT_EQ(back, plain);
  // 20 bytes is not a multiple of 16. CBC here neither pads nor steals, so it throws where XTS
  // accepts the same length.
  EXPECT_THROW(cbc.Encrypt(plain.data(), c.data(), 20, iv.data()), ESynCrypto);
  // AES keys have 16, 24 or 32 bytes, so a two-byte key must be refused at construction.
  EXPECT_THROW(TAESCipher(TAESCipher::TMode::ecb, FromHex("0011")), ESynCrypto);
}

}  // namespace
