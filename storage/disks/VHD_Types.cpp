/*
 * Converts VHD footers and dynamic headers between structs and raw bytes, and provides their
 * checksums, disk geometry and name conversion. Each encoder and its decoder use the same literal
 * offsets, so a change to one must be made in the other. Decoding verifies nothing: a record is
 * checked by comparing its stored Checksum with the one recomputed from the raw bytes.
 */
#include "storage/disks/VHD_Types.h"

#include <cstdio>
#include <cstring>

#include "foundation/BigEndian.h"

// The bytes 1, 2, 3 sum to 6 and give 0xFFFFFFF9.
std::uint32_t VHDChecksum(const void* Buffer, std::size_t Count) {
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < Count; ++i) sum += p[i];
  return ~sum;
}

// Fields are written one by one because a plain copy of the struct on a little-endian host would
// reverse the first three. D1 of 0x01020304 becomes the bytes 01 02 03 04.
void EncodeVHDGuid(const TGUID& G, std::uint8_t Out[16]) {
  PutBE32(Out, G.D1);
  PutBE16(Out + 4, G.D2);
  PutBE16(Out + 6, G.D3);
  std::memcpy(Out + 8, G.D4, 8);
}

TGUID DecodeVHDGuid(const std::uint8_t In[16]) {
  TGUID g;
  g.D1 = GetBE32(In);
  g.D2 = GetBE16(In + 4);
  g.D3 = GetBE16(In + 6);
  std::memcpy(g.D4, In + 8, 8);
  return g;
}

// Clearing first leaves bytes 85 to 511 zero, and the checksum covers them. The signed offsets and
// sizes keep their bits through the casts, so -1 is stored as eight FF bytes.
void EncodeFooter(const TVHD_Footer& F, std::uint8_t Out[VHDFooterSize]) {
  std::memset(Out, 0, VHDFooterSize);
  std::memcpy(Out, F.Cookie, 8);
  PutBE32(Out + 8, F.Features);
  PutBE32(Out + 12, F.FormatVersion);
  PutBE64(Out + 16, static_cast<std::uint64_t>(F.DataOffset_x64));
  PutBE32(Out + 24, F.TimeStamp);
  std::memcpy(Out + 28, F.CreatorApp, 4);
  PutBE32(Out + 32, F.CreatorVer);
  std::memcpy(Out + 36, F.CreatorHostOS, 4);
  PutBE64(Out + 40, static_cast<std::uint64_t>(F.OriginalSize_x64));
  PutBE64(Out + 48, static_cast<std::uint64_t>(F.CurrentSize_x64));
  PutBE16(Out + 56, F.Cylinders);
  Out[58] = F.Heads;
  Out[59] = F.SectorsPerTrack;
  PutBE32(Out + 60, F.DiskType);
  PutBE32(Out + 64, F.Checksum);
  EncodeVHDGuid(F.UniqueId, Out + 68);
  Out[84] = F.SavedState;
}

// Bytes past 84 are not kept, so encoding the struct again may not reproduce the input. A 64-bit
// value with its top bit set comes out negative, which range checks must allow for.
void DecodeFooter(const std::uint8_t In[VHDFooterSize], TVHD_Footer& F) {
  std::memcpy(F.Cookie, In, 8);
  F.Features = GetBE32(In + 8);
  F.FormatVersion = GetBE32(In + 12);
  F.DataOffset_x64 = static_cast<std::int64_t>(GetBE64(In + 16));
  F.TimeStamp = GetBE32(In + 24);
  std::memcpy(F.CreatorApp, In + 28, 4);
  F.CreatorVer = GetBE32(In + 32);
  std::memcpy(F.CreatorHostOS, In + 36, 4);
  F.OriginalSize_x64 = static_cast<std::int64_t>(GetBE64(In + 40));
  F.CurrentSize_x64 = static_cast<std::int64_t>(GetBE64(In + 48));
  F.Cylinders = GetBE16(In + 56);
  F.Heads = In[58];
  F.SectorsPerTrack = In[59];
  F.DiskType = GetBE32(In + 60);
  F.Checksum = GetBE32(In + 64);
  F.UniqueId = DecodeVHDGuid(In + 68);
  F.SavedState = In[84];
}

