/*
 * Converts passwords to and from the text form kept in settings files. Encoding wraps the password
 * in random filler, applies both keys, appends a checksum and writes symbols; decoding undoes
 * these steps in reverse. Encoding also calls the decoder, to see whether the caller's cached text
 * still fits.
 */
#include "app/core/StoredPassword.h"

#include <array>
#include <string_view>

#include "foundation/Crc32.h"
#include "foundation/HashEscape.h"
#include "foundation/Random.h"
#include "foundation/Utf8.h"

namespace {

// Changing any of these makes every stored password of every settings file unreadable.
constexpr std::string_view kFirstKey = "5c^Z29%+*VP5V.=kK";
constexpr std::string_view kSecondKey = "-LR0r-Pb~ZloE69VrCDQ!R7S_0u/a7~";
// Catches a dropped or doubled key character at compile time, though not an exchanged one.
static_assert(kFirstKey.size() == 17 && kSecondKey.size() == 31);

const TSymbolAlphabet kSymbols = {"/%^W:", "m*v(b", "_cXkF", "dzAp2", "D6MH?", "qG7TJ", "EsUeP", "Q.0K&",
                                  "ya@V+", "ZhS4o", "uYIL[", "1CBNi", "Oxl-g", "8n$=r", "5R)t9", "fw3j]"};

TBytes KeyBytes(std::string_view Key) { return TBytes(Key.begin(), Key.end()); }

}  // namespace

const TSymbolAlphabet& StoredPasswordSymbols() { return kSymbols; }

std::string EncodeStoredPassword(const std::string& APassword, std::string& ACached) {
  if (APassword.empty()) {
    ACached.clear();
    return {};
  }
  if (!ACached.empty()) {
    std::string cached;
    if (DecodeStoredPassword(ACached, cached) && cached == APassword) return ACached;
  }
  // The password must stay the middle item, since decoding reads items[1].
  const std::array<std::string, 3> items = {RandomStrUpTo(7), APassword, RandomStrUpTo(9)};
  TBytes once, twice;
  XorBytes(StrToUtf8Bytes(ArrayToEscapedList(0, -1, items)), KeyBytes(kFirstKey), once);
  XorBytes(once, KeyBytes(kSecondKey), twice);
  // The checksum covers the scrambled bytes, so decoding can reject a damaged text before applying
  // the keys.
  if (!AppendCrcBytes(twice)) return {};
  std::string text = BytesToSymbolText(twice, kSymbols);
  if (text.empty()) return {};
  ACached = text;
  return text;
}

bool DecodeStoredPassword(const std::string& AText, std::string& APassword) {
  APassword.clear();
  if (AText.empty()) return true;
  TBytes bytes;
  if (!TrySymbolTextToBytes(AText, kSymbols, bytes)) return false;
  // The checksum takes 4 bytes, so a 6-symbol text, which is 3 bytes, is rejected here.
  if (bytes.size() < 4 || !CheckStripCrcBytes(bytes)) return false;
  TBytes once, plain;
  XorBytes(bytes, KeyBytes(kSecondKey), once);
  XorBytes(once, KeyBytes(kFirstKey), plain);
  std::array<std::string, 3> items;
  if (EscapedListToArray(0, items, Utf8BytesToStr(plain)) >= 3) APassword = items[1];
  return true;
}
