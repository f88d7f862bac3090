/*
 * Turns the bytes of a VMDK descriptor into UTF-8 text, and such text into a structure of keys and
 * extents. Decoding looks for an encoding declaration in the raw bytes and picks the conversion by
 * it. Parsing takes the text line by line: a trimmed line is tried as a known key, then as an
 * extent, and is otherwise ignored. The scanning helpers advance a shared index, so each step
 * resumes where the previous one stopped. Failures return false with a text in ErrorDesc, which
 * must be empty when parsing starts, because the parser's final result depends on it.
 */
#include "storage/disks/VMDK_Descriptor.h"

#include <iconv.h>

#include <cerrno>
#include <string_view>

#include "foundation/TextUtils.h"
#include "foundation/Utf8.h"

namespace {
constexpr std::int64_t MaxSectors = VMDKMaxDescriptorSectors;
constexpr std::int64_t MaxCodePage = 1000000;

// Line breaks are not separators, so a scan over the whole descriptor cannot slip from one line
// into the next.
bool IsSep(char c) { return c == ' ' || c == '\t'; }

void SkipSeps(std::string_view s, std::size_t& i) {
  while (i < s.size() && IsSep(s[i])) ++i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length test turns the prefix match into a whole-word match, so a longer type that begins
// with ZERO does not count.
bool IsZeroExtent(const TVMDKDescriptorExtent& AExtent) {
  return AExtent.Type.size() == 4 && TextStartsWith("ZERO", AExtent.Type);
}

// Decimal digits at i; false when there are none or the value passes ALimit.
bool ReadNumber(std::string_view s, std::size_t& i, std::int64_t ALimit, std::int64_t& AValue,
                bool& ATooLarge) {
  ATooLarge = false;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  AValue = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    // Past the limit the digits are still consumed but no longer added, so the value cannot
    // overflow and i ends behind the number. With a limit of 1000000, "12345678" stops at 1234567
    // and is reported as too large.
    if (AValue > ALimit) continue;
    AValue = AValue * 10 + (s[i] - '0');
  }
  ATooLarge = AValue > ALimit;
  return true;
}

bool IconvToUtf8(const std::string& ABytes, const std::string& ACharset, std::string& AText,
                 std::string& ErrorDesc) {
  iconv_t cd = iconv_open("UTF-8", ACharset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ErrorDesc = "Unsupported disk descriptor encoding";
    return false;
  }
  // UTF-8 needs at most 4 bytes per character, so 4 per input byte lets a single iconv call do the
  // whole conversion.
  std::string out(ABytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(ABytes.data());
  std::size_t inLeft = ABytes.size();
  char* o = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  // Closed before the result is tested, so the failure path releases the descriptor too.
  iconv_close(cd);
  // Invalid bytes and a multibyte character cut off at the end both arrive here; AText is left
  // unchanged.
  if (rc == static_cast<std::size_t>(-1)) {
    ErrorDesc = "Disk descriptor is not valid text in its encoding (" + ACharset + ")";
    return false;
  }
  // Cuts off the unused tail of the buffer.
  out.resize(out.size() - outLeft);
  AText = std::move(out);
  return true;
}

// Also removes the carriage return of CRLF lines. The unsigned cast keeps UTF-8 bytes from 0x80 up
// from comparing as negative and being trimmed.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

// A key line "KEY = value"; false when the line is not one.
bool KeyLine(std::string_view line, std::string_view key, std::string& AValue) {
  if (!TextStartsWith(key, line)) return false;
  std::size_t i = key.size();
  SkipSeps(line, i);
  // Requiring "=" right after the key and blanks keeps a longer word that starts with the key from
  // matching.
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  SkipSeps(line, i);
  // A quoted value may contain blanks, and text behind its closing quote is ignored. An unquoted
  // value ends at the first blank and may be empty.
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    AValue = std::string(line.substr(i + 1, close - i - 1));
    return true;
  }
  const std::size_t start = i;
  while (i < line.size() && !IsSep(line[i])) ++i;
  AValue = std::string(line.substr(start, i - start));
  return true;
}

// An extent line; AIsExtent false when the line does not begin with an access word.
bool ExtentLine(std::string_view line, bool& AIsExtent, TVMDKDescriptorExtent& AExtent,
                std::string& ErrorDesc) {
  AIsExtent = true;
  std::size_t i;
  if (TextStartsWith("RW", line)) {
    AExtent.Access = vmdkeaRW;
    i = 2;
  } else if (TextStartsWith("RDONLY", line)) {
    AExtent.Access = vmdkeaRDONLY;
    i = 6;
  } else if (TextStartsWith("NOACCESS", line)) {
    AExtent.Access = vmdkeaNOACCESS;
    i = 8;
  } else {
    // Not an error: the caller skips such lines.
    AIsExtent = false;
    return true;
  }
  auto fail = [&](const char* text) {
    ErrorDesc = text;
    return false;
  };
  // A line that begins with an access word but has no blank after it is refused, not ignored.
  if (i >= line.size() || !IsSep(line[i])) return fail("Invalid extent format (1)");
  SkipSeps(line, i);
  bool tooLarge = false;
  if (!ReadNumber(line, i, MaxSectors, AExtent.SizeInSectors_x64, tooLarge))
    return fail("Missing extent size");
  if (tooLarge) return fail("Invalid extent size");
  // Refuses a size with other characters attached, such as 100x.
  if (i >= line.size() || !IsSep(line[i])) return fail("Invalid extent format (2)");
  SkipSeps(line, i);
  std::size_t start = i;
  while (i < line.size() && !IsSep(line[i])) ++i;
  AExtent.Type = std::string(line.substr(start, i - start));
  if (AExtent.Type.empty()) return fail("Missing extent type");
  // A zero extent has no file behind it and may end after its type.
  if (i >= line.size() && TextStartsWith("ZERO", AExtent.Type) && AExtent.Type.size() == 4)
    return true;
  if (i >= line.size() || !IsSep(line[i])) return fail("Invalid extent format (3)");
  SkipSeps(line, i);
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return fail("Invalid extent format (4)");
    AExtent.FileName = std::string(line.substr(i + 1, close - i - 1));
    i = close + 1;
  } else {
    start = i;
    while (i < line.size() && !IsSep(line[i])) ++i;
    AExtent.FileName = std::string(line.substr(start, i - start));
  }
  if (AExtent.FileName.empty()) return fail("Missing extent file name");
  if (i < line.size() && !IsSep(line[i])) return fail("Invalid extent format (5)");
  SkipSeps(line, i);
  // Without digits here the offset keeps its default of 0, and leftover text is caught by the last
  // check.
  if (i < line.size() && IsDigit(line[i])) {
    if (!ReadNumber(line, i, MaxSectors, AExtent.Offset_x64, tooLarge) || tooLarge)
      return fail("Invalid extent offset");
    if (i < line.size() && !IsSep(line[i])) return fail("Invalid extent format (6)");
  }
  SkipSeps(line, i);
  if (i < line.size()) return fail("Invalid extent format (7)");
  return true;
}
}  // namespace

