/*
 * Text helpers that work on bytes and fold ASCII letters only. The prefix test StrStartsWith
 * carries SameTextAscii, TextStartsWith and TextEndsWith, while the two Buf variants share
 * BufStartsWith, which needs no length. DigitsToInt builds on TryDigitsToInt and uses SafeCopy for
 * its error text, since SafeCopy accepts the ranges that TryDigitsToInt refuses.
 */
#include "foundation/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "foundation/ConvertError.h"

std::string UpperCaseAscii(std::string_view S) {
  std::string out(S);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  // With equal lengths, a matching prefix is the whole text.
  return A.size() == B.size() && StrStartsWith(A, B, false);
}

int CompareTextAscii(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Folding to upper case decides where the bytes between "Z" and "a" sort: "_" (0x5F) comes
    // after "B" (0x42), so "ab" sorts before "a_". Folding to lower case would reverse that.
    const auto a = static_cast<unsigned char>(UpperAscii(A[i])), b = static_cast<unsigned char>(UpperAscii(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : A.size() < B.size() ? -1 : 1;
}

std::string TrimText(std::string_view S) {
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  return std::string(S.substr(b, e - b));
}

namespace {
template <class Int>
bool TryDecimal(std::string_view S, Int& Value) {
  // One sign at most, then digits only; from_chars itself takes a "-" but no "+".
  const bool sign = !S.empty() && (S.front() == '+' || S.front() == '-');
  // A digit must follow the sign. Without this test "+-5" would lose its "+" below and be read by
  // from_chars as -5.
  if (S.size() <= static_cast<size_t>(sign) || S[sign] < '0' || S[sign] > '9') return false;
  const char* first = S.data() + (S.front() == '+' ? 1 : 0);
  const char* last = S.data() + S.size();
  Int v{};
  const auto [end, ec] = std::from_chars(first, last, v);
  // An overflow sets ec, and trailing bytes as in "12a" leave end short of last. Value is written
  // only after both checks.
  if (ec != std::errc() || end != last) return false;
  Value = v;
  return true;
}
}  // namespace

bool TryStrToInt(std::string_view S, std::int32_t& Value) { return TryDecimal(S, Value); }
bool TryStrToInt64(std::string_view S, std::int64_t& Value) { return TryDecimal(S, Value); }

bool TryDigitsToInt(std::string_view S, int Start, int Count, int& Value) {
  if (Count <= 0 || Start <= 0) return false;
  // Added up in 64 bits, as Start + Count could overflow an int. In "20240315", Start 5 and Count
  // 2 end at byte 6 of 8 and give 3.
  if (static_cast<long long>(Start) + Count - 1 > static_cast<long long>(S.size())) return false;
  long long v = 0;
  for (int i = 0; i < Count; ++i) {
    const char c = S[static_cast<size_t>(Start - 1 + i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Checked after each digit, so v stays far from the 64-bit limit however large Count is;
    // leading zeros do no harm.
    if (v > INT_MAX) return false;
  }
  Value = static_cast<int>(v);
  return true;
}

std::string SafeCopy(std::string_view S, int Start, int Count) {
  const long long first = Start < 1 ? 1 : Start;
  // The end is counted from the unclamped Start, so positions before the text use up Count:
  // "ABCDE" with Start 0 and Count 3 gives first 1, last 2 and thus "AB".
  long long last = static_cast<long long>(Start) + Count - 1;
  if (last > static_cast<long long>(S.size())) last = static_cast<long long>(S.size());
  if (last < first) return {};
  return std::string(S.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
}

int DigitsToInt(std::string_view S, int Start, int Count) {
  int v = 0;
  if (!TryDigitsToInt(S, Start, Count, v))
    throw EConvertError("'" + SafeCopy(S, Start, Count) + "' is not a valid integer value");
  return v;
}

bool StrStartsWith(std::string_view Prefix, std::string_view S, bool CaseSensitive) {
  if (Prefix.size() > S.size()) return false;
  if (CaseSensitive) return S.compare(0, Prefix.size(), Prefix) == 0;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (UpperAscii(Prefix[i]) != UpperAscii(S[i])) return false;
  return true;
}

bool TextStartsWith(std::string_view Prefix, std::string_view S) { return StrStartsWith(Prefix, S, false); }

bool TextEndsWith(std::string_view Suffix, std::string_view S) {
  // Must come before the subtraction, which would wrap around for a suffix longer than S.
  if (Suffix.size() > S.size()) return false;
  return TextStartsWith(Suffix, S.substr(S.size() - Suffix.size()));
}

namespace {
bool BufStartsWith(std::string_view Prefix, const char* P, bool CaseSensitive) {
  if (!P) return false;
  for (size_t i = 0; i < Prefix.size(); ++i) {
    // The terminating zero of a shorter buffer differs from any prefix byte but an embedded
    // zero, which a zero-terminated subject cannot match anyway.
    if (P[i] == '\0') return false;
    if (CaseSensitive ? P[i] != Prefix[i] : UpperAscii(P[i]) != UpperAscii(Prefix[i])) return false;
  }
  return true;
}
}  // namespace

bool StrStartsWithBuf(std::string_view Prefix, const char* P) { return BufStartsWith(Prefix, P, true); }
bool TextStartsWithBuf(std::string_view Prefix, const char* P) { return BufStartsWith(Prefix, P, false); }

const char* StrLIPosA(const char* Text, const char* Sub, int MaxLen) {
  if (!Text || !Sub || !*Text || !*Sub) return nullptr;
  const long long subLen = static_cast<long long>(std::strlen(Sub));
  // Sub must fit whole within MaxLen: "abc" in "xxAbc" is found at offset 2 with MaxLen 5, but
  // with MaxLen 4 only offsets 0 and 1 are tried. A MaxLen shorter than Sub skips the loop.
  for (long long p = 0; p <= MaxLen - subLen; ++p) {
    if (Text[p] == '\0') return nullptr;  // Text[0..p-1] are all non-zero, so Text+p is valid
    long long i = 0;
    while (i < subLen && Text[p + i] != '\0' && UpperAscii(Text[p + i]) == UpperAscii(Sub[i])) ++i;
    if (i == subLen) return Text + p;
    if (Text[p + i] == '\0') return nullptr;  // the rest of Text is shorter than Sub
  }
  return nullptr;
}

void AppendWithSep(std::string& S, std::string_view Item, std::string_view Sep) {
  // The separator depends on S alone: an empty Item added to "a" still gives "a" plus Sep, while
  // one added to an empty S leaves no trace.
  if (!S.empty()) S += Sep;
  S += Item;
}

void AppendNonEmptyWithSep(std::string& S, std::string_view Item, std::string_view Sep) {
  if (!Item.empty()) AppendWithSep(S, Item, Sep);
}
