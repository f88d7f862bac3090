#pragma once
// The abstract byte stream every container, log and settings file is written through.
// A stream has a current position; Read and Write may move fewer bytes than asked, the *Buffer
// forms move all of them or raise.
#include <cstdint>
#include <string>

#include "foundation/Exception.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// Stream failures. Messages of the file streams name the file and the system's reason.
class EStreamError : public EBaseException {
 public:
  explicit EStreamError(const std::string& message) : EBaseException("EStreamError", message) {}

 protected:
  EStreamError(std::string className, const std::string& message) : EBaseException(std::move(className), message) {}
};
class EReadError : public EStreamError {
 public:
  explicit EReadError(const std::string& message = "Stream read error") : EStreamError("EReadError", message) {}
};
class EWriteError : public EStreamError {
 public:
  explicit EWriteError(const std::string& message = "Stream write error") : EStreamError("EWriteError", message) {}
};
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& message) : EStreamError("EFOpenError", message) {}
};
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& message) : EStreamError("EFCreateError", message) {}
};

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Up to Count bytes; 0 at the end of the data. Raises on an I/O error.
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Up to Count bytes; fewer only when the medium refuses more. Raises on an I/O error.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // New position from the start. Positions past the end are allowed; a write there extends.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

  // All Count bytes or EReadError "Stream read error" (the data ended early).
  void ReadBuffer(void* Buffer, int64_t Count);
  // All Count bytes or EWriteError "Stream write error".
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
  // Returns the count copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};