bool DecodeVMDKDescriptor(const std::string& ABytes, std::string& AText, std::string& ErrorDesc) {
  const char* base = ABytes.c_str();
  // The search runs on the undecoded bytes, since the declaration has to be read before the text
  // can be converted. It covers the whole descriptor, not just line starts.
  const char* at = StrLIPosA(base, "encoding", static_cast<int>(ABytes.size()));
  if (!at) {
    AText = SystemCodePageToStr(ABytes);
    return true;
  }
  const std::string_view s(ABytes);
  // 8 is the length of "encoding".
  std::size_t i = static_cast<std::size_t>(at - base) + 8;
  SkipSeps(s, i);
  if (i >= s.size() || s[i] != '=') {
    ErrorDesc = "Unknown disk descriptor encoding format";
    return false;
  }
  ++i;
  SkipSeps(s, i);
  const bool quoted = i < s.size() && s[i] == '"';
  if (quoted) ++i;
  bool utf;
  if (TextStartsWith("UTF", s.substr(i))) {
    utf = true;
    i += 3;
  } else if (TextStartsWith("windows", s.substr(i))) {
    utf = false;
    i += 7;
  } else {
    ErrorDesc = "Unsupported disk descriptor encoding";
    return false;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '-')) ++i;
  std::int64_t number = 0;
  bool tooLarge = false;
  if (!ReadNumber(s, i, MaxCodePage, number, tooLarge)) {
    ErrorDesc = "Invalid disk descriptor encoding";
    return false;
  }
  if (tooLarge) {
    ErrorDesc = "Invalid disk descriptor encoding codepage ( > 1000000 )";
    return false;
  }
  // A closing quote is required just when there was an opening one.
  if (quoted && (i >= s.size() || s[i] != '"')) {
    ErrorDesc = "Invalid disk descriptor encoding codepage (missing \" at end)";
    return false;
  }
  if (utf) {
    if (number != 8) {
      ErrorDesc = "Unsupported disk descriptor encoding";
      return false;
    }
    // Some writers declare UTF-8 and store other bytes; those read as the system code page.
    AText = SystemCodePageToStr(ABytes);
    return true;
  }
  // The number becomes an iconv charset name: "windows-1252" is converted from CP1252.
  return IconvToUtf8(ABytes, "CP" + std::to_string(number), AText, ErrorDesc);
}

