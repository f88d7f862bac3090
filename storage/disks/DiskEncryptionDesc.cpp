/*
 * Builds the readable text for a disk's encryption from its cipher and hash strings. The cipher is
 * cut into a leading algorithm token and the mode after it, both compared without regard to case,
 * and the hash is appended last. Parts that aren't recognised are quoted in the text instead of
 * failing the call.
 */
#include "storage/disks/DiskEncryptionDesc.h"

namespace {
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool IsSeparator(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 1 && u <= 32) || c == '-';
}

// The hyphen is left out, so a token ends at the first one.
bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

std::string GetDiskEncryptionDesc(TBackupFileFormat AFormat, const TDiskEncryption& AEncryption,
                                  bool AWithRemarks) {
  if (AFormat != bffQCOW2) return {};
  const std::string& cipher = AEncryption.Cipher;
  // Only when both are empty; a cipher with an empty hash goes on and ends in an unsupported hash.
  if (cipher.empty() && AEncryption.Hash.empty())
    return std::string("AES 128 bit, CBC, Plain64") +
           (AWithRemarks ? " - (historic, strictly not recommended)"
                         : " - historic, not recommended");
  // For "aes256-xts-plain64" with hash "sha256" the token is "aes256", the hyphen is skipped and
  // the mode is "xts-plain64"; with remarks the result is "AES 256 bit, XTS, Plain64 / SHA256 -
  // (suggested)".
  std::size_t i = 0;
  while (i < cipher.size() && IsSeparator(cipher[i])) ++i;
  const std::size_t tokenStart = i;
  while (i < cipher.size() && IsTokenChar(cipher[i])) ++i;
  const std::string token = cipher.substr(tokenStart, i - tokenStart);
  std::string text;
  if (SameText(token, "aes") || SameText(token, "aes128"))
    text = "AES 128 bit";
  else if (SameText(token, "AES256"))
    text = "AES 256 bit";
  else
    text = "Unsupported " + Quoted(cipher);
  while (i < cipher.size() && IsSeparator(cipher[i])) ++i;
  std::string remark;
  // A prefix test, so "aes192-cbc-plain" still gets its mode after the unsupported text, while a
  // token of another family has the mode only inside the quoted cipher.
  if (StartsWithText(token, "AES")) {
    const std::string mode = Trim(cipher.substr(i));
    if (SameText(mode, "ecb") || StartsWithText(mode, "ecb-"))
      text += ", ECB";
    else if (SameText(mode, "cbc-null"))
      text += ", CBC, Null";
    else if (SameText(mode, "cbc-plain"))
      text += ", CBC, Plain";
    else if (SameText(mode, "cbc-plain64"))
      text += ", CBC, Plain64";
    else if (SameText(mode, "cbc-essiv:sha256"))
      text += ", ESSIV:SHA256";
    else if (SameText(mode, "xts-plain64")) {
      text += ", XTS, Plain64";
      // Held back until the hash is known: it must follow the hash, and an unsupported hash
      // returns without it.
      if (AWithRemarks) remark = " - (suggested)";
    } else
      text += ", Unsupported " + Quoted(mode);
  }
  const std::string hash = Trim(AEncryption.Hash);
  if (SameText(hash, "sha1"))
    text += " / SHA1";
  else if (SameText(hash, "sha256"))
    text += " / SHA256";
  else if (SameText(hash, "sha512"))
    text += " / SHA512";
  else
    return text + " / Unsupported " + Quoted(hash);
  return text + remark;
}
