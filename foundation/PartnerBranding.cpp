/*
 * Reads a partner's company name and logo from a text file of name=value lines. The first line
 * must match the expected header; after it, ReadPartnerBrandingFile joins continued values and
 * passes the two known names to DecodeValue, which checks the trailer, decodes Base64, applies the
 * key and compares the prefix. LoadPartnerBrandingFile puts the result into the two global
 * variables.
 */
#include "foundation/PartnerBranding.h"

#include <optional>

#include "foundation/ByteCoding.h"
#include "foundation/Crc32.h"
#include "foundation/FileStream.h"
#include "foundation/LnStreamReader.h"
#include "foundation/TextUtils.h"
#include "foundation/Utf8.h"

std::string PartnerCompanyName;
std::vector<std::uint8_t> PartnerCompanyLogo;

namespace {

// A first line longer than this makes the read return false, so a file of another kind is refused
// without its whole first line being loaded.
constexpr int MaxHeaderBytes = 120;

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict form: only the alphabet, and once "=" appears only "=" may follow. Trailing bits
// that make no whole byte are dropped. Anything else decodes to nothing.
std::string DecodeBase64Strict(std::string_view S) {
  std::string Out;
  std::uint32_t Acc = 0;
  int Bits = 0;
  bool Padding = false;
  for (char c : S) {
    if (c == '=') {
      Padding = true;
      continue;
    }
    int d = Base64Digit(c);
    if (d < 0 || Padding) return {};
    // Older bits may run off the top of Acc: at most 12 are pending at this point. "TWE=" brings
    // 18 bits, giving the two bytes "Ma" and dropping 2.
    Acc = (Acc << 6) | static_cast<std::uint32_t>(d);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out += static_cast<char>((Acc >> Bits) & 0xFF);
    }
  }
  return Out;
}

// The payload of one value after its prefix; none when the trailer or the prefix does not hold.
std::optional<std::string> DecodeValue(std::string Value, std::string_view Key, std::string_view Prefix) {
  if (!CheckStripCrcHexA(Value)) return std::nullopt;
  std::string P;
  XorStrA(DecodeBase64Strict(Value), Key, P);
  // A payload shorter than the prefix fails here too, so the substr below starts within the
  // string.
  if (P.compare(0, Prefix.size(), Prefix) != 0) return std::nullopt;
  return P.substr(Prefix.size());
}

}  // namespace

TPartnerBranding ReadPartnerBrandingFile(const std::string& FileName) {
  // Declared outside the try, so values already decoded survive an exception.
  TPartnerBranding R;
  if (FileName.empty()) return R;
  try {
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    TLnStreamReaderEx In(File, teAnsi);
    std::string Line;
    if (!In.ReadLnStrMaxBytesAnsi(MaxHeaderBytes, Line) || !SameTextAscii(Line, PartnerBrandingHeader)) return R;
    while (In.ReadLnStrAnsi(Line)) {
      auto Eq = Line.find('=');
      if (Eq == std::string::npos || Eq == 0 || Eq + 1 == Line.size()) continue;
      const std::string Name = UpperCaseAscii(std::string_view(Line).substr(0, Eq));
      std::string Value = TrimText(std::string_view(Line).substr(Eq + 1));
      if (!Value.empty() && Value.back() == '~') {
        Value.pop_back();
        std::string Next;
        // Uses up the continuation lines, so the outer loop does not take them for entries: "ab~"
        // followed by "cd" gives "abcd". A blank line or the end of the file also ends the value.
        while (In.ReadLnStrAnsi(Next)) {
          Next = TrimText(Next);
          if (Next.empty()) break;
          if (Next.back() != '~') {
            Value += Next;
            break;
          }
          Next.pop_back();
          Value += Next;
        }
      }
      if (Name == "COMPANYX") {
        // A value that fails its checks leaves the field unchanged; of several good ones the last
        // wins.
        if (auto P = DecodeValue(Value, PartnerNameKey, "TXT*")) R.CompanyName = SystemCodePageToStr(*P);
      } else if (Name == "COMPANYLOGOX") {
        if (auto P = DecodeValue(Value, PartnerLogoKey, "PNG*")) R.CompanyLogo.assign(P->begin(), P->end());
      }
    }
  } catch (...) {
    // Unreadable rest of the file: keep what was read.
  }
  return R;
}

void LoadPartnerBrandingFile(const std::string& FileName) {
  // Emptied first, so a file that cannot be read leaves no earlier branding behind.
  PartnerCompanyName.clear();
  PartnerCompanyLogo.clear();
  TPartnerBranding B = ReadPartnerBrandingFile(FileName);
  PartnerCompanyName = std::move(B.CompanyName);
  PartnerCompanyLogo = std::move(B.CompanyLogo);
}
