/*
 * Finds lines in a buffer filled from a stream and hands them out as raw bytes or decoded text.
 * The constructor reads the first block and settles the encoding; after that ReadLnBytes does the
 * scanning for the string-returning readers, which only convert the bytes it located. FCurrByte to
 * FBytesInBuf is the unread part of the buffer, and the stream itself stands at the end of that
 * part, so moving the stream from outside breaks the reading order. SkipLongLine has an effect
 * only after a read that stopped at its length limit.
 */
#include "foundation/LnStreamReader.h"

#include <cstring>

#include "foundation/FileStream.h"
#include "foundation/Utf8.h"

namespace {
constexpr int kInitialBuffer = 32768;
constexpr int kFirstRead = 4096;
constexpr int kGrowStep = 65536;
// With this much room or less, ReadLnBytes grows the buffer before it refills, so a Read there
// asks for more than 16384 bytes even in the middle of a long line.
constexpr int kMinFreeRoom = 16384;
constexpr int kCompactAfter = 65536;

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

// Joins a high and a low surrogate into one code point: D83D DE00 gives 10000 + (3D << 10) + 200 =
// 1F600 in hex. Count is in bytes, not units.
std::string Utf16BytesToUtf8(const uint8_t* Bytes, int Count, bool BigEndian) {
  std::string out;
  out.reserve(static_cast<size_t>(Count) * 3 / 2);
  const int units = Count / 2;
  auto unit = [&](int i) -> uint32_t {
    const uint8_t a = Bytes[2 * i], b = Bytes[2 * i + 1];
    return BigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (int i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // The unit after an unpaired high surrogate is not consumed; the next round judges it by
    // itself.
    PutUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
  }
  if (Count % 2) PutUtf8(out, 0xFFFD);
  return out;
}

TLnStreamReaderEx::TLnStreamReaderEx(TStream& AStream, TTextEncoding AEncoding)
    : FBuffer(kInitialBuffer), FStream(AStream), FEncoding(AEncoding) {
  FBytesInBuf = static_cast<int>(FStream.Read(FBuffer.data(), kFirstRead));
  const uint8_t* b = FBuffer.data();
  if (FBytesInBuf >= 3) {
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      FEncoding = teUTF8;
      FBOMSize = 3;
    } else if (b[0] == 0xFF && b[1] == 0xFE) {
      FEncoding = teUTF16LE;
      FBOMSize = 2;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
      FEncoding = teUTF16BE;
      FBOMSize = 2;
    }
  }
  FCurrByte = FBOMSize;
  // Without a mark, two units that each have one zero byte on the same side reveal UTF-16: 41 00
  // 42 00 is little-endian, 00 41 00 42 big-endian. This overrides AEncoding, which stands when
  // neither pattern fits.
  if (FBOMSize == 0 && FBytesInBuf > 3) {
    if (b[0] && b[2] && !b[1] && !b[3]) FEncoding = teUTF16LE;
    else if (!b[0] && !b[2] && b[1] && b[3]) FEncoding = teUTF16BE;
  }
}

void TLnStreamReaderEx::RaiseLineTooLong() const {
  std::string where;
  // The pointer form of dynamic_cast gives null for other kinds of stream, and the message then
  // goes without a file name.
  if (auto* f = dynamic_cast<const TFileStream*>(&FStream)) where = " in file \"" + f->FileName() + "\"";
  throw EReadError("Line longer than " + std::to_string(kHardMaxLineBytes) + " bytes" + where);
}

// For UTF-16 the caller must make sure that Pos + 1 is also within the bytes read.
uint16_t TLnStreamReaderEx::UnitAt(int Pos) const {
  const uint8_t* p = FBuffer.data() + Pos;
  switch (FEncoding) {
    case teUTF16LE: return static_cast<uint16_t>(p[0] | p[1] << 8);
    case teUTF16BE: return static_cast<uint16_t>(p[0] << 8 | p[1]);
    default: return p[0];
  }
}

bool TLnStreamReaderEx::ReadLnBytes(int MaxLineBytes, int StopChar, uint16_t& EOLChar, int& StartByte,
                                    int& LineBytes) {
  EOLChar = 0;
  LineBytes = 0;
  FInLongLine = false;
  const bool utf16 = FEncoding == teUTF16LE || FEncoding == teUTF16BE;
  const int u = utf16 ? 2 : 1;
  // Tells the two limits apart: running over the caller's own limit returns false, running over
  // the built-in one raises.
  const bool capped = MaxLineBytes <= 0 || MaxLineBytes > kHardMaxLineBytes;
  const int limit = capped ? kHardMaxLineBytes : MaxLineBytes;

  if (FCurrByte >= FBytesInBuf) {
    FBytesInBuf = FCurrByte = 0;
  } else if (FCurrByte > kCompactAfter && FCurrByte >= FBytesInBuf - FCurrByte) {
    // Never more than was read since the last move: a buffer grown by a long line, then
    // filled with short ones, is not moved whole for every few of them.
    std::memmove(FBuffer.data(), FBuffer.data() + FCurrByte, static_cast<size_t>(FBytesInBuf - FCurrByte));
    FBytesMoved += FBytesInBuf - FCurrByte;
    FBytesInBuf -= FCurrByte;
    FCurrByte = 0;
  }
  // Kept as an offset, because the resize below may move the buffer's memory.
  StartByte = FCurrByte;

  // LineBytes is the length before the unit just read, so one unit past the limit is still
  // examined. With a limit of 5, a line end found as the sixth byte returns the line; any other
  // byte there leaves the loop.
  while (LineBytes < limit) {
    if (FCurrByte + u - 1 >= FBytesInBuf) {
      if (static_cast<int>(FBuffer.size()) - FBytesInBuf <= kMinFreeRoom) FBuffer.resize(FBuffer.size() + kGrowStep);
      FBytesInBuf += static_cast<int>(
          FStream.Read(FBuffer.data() + FBytesInBuf, static_cast<int64_t>(FBuffer.size()) - FBytesInBuf));
      if (FCurrByte + u - 1 >= FBytesInBuf) {  // the data has ended
        // What is left without a line end is returned as the last line with EOLChar 0, an odd last
        // UTF-16 byte included. With nothing left, a file ending in a line end gives no extra
        // empty line.
        LineBytes = FBytesInBuf - StartByte;
        if (LineBytes <= 0) return false;
        FCurrByte = FBytesInBuf;
        return true;
      }
    }
    const uint16_t unit = UnitAt(FCurrByte);
    LineBytes = FCurrByte - StartByte;
    FCurrByte += u;
    if (unit == '\r') {
      FCRFound = true;
      EOLChar = '\r';
      return true;
    }
    if (unit == '\n') {
      // A CR ends its line at once, since the LF may not be in the buffer yet. The next call drops
      // that LF here and starts the line after it, so "a", CR, LF, "b" gives two lines and not
      // three.
      if (FCRFound) {  // the second half of CR LF
        StartByte = FCurrByte;
        FCRFound = false;
        continue;
      }
      EOLChar = '\n';
      return true;
    }
    FCRFound = false;
    if (StopChar != 0 && unit == StopChar) {
      EOLChar = unit;
      return true;
    }
  }
  if (capped) RaiseLineTooLong();
  FInLongLine = true;
  FLongLineBytes = FCurrByte - StartByte;
  return false;
}

int TLnStreamReaderEx::FindLineEnd() const {
  const uint8_t* from = FBuffer.data() + FCurrByte;
  if (FEncoding != teUTF16LE && FEncoding != teUTF16BE) {
    const int n = FBytesInBuf - FCurrByte;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(from, '\n', static_cast<size_t>(n)));
    // CR is searched only up to the LF found, so the earlier of the two wins and the bytes behind
    // it are not scanned again.
    const auto* cr = static_cast<const uint8_t*>(std::memchr(from, '\r', static_cast<size_t>(lf ? lf - from : n)));
    return cr ? static_cast<int>(cr - FBuffer.data()) : lf ? static_cast<int>(lf - FBuffer.data()) : -1;
  }
  // Steps by whole units, so a 0A that is half of another character, as in U+0A05, does not count
  // as a line end.
  for (int i = FCurrByte; i + 1 < FBytesInBuf; i += 2) {
    const uint16_t unit = UnitAt(i);
    if (unit == '\r' || unit == '\n') return i;
  }
  return -1;
}

