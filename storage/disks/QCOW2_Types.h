#pragma once
// On-disk structures of QCOW2 images shared by the writer and the reader. The file is
// big-endian; the records here are in host order and converted at the edge (Load/Store).
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/BigEndian.h"

inline constexpr std::uint32_t QCOW2Magic = 0x514649FB;  // "QFI" 0xFB
inline constexpr int QCOW2MinClusterBits = 9;
inline constexpr int QCOW2MaxClusterBits = 21;
inline constexpr std::uint32_t QCOW2HeaderV2Size = 72;
inline constexpr std::uint32_t QCOW2HeaderV3Size = 104;
// Largest L1 table, in entries, that readers of the format open (a 32 MiB table). The writer
// refuses a disk that would need more, rather than write an image nobody can open.
inline constexpr std::int64_t QCOW2MaxL1Entries = 32 * 1024 * 1024 / 8;

// Header extension types.
inline constexpr std::uint32_t QCOW2ExtEnd = 0;
inline constexpr std::uint32_t QCOW2ExtBackingFormat = 0xE2792ACA;
inline constexpr std::uint32_t QCOW2ExtFeatureNames = 0x6803F857;
inline constexpr std::uint32_t QCOW2ExtCryptoHeader = 0x0537BE77;

// Crypt methods.
inline constexpr std::uint32_t QCOW2CryptNone = 0;
inline constexpr std::uint32_t QCOW2CryptAES = 1;
inline constexpr std::uint32_t QCOW2CryptLUKS = 2;

// L1/L2 entry bits.
inline constexpr std::uint64_t QCOW2OflagCopied = 0x8000000000000000ull;
inline constexpr std::uint64_t QCOW2OflagCompressed = 0x4000000000000000ull;
inline constexpr std::uint64_t QCOW2OflagZero = 1;
inline constexpr std::uint64_t QCOW2OffsetMask = 0x00FFFFFFFFFFFE00ull;

// Identifier of the format in OVF descriptors.
inline constexpr const char* QCOW2OVFFormat = "https://www.qemu.org/docs/master/interop/qcow2.html";

struct TQCOW2_Header_V2 {
  std::uint32_t Magic = 0;
  std::uint32_t Version = 0;
  std::uint64_t BackingFileOffset_x64 = 0;
  std::uint32_t BackingFileSize = 0;
  std::uint32_t ClusterBits = 0;
  std::uint64_t DiskSize_x64 = 0;
  std::uint32_t CryptMethod = 0;
  std::uint32_t L1_Entries = 0;
  std::uint64_t L1_Offset_x64 = 0;
  std::uint64_t RefCnt_Offset_x64 = 0;
  std::uint32_t RefCnt_Clusters = 0;
  std::uint32_t SnapshotsCount = 0;
  std::uint64_t SnapshotsOffset_x64 = 0;

  void Load(const std::uint8_t* p) {
    Magic = GetBE32(p);
    Version = GetBE32(p + 4);
    BackingFileOffset_x64 = GetBE64(p + 8);
    BackingFileSize = GetBE32(p + 16);
    ClusterBits = GetBE32(p + 20);
    DiskSize_x64 = GetBE64(p + 24);
    CryptMethod = GetBE32(p + 32);
    L1_Entries = GetBE32(p + 36);
    L1_Offset_x64 = GetBE64(p + 40);
    RefCnt_Offset_x64 = GetBE64(p + 48);
    RefCnt_Clusters = GetBE32(p + 56);
    SnapshotsCount = GetBE32(p + 60);
    SnapshotsOffset_x64 = GetBE64(p + 64);
  }
  void Store(std::uint8_t* p) const {
    PutBE32(p, Magic);
    PutBE32(p + 4, Version);
    PutBE64(p + 8, BackingFileOffset_x64);
    PutBE32(p + 16, BackingFileSize);
    PutBE32(p + 20, ClusterBits);
    PutBE64(p + 24, DiskSize_x64);
    PutBE32(p + 32, CryptMethod);
    PutBE32(p + 36, L1_Entries);
    PutBE64(p + 40, L1_Offset_x64);
    PutBE64(p + 48, RefCnt_Offset_x64);
    PutBE32(p + 56, RefCnt_Clusters);
    PutBE32(p + 60, SnapshotsCount);
    PutBE64(p + 64, SnapshotsOffset_x64);
  }
};

// Follows the version-2 part in version 3 images.
struct TQCOW2_Header_V3 {
  std::uint64_t Incompatible_Features = 0;
  std::uint64_t Compatible_Features = 0;
  std::uint64_t Autoclear_Features = 0;
  std::uint32_t RefCount_Order = 0;
  std::uint32_t Header_Length = 0;

  void Load(const std::uint8_t* p) {
    Incompatible_Features = GetBE64(p);
    Compatible_Features = GetBE64(p + 8);
    Autoclear_Features = GetBE64(p + 16);
    RefCount_Order = GetBE32(p + 24);
    Header_Length = GetBE32(p + 28);
  }
  void Store(std::uint8_t* p) const {
    PutBE64(p, Incompatible_Features);
    PutBE64(p + 8, Compatible_Features);
    PutBE64(p + 16, Autoclear_Features);
    PutBE32(p + 24, RefCount_Order);
    PutBE32(p + 28, Header_Length);
  }
};

// Header bytes beyond 104 that a longer version-3 header carries; never written.
struct TQCOW2_Header_AdditionalFields {
  std::uint8_t Compression_Type = 0;
  std::uint8_t Padding[7] = {};
};

// An entry of the feature-name table extension; kept, not interpreted.
struct TQCOW2_FeatureName {
  std::uint8_t FType = 0;
  std::uint8_t Bit = 0;
  char Name[46] = {};
};
