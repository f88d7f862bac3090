// Every library and level that may write a format writes streams its readers take: QCOW2
// clusters inflate with a strict 4 KiB window, VMDK grains as zlib streams; the table picks only
// such choices; the incompressibility samples follow the chosen library.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DiskTestSupport.h"
#include "QCOW2TestTools.h"
#include "storage/disks/ClusterDeflater.h"

namespace {
using TBytesV = std::vector<std::uint8_t>;

std::uint32_t NextRandom(std::uint32_t& x) { return x = x * 1103515245u + 12345u; }

TBytesV Text(std::size_t size) {
  static const char* const words[] = {"backup ", "virtual ", "machine ", "disk ", "the ", "log\n"};
  TBytesV d;
  std::uint32_t x = 3;
  while (d.size() < size)
    for (const char* w = words[(NextRandom(x) >> 16) % 6]; *w && d.size() < size; ++w) d.push_back(*w);
  return d;
}

TBytesV Random(std::size_t size, std::uint32_t seed) {
  TBytesV d(size);
  for (auto& b : d) b = static_cast<std::uint8_t>(NextRandom(seed) >> 24);
  return d;
}

std::vector<TDeflateChoice> Candidates(TDeflateTarget target) {
  std::vector<TDeflateChoice> all;
  for (int l = 1; l <= 9; ++l) all.push_back({TDeflateLibrary::Zlib, l});
  for (int l = 0; l <= 3; ++l) all.push_back({TDeflateLibrary::ISAL, l});
  for (int l = 1; l <= 12; ++l) all.push_back({TDeflateLibrary::Libdeflate, l});
  std::erase_if(all, [&](const TDeflateChoice& c) { return !DeflateChoiceAllowed(target, c); });
  return all;
}

// A zlib-format stream (header, deflate data, Adler-32) of exactly AWant; empty when it is.
std::string InflateZlibFormat(const TBytesV& AStream, const TBytesV& AWant) {
  if (AStream.size() < 2 || (AStream[0] & 0x0F) != 8 || (AStream[0] >> 4) > 7)
    return "not a zlib header";
  TBytesV got(AWant.size() + 1);
  uLongf n = static_cast<uLongf>(got.size());
  const int rc = uncompress(got.data(), &n, AStream.data(), static_cast<uLong>(AStream.size()));
  if (rc != Z_OK) return "uncompress " + std::to_string(rc);
  got.resize(n);
  return got == AWant ? std::string() : "different data";
}

TEST(ClusterDeflater, EveryAllowedLibraryWritesWhatTheFormatsReadersTake) {
  const std::vector<std::pair<const char*, TBytesV>> inputs = {
      {"far repeats", FarRepeats(65536, 1)},
      {"text", Text(65536)},
      {"zeros", TBytesV(65536, 0)},
      {"ones", TBytesV(65536, 0xFF)},
      {"random", Random(65536, 2)},
      {"one byte", TBytesV(1, 7)},
      {"large far repeats", FarRepeats(512 * 1024, 3)},
  };
  TZlibStreams zlib;
  TClusterDeflater deflater(zlib);
  for (const TDeflateTarget target : {TDeflateTarget::QCOW2Cluster, TDeflateTarget::VMDKGrain}) {
    const bool qcow2 = target == TDeflateTarget::QCOW2Cluster;
    const std::vector<TDeflateChoice> candidates = Candidates(target);
    EXPECT_EQ(candidates.size(), qcow2 ? 13u : 25u);
    for (int round = 0; round < 2; ++round) {  // the second reuses the thread's scratch
      for (const TDeflateChoice& choice : candidates) {
        for (const auto& [name, in] : inputs) {
          SCOPED_TRACE(std::string(qcow2 ? "QCOW2 " : "VMDK ") + DeflateChoiceText(choice) + " " + name);
          TBytesV out(in.size() * 2 + 64);
          std::size_t n = 0;
          std::string err;
          ASSERT_TRUE(deflater.Compress(target, choice, in.data(), in.size(), out.data(), out.size(), n, err))
              << err;
          out.resize(n);
          EXPECT_EQ(qcow2 ? qcow2test::StrictInflate4K(out.data(), out.size(), in) : InflateZlibFormat(out, in),
                    "");
        }
        // No room: false without a text, never a cut stream.
        const TBytesV& text = inputs[1].second;
        TBytesV small(40);
        std::size_t n = 0;
        std::string err;
        EXPECT_FALSE(deflater.Compress(target, choice, text.data(), text.size(), small.data(), small.size(), n, err));
        EXPECT_EQ(err, "") << DeflateChoiceText(choice);
      }
    }
  }
  // libdeflate cannot limit its window: refused for QCOW2 with a text.
  const TBytesV text = Text(4096);
  TBytesV out(8192);
  std::size_t n = 0;
  std::string err;
  EXPECT_FALSE(deflater.Compress(TDeflateTarget::QCOW2Cluster, {TDeflateLibrary::Libdeflate, 6}, text.data(),
                                 text.size(), out.data(), out.size(), n, err));
  EXPECT_EQ(err, "libdeflate 6 cannot write this format");
}

// The strict inflate has teeth: a 32 KiB-window stream of the far repeats fails it, while a
// one-shot inflate takes it.
TEST(ClusterDeflater, StrictInflateRefusesMatchesBeyondFourKiB) {
  const TBytesV in = FarRepeats(65536, 1);
  TZlibStreams zlib;
  TBytesV out(in.size() * 2);
  std::size_t n = 0;
  std::string err;
  ASSERT_TRUE(zlib.Compress(TZlibStreams::RawDeflate, 9, in.data(), in.size(), out.data(), out.size(), n, err));
  out.resize(n);
  EXPECT_NE(qcow2test::StrictInflate4K(out.data(), out.size(), in), "");
  TBytesV back(in.size());
  std::size_t got = 0;
  bool ended = false;
  ASSERT_TRUE(zlib.Decompress(QCOW2DeflateWindowBits, out.data(), out.size(), back.data(), back.size(), got,
                              ended, err))
      << err;
  EXPECT_EQ(back, in);
}

TEST(ClusterDeflater, TheTableChoosesOnlyAllowedLibraries) {
  for (const TDeflateTarget target : {TDeflateTarget::QCOW2Cluster, TDeflateTarget::VMDKGrain}) {
    for (int level = 1; level <= 9; ++level) {
      const TDeflateChoice c = ChooseDeflate(target, level);
      EXPECT_TRUE(DeflateChoiceAllowed(target, c)) << level << " " << DeflateChoiceText(c);
    }
    // Anything else is zlib's default level.
    for (const int level : {-1, 0, 10}) EXPECT_EQ(ChooseDeflate(target, level), ChooseDeflate(target, 6));
  }
}

// Random clusters are stored without the full attempt, compressible ones never, whichever
// library a level chose; small clusters are never judged.
TEST(ClusterDeflater, IncompressibilitySamplesFollowTheChosenLibrary) {
  TZlibStreams zlib;
  TClusterDeflater deflater(zlib);
  const TBytesV random = Random(65536, 9), text = Text(65536), far = FarRepeats(65536, 4);
  for (const TDeflateTarget target : {TDeflateTarget::QCOW2Cluster, TDeflateTarget::VMDKGrain}) {
    for (int level = 1; level <= 9; ++level) {
      const TDeflateChoice c = ChooseDeflate(target, level);
      SCOPED_TRACE(DeflateChoiceText(c));
      EXPECT_TRUE(deflater.LooksIncompressible(target, c, random.data(), 65536));
      EXPECT_FALSE(deflater.LooksIncompressible(target, c, text.data(), 65536));
      EXPECT_FALSE(deflater.LooksIncompressible(target, c, far.data(), 65536));
      EXPECT_FALSE(deflater.LooksIncompressible(target, c, random.data(), 4096));
    }
  }
}
}  // namespace