// Works on a copy so the caller's record keeps its stored checksum for the comparison.
std::uint32_t FooterChecksum(const std::uint8_t In[VHDFooterSize]) {
  std::uint8_t copy[VHDFooterSize];
  std::memcpy(copy, In, VHDFooterSize);
  std::memset(copy + 64, 0, 4);
  return VHDChecksum(copy, VHDFooterSize);
}

// The sum must be taken while the field is 0, as FooterChecksum does, or the two would never
// agree. Only then are the four bytes patched; F receives the value as well.
void EncodeFooterChecked(TVHD_Footer& F, std::uint8_t Out[VHDFooterSize]) {
  F.Checksum = 0;
  EncodeFooter(F, Out);
  F.Checksum = VHDChecksum(Out, VHDFooterSize);
  PutBE32(Out + 64, F.Checksum);
}

// The clearing also covers what no field fills: bytes 60 to 63, bytes 12 to 15 of each locator
// entry, and everything from 768 on.
void EncodeHeader(const TVHD_DynamicHeader& H, std::uint8_t Out[VHDHeaderSize]) {
  std::memset(Out, 0, VHDHeaderSize);
  std::memcpy(Out, H.Cookie, 8);
  PutBE64(Out + 8, static_cast<std::uint64_t>(H.DataOffset_x64));
  PutBE64(Out + 16, static_cast<std::uint64_t>(H.TableOffset_x64));
  PutBE32(Out + 24, H.HeaderVersion);
  PutBE32(Out + 28, H.MaxTableEntries);
  PutBE32(Out + 32, H.BlockSize);
  PutBE32(Out + 36, H.Checksum);
  EncodeVHDGuid(H.ParentUniqueID, Out + 40);
  PutBE32(Out + 56, H.ParentTimeStamp);
  std::memcpy(Out + 64, H.ParentUnicodeName, 512);
  for (int i = 0; i < VHDLocatorCount; ++i) {
    // Entries are 24 bytes apart, so the last one starts at 744 and ends at 768.
    std::uint8_t* e = Out + 576 + 24 * i;
    const TVHD_ParentLocatorEntry& l = H.ParentLocatorEntry[i];
    std::memcpy(e, l.PlatformCode, 4);
    PutBE32(e + 4, l.PlatformDataSpace);
    PutBE32(e + 8, l.PlatformDataLength);
    PutBE64(e + 16, static_cast<std::uint64_t>(l.PlatformDataOffset));
  }
}

// Locator lengths and offsets are taken as stored, so they need a range check before being used to
// read the file.
void DecodeHeader(const std::uint8_t In[VHDHeaderSize], TVHD_DynamicHeader& H) {
  std::memcpy(H.Cookie, In, 8);
  H.DataOffset_x64 = static_cast<std::int64_t>(GetBE64(In + 8));
  H.TableOffset_x64 = static_cast<std::int64_t>(GetBE64(In + 16));
  H.HeaderVersion = GetBE32(In + 24);
  H.MaxTableEntries = GetBE32(In + 28);
  H.BlockSize = GetBE32(In + 32);
  H.Checksum = GetBE32(In + 36);
  H.ParentUniqueID = DecodeVHDGuid(In + 40);
  H.ParentTimeStamp = GetBE32(In + 56);
  std::memcpy(H.ParentUnicodeName, In + 64, 512);
  for (int i = 0; i < VHDLocatorCount; ++i) {
    const std::uint8_t* e = In + 576 + 24 * i;
    TVHD_ParentLocatorEntry& l = H.ParentLocatorEntry[i];
    std::memcpy(l.PlatformCode, e, 4);
    l.PlatformDataSpace = GetBE32(e + 4);
    l.PlatformDataLength = GetBE32(e + 8);
    l.PlatformDataOffset = static_cast<std::int64_t>(GetBE64(e + 16));
  }
}

std::uint32_t HeaderChecksum(const std::uint8_t In[VHDHeaderSize]) {
  std::uint8_t copy[VHDHeaderSize];
  std::memcpy(copy, In, VHDHeaderSize);
  std::memset(copy + 36, 0, 4);
  return VHDChecksum(copy, VHDHeaderSize);
}

