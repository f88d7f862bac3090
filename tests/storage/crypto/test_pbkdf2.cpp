// PBKDF2 against RFC 6070 and the anti-forensic split.
#include <gtest/gtest.h>

#include <cstring>

#include "HexUtil.h"
#include "storage/crypto/AntiForensic.h"
#include "storage/crypto/PBKDF2.h"

namespace {

// Password and salt are std::string, not char pointers, because one vector holds zero bytes inside
// them and needs the stored length. The field length counts derived bytes, and expected holds two
// hex digits for each of them.
struct TPBKDF2Vector {
  std::string password, salt;
  uint32_t iterations;
  std::size_t length;
  const char* expected;
};

TEST(PBKDF2, Rfc6070Sha1) {
  // SHA-1 yields 20 bytes per PBKDF2 block, so the 25-byte vector needs a second block cut to 5
  // bytes. The explicit lengths 9 and 5 keep the text after the embedded zero, which construction
  // from a plain literal would drop.
  const std::vector<TPBKDF2Vector> vectors = {
      {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& v : vectors) {
    std::vector<uint8_t> out(v.length);
    ASSERT_TRUE(PBKDF2_SHA1(reinterpret_cast<const uint8_t*>(v.password.data()), v.password.size(),
                            reinterpret_cast<const uint8_t*>(v.salt.data()), v.salt.size(), v.iterations, out.data(),
                            out.size()));
    EXPECT_EQ(ToHex(out), v.expected) << v.password << " " << v.iterations;
  }
}

TEST(PBKDF2, Sha256AndSha512KnownAnswers) {
  const auto* pw = reinterpret_cast<const uint8_t*>("password");
  const auto* salt = reinterpret_cast<const uint8_t*>("salt");
  std::vector<uint8_t> out(32);
  // 8 and 4 are the text lengths without the terminating zero. 32 bytes is exactly one SHA-256
  // block, as 64 below is one SHA-512 block.
  ASSERT_TRUE(PBKDF2_SHA256(pw, 8, salt, 4, 4096, out.data(), 32));
  EXPECT_EQ(ToHex(out), "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  out.resize(64);
  ASSERT_TRUE(PBKDF2_SHA512(pw, 8, salt, 4, 1, out.data(), 64));
  EXPECT_EQ(ToHex(out),
            "867f70cf1ade02cff3752599a3a53dc4af34c7a669815ae5d513554e1c8cf252c02d470a285a0501bad999bfe943c08f"
            "050235d7d68b1da55e63f73b60a57fce");
  // Zero iterations must be reported through the return value.
  EXPECT_FALSE(PBKDF2_SHA256(pw, 8, salt, 4, 0, out.data(), 32));
}

// Iterations the counting routine below was asked for; a benchmark that overruns its cap by
// far fails instead of running out its (long) time budget.
int64_t GCountedIterations = 0;

// Has the signature of the PBKDF2 routines so that it can be handed to BenchmarkPBKDF2. It counts
// before it tests the limit, so a refused call is included in the total.
bool CountingSha256(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                    uint32_t iterations, uint8_t* out, std::size_t outLen) {
  GCountedIterations += iterations;
  return GCountedIterations <= 100000 && PBKDF2_SHA256(password, passwordLen, salt, saltLen, iterations, out, outLen);
}

TEST(PBKDF2, BenchmarkMeasuresAndStopsAtTheCap) {
  int64_t speed = 0;
  ASSERT_TRUE(BenchmarkPBKDF2(PBKDF2_SHA256, 10, 32, 32, 1, 1000, speed));
  EXPECT_GT(speed, 0);
  // A missing routine has to give false rather than be called.
  EXPECT_FALSE(BenchmarkPBKDF2(nullptr, 10, 32, 32, 1, 1000, speed));

  // With a budget no run reaches, only the cap ends the measuring.
  for (const int64_t cap : {1000, 5000, 4500}) {
    // The counter is global, so without this reset the previous cap's iterations would be added to
    // this one's.
    GCountedIterations = 0;
    ASSERT_TRUE(BenchmarkPBKDF2(CountingSha256, 10, 32, 32, 600000, cap, speed)) << cap;
    // Integer division rounds the cap up to a full thousand: 4500 gives 5499 / 1000 = 5, hence
    // 5000, while 1000 and 5000 stay as they are.
    EXPECT_EQ(GCountedIterations, (cap + 999) / 1000 * 1000) << cap;
    EXPECT_GT(speed, 0) << cap;
  }
}

TEST(AntiForensic, MergeUndoesSplitForEveryHashAndBlockSize) {
  for (TDiffuseFnc diffuse : {DiffuseSHA1, DiffuseSHA256, DiffuseSHA512}) {
    // The digests are 20, 32 and 64 bytes long, so these sizes cover blocks shorter than a digest,
    // equal to one, and 40, which leaves a partial last chunk under SHA-256.
    for (std::size_t blockSize : {16u, 32u, 64u, 40u}) {
      std::vector<uint8_t> key(blockSize), material(blockSize * 4000), back(blockSize);
      for (std::size_t i = 0; i < blockSize; ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
      ASSERT_TRUE(AFSplit(diffuse, key.data(), material.data(), blockSize, 4000));
      AFMerge(diffuse, material.data(), back.data(), blockSize, 4000);
      EXPECT_EQ(back, key);
      // One changed stripe destroys the key.
      material[blockSize] ^= 1;
      // The flipped bit lies in the first byte of the second stripe, so damage far from the end of
      // the material must still reach the merged key.
      AFMerge(diffuse, material.data(), back.data(), blockSize, 4000);
      EXPECT_NE(back, key);
    }
  }
}

TEST(AntiForensic, DiffusionHashesNumberedPieces) {
  // A 40-byte block under SHA-256: digest-sized chunk 0 is 32 bytes, chunk 1 the last 8.
  std::vector<uint8_t> block(40, 0);
  // Works in place: the same buffer supplies the zeros and receives the digests.
  DiffuseSHA256(block.data(), block.size());
  // sha256(00000000 || 32 zero bytes) and sha256(00000001 || 8 zero bytes), first bytes.
  EXPECT_EQ(ToHex(block), "6db65fd59fd356f6729140571b5bcd6bb3b83492a16e1bf0a3884442fc3c8a0e9cbc73d18d70c94f");
}

}  // namespace
