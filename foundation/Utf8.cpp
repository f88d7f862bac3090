/*
 * Checks UTF-8 and turns raw buffers into strings. FirstInvalidUtf8 holds the rules of the
 * encoding; IsValidUtf8, Utf8ForDisplay, Utf8BufToStr and SystemCodePageToStr rest on it. They
 * treat bad bytes differently: Utf8BufToStr gives up the whole text, Utf8ForDisplay marks each bad
 * byte, and SystemCodePageToStr decodes the whole input anew as Windows-1252.
 */
#include "foundation/Utf8.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool IsValidUtf8(std::string_view S) { return FirstInvalidUtf8(S) == std::string_view::npos; }

std::size_t FirstInvalidUtf8(std::string_view S) {
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const size_t n = S.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    // Only the second byte has narrower limits after some lead bytes: E0 80 80 is overlong and
    // fails as 80 is below A0, and ED A0 80 would be the surrogate U+D800.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing above U+10FFFF
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else return i;
    // Must precede the reads of the following bytes; a sequence cut off by the end of S is
    // reported at its lead byte.
    if (n - i < len) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k < len; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::string Utf8ForDisplay(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size());
  while (!Bytes.empty()) {
    const std::size_t bad = FirstInvalidUtf8(Bytes);
    out += Bytes.substr(0, bad);
    if (bad == std::string_view::npos) break;
    out += "\xEF\xBF\xBD";
    // Skips one byte only, so that a valid sequence right after it is kept. A cut-off E2 82
    // therefore shows as two U+FFFD.
    Bytes.remove_prefix(bad + 1);
  }
  return out;
}

std::string Utf8BufToStr(const void* Buf, int Len) {
  if (!Buf || Len <= 0) return {};
  std::string_view s(static_cast<const char*>(Buf), static_cast<size_t>(Len));
  return IsValidUtf8(s) ? std::string(s) : std::string();
}

std::string Utf8BytesToStr(const TBytes& Bytes) {
  return Utf8BufToStr(Bytes.data(), static_cast<int>(Bytes.size()));
}

TBytes StrToUtf8Bytes(std::string_view S) { return TBytes(S.begin(), S.end()); }

std::string BufToAnsiStr(const void* Buf, int Len) {
  if (!Buf || Len <= 0) return {};
  return std::string(static_cast<const char*>(Buf), static_cast<size_t>(Len));
}

std::string BufToStrLen(const char* Buf, int High, int Len) {
  // Widened before adding 1, since High may be INT_MAX; High = -1 stands for an empty buffer and
  // gives n = 0.
  const long long n = std::min<long long>(static_cast<long long>(High) + 1, Len);
  if (!Buf || n <= 0) return {};
  return std::string(Buf, static_cast<size_t>(n));
}

std::string BufToStrZ(const char* Buf, int High, int MaxLen) {
  const long long n = std::min<long long>(static_cast<long long>(High) + 1, MaxLen);
  if (!Buf || n <= 0) return {};
  // The search is bounded by n, so the buffer needs no terminating zero.
  const void* zero = std::memchr(Buf, 0, static_cast<size_t>(n));
  return std::string(Buf, zero ? static_cast<const char*>(zero) - Buf : static_cast<size_t>(n));
}

namespace {

// One conversion descriptor per call: iconv_t keeps shift state and is not thread-safe.
class TIconv {
 public:
  TIconv() : FCd(iconv_open("UTF-8", "WINDOWS-1252")) {}
  ~TIconv() {
    if (Valid()) iconv_close(FCd);
  }
  // A copy would close the same descriptor a second time.
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Valid() const { return FCd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return FCd; }

 private:
  iconv_t FCd;
};

// Two-byte UTF-8 for c from 0x80 up: 0xE9 becomes C3 A9. Smaller values would give an overlong
// form, so callers must keep ASCII away.
void AppendLatin1(std::string& out, unsigned char c) {
  out += static_cast<char>(0xC0 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

}  // namespace

std::string SystemCodePageToStr(std::string_view Bytes) {
  if (IsValidUtf8(Bytes)) return std::string(Bytes);
  std::string out;
  // A Windows-1252 byte takes up to three bytes in UTF-8, as the euro sign does: 0x80 becomes E2
  // 82 AC.
  out.reserve(Bytes.size() * 3);
  TIconv cd;
  const char* in = Bytes.data();
  size_t inLeft = Bytes.size();
  char buf[4096];
  while (inLeft > 0) {
    if (!cd.Valid()) {
      // Without the converter, at least keep the bytes as their Latin-1 code points.
      for (; inLeft > 0; --inLeft, ++in) {
        const unsigned char c = static_cast<unsigned char>(*in);
        if (c < 0x80) out += static_cast<char>(c);
        else AppendLatin1(out, c);
      }
      break;
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    // iconv moves in and inLeft past what it converted. E2BIG only means that buf is full: its
    // content is already appended, and the next round goes on from there.
    const size_t r = iconv(cd.Get(), const_cast<char**>(&in), &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // A byte Windows-1252 leaves unassigned: keep it as the C1 code point of the same value.
      AppendLatin1(out, static_cast<unsigned char>(*in));
      ++in;
      --inLeft;
    }
  }
  return out;
}
