/*
 * Collects appended bytes in a buffer of 1 MiB and writes them in large pieces, while WriteAt
 * changes places already passed. As long as the buffer holds data, FPosition equals FBufferStart
 * plus the buffer's size. Create comes first, and Finish or Abandon ends the work on a file.
 */
#include "storage/disks/VMDK_FileWriter.h"

#include <algorithm>
#include <cstring>

bool TVMDKFileWriter::Create(const std::string& AFileName, std::string& ErrorDesc) {
  FBuffer.clear();
  FBuffer.reserve(BufferSize);
  FBufferStart = 0;
  FPosition = 0;
  if (!FFile.Create(AFileName, ErrorDesc)) {
    ErrorDesc = "Create file fail : " + ErrorDesc;
    return false;
  }
  return true;
}

bool TVMDKFileWriter::Flush(std::string& ErrorDesc) {
  if (FBuffer.empty()) return true;
  if (!FFile.Write(FBuffer.data(), FBuffer.size(), FBufferStart, ErrorDesc)) return false;
  FBufferStart += static_cast<std::int64_t>(FBuffer.size());
  FBuffer.clear();
  return true;
}

bool TVMDKFileWriter::Append(const void* Data, std::size_t Count, std::string& ErrorDesc) {
  // A large direct write moves FPosition but not FBufferStart, so the start is set again before an
  // empty buffer takes new bytes.
  if (FBuffer.empty()) FBufferStart = FPosition;
  // Large pieces skip the buffer when it is empty: no copy for whole grains in a row.
  if (FBuffer.empty() && Count >= BufferSize) {
    if (!FFile.Write(Data, Count, FPosition, ErrorDesc)) return false;
    FPosition += static_cast<std::int64_t>(Count);
    return true;
  }
  const auto* p = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    // With 0.75 MiB held, an append of 1.5 MiB goes in as 0.25 and 1 MiB, each followed by a
    // flush, and 0.25 MiB stay buffered.
    const std::size_t n = std::min(Count, BufferSize - FBuffer.size());
    FBuffer.insert(FBuffer.end(), p, p + n);
    p += n;
    Count -= n;
    FPosition += static_cast<std::int64_t>(n);
    if (FBuffer.size() == BufferSize && !Flush(ErrorDesc)) return false;
  }
  return true;
}

bool TVMDKFileWriter::AppendZeros(std::int64_t Count, std::string& ErrorDesc) {
  if (Count <= 0) return true;
  if (FBuffer.empty()) FBufferStart = FPosition;
  // Strictly less, so zeros never leave the buffer full and Append finds room in it.
  if (Count < static_cast<std::int64_t>(BufferSize - FBuffer.size())) {
    FBuffer.resize(FBuffer.size() + static_cast<std::size_t>(Count), 0);
    FPosition += Count;
    return true;
  }
  // The file is new: what is never written reads as zeros, so long runs become holes.
  if (!Flush(ErrorDesc)) return false;
  FPosition += Count;
  FBufferStart = FPosition;
  return true;
}

bool TVMDKFileWriter::AlignTo(std::int64_t Alignment, std::string& ErrorDesc) {
  // Position 700 with alignment 512 leaves a rest of 188, so 324 zeros follow.
  const std::int64_t rest = FPosition % Alignment;
  return rest == 0 || AppendZeros(Alignment - rest, ErrorDesc);
}

bool TVMDKFileWriter::WriteAt(std::int64_t Offset, const void* Data, std::size_t Count,
                              std::string& ErrorDesc) {
  const std::int64_t end = Offset + static_cast<std::int64_t>(Count);
  // A range wholly inside the buffer is patched there. One that overlaps it only in part needs the
  // flush first, or a later flush would put old bytes back over the new ones.
  if (!FBuffer.empty() && end > FBufferStart) {
    if (Offset >= FBufferStart && end <= FPosition) {
      std::memcpy(FBuffer.data() + (Offset - FBufferStart), Data, Count);
      return true;
    }
    if (!Flush(ErrorDesc)) return false;
  }
  return FFile.Write(Data, Count, Offset, ErrorDesc);
}

bool TVMDKFileWriter::SetSize(std::int64_t Size, std::string& ErrorDesc) {
  return FFile.SetSize(Size, ErrorDesc);
}

bool TVMDKFileWriter::Finish(std::int64_t& FileSize, std::string& ErrorDesc) {
  // SetSize drops unused preallocated space, and also extends the file over zeros left as a hole
  // at its end.
  if (!Flush(ErrorDesc) || !FFile.SetSize(FPosition, ErrorDesc) || !FFile.Sync(ErrorDesc))
    return false;
  FileSize = FPosition;
  return FFile.Close(ErrorDesc);
}

void TVMDKFileWriter::Abandon() {
  FBuffer.clear();
  FFile.Abandon();
}
