/*
 * Thin helpers that pass whole buffers, strings and fill areas to TStream's WriteBuffer and
 * ReadBuffer, which repeat short transfers.
 */
#include "foundation/StreamUtils.h"

#include <algorithm>
#include <vector>

void StreamWriteAll(TStream& Stream, const void* Buf, int64_t Count) { Stream.WriteBuffer(Buf, Count); }

void StreamWriteBuffer(TStream& Stream, const void* Buf, int64_t Count) { Stream.WriteBuffer(Buf, Count); }

void StreamReadAll(TStream& Stream, void* Buf, int64_t Count) { Stream.ReadBuffer(Buf, Count); }

void StreamWriteStrA(TStream& Stream, const std::string& S) {
  Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void StreamWriteLnA(TStream& Stream, const std::string& S) {
  std::string line;
  line.reserve(S.size() + 2);
  // Text and line end are joined first, so they go to the stream in one WriteBuffer call.
  line += S;
  line += "\r\n";
  StreamWriteStrA(Stream, line);
}

void StreamWriteFill(TStream& Stream, uint8_t Value, int64_t Count) {
  if (Count <= 0) return;
  constexpr int64_t kMaxBuf = 1 << 20;
  // The block is filled once and reused: 2.5 MiB is written as 1, 1 and 0.5 MiB.
  const std::vector<uint8_t> buf(static_cast<size_t>(std::min(Count, kMaxBuf)), Value);
  while (Count > 0) {
    const int64_t n = std::min(Count, static_cast<int64_t>(buf.size()));
    Stream.WriteBuffer(buf.data(), n);
    Count -= n;
  }
}