bool TLnStreamReaderEx::SkipLongLine() {
  if (!FInLongLine) return false;
  FInLongLine = false;
  const int u = FEncoding == teUTF16LE || FEncoding == teUTF16BE ? 2 : 1;
  // Starts from what the stopped read already took, so kHardMaxLineBytes applies to the line as a
  // whole.
  int64_t lineBytes = FLongLineBytes;
  for (;;) {
    const int end = FindLineEnd();
    // Without a line end, stops at the last whole unit: 101 unread bytes of UTF-16 give 100 and
    // leave one to keep.
    const int upTo = end >= 0 ? end : FBytesInBuf - (FBytesInBuf - FCurrByte) % u;
    lineBytes += upTo - FCurrByte;
    if (lineBytes > kHardMaxLineBytes) {
      FCurrByte = upTo;
      return false;
    }
    if (end >= 0) {
      // An LF that follows this CR is dropped by the next ReadLnBytes.
      FCRFound = UnitAt(end) == '\r';
      FCurrByte = end + u;
      return true;
    }
    // Refill from the buffer's start, keeping the odd byte of a UTF-16 unit cut by the last read.
    const int kept = FBytesInBuf - upTo;
    std::memmove(FBuffer.data(), FBuffer.data() + upTo, static_cast<size_t>(kept));
    FBytesMoved += kept;
    FCurrByte = 0;
    FBytesInBuf =
        kept + static_cast<int>(FStream.Read(FBuffer.data() + kept, static_cast<int64_t>(FBuffer.size()) - kept));
    // Not even one unit came, so the data has ended; a single odd byte is passed over with it.
    if (FBytesInBuf < u) {
      FCurrByte = FBytesInBuf;
      return true;
    }
  }
}

