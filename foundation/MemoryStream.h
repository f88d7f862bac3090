#pragma once
// A stream over a growable block of memory it owns.
#include <vector>

#include "foundation/Stream.h"

class TMemoryStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  // Bytes added by growing read as zeros; a position past the new end moves to the end.
  void SetSize(int64_t NewSize) override;

  // Valid until the next write or SetSize.
  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  // Empties the stream and rewinds it.
  void Clear();

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};
