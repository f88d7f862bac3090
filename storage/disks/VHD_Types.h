#pragma once
// On-disk records of VHD images. Numbers are big-endian in the file and host order in these
// structs; Encode/Decode convert at the edge. Field names follow the published format.
#include <cstdint>
#include <string>

#include "foundation/BigEndian.h"
#include "storage/disks/DiskTypes.h"

inline constexpr std::uint32_t VHDFormatVersion = 0x00010000;
inline constexpr std::uint32_t VHDDiskTypeFixed = 2;
inline constexpr std::uint32_t VHDDiskTypeDynamic = 3;
inline constexpr std::uint32_t VHDDiskTypeDifferencing = 4;
inline constexpr std::uint32_t VHDBlockSize = 0x00200000;  // what we write: 2 MiB
inline constexpr std::uint32_t VHDBATUnused = 0xFFFFFFFF;
inline constexpr int VHDSectorSize = 512;
inline constexpr int VHDFooterSize = 512;
inline constexpr int VHDHeaderSize = 1024;
inline constexpr int VHDLocatorCount = 8;
// Format identifier OVF descriptors use for VHD images.
inline constexpr const char* VHDOVFFormat = "http://go.microsoft.com/fwlink/?LinkId=137171";

struct TVHD_Footer {
  char Cookie[8] = {};
  std::uint32_t Features = 0;
  std::uint32_t FormatVersion = 0;
  std::int64_t DataOffset_x64 = 0;
  std::uint32_t TimeStamp = 0;
  char CreatorApp[4] = {};
  std::uint32_t CreatorVer = 0;
  char CreatorHostOS[4] = {};
  std::int64_t OriginalSize_x64 = 0;
  std::int64_t CurrentSize_x64 = 0;
  std::uint16_t Cylinders = 0;
  std::uint8_t Heads = 0;
  std::uint8_t SectorsPerTrack = 0;
  std::uint32_t DiskType = 0;
  std::uint32_t Checksum = 0;
  TGUID UniqueId;
  std::uint8_t SavedState = 0;
};

struct TVHD_ParentLocatorEntry {
  char PlatformCode[4] = {};
  std::uint32_t PlatformDataSpace = 0;   // sectors the data occupies
  std::uint32_t PlatformDataLength = 0;  // data bytes
  std::int64_t PlatformDataOffset = 0;
};

struct TVHD_DynamicHeader {
  char Cookie[8] = {};
  std::int64_t DataOffset_x64 = 0;
  std::int64_t TableOffset_x64 = 0;
  std::uint32_t HeaderVersion = 0;
  std::uint32_t MaxTableEntries = 0;
  std::uint32_t BlockSize = 0;
  std::uint32_t Checksum = 0;
  TGUID ParentUniqueID;
  std::uint32_t ParentTimeStamp = 0;
  std::uint8_t ParentUnicodeName[512] = {};  // UTF-16 big-endian, zero-padded
  TVHD_ParentLocatorEntry ParentLocatorEntry[VHDLocatorCount];
};

// One's complement of the byte sum (all bits set for an empty buffer).
std::uint32_t VHDChecksum(const void* Buffer, std::size_t Count);

// Encode writes the whole record with the checksum the struct holds; EncodeFooterChecked and
// EncodeHeaderChecked compute and store it first.
void EncodeFooter(const TVHD_Footer& F, std::uint8_t Out[VHDFooterSize]);
void DecodeFooter(const std::uint8_t In[VHDFooterSize], TVHD_Footer& F);
void EncodeFooterChecked(TVHD_Footer& F, std::uint8_t Out[VHDFooterSize]);
void EncodeHeader(const TVHD_DynamicHeader& H, std::uint8_t Out[VHDHeaderSize]);
void DecodeHeader(const std::uint8_t In[VHDHeaderSize], TVHD_DynamicHeader& H);
void EncodeHeaderChecked(TVHD_DynamicHeader& H, std::uint8_t Out[VHDHeaderSize]);
// Checksum of an encoded record with its checksum field taken as 0.
std::uint32_t FooterChecksum(const std::uint8_t In[VHDFooterSize]);
std::uint32_t HeaderChecksum(const std::uint8_t In[VHDHeaderSize]);

// CHS geometry of the published rule for a disk of TotalSectors sectors.
void CalcVHDGeometry(std::int64_t TotalSectors, std::uint16_t& Cylinders, std::uint8_t& Heads,
                     std::uint8_t& SectorsPerTrack);

// GUIDs: first three fields big-endian, the last 8 bytes as they are.
void EncodeVHDGuid(const TGUID& G, std::uint8_t Out[16]);
TGUID DecodeVHDGuid(const std::uint8_t In[16]);

// Sector bitmaps are most-significant-bit first: sector s of a block is bit 7 - (s mod 8) of
// byte s div 8.
inline bool VHDBitmapTest(const std::uint8_t* Bitmap, std::int64_t Sector) {
  return (Bitmap[Sector >> 3] >> (7 - (Sector & 7))) & 1;
}
inline void VHDBitmapSet(std::uint8_t* Bitmap, std::int64_t Sector) {
  Bitmap[Sector >> 3] |= static_cast<std::uint8_t>(0x80 >> (Sector & 7));
}

// Name of a disk type for error texts.
const char* VHDDiskTypeName(std::uint32_t DiskType, char* Buffer, std::size_t BufferSize);

// Parent names are stored as UTF-16. Invalid input becomes U+FFFD.
std::u16string VHDUtf8ToUtf16(const std::string& S);
std::string VHDUtf16ToUtf8(const std::u16string& S);
