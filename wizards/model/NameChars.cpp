#include "wizards/model/NameChars.h"

namespace {

// The byte length of the UTF-8 character starting at S[I]; 1 for a byte that starts none.
std::size_t CharLength(std::string_view S, std::size_t I) {
  const auto b = static_cast<unsigned char>(S[I]);
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (n == 1 || I + n > S.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(S[I + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

bool CheckNameChars(std::string_view AText, std::string_view ASet, std::string& ABadChar) {
  ABadChar.clear();
  for (std::size_t i = 0; i < AText.size();) {
    const std::size_t n = CharLength(AText, i);
    // Only single-byte characters can be in the set; anything above ASCII never is.
    if (n != 1 || static_cast<unsigned char>(AText[i]) >= 0x80 || ASet.find(AText[i]) == std::string_view::npos) {
      ABadChar.assign(AText.substr(i, n));
      return false;
    }
    i += n;
  }
  return true;
}

std::string InvalidNameCharText(const std::string& ABadChar, const std::string& AWhat) {
  return "Invalid character \"" + ABadChar + "\" found in the " + AWhat +
         "\r\n\r\nOnly alpha numeric characters and \"_\", \"-\" are allowed.";
}
