/*
 * Reads and writes a byte vector at one shared position. Seek may set that position beyond the
 * end: a read there gives 0 bytes, and a write there grows the block, with the gap reading as
 * zeros.
 */
#include "foundation/MemoryStream.h"

#include <algorithm>
#include <cstring>

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = Size();
  if (Count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  if (end > Size()) {
    // Amortised growth: resize alone may reallocate on every small append.
    if (static_cast<size_t>(end) > FData.capacity())
      FData.reserve(std::max(static_cast<size_t>(end), FData.capacity() * 2));
    FData.resize(static_cast<size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = FPosition;
  else if (Origin == soEnd) base = Size();
  const int64_t pos = base + Offset;
  // Raised before FPosition changes, so a failed seek leaves the stream where it was.
  if (pos < 0) throw EStreamError("Invalid stream position " + std::to_string(pos));
  FPosition = pos;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size " + std::to_string(NewSize));
  FData.resize(static_cast<size_t>(NewSize));
  FPosition = std::min(FPosition, NewSize);
}

void TMemoryStream::Clear() {
  FData.clear();
  // clear alone keeps the capacity; this asks the vector to give the memory back.
  FData.shrink_to_fit();
  FPosition = 0;
}
