/*
 * Turns a UTF-8 password into the distinct byte strings to try as key input, converting with iconv
 * and keeping each form in a wiping buffer.
 */
#include "storage/crypto/PasswordBytes.h"

#include <iconv.h>

namespace {

// False when some character has no Windows-1252 form.
bool ToWindows1252(const std::string& utf8, TSecureBytes& out) {
  iconv_t cd = iconv_open("WINDOWS-1252", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  TSecureBytes in(utf8.begin(), utf8.end());
  // One output byte per input byte is enough, as a Windows-1252 character takes one byte and its
  // UTF-8 form at least one. "é" goes in as C3 A9 and comes out as E9.
  out.assign(in.size() + 1, 0);
  char* src = reinterpret_cast<char*>(in.data());
  char* dst = reinterpret_cast<char*>(out.data());
  size_t srcLeft = in.size(), dstLeft = out.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0;
  iconv_close(cd);
  if (!ok) return false;
  out.resize(out.size() - dstLeft);
  return true;
}

}  // namespace

std::vector<TSecureBytes> PasswordEncodings(const std::string& utf8Password) {
  std::vector<TSecureBytes> forms;
  forms.push_back(SecureBytesOf(utf8Password));
  TSecureBytes ansi;
  // A pure ASCII password has the same bytes in both encodings and yields one form.
  if (ToWindows1252(utf8Password, ansi) && ansi != forms.front()) forms.push_back(std::move(ansi));
  return forms;
}
