#pragma once
// A container file: positioned reads and writes that check every byte count. Errors name the
// file. Not thread-safe; one owner at a time.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class TDiskFile {
 public:
  TDiskFile() = default;
  TDiskFile(const TDiskFile&) = delete;
  TDiskFile& operator=(const TDiskFile&) = delete;
  ~TDiskFile();  // closes; errors ignored

  // Creates (replacing an existing file) for reading and writing; a link at the name is
  // refused, never written through. Error text: Cannot create file "NAME". <system message>
  bool Create(const std::string& AFileName, std::string& ErrorDesc);
  // Opens an existing file read-only. Error text: Cannot open file "NAME". <system message>
  bool OpenRead(const std::string& AFileName, std::string& ErrorDesc);

  bool IsOpen() const { return FHandle >= 0; }
  int Handle() const { return FHandle; }
  const std::string& FileName() const { return FFileName; }

  // The whole Count bytes or false.
  bool Write(const void* Buffer, std::size_t Count, std::int64_t Offset, std::string& ErrorDesc);
  bool Read(void* Buffer, std::size_t Count, std::int64_t Offset, std::string& ErrorDesc);
  // Writes Count zero bytes from Offset.
  bool WriteZeros(std::int64_t Offset, std::int64_t Count, std::string& ErrorDesc);
  bool SetSize(std::int64_t Size, std::string& ErrorDesc);
  // Allocates [0, Size) on the device (reading as zeros where nothing was written), so a full
  // disk shows at once. False with an empty ErrorDesc when the file system cannot allocate
  // ahead; false with a text on any other failure (no space, among others).
  bool Preallocate(std::int64_t Size, std::string& ErrorDesc);
  // -1 with ErrorDesc on failure.
  std::int64_t Size(std::string& ErrorDesc) const;
  // From here on every AKickBytes written start the device write of the file's dirty data
  // without waiting for it: the flush at the end finds little left, and a long write does not
  // fill memory with dirty pages. 0 turns it off.
  void SetWriteBehind(std::int64_t AKickBytes) { FWriteBehind = AKickBytes; }
  // Flushes to the device, so a full disk or a lost device shows before success is reported.
  bool Sync(std::string& ErrorDesc);
  // Closes; false when the system reports a failed close (network file systems report
  // write-back failures, a full disk among them, here).
  bool Close(std::string& ErrorDesc);
  // Cuts the file to zero bytes and closes it, ignoring errors: a container abandoned before
  // it was finished is left empty.
  void Abandon();
  // Closes and removes a file this object created but could not finish setting up.
  void Discard();

 private:
  std::string Failure(const char* what, int err) const;
  int FHandle = -1;
  std::string FFileName;
  std::int64_t FWriteBehind = 0;
  std::int64_t FUnkicked = 0;
};
