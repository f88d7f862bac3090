#pragma once
// Output file of one VMDK extent: appends at the end through a write-behind buffer (grains are
// small, the kernel likes large writes) and rewrites earlier places (tables, headers) in place.
// Every write checks its byte count; errors name the file. One owner thread. The file is
// always created new, so appended runs of zeros may be left as holes.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"

class TVMDKFileWriter {
 public:
  static constexpr std::size_t BufferSize = 1 << 20;

  bool Create(const std::string& AFileName, std::string& ErrorDesc);
  bool IsOpen() const { return FFile.IsOpen(); }

  // Byte position of the end of the appended data.
  std::int64_t Position() const { return FPosition; }
  bool Append(const void* Data, std::size_t Count, std::string& ErrorDesc);
  bool AppendZeros(std::int64_t Count, std::string& ErrorDesc);
  // Zeros up to the next multiple of Alignment.
  bool AlignTo(std::int64_t Alignment, std::string& ErrorDesc);
  // Writes at an earlier place; the append position does not move.
  bool WriteAt(std::int64_t Offset, const void* Data, std::size_t Count, std::string& ErrorDesc);
  // Sets the file's size without moving the append position (preallocation).
  bool SetSize(std::int64_t Size, std::string& ErrorDesc);
  // Writes what is buffered, cuts the file at the append position, flushes it to the device
  // and closes it.
  bool Finish(std::int64_t& FileSize, std::string& ErrorDesc);
  // An unfinished file is cut to zero bytes and closed.
  void Abandon();

 private:
  bool Flush(std::string& ErrorDesc);

  TDiskFile FFile;
  std::vector<std::uint8_t> FBuffer;
  std::int64_t FBufferStart = 0;  // file offset of FBuffer[0]
  std::int64_t FPosition = 0;
};