bool ParseVMDKDescriptor(const std::string& AText, TVMDKDescriptor& ADescriptor,
                         std::string& ErrorDesc) {
  ADescriptor = TVMDKDescriptor{};
  bool hasVersion = false, hasCID = false, hasParentCID = false, hasCreateType = false;
  std::size_t pos = 0;
  std::int64_t totalSectors = 0;
  // With <= a last line without a line break is handled like the others; pos then becomes size + 1
  // and ends the loop.
  while (pos <= AText.size()) {
    std::size_t end = AText.find('\n', pos);
    if (end == std::string::npos) end = AText.size();
    const std::string line = Trim(std::string_view(AText).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string value;
    // When a key is repeated, the later value replaces the earlier one.
    if (KeyLine(line, "version", value)) {
      ADescriptor.Version = value;
      hasVersion = true;
    } else if (KeyLine(line, "CID", value)) {
      ADescriptor.ContentID = value;
      hasCID = true;
    } else if (KeyLine(line, "parentCID", value)) {
      ADescriptor.ParentContentID = value;
      hasParentCID = true;
    } else if (KeyLine(line, "createType", value)) {
      ADescriptor.CreateType = value;
      hasCreateType = true;
    } else if (KeyLine(line, "parentFileNameHint", value)) {
      ADescriptor.ParentFileNameHint = value;
    } else {
      bool isExtent = false;
      TVMDKDescriptorExtent e;
      if (!ExtentLine(line, isExtent, e, ErrorDesc)) return false;
      if (!isExtent) continue;
      // Both operands are at most 2^44, so the sum stays within 2^45 and cannot overflow before
      // the test below.
      totalSectors += e.SizeInSectors_x64;
      if (totalSectors > MaxSectors) {
        ErrorDesc = "Invalid extent size";
        return false;
      }
      // Zero extents in a row read as one: a descriptor of short zero lines costs one entry.
      if (IsZeroExtent(e) && !ADescriptor.Extents.empty() && IsZeroExtent(ADescriptor.Extents.back())) {
        ADescriptor.Extents.back().SizeInSectors_x64 += e.SizeInSectors_x64;
        continue;
      }
      ADescriptor.Extents.push_back(std::move(e));
    }
  }
  // Checked after the whole text is read, so the keys may come in any order; the first problem in
  // this chain is the one reported.
  if (!hasVersion)
    ErrorDesc = "Missing disk descriptor version";
  else if (ADescriptor.Version != "1")
    ErrorDesc = "Unsupported disk descriptor version \"" + ADescriptor.Version + "\"";
  else if (!hasCID)
    ErrorDesc = "Missing disk descriptor content ID (CID)";
  else if (!hasParentCID)
    ErrorDesc = "Missing disk descriptor parent content ID (parentCID)";
  else if (!hasCreateType)
    ErrorDesc = "Missing disk descriptor create type";
  return ErrorDesc.empty();
}
