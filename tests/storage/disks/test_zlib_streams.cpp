// One thread's zlib streams serve alternating windows and levels, more kinds than it keeps at
// once: every result matches a fresh stream's and inflates back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "DiskTestSupport.h"
#include "storage/disks/ZLibUtils.h"

namespace {
TEST(ZlibStreams, AlternatingKindsMatchFreshStreams) {
  const TBytes data = Pattern(65536, 4096, 3, 0);
  TBytes text(65536);
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = "backup of the disk\n"[i % 19];
  // Six kinds, more than the streams keep: each comes back after others pushed it out.
  const std::vector<std::pair<int, int>> kinds = {
      {-12, 1}, {-12, -1}, {15, 1}, {15, 9}, {-15, 6}, {-12, 9}};
  TZlibStreams shared;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [window, level] : kinds) {
      SCOPED_TRACE(std::to_string(window) + "/" + std::to_string(level));
      for (const TBytes* in : {static_cast<const TBytes*>(&text), &data}) {
        TBytes got(in->size() + 1024), want(in->size() + 1024);
        std::size_t gotSize = 0, wantSize = 0;
        std::string err;
        ASSERT_TRUE(shared.Compress(window, level, in->data(), in->size(), got.data(), got.size(),
                                    gotSize, err))
            << err;
        TZlibStreams fresh;
        ASSERT_TRUE(fresh.Compress(window, level, in->data(), in->size(), want.data(),
                                   want.size(), wantSize, err))
            << err;
        got.resize(gotSize);
        want.resize(wantSize);
        EXPECT_EQ(got, want);
        TBytes back(in->size());
        std::size_t backSize = 0;
        bool ended = false;
        ASSERT_TRUE(shared.Decompress(window, got.data(), got.size(), back.data(), back.size(),
                                      backSize, ended, err))
            << err;
        EXPECT_TRUE(ended);
        EXPECT_EQ(back, *in);
      }
    }
  }
  // Output room too small: false without a text, and the stream still serves the next call.
  TBytes small(16);
  std::size_t n = 0;
  std::string err;
  EXPECT_FALSE(shared.Compress(-12, 1, data.data(), data.size(), small.data(), small.size(), n,
                               err));
  EXPECT_EQ(err, "");
  TBytes out(text.size());
  EXPECT_TRUE(shared.Compress(-12, 1, text.data(), text.size(), out.data(), out.size(), n, err));
}
}  // namespace

namespace {
// The proof that a sample cannot shrink must never contradict deflate: whenever it answers
// true, no level or window fits the sample in the budget. It must also decide plain random
// samples (its purpose) and leave repeats and skewed bytes to deflate.
TEST(ZlibStreams, CannotFitNeverContradictsDeflate) {
  constexpr std::size_t Sample = 1024, Budget = Sample * 97 / 100;
  std::uint64_t s = 0x9E3779B97F4A7C15ULL;
  auto next = [&s] {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<std::uint8_t>((s * 2685821657736338717ULL) >> 56);
  };
  int provenRandom = 0;
  TZlibStreams streams;
  for (int round = 0; round < 200; ++round) {
    TBytes sample(Sample);
    const int kind = round % 4;
    for (std::size_t i = 0; i < Sample; ++i) sample[i] = next();
    if (kind == 1) {  // 96 bytes again: a match that entropy alone does not see
      std::copy(sample.begin(), sample.begin() + 96, sample.begin() + Sample / 2);
    } else if (kind == 2) {  // 7 bits of randomness a byte: literals alone shrink it
      for (auto& b : sample) b &= 0x7F;
    } else if (kind == 3) {  // nearly random: the bound decides either way
      for (std::size_t i = 0; i < Sample; i += 16) sample[i] = 0;
    }
    const bool proven = DeflateCannotFit(sample.data(), sample.size(), Budget);
    if (kind == 0) provenRandom += proven;
    if (kind == 1 || kind == 2) {
      EXPECT_FALSE(proven) << "kind " << kind;
    }
    if (!proven) continue;
    for (const auto& [window, level] : std::vector<std::pair<int, int>>{
             {-12, 1}, {-12, 6}, {-15, 9}, {15, 1}, {15, 9}}) {
      TBytes out(Sample);
      std::size_t outSize = 0;
      std::string err;
      EXPECT_FALSE(streams.Compress(window, level, sample.data(), sample.size(), out.data(),
                                    Budget, outSize, err))
          << "round " << round << " level " << level << " fits in " << outSize;
    }
  }
  EXPECT_GE(provenRandom, 40);  // of 50 random samples: a chance repeat leaves a few to deflate
}
}  // namespace
