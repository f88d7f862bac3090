#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

#include "foundation/PartnerBranding.h"
#include "tests/support/TempFolder.h"

namespace {

std::string WithCrc(const std::string& B, bool LowerHex = false) {
  char Hex[9];
  auto Crc = crc32(0, reinterpret_cast<const Bytef*>(B.data()), static_cast<uInt>(B.size()));
  std::snprintf(Hex, sizeof Hex, LowerHex ? "%08lx" : "%08lX", static_cast<unsigned long>(Crc));
  return B + Hex;
}

// A value as a partner's tool writes it: Base64 of the XOR-ed payload plus its CRC in hex.
std::string Encode(const std::string& Payload, std::string_view Key, bool LowerHex = false) {
  std::string X = Payload;
  for (std::size_t i = 0; i < X.size(); ++i) X[i] = static_cast<char>(X[i] ^ Key[i % Key.size()]);
  std::string B(4 * ((X.size() + 2) / 3) + 1, '\0');
  int N = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(B.data()), reinterpret_cast<const unsigned char*>(X.data()),
                          static_cast<int>(X.size()));
  B.resize(static_cast<std::size_t>(N));
  return WithCrc(B, LowerHex);
}

std::string Name(const std::string& N) { return Encode("TXT*" + N, PartnerNameKey); }
std::string Logo(const std::string& L) { return Encode("PNG*" + L, PartnerLogoKey); }

const std::string Header = "Quorante Lantern Configuration ver #2.00\r\n";
const std::string Png = std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) + std::string(300, '\xAB');

}  // namespace

TEST(PartnerBranding, ReadsNameAndLogo) {
  const std::string L = Logo(Png);
  std::string Spread;
  for (std::size_t p = 0; p < L.size(); p += 50)
    Spread += "  " + L.substr(p, 50) + (p + 50 < L.size() ? "~ \r\n" : "\r\n");
  struct Case {
    const char* What;
    std::string File;
    std::string Name;
    std::string Logo;
  };
  const Case Cases[] = {
      {"both values", Header + "COMPANYX=" + Name("Acme IT") + "\r\nCOMPANYLOGOX=" + L + "\r\n", "Acme IT", Png},
      {"header in lower case, LF and CR line ends",
       "quorante lantern configuration ver #2.00\nOTHER=1\rCOMPANYX= " + Name("A") + " \n", "A", ""},
      {"name in lower case", Header + "companyx=" + Name("B") + "\r\n", "B", ""},
      {"blank before the name", Header + " COMPANYX=" + Name("B") + "\r\n", "", ""},
      {"logo over several lines", Header + "COMPANYLOGOX=~\r\n" + Spread + "COMPANYX=" + Name("C") + "\r\n", "C", Png},
      {"empty line ends the value early",
       Header + "COMPANYLOGOX=" + L.substr(0, 40) + "~\r\n\r\n" + L.substr(40) + "\r\n", "", ""},
      {"CRC in lower case", Header + "COMPANYX=" + Encode("TXT*D", PartnerNameKey, true) + "\r\n", "D", ""},
      {"logo payload under the name", Header + "COMPANYX=" + Encode("PNG*x", PartnerNameKey) + "\r\n", "", ""},
      {"wrong key", Header + "COMPANYX=" + Encode("TXT*x", PartnerLogoKey) + "\r\n", "", ""},
      {"second valid entry wins", Header + "COMPANYX=" + Name("E1") + "\r\nCOMPANYX=" + Name("E2") + "\r\n", "E2", ""},
      {"damaged entry keeps the first",
       Header + "COMPANYX=" + Name("F") + "\r\nCOMPANYX=" + Name("G").replace(2, 1, "Z") + "\r\n", "F", ""},
      {"short value", Header + "COMPANYX=ABC\r\n", "", ""},
      {"text after padding", Header + "COMPANYX=" + WithCrc("VFhU=A==") + "\r\n", "", ""},
      {"character outside Base64", Header + "COMPANYX=" + WithCrc("VFh!") + "\r\n", "", ""},
      {"name in the system code page", Header + "COMPANYX=" + Name("M\xFCller") + "\r\n", "M\xC3\xBCller", ""},
      {"wrong header", "Quorante Lantern Configuration ver #1.00\r\nCOMPANYX=" + Name("H") + "\r\n", "", ""},
      {"header line over 120 bytes",
       "Quorante Lantern Configuration ver #2.00" + std::string(90, ' ') + "\r\nCOMPANYX=" + Name("H") + "\r\n", "",
       ""},
      {"empty file", "", "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempFolder Dir;
    WriteWholeFile(Dir / "Q-LConfig.bin", C.File);
    TPartnerBranding B = ReadPartnerBrandingFile(Dir / "Q-LConfig.bin");
    EXPECT_EQ(B.CompanyName, C.Name);
    EXPECT_EQ(std::string(B.CompanyLogo.begin(), B.CompanyLogo.end()), C.Logo);
  }
}

TEST(PartnerBranding, LoadSetsAndEmptiesWhatTheAboutBoxShows) {
  TTempFolder Dir;
  WriteWholeFile(Dir / "b.bin", Header + "COMPANYX=" + Name("Acme") + "\r\nCOMPANYLOGOX=" + Logo("img") + "\r\n");
  LoadPartnerBrandingFile(Dir / "b.bin");
  EXPECT_EQ(PartnerCompanyName, "Acme");
  EXPECT_EQ(PartnerCompanyLogo, (std::vector<std::uint8_t>{'i', 'm', 'g'}));
  LoadPartnerBrandingFile(Dir / "missing.bin");
  EXPECT_EQ(PartnerCompanyName, "");
  EXPECT_TRUE(PartnerCompanyLogo.empty());
  LoadPartnerBrandingFile(Dir / "b.bin");
  LoadPartnerBrandingFile("");
  EXPECT_EQ(PartnerCompanyName, "");
}