bool TLnStreamReaderEx::ReadLnStrEx(int MaxLineBytes, int StopChar, bool SetLineString, uint16_t& EOLChar,
                                    int& LineBytes, std::string& LineString) {
  LineString.clear();
  int start;
  if (!ReadLnBytes(MaxLineBytes, StopChar, EOLChar, start, LineBytes)) return false;
  if (SetLineString && LineBytes > 0) {
    const uint8_t* p = FBuffer.data() + start;
    if (FEncoding == teUTF16LE || FEncoding == teUTF16BE)
      LineString = Utf16BytesToUtf8(p, LineBytes, FEncoding == teUTF16BE);
    else
      LineString = SystemCodePageToStr(std::string_view(reinterpret_cast<const char*>(p), LineBytes));
  }
  return true;
}

bool TLnStreamReaderEx::ReadLnStrExAnsi(int MaxLineBytes, int StopChar, bool SetLineString, uint16_t& EOLChar,
                                        int& LineBytes, std::string& LineString) {
  if (FEncoding == teUTF16LE || FEncoding == teUTF16BE)
    return ReadLnStrEx(MaxLineBytes, StopChar, SetLineString, EOLChar, LineBytes, LineString);
  LineString.clear();
  int start;
  if (!ReadLnBytes(MaxLineBytes, StopChar, EOLChar, start, LineBytes)) return false;
  if (SetLineString && LineBytes > 0) LineString.assign(reinterpret_cast<const char*>(FBuffer.data()) + start, LineBytes);
  return true;
}

bool TLnStreamReaderEx::ReadLnStr(std::string& LineString) { return ReadLnStrMaxBytes(0, LineString); }

// False means either the end of the data or a line over the limit; SkipLongLine answering true
// shows that it was the latter.
bool TLnStreamReaderEx::ReadLnStrMaxBytes(int MaxLineBytes, std::string& LineString) {
  uint16_t eol;
  int bytes;
  return ReadLnStrEx(MaxLineBytes, 0, true, eol, bytes, LineString);
}

bool TLnStreamReaderEx::ReadLnStrAnsi(std::string& LineString) { return ReadLnStrMaxBytesAnsi(0, LineString); }

bool TLnStreamReaderEx::ReadLnStrMaxBytesAnsi(int MaxLineBytes, std::string& LineString) {
  uint16_t eol;
  int bytes;
  return ReadLnStrExAnsi(MaxLineBytes, 0, true, eol, bytes, LineString);
}

// The stream is ahead by what is still unread: at stream position 4096 with 4096 bytes buffered
// and 100 consumed, the result is 100. After a line ended by CR, an LF belonging to it still
// counts as unread.
int64_t TLnStreamReaderEx::GetCurrByteStreamPosition() { return FStream.Position() - FBytesInBuf + FCurrByte; }

// Forgets a pending CR and an unfinished long line, so an LF at the new place ends a line of its
// own. The encoding stays, so in UTF-16 APos must lie on a unit boundary.
void TLnStreamReaderEx::SetPosFromStart(int64_t APos) {
  FStream.SetPosition(APos == 0 ? FBOMSize : APos);
  FCurrByte = FBytesInBuf = 0;
  FCRFound = false;
  FInLongLine = false;
}
