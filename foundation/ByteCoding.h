#pragma once
// Hexadecimal numbers, XOR with a repeated key, and symbol-alphabet text (the building blocks
// of the settings file's password scrambler, which owns its own keys and alphabet).
//
// A symbol alphabet has 16 entries; entry i holds the characters that stand for the nibble i.
// Its characters are ASCII and each occurs once in the whole alphabet. A byte is written as a
// random character of its high nibble's entry, then one of its low nibble's entry, so the same
// bytes give a different text each time and every such text reads back to them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/Bytes.h"

// 0-15 for a hex digit of either case, -1 for any other character.
constexpr int HexDigitValue(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
// Value from Count hex digits (either case), each shifting it left by 4 bits; true with 0 when
// Buf is null or Count <= 0; false (Value 0) at the first non-digit.
bool TryHexBufToInt(const char* Buf, int Count, std::uint32_t& Value);
std::uint32_t HexBufToIntDef(const char* Buf, int Count, std::uint32_t Default);

// Dest[i] = Source[i] ^ Key[i mod length(Key)]; an empty key copies Source. Always true.
bool XorStrA(std::string_view Source, std::string_view Key, std::string& Dest);
bool XorBytes(const TBytes& Source, const TBytes& Key, TBytes& Dest);

using TSymbolAlphabet = std::array<std::string, 16>;
// Empty when Bytes is empty or an entry is empty or not ASCII. Draws on the program's
// pseudo-random generator.
std::string BytesToSymbolText(const TBytes& Bytes, const TSymbolAlphabet& Alphabet);
// False for an odd length, an alphabet with a non-ASCII or repeated character (even one the
// text does not use), or a character not in the alphabet. An empty text gives empty bytes.
bool TrySymbolTextToBytes(std::string_view Text, const TSymbolAlphabet& Alphabet, TBytes& Bytes);
