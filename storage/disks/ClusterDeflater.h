#pragma once
// Deflate of one QCOW2 cluster or VMDK grain by the library that serves its format at a level:
// zlib, or a faster library at the levels where it writes output at most 1% larger on the
// benchmark's data (the table in ClusterDeflater.cpp, measured by bench/bench_deflate). Output
// may differ byte-wise from zlib's there; every reader of the format inflates it the same.
//
// One TClusterDeflater per thread (TVirtualDiskThreadVars owns it); its scratch (the ISA-L
// stream and level buffer, libdeflate compressors) is made at first use and kept, so a thread
// allocates nothing per cluster after its first. No lock. Nothing throws but std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/disks/ZLibUtils.h"

struct isal_zstream;
struct libdeflate_compressor;

// The window of QCOW2's compressed clusters, as zlib takes it (raw deflate, 4 KiB).
inline constexpr int QCOW2DeflateWindowBits = -12;

enum class TDeflateTarget {
  // Raw deflate. Readers of the format inflate with a 4 KiB window, so no match may reach
  // further back: zlib with 12 window bits, ISA-L with 12 history bits; never libdeflate, whose
  // window cannot be limited.
  QCOW2Cluster,
  // zlib format with a 32 KiB window: any of the three libraries.
  VMDKGrain,
};

enum class TDeflateLibrary { Zlib, ISAL, Libdeflate };

struct TDeflateChoice {
  TDeflateLibrary Library = TDeflateLibrary::Zlib;
  int Level = 6;  // the library's own level: zlib 1..9, ISA-L 0..3, libdeflate 1..12
  bool operator==(const TDeflateChoice&) const = default;
};

// The library and level that serve ALevel (1..9; anything else is zlib's default, 6).
TDeflateChoice ChooseDeflate(TDeflateTarget ATarget, int ALevel);
// Whether the library can write the target's streams at all, and knows the level.
bool DeflateChoiceAllowed(TDeflateTarget ATarget, const TDeflateChoice& AChoice);
// "zlib 6", "ISA-L 1", "libdeflate 9".
std::string DeflateChoiceText(const TDeflateChoice& AChoice);

class TClusterDeflater {
 public:
  // AZlib (the thread's zlib streams) must outlive this object.
  explicit TClusterDeflater(TZlibStreams& AZlib);
  TClusterDeflater(const TClusterDeflater&) = delete;
  TClusterDeflater& operator=(const TClusterDeflater&) = delete;
  ~TClusterDeflater();

  // Compresses InSize bytes as one complete stream of the target's format into at most
  // OutBufSize bytes. False with an empty ErrorDesc when it does not fit; false with a text
  // when the library fails or the choice is not allowed for the target.
  bool Compress(TDeflateTarget ATarget, const TDeflateChoice& AChoice, const std::uint8_t* InData,
                std::size_t InSize, std::uint8_t* OutData, std::size_t OutBufSize,
                std::size_t& OutSize, std::string& ErrorDesc);

  // Already compressed or encrypted data (random to deflate) takes deflate longest and never
  // shrinks. Three 1 KiB samples (start, middle, end) that each fail to shrink by 3% with
  // AChoice mark a cluster as such: it is stored without the full attempt. One sample that
  // shrinks sends the whole cluster to deflate. Clusters under 8 KiB are never judged
  // incompressible.
  bool LooksIncompressible(TDeflateTarget ATarget, const TDeflateChoice& AChoice,
                           const std::uint8_t* AData, std::int32_t ASize);

 private:
  struct TIsalDeleter {
    void operator()(isal_zstream* p) const;
  };
  struct TLibdeflateDeleter {
    void operator()(libdeflate_compressor* p) const;
  };
  bool CompressIsal(TDeflateTarget ATarget, int ALevel, const std::uint8_t* InData,
                    std::size_t InSize, std::uint8_t* OutData, std::size_t OutBufSize,
                    std::size_t& OutSize, std::string& ErrorDesc);
  libdeflate_compressor* Libdeflate(int ALevel);

  TZlibStreams& FZlib;
  std::unique_ptr<isal_zstream, TIsalDeleter> FIsal;
  std::vector<std::uint8_t> FIsalLevelBuf;
  std::vector<std::pair<int, std::unique_ptr<libdeflate_compressor, TLibdeflateDeleter>>>
      FLibdeflate;
};
