#pragma once
// On-disk structures of VMDK extents, declared once with the format's field names. All integers
// in the files are little-endian; the structures are used as they lie in memory, so the build
// is limited to little-endian hosts.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

static_assert(std::endian::native == std::endian::little, "VMDK structures are little-endian");

inline constexpr std::int32_t VMDKSectorSize = 512;
inline constexpr std::uint32_t VMDKSparseMagic = 0x564D444B;  // "KDMV"
inline constexpr std::uint32_t VMDKCOWDMagic = 0x44574F43;    // "COWD"
inline constexpr std::int32_t VMDKGTEsPerGT = 512;            // hosted grain table entries
inline constexpr std::int32_t VMDKCOWDGTEsPerGT = 4096;       // COWD grain table entries
inline constexpr std::uint32_t VMDKZeroedGrainEntry = 1;

// Hosted sparse header flags.
inline constexpr std::uint32_t VMDKFlagNewLineTest = 1u << 0;
inline constexpr std::uint32_t VMDKFlagRedundantGT = 1u << 1;
inline constexpr std::uint32_t VMDKFlagZeroedGrains = 1u << 2;
inline constexpr std::uint32_t VMDKFlagCompressed = 1u << 16;
inline constexpr std::uint32_t VMDKFlagMarkers = 1u << 17;

inline constexpr std::uint16_t VMDKCompressionNone = 0;
inline constexpr std::uint16_t VMDKCompressionDeflate = 1;

// Metadata marker types of stream-optimized extents.
inline constexpr std::uint32_t VMDKMarkerEOS = 0;
inline constexpr std::uint32_t VMDKMarkerGT = 1;
inline constexpr std::uint32_t VMDKMarkerGD = 2;
inline constexpr std::uint32_t VMDKMarkerFooter = 3;

#pragma pack(push, 1)
struct TSparseExtentHeader {
  std::uint32_t magicNumber;
  std::uint32_t version;
  std::uint32_t flags;
  std::int64_t capacity_x64;
  std::int64_t grainSize_x64;
  std::int64_t descriptorOffset_x64;
  std::int64_t descriptorSize_x64;
  std::uint32_t numGTEsPerGT;
  std::int64_t rgdOffset_x64;
  std::int64_t gdOffset_x64;
  std::int64_t overHead_x64;
  std::uint8_t uncleanShutdown;
  char singleEndLineChar;
  char nonEndLineChar;
  char doubleEndLineChar1;
  char doubleEndLineChar2;
  std::uint16_t compressAlgorithm;
  std::uint8_t pad[433];
};

struct TCOWDisk_Root {
  std::uint32_t cylinders;
  std::uint32_t heads;
  std::uint32_t sectors;
};

struct TCOWDisk_Child {
  char parentFileName[1024];
  std::uint32_t parentGeneration;
};

union TCOWDisk_RC {
  TCOWDisk_Root root;
  TCOWDisk_Child child;
};

struct TCOWDisk_Header {
  std::uint32_t magicNumber;
  std::uint32_t version;
  std::uint32_t flags;
  std::uint32_t numSectors;
  std::uint32_t grainSize;
  std::uint32_t gdOffset;
  std::uint32_t numGDEntries;
  std::uint32_t freeSector;
  TCOWDisk_RC u;
  std::uint32_t generation;
  char name[60];
  char description[512];
  std::uint32_t savedGeneration;
  char reserved[8];
  std::uint32_t uncleanShutdown;
  char padding[396];
};

// Precedes every compressed grain.
struct TVMDKGrainMarker {
  std::uint64_t lba;
  std::uint32_t size;
};

// One sector that precedes a grain table, the grain directory or the footer, or ends the stream.
struct TVMDKMetaDataMarker {
  std::uint64_t val;
  std::uint32_t size;
  std::uint32_t type;
  std::uint8_t pad[496];
};
#pragma pack(pop)

static_assert(sizeof(TSparseExtentHeader) == 512);
static_assert(sizeof(TCOWDisk_Header) == 2048);
static_assert(sizeof(TVMDKGrainMarker) == 12);
static_assert(sizeof(TVMDKMetaDataMarker) == 512);

// The identity and geometry fields of a hosted sparse header we write; the others stay as they are.
inline void InitSparseHeader(TSparseExtentHeader& H, std::uint32_t AVersion, std::uint32_t AFlags,
                             std::int64_t ACapacitySectors, std::int64_t AGrainSectors, std::uint16_t ACompression) {
  H.magicNumber = VMDKSparseMagic;
  H.version = AVersion;
  H.flags = AFlags;
  H.capacity_x64 = ACapacitySectors;
  H.grainSize_x64 = AGrainSectors;
  H.numGTEsPerGT = VMDKGTEsPerGT;
  H.singleEndLineChar = '\n';
  H.nonEndLineChar = ' ';
  H.doubleEndLineChar1 = '\r';
  H.doubleEndLineChar2 = '\n';
  H.compressAlgorithm = ACompression;
}

// A grain directory or grain table.
using TGrainDirectory = std::vector<std::uint32_t>;

// OVF disk-format identifier of a VMDK kind: this base followed by the createType text.
inline constexpr const char* VMDKOVFFormatBase =
    "http://www.vmware.com/interfaces/specifications/vmdk.html#";

inline std::string VMDKOVFFormat(const std::string& ACreateType) {
  return ACreateType.empty() ? std::string() : VMDKOVFFormatBase + ACreateType;
}
