/*
 * Builds the size query, the whole-buffer transfers and stream-to-stream copying on a stream's own
 * Read, Write and Seek.
 */
#include "foundation/Stream.h"

#include <algorithm>
#include <vector>

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  // Puts the position back, so asking for the size does not disturb a read or write in progress.
  Seek(pos, soBeginning);
  return end;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Read(p, Count);
    if (n <= 0) throw EReadError();
    p += n;
    Count -= n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    const int64_t n = Write(p, Count);
    if (n <= 0) throw EWriteError();
    p += n;
    Count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  constexpr int64_t kMaxBuf = 1 << 20;
  // A 3 MiB copy uses a 1 MiB buffer in three rounds; an empty source gets a one-byte buffer and
  // skips the loop.
  std::vector<uint8_t> buf(static_cast<size_t>(std::clamp<int64_t>(Count, 1, kMaxBuf)));
  const int64_t total = Count;
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
  }
  return total;
}
