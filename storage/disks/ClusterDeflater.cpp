#include "storage/disks/ClusterDeflater.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>

namespace {
// The library for each level 1..9 of each target, measured by bench/bench_deflate on the
// benchmark's data (64 MiB, 64 KiB clusters, 5 rounds; sizes over the clusters the writer
// deflates, the text-like ones: random ones are stored and zero ones skipped alike by every
// library). A faster library serves a level where its output is at most 1% larger than zlib's
// at that level: the fastest such library and level, else zlib. MB/s per core, of the input.
//
// QCOW2 clusters (raw deflate, 4 KiB window). ISA-L with 12 history bits writes 0.2502 (level
// 0), 0.1985 (1), 0.1978 (2) and 0.1923 (3) of the input at 306-518 MB/s: over 1% above zlib
// even at zlib's level 1; libdeflate cannot limit its window. zlib serves every level.
//   level       1      2      3      4      5      6      7      8      9
//   zlib MB/s   112.0  106.0  79.6   85.2   64.1   42.5   33.7   32.9   32.2
//   zlib size   0.1872 0.1741 0.1546 0.1529 0.1434 0.1365 0.1365 0.1365 0.1365
//
// VMDK grains (zlib format, 32 KiB window). ISA-L writes 0.1924-0.2503 of the input, over 1%
// above zlib at every level. libdeflate 1..12 writes 0.1836, 0.1716, 0.1571, 0.1517, 0.1557,
// 0.1467, 0.1374, 0.1314, 0.1279, 0.1208, 0.1198, 0.1196 at 318, 201, 176, 154, 120, 80, 38,
// 14, 7.9, 4.6, 3.6, 2.8 MB/s.
//   level  zlib MB/s  zlib size  choice         its MB/s  its size
//   1        158.0     0.1873    libdeflate 1    317.7     0.1836
//   2        154.8     0.1742    libdeflate 2    201.4     0.1716
//   3        112.2     0.1541    libdeflate 4    153.9     0.1517
//   4        109.4     0.1528    libdeflate 4    153.9     0.1517
//   5         79.9     0.1446    zlib 5    (libdeflate 6: 0.1467, 1.5% larger)
//   6         39.5     0.1336    zlib 6    (libdeflate 7: 0.1374, 2.8% larger)
//   7         21.7     0.1296    zlib 7    (libdeflate 8: 0.1314, 1.4% larger)
//   8          6.6     0.1272    libdeflate 9      7.9     0.1279
//   9          6.4     0.1272    libdeflate 9      7.9     0.1279
constexpr TDeflateChoice ZlibAt(int ALevel) { return {TDeflateLibrary::Zlib, ALevel}; }
constexpr TDeflateChoice LibdeflateAt(int ALevel) { return {TDeflateLibrary::Libdeflate, ALevel}; }

constexpr TDeflateChoice QCOW2Choices[9] = {ZlibAt(1), ZlibAt(2), ZlibAt(3), ZlibAt(4), ZlibAt(5),
                                            ZlibAt(6), ZlibAt(7), ZlibAt(8), ZlibAt(9)};
constexpr TDeflateChoice VMDKChoices[9] = {LibdeflateAt(1), LibdeflateAt(2), LibdeflateAt(4),
                                           LibdeflateAt(4), ZlibAt(5),       ZlibAt(6),
                                           ZlibAt(7),       LibdeflateAt(9), LibdeflateAt(9)};

int ZlibWindowBits(TDeflateTarget ATarget) {
  return ATarget == TDeflateTarget::QCOW2Cluster ? QCOW2DeflateWindowBits
                                                 : TZlibStreams::ZlibFormat;
}

// ISA-L returns with the upper halves of the vector registers in use; until something clears
// them, every legacy SSE instruction after it on the thread pays a transition penalty (zlib with
// a 4 KiB window ran at a third of its speed after an ISA-L call).
#if defined(__x86_64__)
__attribute__((target("avx"))) void ZeroUpperVectorHalves() { _mm256_zeroupper(); }
#endif
void ClearUpperVectorState() {
#if defined(__x86_64__)
  static const bool avx = __builtin_cpu_supports("avx");
  if (avx) ZeroUpperVectorHalves();
#endif
}

// Big enough for every ISA-L level, with blocks of up to 128 Ki symbols.
constexpr std::size_t IsalLevelBufSize =
    std::max({ISAL_DEF_LVL1_EXTRA_LARGE, ISAL_DEF_LVL2_EXTRA_LARGE, ISAL_DEF_LVL3_EXTRA_LARGE});
}  // namespace

TDeflateChoice ChooseDeflate(TDeflateTarget ATarget, int ALevel) {
  if (ALevel < 1 || ALevel > 9) ALevel = 6;
  const TDeflateChoice* table =
      ATarget == TDeflateTarget::QCOW2Cluster ? QCOW2Choices : VMDKChoices;
  return table[ALevel - 1];
}

bool DeflateChoiceAllowed(TDeflateTarget ATarget, const TDeflateChoice& AChoice) {
  switch (AChoice.Library) {
    case TDeflateLibrary::Zlib:
      return AChoice.Level >= 1 && AChoice.Level <= 9;
    case TDeflateLibrary::ISAL:
      return AChoice.Level >= 0 && AChoice.Level <= ISAL_DEF_MAX_LEVEL;
    case TDeflateLibrary::Libdeflate:
      return ATarget == TDeflateTarget::VMDKGrain && AChoice.Level >= 1 && AChoice.Level <= 12;
  }
  return false;
}

