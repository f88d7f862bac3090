#pragma once
// Per-thread deflate and inflate streams of the disk engine. Each stream is initialised once
// and reset between clusters, so compressing or decompressing a cluster allocates nothing
// after the first one on a thread; a stream is set up again only when its window (format) or
// level changes. Owned by one thread (through TVirtualDiskThreadVars); no lock.
#include <zlib.h>

#include <cstddef>
#include <string>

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
  z_stream FDeflate{};
  bool FDeflateReady = false;
  int FDeflateWindowBits = 0;
  int FDeflateLevel = 0;
  z_stream FInflate{};
  bool FInflateReady = false;
  int FInflateWindowBits = 0;
};
