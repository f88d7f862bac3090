#include "foundation/TextUtils.h"

#include <climits>
#include <cstring>

#include "foundation/ConvertError.h"

namespace {
inline char UpAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool TryDigitsToInt(std::string_view S, int Start, int Count, int& Value) {
  if (Count <= 0 || Start <= 0) return false;
  if (static_cast<long long>(Start) + Count - 1 > static_cast<long long>(S.size())) return false;
  long long v = 0;
  for (int i = 0; i < Count; ++i) {
    const char c = S[static_cast<size_t>(Start - 1 + i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > INT_MAX) return false;
  }
  Value = static_cast<int>(v);
  return true;
}

std::string SafeCopy(std::string_view S, int Start, int Count) {
  const long long first = Start < 1 ? 1 : Start;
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
    if (UpAscii(Prefix[i]) != UpAscii(S[i])) return false;
  return true;
}

bool TextStartsWith(std::string_view Prefix, std::string_view S) { return StrStartsWith(Prefix, S, false); }

bool TextEndsWith(std::string_view Suffix, std::string_view S) {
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
    if (CaseSensitive ? P[i] != Prefix[i] : UpAscii(P[i]) != UpAscii(Prefix[i])) return false;
  }
  return true;
}
}  // namespace

bool StrStartsWithBuf(std::string_view Prefix, const char* P) { return BufStartsWith(Prefix, P, true); }
bool TextStartsWithBuf(std::string_view Prefix, const char* P) { return BufStartsWith(Prefix, P, false); }

const char* StrLIPosA(const char* Text, const char* Sub, int MaxLen) {
  if (!Text || !Sub || !*Text || !*Sub) return nullptr;
  const long long subLen = static_cast<long long>(std::strlen(Sub));
  for (long long p = 0; p <= MaxLen - subLen; ++p) {
    if (Text[p] == '\0') return nullptr;  // Text[0..p-1] are all non-zero, so Text+p is valid
    long long i = 0;
    while (i < subLen && Text[p + i] != '\0' && UpAscii(Text[p + i]) == UpAscii(Sub[i])) ++i;
    if (i == subLen) return Text + p;
    if (Text[p + i] == '\0') return nullptr;  // the rest of Text is shorter than Sub
  }
  return nullptr;
}

void AppendWithSep(std::string& S, std::string_view Item, std::string_view Sep) {
  if (!S.empty()) S += Sep;
  S += Item;
}

void AppendNonEmptyWithSep(std::string& S, std::string_view Item, std::string_view Sep) {
  if (!Item.empty()) AppendWithSep(S, Item, Sep);
}