std::string DeflateChoiceText(const TDeflateChoice& AChoice) {
  const char* name = AChoice.Library == TDeflateLibrary::Zlib   ? "zlib"
                     : AChoice.Library == TDeflateLibrary::ISAL ? "ISA-L"
                                                                : "libdeflate";
  return std::string(name) + " " + std::to_string(AChoice.Level);
}

void TClusterDeflater::TIsalDeleter::operator()(isal_zstream* p) const { delete p; }

void TClusterDeflater::TLibdeflateDeleter::operator()(libdeflate_compressor* p) const {
  libdeflate_free_compressor(p);
}

TClusterDeflater::TClusterDeflater(TZlibStreams& AZlib) : FZlib(AZlib) {}

TClusterDeflater::~TClusterDeflater() = default;

bool TClusterDeflater::Compress(TDeflateTarget ATarget, const TDeflateChoice& AChoice,
                                const std::uint8_t* InData, std::size_t InSize,
                                std::uint8_t* OutData, std::size_t OutBufSize,
                                std::size_t& OutSize, std::string& ErrorDesc) {
  ErrorDesc.clear();
  OutSize = 0;
  if (!DeflateChoiceAllowed(ATarget, AChoice)) {
    ErrorDesc = DeflateChoiceText(AChoice) + " cannot write this format";
    return false;
  }
  switch (AChoice.Library) {
    case TDeflateLibrary::Zlib:
      return FZlib.Compress(ZlibWindowBits(ATarget), AChoice.Level, InData, InSize, OutData,
                            OutBufSize, OutSize, ErrorDesc);
    case TDeflateLibrary::ISAL:
      return CompressIsal(ATarget, AChoice.Level, InData, InSize, OutData, OutBufSize, OutSize,
                          ErrorDesc);
    case TDeflateLibrary::Libdeflate: {
      libdeflate_compressor* c = Libdeflate(AChoice.Level);
      if (!c) {
        ErrorDesc = "libdeflate cannot allocate a compressor";
        return false;
      }
      OutSize = libdeflate_zlib_compress(c, InData, InSize, OutData, OutBufSize);
      return OutSize > 0;  // 0: it does not fit
    }
  }
  return false;
}

bool TClusterDeflater::CompressIsal(TDeflateTarget ATarget, int ALevel,
                                    const std::uint8_t* InData, std::size_t InSize,
                                    std::uint8_t* OutData, std::size_t OutBufSize,
                                    std::size_t& OutSize, std::string& ErrorDesc) {
  if (InSize > UINT32_MAX || OutBufSize > UINT32_MAX) {
    ErrorDesc = "Compression buffer too large";
    return false;
  }
  if (!FIsal) FIsal.reset(new isal_zstream{});
  if (ALevel > 0 && FIsalLevelBuf.empty()) FIsalLevelBuf.resize(IsalLevelBufSize);
  isal_zstream& s = *FIsal;
  isal_deflate_stateless_init(&s);
  s.level = static_cast<std::uint32_t>(ALevel);
  s.level_buf = ALevel > 0 ? FIsalLevelBuf.data() : nullptr;
  s.level_buf_size = ALevel > 0 ? static_cast<std::uint32_t>(FIsalLevelBuf.size()) : 0;
  // Matches reach back at most 2^hist_bits - 1 bytes: within QCOW2's 4 KiB window.
  s.hist_bits = ATarget == TDeflateTarget::QCOW2Cluster ? 12 : 0;
  s.gzip_flag = ATarget == TDeflateTarget::QCOW2Cluster ? IGZIP_DEFLATE : IGZIP_ZLIB;
  s.flush = NO_FLUSH;
  s.end_of_stream = 1;
  s.next_in = const_cast<std::uint8_t*>(InData);
  s.avail_in = static_cast<std::uint32_t>(InSize);
  s.next_out = OutData;
  s.avail_out = static_cast<std::uint32_t>(OutBufSize);
  const int rc = isal_deflate_stateless(&s);
  ClearUpperVectorState();
  if (rc == COMP_OK) {
    OutSize = s.total_out;
    return true;
  }
  if (rc != STATELESS_OVERFLOW) ErrorDesc = "ISA-L deflate fail : " + std::to_string(rc);
  return false;
}

libdeflate_compressor* TClusterDeflater::Libdeflate(int ALevel) {
  for (auto& [level, c] : FLibdeflate)
    if (level == ALevel) return c.get();
  std::unique_ptr<libdeflate_compressor, TLibdeflateDeleter> c(
      libdeflate_alloc_compressor(ALevel));
  if (!c) return nullptr;
  FLibdeflate.emplace_back(ALevel, std::move(c));
  return FLibdeflate.back().second.get();
}

bool TClusterDeflater::LooksIncompressible(TDeflateTarget ATarget, const TDeflateChoice& AChoice,
                                           const std::uint8_t* AData, std::int32_t ASize) {
  constexpr std::int32_t Sample = 1024;
  constexpr std::size_t Budget = Sample * 97 / 100;
  if (ASize < 8 * Sample) return false;
  std::uint8_t out[Sample];
  for (const std::int32_t at : {0, ASize / 2, ASize - Sample}) {
    if (DeflateCannotFit(AData + at, Sample, Budget)) continue;
    std::size_t outLen = 0;
    std::string err;
    if (Compress(ATarget, AChoice, AData + at, Sample, out, Budget, outLen, err)) return false;
  }
  return true;
}
