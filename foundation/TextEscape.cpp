/*
 * Rewrites text byte by byte for output: backslash escapes, printf-style formatting, XML entities,
 * doubled characters and plain folder names. FormatEsc runs its format through ExpandEscapes
 * before formatting; the other functions stand alone. They share no state, and each returns a new
 * string.
 */
#include "foundation/TextEscape.h"

#include <cstdarg>
#include <cstdio>

std::string ExpandEscapes(std::string_view S) {
  std::string out;
  // A two-byte escape gives at most two bytes, so the result never outgrows this reservation.
  out.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\') {
      out += S[i];
      continue;
    }
    if (++i == S.size()) break;
    switch (S[i]) {
      case 'n':
      case 'N': out += "\r\n"; break;
      case 't':
      case 'T': out += '\t'; break;
      default: out += S[i];
    }
  }
  return out;
}

std::string FormatEsc(const char* Fmt, ...) {
  const std::string fmt = ExpandEscapes(Fmt ? Fmt : "");
  va_list args, again;
  va_start(args, Fmt);
  // The measuring vsnprintf uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt.c_str(), args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating zero: for n = 5 the buffer gets 6 bytes and is then cut
    // back to 5.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt.c_str(), again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string XmlEscape(std::string_view S) {
  std::string out;
  out.reserve(S.size() + S.size() / 8);
  for (size_t i = 0; i < S.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative, miss the 0xC2 case and be
    // dropped as controls.
    const unsigned char c = static_cast<unsigned char>(S[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      case 0xC2:
        // U+00A9 and U+00B5 are C2 A9 and C2 B5 in UTF-8.
        if (i + 1 < S.size() && static_cast<unsigned char>(S[i + 1]) == 0xA9) {
          out += "&#169;";
          ++i;
        } else if (i + 1 < S.size() && static_cast<unsigned char>(S[i + 1]) == 0xB5) {
          out += "&#181;";
          ++i;
        } else {
          out += S[i];
        }
        break;
      default:
        if (c >= 32 || c == '\t' || c == '\n' || c == '\r') out += S[i];
    }
  }
  return out;
}

std::string DoubleChar(std::string_view S, char Ch) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    out += c;
    if (c == Ch) out += c;
  }
  return out;
}

std::string MakeSafeName(std::string_view S) {
  auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  while (!S.empty() && blankOrControl(S.front())) S.remove_prefix(1);
  while (!S.empty() && blankOrControl(S.back())) S.remove_suffix(1);
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    else if (blankOrControl(c)) c = '_';
    // The repeat test looks at what was written, not at the input, so "a ( b" gives "A_B": the
    // dropped "(" does not separate the two blanks.
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) out += c;
    else if ((c == '_' || c == '-') && (out.empty() || out.back() != c)) out += c;
  }
  return out;
}
