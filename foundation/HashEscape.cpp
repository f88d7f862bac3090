/*
 * Rewrites control bytes and the list's own marks as "#" plus two hex digits, and reads such text
 * back. NeedsEscape is the one test that the writer and the size count share, so ";" is left in
 * escaped text only as an item's end; ArrayToEscapedList adds it and EscapedListToArray splits on
 * it before unescaping. The readers agree on two-digit escapes below 128. From 128 on,
 * HashUnescapeBytes and ReadEscapedItemA give one byte, while HashUnescape and HashUnescapeBuf
 * give a code point in UTF-8.
 */
#include "foundation/HashEscape.h"

#include <cstdint>

#include "foundation/ByteCoding.h"
#include "foundation/Utf8.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

inline bool NeedsEscape(unsigned char c) {
  return c < 32 || c == '#' || c == ',' || c == ';' || c == '<' || c == '>' || c == '|';
}

// Bytes of the UTF-8 character starting at p, within the n bytes left (at least 1).
size_t CharLen(const unsigned char* p, size_t n) {
  size_t len = 1;
  if (p[0] >= 0xF0) len = 4;
  else if (p[0] >= 0xE0) len = 3;
  else if (p[0] >= 0xC0) len = 2;
  // Only continuation bytes really present are counted, so a cut or broken sequence gives less
  // than its lead byte promises and the result stays within n: E2 82 followed by 41 gives 2.
  size_t i = 1;
  while (i < len && i < n && (p[i] & 0xC0) == 0x80) ++i;
  return i;
}

// Two hex digits reach at most 255, so two UTF-8 bytes are enough: E9 becomes C3 A9.
void AppendCode(std::string& out, int code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string HashEscape(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 16);
  for (unsigned char c : S) {
    if (NeedsEscape(c)) {
      out += '#';
      out += HexDigits[c >> 4];
      out += HexDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Each escape turns one byte into three, hence 2 more: "a;b" counts 3 + 2 = 5, the length of
// "a#3Bb".
std::size_t HashEscapedSize(std::string_view S) {
  std::size_t size = S.size();
  for (unsigned char c : S)
    if (NeedsEscape(c)) size += 2;
  return size;
}

namespace {

// HashUnescape; ABytes: an escape gives the byte it names.
std::string Unescape(std::string_view S, bool ABytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(S.data());
  const size_t n = S.size();
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    if (p[i] != '#') {
      out += static_cast<char>(p[i++]);
      continue;
    }
    ++i;
    int value = 0, digits = 0;
    while (digits < 2 && i < n) {
      const int h = HexDigitValue(static_cast<char>(p[i]));
      if (h < 0) {
        i += CharLen(p + i, n - i);  // the non-digit goes with the escape
        break;
      }
      value = value * 16 + h;
      ++digits;
      ++i;
    }
    // "#4G" stops at one digit with the G consumed and gives a single blank, as does a "#" cut off
    // by the end.
    if (digits != 2) out += ' ';
    else if (ABytes) out += static_cast<char>(value);
    else AppendCode(out, value);
  }
  return out;
}

}  // namespace

std::string HashUnescape(std::string_view S) { return Unescape(S, false); }

std::string HashUnescapeBytes(std::string_view S) { return Unescape(S, true); }

std::string HashEscapeBytes(std::string_view S) {
  std::string out;
  out.reserve(S.size() + 16);
  // Well-formed stretches go through HashEscape and the one bad byte between them is written here;
  // the search then starts anew after it. The bytes 61 FF 3B become "a#FF#3B".
  while (!S.empty()) {
    const std::size_t bad = FirstInvalidUtf8(S);
    out += HashEscape(S.substr(0, bad));
    if (bad == std::string_view::npos) break;
    const auto c = static_cast<unsigned char>(S[bad]);
    out += '#';
    out += HexDigits[c >> 4];
    out += HexDigits[c & 15];
    S.remove_prefix(bad + 1);
  }
  return out;
}

std::string HashUnescapeBuf(const char* Buf, int Len) {
  if (!Buf || Len <= 0) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(Buf);
  const size_t n = static_cast<size_t>(Len);
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    if (p[i] != '#') {
      out += static_cast<char>(p[i++]);
      continue;
    }
    const size_t first = i + 1;
    if (first >= n) break;
    // Both places after "#" are measured in characters, not bytes, so skipping a malformed escape
    // does not split a well-formed UTF-8 sequence.
    const size_t second = first + CharLen(p + first, n - first);
    if (second >= n) break;
    const size_t next = second + CharLen(p + second, n - second);
    const int hi = second - first == 1 ? HexDigitValue(static_cast<char>(p[first])) : -1;
    const int lo = next - second == 1 ? HexDigitValue(static_cast<char>(p[second])) : -1;
    if (hi >= 0 && lo >= 0) AppendCode(out, hi * 16 + lo);
    else out += ' ';
    i = next;
  }
  return out;
}

std::string HashUnescapeBuf(std::string_view S) {
  return HashUnescapeBuf(S.data(), static_cast<int>(S.size()));
}

int ReadEscapedItemA(const void* Buf, int Len, int& Pos, TBytes& Item) {
  constexpr size_t Step = 2048;
  const auto* p = static_cast<const unsigned char*>(Buf);
  if (Pos < 0) Pos = 0;
  size_t count = 0;
  auto put = [&](std::uint8_t b) {
    if (count >= Item.size()) Item.resize(Item.size() + Step);
    Item[count++] = b;
  };
  if (!p) return 0;
  while (Pos < Len) {
    const unsigned char c = p[Pos++];
    if (c == ';') break;
    if (c != '#') {
      put(c);
      continue;
    }
    int value = 0, digits = 0;
    while (digits < 2 && Pos < Len) {
      // Pos moves before the test, so a ";" met here belongs to the escape and does not end the
      // item: "#;b;" yields a blank and b.
      const int h = HexDigitValue(static_cast<char>(p[Pos++]));
      if (h < 0) break;  // the non-digit goes with the escape
      value = value * 16 + h;
      ++digits;
    }
    put(digits == 2 ? static_cast<std::uint8_t>(value) : ' ');
  }
  return static_cast<int>(count);
}

int EscapedListToArray(int FirstItem, std::span<std::string> Items, std::string_view List) {
  size_t stored = 0;
  int number = 0;
  size_t start = 0;
  while (stored < Items.size()) {
    const size_t semi = List.find(';', start);
    if (semi == std::string_view::npos) break;
    // Entries before FirstItem are only counted. With FirstItem 1, "a;b;c" stores b and returns 1,
    // as c has no ";" after it.
    if (number >= FirstItem) Items[stored++] = HashUnescapeBuf(List.substr(start, semi - start));
    ++number;
    start = semi + 1;
  }
  return static_cast<int>(stored);
}

std::string ArrayToEscapedList(int FromIndex, int ToIndex, std::span<const std::string> Items) {
  const int last = static_cast<int>(Items.size()) - 1;
  if (FromIndex < 0 || FromIndex > last) return {};
  if (ToIndex < 0 || ToIndex > last) ToIndex = last;
  std::string out;
  for (int i = FromIndex; i <= ToIndex; ++i) {
    out += HashEscape(Items[static_cast<size_t>(i)]);
    out += ';';
  }
  return out;
}
