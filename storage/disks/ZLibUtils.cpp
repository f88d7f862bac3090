/*
 * Runs zlib over whole in-memory buffers, one complete stream per call, and estimates cheaply
 * whether a small sample can shrink enough. Compress gets its stream from DeflateStream, which
 * resets a matching one or makes it, while Decompress keeps a single inflate stream ready between
 * calls. DeflateCannotFit uses neither and touches no shared state.
 */
#include "storage/disks/ZLibUtils.h"

#include <array>
#include <climits>
#include <cmath>

namespace {
// zlib leaves msg null for many errors, so the code is reported in each case and the text only
// when there is one.
std::string ZlibError(const char* what, int code, const z_stream& s) {
  std::string text = std::string(what) + " fail : " + std::to_string(code);
  if (s.msg) text += std::string(" (") + s.msg + ")";
  return text;
}
}  // namespace

TZlibStreams::~TZlibStreams() {
  if (FInflateReady) inflateEnd(&FInflate);
}

z_stream* TZlibStreams::DeflateStream(int WindowBits, int Level, std::string& ErrorDesc) {
  for (const std::unique_ptr<TDeflater>& d : FDeflaters) {
    if (d->WindowBits == WindowBits && d->Level == Level) {
      // A reset keeps the memory, window and level but zeroes the totals, so total_out later
      // counts this call's bytes alone.
      deflateReset(&d->Stream);
      return &d->Stream;
    }
  }
  auto d = std::make_unique<TDeflater>();
  const int rc = deflateInit2(&d->Stream, Level, Z_DEFLATED, WindowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    ErrorDesc = ZlibError("deflateInit2", rc, d->Stream);
    return nullptr;  // a failed init left no state: ending it is a no-op
  }
  d->WindowBits = WindowBits;
  d->Level = Level;
  // The front is the stream made first, however recently it was used. Erasing moves only the
  // pointers, so the remaining z_streams keep their addresses; a pointer returned earlier for the
  // erased one becomes invalid.
  if (FDeflaters.size() >= MaxDeflaters) FDeflaters.erase(FDeflaters.begin());
  FDeflaters.push_back(std::move(d));
  return &FDeflaters.back()->Stream;
}

bool TZlibStreams::Compress(int WindowBits, int Level, const void* InData, std::size_t InSize,
                            void* OutData, std::size_t OutBufSize, std::size_t& OutSize,
                            std::string& ErrorDesc) {
  ErrorDesc.clear();
  OutSize = 0;
  if (InSize > UINT_MAX || OutBufSize > UINT_MAX) {
    ErrorDesc = "Compression buffer too large";
    return false;
  }
  z_stream* z = DeflateStream(WindowBits, Level, ErrorDesc);
  if (!z) return false;
  z->next_in = static_cast<Bytef*>(const_cast<void*>(InData));
  z->avail_in = static_cast<uInt>(InSize);
  z->next_out = static_cast<Bytef*>(OutData);
  z->avail_out = static_cast<uInt>(OutBufSize);
  // The whole input is given at once, so Z_OK or Z_BUF_ERROR here means the output filled up:
  // false with ErrorDesc still empty.
  const int rc = deflate(z, Z_FINISH);
  if (rc == Z_STREAM_END) {
    OutSize = z->total_out;
    return true;
  }
  if (rc != Z_OK && rc != Z_BUF_ERROR) ErrorDesc = ZlibError("deflate", rc, *z);
  return false;
}

bool TZlibStreams::Decompress(int WindowBits, const void* InData, std::size_t InSize,
                              void* OutData, std::size_t OutBufSize, std::size_t& OutSize,
                              bool& StreamEnded, std::string& ErrorDesc) {
  ErrorDesc.clear();
  OutSize = 0;
  StreamEnded = false;
  if (InSize > UINT_MAX || OutBufSize > UINT_MAX) {
    ErrorDesc = "Decompression buffer too large";
    return false;
  }
  if (FInflateReady && FInflateWindowBits != WindowBits) {
    inflateEnd(&FInflate);
    FInflateReady = false;
  }
  int rc;
  if (!FInflateReady) {
    // inflateInit2 reads the allocator and input fields, so they must be zero; null allocators
    // select zlib's defaults.
    FInflate = z_stream{};
    rc = inflateInit2(&FInflate, WindowBits);
    if (rc != Z_OK) {
      ErrorDesc = ZlibError("inflateInit2", rc, FInflate);
      return false;
    }
    FInflateReady = true;
    FInflateWindowBits = WindowBits;
  } else {
    inflateReset(&FInflate);
  }
  FInflate.next_in = static_cast<Bytef*>(const_cast<void*>(InData));
  FInflate.avail_in = static_cast<uInt>(InSize);
  FInflate.next_out = static_cast<Bytef*>(OutData);
  FInflate.avail_out = static_cast<uInt>(OutBufSize);
  rc = inflate(&FInflate, Z_FINISH);
  OutSize = FInflate.total_out;
  if (rc == Z_STREAM_END) {
    StreamEnded = true;
    return true;
  }
  // Output full before the end: the caller decides whether that is enough.
  if ((rc == Z_BUF_ERROR || rc == Z_OK) && FInflate.avail_out == 0) return true;
  // Z_BUF_ERROR with output space left means the input ran out first. OutSize still tells how much
  // was produced.
  ErrorDesc = rc == Z_BUF_ERROR ? std::string("Compressed data is truncated")
                                : ZlibError("inflate", rc, FInflate);
  return false;
}

bool DeflateCannotFit(const std::uint8_t* AData, std::size_t ASize, std::size_t ABudget) {
  // False means undecided, not that the data fits. The upper limit keeps the table at most half
  // full, so probing below meets a free slot.
  if (ASize < 3 || ASize > 4096) return false;
  // Every 3-byte sequence once: an open-addressed set of at most 4094 values, stored plus one.
  std::array<std::uint32_t, 8192> seen{};
  for (std::size_t i = 0; i + 2 < ASize; ++i) {
    // Zero marks a free slot, hence the plus one: the bytes 0, 0, 0 are stored as 1.
    const std::uint32_t v = (std::uint32_t{AData[i]} << 16 | std::uint32_t{AData[i + 1]} << 8 |
                             AData[i + 2]) + 1;
    // The shift leaves the top 13 bits of the product, an index from 0 to 8191; collisions step on
    // and wrap round.
    for (std::uint32_t h = (v * 2654435761u) >> 19;; h = (h + 1) & 8191) {
      if (seen[h] == v) return false;
      if (seen[h] == 0) {
        seen[h] = v;
        break;
      }
    }
  }
  std::array<std::uint32_t, 256> counts{};
  for (std::size_t i = 0; i < ASize; ++i) ++counts[AData[i]];
  // n log2 n - sum c log2 c: the fewest bits any prefix code spends on these literals.
  const double n = static_cast<double>(ASize);
  // With 4096 bytes and each value occurring 16 times, 49152 - 16384 = 32768 bits remain: a budget
  // of 4095 bytes gives true, 4096 gives false. Counts of 0 and 1 add nothing, and log2(0) must
  // not be taken.
  double bits = n * std::log2(n);
  for (const std::uint32_t c : counts)
    if (c > 1) bits -= c * std::log2(static_cast<double>(c));
  // A margin for rounding: a sample near the bound is left to deflate.
  return bits > 8.0 * static_cast<double>(ABudget) + 1.0;
}