// Same order as EncodeFooterChecked, with the checksum field at offset 36.
void EncodeHeaderChecked(TVHD_DynamicHeader& H, std::uint8_t Out[VHDHeaderSize]) {
  H.Checksum = 0;
  EncodeHeader(H, Out);
  H.Checksum = VHDChecksum(Out, VHDHeaderSize);
  PutBE32(Out + 36, H.Checksum);
}

// Tries 17, 31 and then 63 sectors per track until the cylinders fit. For 4194304 sectors, 17
// would need 241 heads and 31 gives 135300 tracks against a limit of 16384, so 63 is used: 4161
// cylinders, 16 heads. That covers 4194288 sectors; the divisions round down, so the geometry can
// fall short of the disk.
void CalcVHDGeometry(std::int64_t TotalSectors, std::uint16_t& Cylinders, std::uint8_t& Heads,
                     std::uint8_t& SectorsPerTrack) {
  std::int64_t total = TotalSectors;
  // The cap keeps the cylinder count at 65535 or less, so it fits its 16-bit field.
  if (total > 65535LL * 16 * 255) total = 65535LL * 16 * 255;
  if (total < 0) total = 0;
  std::int64_t spt, heads, cylTimesHeads;
  if (total >= 65535LL * 16 * 63) {
    spt = 255;
    heads = 16;
    cylTimesHeads = total / spt;
  } else {
    spt = 17;
    cylTimesHeads = total / spt;
    heads = (cylTimesHeads + 1023) / 1024;
    if (heads < 4) heads = 4;
    // Heads were rounded up, so the first test is met only by an exact multiple: 5120 tracks give
    // 5 heads and exactly 1024 cylinders, one too many.
    if (cylTimesHeads >= heads * 1024 || heads > 16) {
      spt = 31;
      heads = 16;
      cylTimesHeads = total / spt;
    }
    if (cylTimesHeads >= heads * 1024) {
      spt = 63;
      heads = 16;
      cylTimesHeads = total / spt;
    }
  }
  Cylinders = static_cast<std::uint16_t>(cylTimesHeads / heads);
  Heads = static_cast<std::uint8_t>(heads);
  SectorsPerTrack = static_cast<std::uint8_t>(spt);
}

// The result may point into Buffer, so Buffer must outlive its use.
const char* VHDDiskTypeName(std::uint32_t DiskType, char* Buffer, std::size_t BufferSize) {
  switch (DiskType) {
    case 0: return "None";
    case 1: case 5: case 6: return "Reserved (deprecated)";
    case 2: return "Fixed";
    case 3: return "Dynamic";
    case 4: return "Differencing";
    default:
      std::snprintf(Buffer, BufferSize, "Unknown (0x%x)", DiskType);
      return Buffer;
  }
}

// A bad sequence consumes one byte, so a valid character after it survives: C3 41 gives U+FFFD and
// then A.
std::u16string VHDUtf8ToUtf16(const std::string& S) {
  std::u16string out;
  std::size_t i = 0;
  const std::size_t n = S.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(S[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 || (c & 0xF0) == 0xE0 || (c & 0xF8) == 0xF0) {
      len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
      std::uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      // Checked before the loop so that a sequence cut off by the end of the string is not read
      // past it.
      bool ok = i + len <= n;
      for (std::size_t k = 1; ok && k < len; ++k) {
        const auto cc = static_cast<unsigned char>(S[i + k]);
        if ((cc & 0xC0) != 0x80) ok = false;
        v = (v << 6) | (cc & 0x3F);
      }
      // The smallest value each length may carry; it rejects overlong forms such as C0 80, which
      // becomes two U+FFFD.
      const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
      if (ok && v >= minimum && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF))
        cp = v;
      else
        len = 1;
    }
    i += len;
    // U+1F600 leaves 0xF600, which splits into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// S holds host-order units, so a big-endian header name must be swapped first. Zero units are
// kept, so padding has to be cut off by the caller. Unpaired surrogates become U+FFFD.
std::string VHDUtf16ToUtf8(const std::u16string& S) {
  std::string out;
  for (std::size_t i = 0; i < S.size(); ++i) {
    std::uint32_t cp = S[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < S.size() && S[i + 1] >= 0xDC00 &&
        S[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (S[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}
