#pragma once
// A stream over a local file, owned through its POSIX descriptor.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "foundation/Stream.h"

// Open modes: one access mode, optionally or-ed with a sharing mode. fmCreate creates or truncates
// the file and opens it for reading and writing. The sharing modes are accepted and not enforced:
// Linux has no mandatory locks, so other processes may still open the file.
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
 public:
  // Raises EFCreateError (fmCreate) or EFOpenError naming the file and the system's reason.
  // CreateMode is the permission of a file fmCreate makes, before the process umask.
  TFileStream(const std::string& FileName, uint16_t Mode, mode_t CreateMode = 0666);
  ~TFileStream() override;

  // I/O errors raise EReadError / EWriteError naming the file; a full disk is one of them.
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  // Cuts or extends (with zeros) the file; a position past the new end moves to the end.
  void SetSize(int64_t NewSize) override;

  // Forces written data to the disk; raises EWriteError.
  void Flush();
  const std::string& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 protected:
  // Takes ownership of an open descriptor.
  TFileStream(int Handle, std::string FileName);
  // Closes the descriptor, raising EWriteError when the close reports a lost write.
  void CloseHandle();
  [[noreturn]] void RaiseWriteError(int Err) const;

 private:
  std::string FFileName;
  int FHandle = -1;
};
