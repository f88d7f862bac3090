#pragma once
// UTF-8 checks and conversions between buffers, byte arrays and text.
//
// Text is UTF-8 std::string, so a byte string and a text are one type here; "system code page"
// bytes are read as UTF-8 when they are valid UTF-8, else as Windows-1252.
#include <string>
#include <string_view>

#include "foundation/Bytes.h"

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view S);
// Offset of the first byte that starts no well-formed sequence (as IsValidUtf8 judges);
// std::string_view::npos when S is valid.
std::size_t FirstInvalidUtf8(std::string_view S);

// Bytes as text to show: valid UTF-8 as it is, each byte that starts no well-formed sequence
// as U+FFFD. For the screen only: what is stored or compared keeps the bytes.
std::string Utf8ForDisplay(std::string_view Bytes);

// Text of Len bytes of UTF-8; empty when Len <= 0, Buf is null or the bytes are not valid UTF-8.
std::string Utf8BufToStr(const void* Buf, int Len);
std::string Utf8BytesToStr(const TBytes& Bytes);
// The bytes of S, without byte-order mark or terminating zero.
TBytes StrToUtf8Bytes(std::string_view S);

// A copy of Len bytes; empty when Len <= 0 or Buf is null.
std::string BufToAnsiStr(const void* Buf, int Len);
// The first min(High + 1, Len) bytes of a buffer whose last valid index is High.
std::string BufToStrLen(const char* Buf, int High, int Len);
// The bytes up to the first zero, at most min(High + 1, MaxLen) of them.
std::string BufToStrZ(const char* Buf, int High, int MaxLen);

// Text of bytes in the system code page: valid UTF-8 as it is, anything else decoded as
// Windows-1252 (its five unassigned bytes become U+0081, U+008D, U+008F, U+0090, U+009D).
std::string SystemCodePageToStr(std::string_view Bytes);
