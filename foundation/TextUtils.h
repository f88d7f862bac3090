#pragma once
// Small text routines: fixed-position digits, prefix and suffix tests, joining.
//
// Text is UTF-8 std::string; positions and counts are in bytes. Positions passed to
// TryDigitsToInt, DigitsToInt and SafeCopy are 1-based, like the stored formats they read.
// Case-insensitive means the 26 ASCII letters fold; every other byte must match exactly.
#include <cstdint>
#include <string>
#include <string_view>

// ASCII letter case: only "a"-"z" and "A"-"Z" change; every other byte stays.
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
std::string UpperCaseAscii(std::string_view S);
// Equal when the 26 ASCII letters are folded.
bool SameTextAscii(std::string_view A, std::string_view B);
// Negative, zero or positive as A sorts before, with or after B with ASCII letters folded to
// upper case (bytes compared unsigned, a prefix first); zero exactly when SameTextAscii holds.
int CompareTextAscii(std::string_view A, std::string_view B);
// S without the blanks and control characters (bytes up to 32) at both ends.
std::string TrimText(std::string_view S);
// A decimal integer with an optional "+" or "-" and nothing around it; false (Value untouched)
// for anything else and for a value that does not fit.
bool TryStrToInt(std::string_view S, std::int32_t& Value);
bool TryStrToInt64(std::string_view S, std::int64_t& Value);

// False when Count <= 0, Start <= 0, the range passes the end of S, a byte in it is not
// '0'..'9', or the value overflows; otherwise Value is the decimal value (no sign).
bool TryDigitsToInt(std::string_view S, int Start, int Count, int& Value);
// Bytes from max(Start, 1) to min(Start + Count - 1, length); empty when that range is empty.
std::string SafeCopy(std::string_view S, int Start, int Count);
// TryDigitsToInt, or EConvertError quoting SafeCopy(S, Start, Count).
int DigitsToInt(std::string_view S, int Start, int Count);

// An empty prefix or suffix always matches.
bool StrStartsWith(std::string_view Prefix, std::string_view S, bool CaseSensitive);
bool TextStartsWith(std::string_view Prefix, std::string_view S);
bool TextEndsWith(std::string_view Suffix, std::string_view S);
// Zero-terminated subjects, compared byte by byte up to the first difference; null gives false.
bool StrStartsWithBuf(std::string_view Prefix, const char* P);
bool TextStartsWithBuf(std::string_view Prefix, const char* P);
// First place within the first MaxLen bytes of Text at which Sub occurs, ASCII letters folded;
// null when Text or Sub is null or empty, or when there is none.
const char* StrLIPosA(const char* Text, const char* Sub, int MaxLen);

// Appends Sep when S is not empty, then Item.
void AppendWithSep(std::string& S, std::string_view Item, std::string_view Sep);
// As AppendWithSep, but an empty Item changes nothing.
void AppendNonEmptyWithSep(std::string& S, std::string_view Item, std::string_view Sep);
