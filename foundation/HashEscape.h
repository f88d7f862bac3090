#pragma once
// Hash escaping, the escape of every text file the program writes, and the escaped item list.
//
// Escaping writes each byte below 32 and each of # , ; < > | as "#" plus two upper-case hex
// digits (CR LF -> #0D#0A); everything else, UTF-8 sequences included, stays as it is.
// An escaped item list is each item escaped and followed by ";" ("a;b;"); a key/value line
// is such a list whose first item is the key. Text after the last ";" is no item.
//
// The readers return exactly the escaped text for anything the writer produced; they differ
// only on malformed escapes (see each). An escape of a code of 128 or more yields that code
// point as UTF-8.
#include <span>
#include <string>
#include <string_view>

#include "foundation/Bytes.h"

std::string HashEscape(std::string_view S);
// HashEscape(S).size(), without making the escaped text.
std::size_t HashEscapedSize(std::string_view S);

// "#" becomes a blank that two following hex digits replace; a non-digit met among them
// ends the escape and is consumed with it; a "#" at the end gives a blank.
std::string HashUnescape(std::string_view S);
// "#" with at least two characters after it becomes the character they name, or a blank when
// they are not two hex digits, all three consumed; with fewer than two after it, "#" and the
// rest are dropped.
std::string HashUnescapeBuf(const char* Buf, int Len);
std::string HashUnescapeBuf(std::string_view S);
// Hash escaping for names that are bytes, not text (local paths): as HashEscape, and each byte
// that starts no well-formed UTF-8 sequence is escaped too, so the escaped text is UTF-8 and
// HashUnescapeBytes gives back every byte.
std::string HashEscapeBytes(std::string_view S);
// As HashUnescape, but an escape of 128 or more gives that byte, not that code point. Text
// HashEscape wrote (it escapes codes below 32 only) reads the same with both.
std::string HashUnescapeBytes(std::string_view S);
// Byte reader of one item from Buf[Pos] (Pos counts from 0) up to ";" (consumed) or the end;
// escapes as in HashUnescape. The item's bytes go to the front of Item, which grows in steps
// of 2048 and is never cut back, so it can be reused across calls. Returns the item's length
// and leaves Pos after what was consumed.
int ReadEscapedItemA(const void* Buf, int Len, int& Pos, TBytes& Item);

// Items from number FirstItem on (numbered from 0) are unescaped into Items[0], Items[1], ...
// until Items is full; returns how many were stored; later entries keep what they held.
int EscapedListToArray(int FirstItem, std::span<std::string> Items, std::string_view List);
// Items[FromIndex..ToIndex] escaped, each followed by ";". Empty when FromIndex is outside
// Items; a ToIndex below 0 or past the end means the last index.
std::string ArrayToEscapedList(int FromIndex, int ToIndex, std::span<const std::string> Items);
