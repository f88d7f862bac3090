#pragma once
// The buffered line reader every text file of the program is read through. It settles the
// encoding from a byte-order mark (UTF-8, UTF-16 LE or BE), recognises UTF-16 without one from
// its first four bytes, splits lines at CR, LF or CR LF on the raw bytes and decodes a line once.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Stream.h"

// teAnsi is the system code page: UTF-8 on this system, read as Windows-1252 where not valid.
enum TTextEncoding { teAnsi, teUTF8, teUTF16LE, teUTF16BE };

class TLnStreamReaderEx {
 public:
  // No line, whatever MaxLineBytes says, grows beyond this: reading one raises EReadError.
  static constexpr int kHardMaxLineBytes = 64 << 20;

  // Stream is not owned and must outlive the reader; it is read from its current position on.
  // AEncoding is used when no byte-order mark is found.
  TLnStreamReaderEx(TStream& AStream, TTextEncoding AEncoding);

  // The next line: its bytes at Buffer()[StartByte], LineBytes long without its end, and the
  // character that ended it (CR, LF, StopChar, or 0 at the end of the data). MaxLineBytes <= 0
  // means no limit; StopChar 0 none. False at the end of the data and when a line is longer than
  // MaxLineBytes (a line of exactly MaxLineBytes is returned); the reader then stays inside it.
  bool ReadLnBytes(int MaxLineBytes, int StopChar, uint16_t& EOLChar, int& StartByte, int& LineBytes);
  // When the last read stopped inside a line longer than its MaxLineBytes: reads past the rest
  // of that line and its end (or to the end of the data), holding no more of it than the buffer
  // already does, and answers true. False otherwise, and when the line goes on beyond
  // kHardMaxLineBytes: the reader then stays inside it.
  bool SkipLongLine();
  // As ReadLnBytes, LineString the decoded line (UTF-8) when SetLineString.
  bool ReadLnStrEx(int MaxLineBytes, int StopChar, bool SetLineString, uint16_t& EOLChar, int& LineBytes,
                   std::string& LineString);
  // As ReadLnStrEx, LineString the line's bytes unchanged for the one-byte encodings (the system
  // code page is UTF-8), UTF-16 decoded to UTF-8.
  bool ReadLnStrExAnsi(int MaxLineBytes, int StopChar, bool SetLineString, uint16_t& EOLChar, int& LineBytes,
                       std::string& LineString);
  bool ReadLnStr(std::string& LineString);
  bool ReadLnStrMaxBytes(int MaxLineBytes, std::string& LineString);
  bool ReadLnStrAnsi(std::string& LineString);
  bool ReadLnStrMaxBytesAnsi(int MaxLineBytes, std::string& LineString);

  // Stream offset of the next unread byte.
  int64_t GetCurrByteStreamPosition();
  // Moves the stream to APos (0: just after the byte-order mark) and empties the buffer.
  void SetPosFromStart(int64_t APos);

  TTextEncoding Encoding() const { return FEncoding; }
  int BOMSize() const { return FBOMSize; }
  // Valid until the next read.
  const uint8_t* Buffer() const { return FBuffer.data(); }
  // Bytes moved inside the buffer to make room, in all: no more than the bytes read.
  int64_t BytesMoved() const { return FBytesMoved; }

 private:
  [[noreturn]] void RaiseLineTooLong() const;
  // The code unit (one byte, or two for UTF-16) at buffer offset Pos.
  uint16_t UnitAt(int Pos) const;
  // Buffer offset of the first CR or LF unit from the next unread byte on; -1 when none.
  int FindLineEnd() const;

  std::vector<uint8_t> FBuffer;  // 32768 bytes at first, grown in steps of 65536
  int FBytesInBuf = 0;
  int FCurrByte = 0;  // next unread byte
  int FBOMSize = 0;
  bool FCRFound = false;  // the last line ended with CR: an LF next belongs to it
  bool FInLongLine = false;  // the last read stopped at its MaxLineBytes
  int FLongLineBytes = 0;    // bytes of that line already read
  int64_t FBytesMoved = 0;
  TStream& FStream;
  TTextEncoding FEncoding;
};

// UTF-16 code units (little- or big-endian bytes) as UTF-8; unpaired surrogates and an odd last
// byte become U+FFFD.
std::string Utf16BytesToUtf8(const uint8_t* Bytes, int Count, bool BigEndian);
