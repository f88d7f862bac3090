/*
 * Converts between bytes and text: hex digits to a number, XOR with a repeating key, and a symbol
 * coding that writes each half of a byte as one character. In that coding each half-byte value has
 * an entry of interchangeable characters; the encoder picks one at random and the decoder maps any
 * of them back. Decoders set their result only once the whole input has proved valid.
 */
#include "foundation/ByteCoding.h"

#include <cassert>

#include "foundation/Random.h"

bool TryHexBufToInt(const char* Buf, int Count, std::uint32_t& Value) {
  std::uint32_t v = 0;
  Value = 0;
  if (!Buf) return true;
  for (int i = 0; i < Count; ++i) {
    const int h = HexDigitValue(Buf[i]);
    if (h < 0) return false;
    // "1F" goes from 1 to 1 * 16 + 15 = 31. Beyond eight digits the leading ones are shifted out.
    v = v << 4 | static_cast<std::uint32_t>(h);
  }
  Value = v;
  return true;
}

std::uint32_t HexBufToIntDef(const char* Buf, int Count, std::uint32_t Default) {
  std::uint32_t v = 0;
  // Default is returned only for a non-hex character; a null Buf or a Count of 0 gives 0.
  return TryHexBufToInt(Buf, Count, v) ? v : Default;
}

namespace {
// An empty key copies the source unchanged. Applying the same key a second time restores the
// original.
template <class Seq>
void XorInto(const Seq& Source, const Seq& Key, Seq& Dest) {
  Seq out(Source);
  if (!Key.empty())
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<typename Seq::value_type>(out[i] ^ Key[i % Key.size()]);
  Dest = std::move(out);  // Dest may alias Source or Key
}

bool IsAsciiEntry(const std::string& e) {
  for (char c : e)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

bool XorStrA(std::string_view Source, std::string_view Key, std::string& Dest) {
  XorInto(std::string(Source), std::string(Key), Dest);
  return true;
}

bool XorBytes(const TBytes& Source, const TBytes& Key, TBytes& Dest) {
  XorInto(Source, Key, Dest);
  return true;
}

std::string BytesToSymbolText(const TBytes& Bytes, const TSymbolAlphabet& Alphabet) {
  if (Bytes.empty()) return {};
  for (const std::string& e : Alphabet) {
    assert(IsAsciiEntry(e) && "symbol alphabets are ASCII");
    // An empty entry would leave nothing to pick from, so the whole alphabet is checked before any
    // output.
    if (e.empty() || !IsAsciiEntry(e)) return {};
  }
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (std::uint8_t b : Bytes) {
    // The high half comes first: 0x3A takes a character from entry 3, then one from entry 10.
    // Equal bytes can therefore give different texts.
    const std::string& hi = Alphabet[b >> 4];
    const std::string& lo = Alphabet[b & 15];
    out += hi[static_cast<size_t>(Random(static_cast<int>(hi.size())))];
    out += lo[static_cast<size_t>(Random(static_cast<int>(lo.size())))];
  }
  return out;
}

bool TrySymbolTextToBytes(std::string_view Text, const TSymbolAlphabet& Alphabet, TBytes& Bytes) {
  if (Text.empty()) {
    Bytes.clear();
    return true;
  }
  if (Text.size() % 2 != 0) return false;
  std::array<int, 128> map;
  map.fill(-1);
  for (size_t i = 0; i < Alphabet.size(); ++i)
    for (char c : Alphabet[i]) {
      const auto u = static_cast<unsigned char>(c);
      // A character listed twice, even within one entry, is refused, so each maps to exactly one
      // value.
      if (u >= 0x80 || map[u] >= 0) return false;
      map[u] = static_cast<int>(i);
    }
  TBytes out(Text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto a = static_cast<unsigned char>(Text[2 * i]), b = static_cast<unsigned char>(Text[2 * i + 1]);
    // Bytes keeps its earlier content when a character is unknown.
    if (a >= 0x80 || b >= 0x80 || map[a] < 0 || map[b] < 0) return false;
    out[i] = static_cast<std::uint8_t>(map[a] * 16 + map[b]);
  }
  Bytes = std::move(out);
  return true;
}
