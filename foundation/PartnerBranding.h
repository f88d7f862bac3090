#pragma once
// Reader of the partner-branding file that a distributing partner places beside the
// programs: the partner's company name and logo for the About box.
//
// File: a header line, then NAME=VALUE lines; a value ending in "~" continues on the next
// lines. Each value is Base64 of the payload XOR-ed with the name's key, followed by the
// CRC-32 of that Base64 text as 8 hex digits. Payloads start with "TXT*" (name) or "PNG*" (logo).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view PartnerBrandingHeader = "Quorante Lantern Configuration ver #2.00";
// Scramble keys of the two values; files are only readable with the keys they were written with.
inline constexpr std::string_view PartnerNameKey = "Lq7#vR2xWk";      // "COMPANYX"
inline constexpr std::string_view PartnerLogoKey = "Tz4!mB9qHs6Pd1";  // "COMPANYLOGOX"

struct TPartnerBranding {
  std::string CompanyName;                // UTF-8; empty when the file gave none
  std::vector<std::uint8_t> CompanyLogo;  // image file bytes; empty when the file gave none
};

// Reads the file; never fails: whatever could not be read stays empty, and a damaged value
// leaves an earlier valid one of the same name in place.
TPartnerBranding ReadPartnerBrandingFile(const std::string& FileName);

// What the About box shows, set once at start-up by LoadPartnerBrandingFile.
extern std::string PartnerCompanyName;
extern std::vector<std::uint8_t> PartnerCompanyLogo;

// Empties both, then fills them from the file (an empty name or a missing file gives none).
void LoadPartnerBrandingFile(const std::string& FileName);
