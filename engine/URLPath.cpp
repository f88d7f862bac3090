/*
 * Both encoders walk the input byte by byte, keep or replace each one, and share one helper for
 * the hex form.
 */
#include "engine/URLPath.h"

namespace {

// The high four bits pick the first digit, the low four the second: "/" is 0x2F and gives "%2F".
void AppendHex(std::string& Out, unsigned char C) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  Out += '%';
  Out += Digits[C >> 4];
  Out += Digits[C & 0x0F];
}

}  // namespace

std::string EncodeURLPath(std::string_view S) {
  static constexpr std::string_view Reserved = "#$%&*+,/:;<=>?@[]^`{|}~\"\\";
  std::string out;
  out.reserve(S.size());
  for (const char ch : S) {
    // Where char is signed, a UTF-8 byte above 127 would be negative and pass the test below
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 32)
      out += "%20";
    else if (Reserved.find(ch) != std::string_view::npos)
      AppendHex(out, c);
    else
      out += ch;
  }
  return out;
}

std::string EncodeOVFHref(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (const char ch : S) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' ||
                      c == '-' || c == '.' || c == '_';
    if (keep)
      out += ch;
    else
      AppendHex(out, c);
  }
  return out;
}
