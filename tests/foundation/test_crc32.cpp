/*
 * Checks the CRC-32 routine against its well-known check value and against zlib, then the two
 * trailer forms built on it. A trailer is four bytes or eight hex digits at the end of the data;
 * checking strips it on a match and leaves the data untouched otherwise.
 */
#include "foundation/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {
const std::string Digits = "123456789";
TBytes DigitBytes() { return TBytes(Digits.begin(), Digits.end()); }
}  // namespace

TEST(Crc32, StandardVectorAndEmpty) {
  EXPECT_EQ(CalcCRC32(Digits.data(), 9), 0xCBF43926u);
  EXPECT_EQ(CalcCRC32(Digits.data(), 0), 0u);
  // A negative length and a null buffer count as empty data.
  EXPECT_EQ(CalcCRC32(Digits.data(), -1), 0u);
  EXPECT_EQ(CalcCRC32(nullptr, 5), 0u);
}

TEST(Crc32, MatchesZlibOnRandomBuffers) {
  std::mt19937 rng(1234);
  std::vector<unsigned char> buf(1 << 20);
  for (auto& b : buf) b = static_cast<unsigned char>(rng());
  for (size_t len : {1u, 3u, 4u, 7u, 8u, 15u, 16u, 255u, 4097u, 65536u, 1u << 20}) {
    // An offset of 0 to 7 varies the alignment of the start; the length is then cut so that the
    // largest case stays inside the buffer.
    const size_t off = rng() % 8;
    const size_t n = std::min(len, buf.size() - off);
    EXPECT_EQ(CalcCRC32(buf.data() + off, static_cast<std::int64_t>(n)),
              crc32(0, buf.data() + off, static_cast<uInt>(n)))
        << len;
  }
}

TEST(Crc32, ByteTrailer) {
  TBytes b = DigitBytes();
  ASSERT_TRUE(AppendCrcBytes(b));
  // The trailer is stored with the high byte first.
  EXPECT_EQ(b, (TBytes{'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xCB, 0xF4, 0x39, 0x26}));
  TBytes bad = b;
  bad.back() ^= 1;
  EXPECT_FALSE(CheckStripCrcBytes(bad));
  EXPECT_EQ(bad.size(), 13u);
  EXPECT_TRUE(CheckStripCrcBytes(b));
  EXPECT_EQ(b, DigitBytes());

  TBytes empty;
  // Empty data gets no trailer and passes the check without one.
  EXPECT_TRUE(AppendCrcBytes(empty));
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(CheckStripCrcBytes(empty));
  for (size_t n = 1; n <= 3; ++n) {
    TBytes shortOne(n, 0);
    EXPECT_FALSE(CheckStripCrcBytes(shortOne));
    EXPECT_EQ(shortOne.size(), n);
  }
  // Four bytes are data of length 0 plus a trailer; the CRC of nothing is 0.
  TBytes zeros(4, 0);
  EXPECT_TRUE(CheckStripCrcBytes(zeros));
  EXPECT_TRUE(zeros.empty());
}

TEST(Crc32, HexTrailer) {
  struct Case { std::string in; bool ok; std::string out; };
  // The digits match in either letter case. Seven characters are too short for a trailer, while
  // "00000000" is a valid one after empty data.
  const Case cases[] = {
      {"", true, ""},
      {"123456789CBF43926", true, "123456789"},
      {"123456789cbf43926", true, "123456789"},
      {"123456789CbF43926", true, "123456789"},
      {"123456789CBF43927", false, "123456789CBF43927"},
      {"123456789CBF4392G", false, "123456789CBF4392G"},
      {"CBF4392", false, "CBF4392"},
      {"00000000", true, ""},
  };
  for (const Case& c : cases) {
    std::string s = c.in;
    EXPECT_EQ(CheckStripCrcHexA(s), c.ok) << c.in;
    EXPECT_EQ(s, c.out) << c.in;
  }
}
