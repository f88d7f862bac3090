#pragma once
// Per-thread deflate and inflate streams of the disk engine. Each stream is initialised once
// and reset between clusters, so compressing or decompressing a cluster allocates nothing
// after the first one on a thread. One deflate stream is kept per window and level in use (a
// sample at one level and the full pass at another alternate on every cluster); the inflate
// stream is set up again only when its window (format) changes. Owned by one thread (through
// TVirtualDiskThreadVars); no lock.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TZlibStreams {
 public:
  // WindowBits as zlib takes them: 8..15 for the zlib format, -8..-15 for raw deflate.
  static constexpr int ZlibFormat = 15;
  static constexpr int RawDeflate = -15;

  TZlibStreams() = default;
  TZlibStreams(const TZlibStreams&) = delete;
  TZlibStreams& operator=(const TZlibStreams&) = delete;
  ~TZlibStreams();

  // Compresses InSize bytes as one complete stream into at most OutBufSize bytes. False with
  // an empty ErrorDesc when the result does not fit; false with a text when zlib fails.
  bool Compress(int WindowBits, int Level, const void* InData, std::size_t InSize, void* OutData,
                std::size_t OutBufSize, std::size_t& OutSize, std::string& ErrorDesc);

  // Inflates until the stream ends or OutBufSize bytes are produced (StreamEnded tells which);
  // input after the end of the stream is ignored. False with a text on corrupt data.
  bool Decompress(int WindowBits, const void* InData, std::size_t InSize, void* OutData,
                  std::size_t OutBufSize, std::size_t& OutSize, bool& StreamEnded,
                  std::string& ErrorDesc);

 private:
  // zlib's state points back at its z_stream, so each stream stays where it was made.
  struct TDeflater {
    z_stream Stream{};
    int WindowBits = 0;
    int Level = 0;
    ~TDeflater() { deflateEnd(&Stream); }
  };
  // More kinds than any caller uses at once: beyond it the oldest stream goes.
  static constexpr std::size_t MaxDeflaters = 4;
  // The stream for WindowBits and Level, reset or newly made; nullptr with ErrorDesc.
  z_stream* DeflateStream(int WindowBits, int Level, std::string& ErrorDesc);

  std::vector<std::unique_ptr<TDeflater>> FDeflaters;
  z_stream FInflate{};
  bool FInflateReady = false;
  int FInflateWindowBits = 0;
};

// True when no deflate stream of AData (any level or window) fits in ABudget bytes: no 3-byte
// sequence occurs twice, so there is no match, and no prefix code of the bytes as literals is
// shorter than their empirical entropy. Decides most random samples without deflating them.
bool DeflateCannotFit(const std::uint8_t* AData, std::size_t ASize, std::size_t ABudget);
