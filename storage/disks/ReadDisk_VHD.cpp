/*
 * Serves the sectors of a VHD image through a cache of one block or cluster, falling back to a
 * parent disk or to zeros where the image stores nothing. OpenDisk_x64 has to succeed first: it
 * checks the footer, and for the sparse kinds the header and block table, then keeps the file open
 * and the table in memory. SetParentDisk then links a differencing disk to its parent. Reads and
 * usage queries pass through LoadBlock or LoadFixedCluster, which fill the shared FCurr members.
 * FCurrBATIndex says what those members hold, and CacheValidForRead says whether a read may still
 * rely on it.
 */
#include "storage/disks/ReadDisk_VHD.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/Utf8.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/DiskTimeStamp.h"

namespace {
// A dynamic disk holds a footer copy, its header and its footer; a fixed one may be a single
// sector and its footer.
constexpr std::int64_t MinFileSize = 2048;
// Anything shorter is refused before the footer is read. Sizes from here up to MinFileSize pass
// only for a fixed disk whose footer checksum matches.
constexpr std::int64_t MinFixedFileSize = VHDSectorSize + VHDFooterSize;
// Largest block a header may declare. The block cache is sized on the first read of a block
// the file holds, so opening costs what reading the header costs.
constexpr std::int64_t MaxBlockSize = 256LL << 20;
// Locator entries of this length or more are skipped without failing the open, which bounds the
// buffer ReadParentNames allocates from a length stored in the file.
constexpr std::uint32_t MaxLocatorLength = 1 << 20;
// Parent time stamps within this many seconds of the parent's last-write time match.
constexpr std::int64_t ParentTimeStampTolerance = 6;

// Gives an empty string for a bare file name, which Join takes as "leave the name as it is".
std::string FolderOf(const std::string& fileName) {
  return std::filesystem::path(fileName).parent_path().string();
}

// Normalising is purely textual and does not touch the disk: "/vm/child" with "../base.vhd" gives
// "/vm/base.vhd". An absolute name replaces the folder, as the path operator defines, so callers
// strip leading slashes from names that are meant to be relative.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return (std::filesystem::path(folder) / name).lexically_normal().string();
}

// Stops at the first zero unit, so padding after a name is dropped, and ignores an odd last byte.
// Big-endian bytes 00 41 and little-endian bytes 41 00 both give "A".
std::string FromUtf16(const std::uint8_t* p, std::size_t bytes, bool bigEndian) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const char16_t c = bigEndian ? static_cast<char16_t>((p[i] << 8) | p[i + 1])
                                 : static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return VHDUtf16ToUtf8(s);
}

// Writers give every block (its bitmap and sectors) room of its own. Table entries naming one
// block would let a small file declare terabytes of stored sectors, the block's bitmap walked
// and its sectors read once per entry.
bool BlocksApart(const std::vector<std::uint32_t>& ABAT, std::int64_t ABlockBytes) {
  std::vector<std::uint32_t> blocks;
  for (const std::uint32_t b : ABAT)
    if (b != VHDBATUnused) blocks.push_back(b);
  std::sort(blocks.begin(), blocks.end());
  // After sorting it is enough to compare neighbours, and the unsigned subtraction cannot wrap. A
  // repeated entry gives a distance of 0 and is refused. With 512-byte sectors and 2 MB blocks a
  // block takes 1 + 4096 sectors, so entries 10 and 4107 pass while 10 and 4106 overlap.
  for (std::size_t i = 1; i < blocks.size(); ++i)
    if (std::int64_t{blocks[i] - blocks[i - 1]} * VHDSectorSize < ABlockBytes) return false;
  return true;
}

// Compares exactly four bytes, ignoring ASCII case. The code field needs no terminating zero, but
// both arguments must have four readable characters.
bool SameCode(const char* code, const char* want) {
  for (int i = 0; i < 4; ++i) {
    char c = code[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    char w = want[i];
    if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
    if (c != w) return false;
  }
  return true;
}
}  // namespace

// The qualified name binds the call to this class at compile time; the base destructor, which runs
// later, can no longer reach this override.
TReadVirtualDisk_VHD::~TReadVirtualDisk_VHD() { TReadVirtualDisk_VHD::Clear(); }

// Returns the object to its unopened state, and also serves as the cleanup of a failed open. The
// emptied footer makes TotalSize_x64 and the disk type follow along.
void TReadVirtualDisk_VHD::Clear() {
  std::string ignored;
  FDiskStream.Close(ignored);
  FDiskID = TGUID{};
  FDiskTimeStamp = 0;
  FParentNames.clear();
  FParentDiskID = TGUID{};
  FParentTimeStamp = 0;
  FFileSize_x64 = 0;
  FFooter = TVHD_Footer{};
  FHeader = TVHD_DynamicHeader{};
  FBATTable.clear();
  FBlockSectors = 0;
  FBitmapBytes = 0;
  FCurrBATIndex = -1;
  FCurrBlockUsed = false;
  FCurrBlockHasData = false;
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity; a
  // block can take up to MaxBlockSize.
  std::vector<std::uint8_t>().swap(FCurrBlockBitmap);
  std::vector<std::uint8_t>().swap(FCurrBlockSectors);
  TReadVirtualDisk::Clear();
}

// Forgets which block is loaded but keeps the buffers allocated for the next load. Setting the
// flag to true records that the drop is done, so the read methods call this once after the flag
// was lowered and not on each read.
void TReadVirtualDisk_VHD::ClearCache() {
  FCurrBATIndex = -1;
  FCurrBlockUsed = false;
  FCurrBlockHasData = false;
  CacheValidForRead = true;
}

// Collects parent paths from the header's name field and its locator entries, ranks them by kind
// and stores them best first in FParentNames. Needs FHeader decoded, FFileSize_x64 set and the
// stream open. Absolute locators (5 and 4) outrank relative ones (3 and 2), the UTF-16 form comes
// before the code-page form within each pair, and the header's bare name is last with 1.
void TReadVirtualDisk_VHD::ReadParentNames(const std::string& AFileName) {
  const std::string folder = FolderOf(AFileName);
  struct TName {
    int Rank;
    std::string Name;
  };
  std::vector<TName> names;
  // The name in the header is big-endian, unlike the UTF-16 locator data below, which is read as
  // little-endian.
  const std::string bare = FromUtf16(FHeader.ParentUnicodeName, 512, true);
  if (!bare.empty()) names.push_back({1, Join(folder, bare)});
  for (const TVHD_ParentLocatorEntry& e : FHeader.ParentLocatorEntry) {
    int rank = 0;
    bool utf16 = false;
    if (SameCode(e.PlatformCode, "W2ku")) rank = 5, utf16 = true;
    else if (SameCode(e.PlatformCode, "Wi2k")) rank = 4;
    else if (SameCode(e.PlatformCode, "W2ru")) rank = 3, utf16 = true;
    else if (SameCode(e.PlatformCode, "Wi2r")) rank = 2;
    // An entry that is unknown, empty or out of bounds is skipped, since another one may still
    // name the parent. Subtracting the length from the file size avoids the overflow that adding
    // it to a huge stored offset could cause; a length beyond the file makes the right side
    // negative, so the entry is skipped too.
    if (rank == 0 || e.PlatformDataSpace == 0 || e.PlatformDataLength >= MaxLocatorLength ||
        e.PlatformDataOffset < 0 ||
        e.PlatformDataOffset > FFileSize_x64 - std::int64_t{e.PlatformDataLength})
      continue;
    std::vector<std::uint8_t> data(e.PlatformDataLength);
    std::string err;
    if (!FDiskStream.Read(data.data(), data.size(), e.PlatformDataOffset, err)) continue;
    std::string name;
    if (utf16) {
      name = FromUtf16(data.data(), data.size(), false);
    } else {
      // Code-page names end at the first zero byte, or at the end of the data when there is none.
      const auto zero = std::find(data.begin(), data.end(), 0);
      name = SystemCodePageToStr(std::string(data.begin(), zero));
    }
    if (name.empty()) continue;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (rank == 3 || rank == 2) {
      // Leading slashes and "./" go first, because a leading slash would make Join drop the
      // folder. In folder "/vm/child", ".\parent\base.vhd" has become "./parent/base.vhd", loses
      // its "./" and ends as "/vm/child/parent/base.vhd". A leading "../" is kept and resolved by
      // Join.
      std::size_t i = 0;
      while (i < name.size() && name[i] == '/') ++i;
      while (i + 1 < name.size() && name[i] == '.' && name[i + 1] == '/') i += 2;
      while (i < name.size() && name[i] == '/') ++i;
      name = Join(folder, name.substr(i));
    } else if (name[0] != '/') {
      // Not absolute here (a drive-letter path, say): never resolved against the process's
      // current folder.
      name = Join(folder, name);
    }
    names.push_back({rank, name});
  }
  // Best rank first; within a rank the first entry wins.
  std::stable_sort(names.begin(), names.end(),
                   [](const TName& a, const TName& b) { return a.Rank > b.Rank; });
  // A path found through several entries is kept once, at the place of its best rank. The front
  // element becomes the parent name that OpenDisk_x64 reports.
  for (const TName& n : names)
    if (std::find(FParentNames.begin(), FParentNames.end(), n.Name) == FParentNames.end())
      FParentNames.push_back(n.Name);
}

// Checks run from the end of the file inwards: footer, then header, then block table, then parent
// names. Each step uses only sizes and offsets that an earlier step has bounded, so the order
// matters.
TOpenReadDiskResult TReadVirtualDisk_VHD::OpenDisk_x64(const std::string& AFileName,
                                                       const std::string&,
                                                       std::string& AParentFileName,
                                                       std::string& ErrorDesc) {
  Clear();
  AParentFileName.clear();
  ErrorDesc.clear();
  // Each failure goes through here, so a refused image leaves the object cleared and the file
  // closed, with only ErrorDesc set.
  auto fail = [&](std::string text) {
    ErrorDesc = std::move(text);
    Clear();
    return ordError;
  };
  if (ClusterSizeB <= 0 || ClusterSizeB % VHDSectorSize != 0)
    return fail("Cluster size is not aligned to VHD sector size");
  std::string err;
  if (!FDiskStream.OpenRead(AFileName, err)) return fail("Open file fail : " + err);
  FFileSize_x64 = FDiskStream.Size(err);
  if (FFileSize_x64 < 0) return fail("Open file fail : " + err);
  auto sizeText = [](std::int64_t n) { return "File size < " + std::to_string(n) + "B"; };
  if (FFileSize_x64 < MinFixedFileSize) return fail(sizeText(MinFixedFileSize));

  // The footer is the last piece of the file and tells which kind of disk this is, so it is read
  // before anything else.
  std::uint8_t footer[VHDFooterSize];
  if (!FDiskStream.Read(footer, sizeof footer, FFileSize_x64 - VHDFooterSize, err))
    return fail(err);
  DecodeFooter(footer, FFooter);
  const bool footerSumOK = FFooter.Checksum == FooterChecksum(footer);
  // The size limit depends on the disk type, and the type counts only when the checksum holds.
  // With 512-byte sectors, a 1024-byte file passes as a fixed disk of one sector, while a dynamic
  // disk of that size is refused as too short.
  if (FFileSize_x64 < MinFileSize && !(footerSumOK && FFooter.DiskType == VHDDiskTypeFixed))
    return fail(sizeText(MinFileSize));
  if (!footerSumOK) return fail("Invalid file footer checksum");
  if (FFooter.FormatVersion != VHDFormatVersion)
    return fail("Unsupported file footer format version");
  // Whole sectors are required; a trailing partial cluster is served with zeros after the end.
  if (FFooter.CurrentSize_x64 < 0 || FFooter.CurrentSize_x64 % VHDSectorSize != 0)
    return fail("Disk size is not aligned to sector");

  if (IsSparse()) {
    // Written as a subtraction so that a huge stored offset cannot overflow. The file has at least
    // MinFileSize bytes here, as only fixed disks may be smaller.
    if (FFooter.DataOffset_x64 < 0 || FFooter.DataOffset_x64 > FFileSize_x64 - VHDHeaderSize)
      return fail("Invalid file header offset");
    std::uint8_t header[VHDHeaderSize];
    if (!FDiskStream.Read(header, sizeof header, FFooter.DataOffset_x64, err)) return fail(err);
    DecodeHeader(header, FHeader);
    if (FHeader.Checksum != HeaderChecksum(header)) return fail("Invalid file header checksum");
    if (FHeader.HeaderVersion != VHDFormatVersion)
      return fail("Unsupported file header format version");
    if (FHeader.BlockSize < VHDSectorSize || FHeader.BlockSize % VHDSectorSize != 0 ||
        FHeader.BlockSize > MaxBlockSize)
      return fail("Invalid block size (not aligned to sector)");
    // No block table addresses more than 2^32 blocks: this bound keeps every later sum of
    // sizes and offsets far from overflow.
    if (FFooter.CurrentSize_x64 / FHeader.BlockSize > std::int64_t{VHDBATUnused})
      return fail("Invalid disk size (larger than a block table can address)");
    // Only the entries the disk size needs are read: the table's size in memory is bounded by
    // both the disk and the file.
    const std::int64_t needed =
        (FFooter.CurrentSize_x64 + FHeader.BlockSize - 1) / FHeader.BlockSize;
    // A 5 MB disk with 2 MB blocks needs (5 + 2 MB - 1 byte) / 2 MB = 3 entries. If the header
    // declares fewer than needed the open still succeeds, and LoadBlock reports the blocks beyond
    // the table as out of range.
    const std::int64_t entries = std::min<std::int64_t>(FHeader.MaxTableEntries, needed);
    // Bounding the entry count by a quarter of the file size first keeps entries * 4 within the
    // file, so the subtraction in the offset test cannot go negative.
    if (FHeader.TableOffset_x64 < 0 || entries > FFileSize_x64 / 4 ||
        FHeader.TableOffset_x64 > FFileSize_x64 - entries * 4)
      return fail("Invalid BAT offset");
    std::vector<std::uint8_t> bat(static_cast<std::size_t>(entries * 4));
    if (!FDiskStream.Read(bat.data(), bat.size(), FHeader.TableOffset_x64, err)) return fail(err);
    FBATTable.resize(static_cast<std::size_t>(entries));
    // Entries are stored big-endian and are converted once here, so later code compares and
    // multiplies them directly.
    for (std::size_t i = 0; i < FBATTable.size(); ++i) FBATTable[i] = GetBE32(bat.data() + 4 * i);
    FBlockSectors = FHeader.BlockSize / VHDSectorSize;
    // One bit per sector, rounded up to bytes and then to whole sectors. With 512-byte sectors a 2
    // MB block has 4096 sectors and a 512-byte bitmap; a 4 KB block needs 1 byte but still takes
    // 512.
    FBitmapBytes = ((FBlockSectors + 7) / 8 + VHDSectorSize - 1) / VHDSectorSize * VHDSectorSize;
    // Has to follow the bitmap size, since a block's room in the file is its bitmap plus its data.
    if (!BlocksApart(FBATTable, FBitmapBytes + FHeader.BlockSize))
      return fail("Invalid BAT of \"" + AFileName + "\" : blocks overlap");
    if (FFooter.DiskType == VHDDiskTypeDifferencing) {
      FParentDiskID = FHeader.ParentUniqueID;
      FParentTimeStamp = FHeader.ParentTimeStamp;
      ReadParentNames(AFileName);
      if (FParentNames.empty()) return fail("Parent file name not found in differencing disk");
      AParentFileName = FParentNames.front();
    }
  } else if (FFooter.DiskType == VHDDiskTypeFixed) {
    // A fixed disk's data starts at offset 0 and must end before the footer.
    if (FFooter.CurrentSize_x64 > FFileSize_x64 - VHDFooterSize)
      return fail("Invalid disk size (larger than the file)");
    // For a fixed disk the cache unit is one cluster, so FCurrBATIndex then counts clusters
    // instead of blocks.
    FBlockSectors = SectorsPerCluster;
  } else {
    char buf[32];
    return fail(std::string("Invalid / unsupported disk type \"") +
                VHDDiskTypeName(FFooter.DiskType, buf, sizeof buf) + "\"");
  }
  FileName = AFileName;
  FDiskID = FFooter.UniqueId;
  if (!GetVHDFileHandleTimeStamp(FDiskStream.Handle(), FDiskTimeStamp, err)) {
    // The parent name may already be filled in at this point, and the failure helper does not
    // reset it.
    AParentFileName.clear();
    return fail("Can't get file time stamp : " + err);
  }
  CacheValidForRead = false;
  return ordOK;
}

// Parent is assigned only after all checks pass, so a refused candidate leaves the current link as
// it was.
bool TReadVirtualDisk_VHD::SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) {
  auto* parent = ParentToAttach<TReadVirtualDisk_VHD>(AParent, ErrorDesc);
  if (!parent) return false;
  if (parent->DiskID() != FParentDiskID) {
    ErrorDesc = "Parent disk ID is other than wanted";
    return false;
  }
  // Widened to 64 bits before subtracting, as unsigned stamps would wrap: 100 against 103 gives -3
  // and passes. Differences from -5 to 5 are accepted, and 6 is refused.
  const std::int64_t diff =
      std::int64_t{FParentTimeStamp} - std::int64_t{parent->DiskTimeStamp()};
  if (diff >= ParentTimeStampTolerance || -diff >= ParentTimeStampTolerance) {
    ErrorDesc = "Parent disk timestamp is other than wanted";
    return false;
  }
  // Sector indexes are handed to the parent unchanged, so both disks must cover the same range.
  if (parent->TotalSize_x64() != TotalSize_x64()) {
    ErrorDesc = "Size of parent disk is other than wanted";
    return false;
  }
  Parent = AParent;
  return true;
}

bool TReadVirtualDisk_VHD::GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                                        const TReadVDProgressCallBackFnc& ProgressCallBack,
                                        std::string& ErrorDesc) {
  ErrorDesc.clear();
  if (!UsedDiskAreasList) {
    ErrorDesc = "Used areas not specified";
    return false;
  }
  // The sparse kinds leave the scan to the base class; a fixed disk has no allocation data and is
  // reported below as one range over all clusters.
  if (IsSparse()) return TReadVirtualDisk::GetUsedAreas(UsedDiskAreasList, ProgressCallBack, ErrorDesc);
  if (FFooter.DiskType == VHDDiskTypeFixed) {
    UsedDiskAreasList->ClearAndSetClusterSize(ClusterSizeB);
    UsedDiskAreasList->AddClusterRange_x64(0, TotalClusters_x64());
    return true;
  }
  ErrorDesc = "Unsupported disk type";
  return false;
}

// Makes ABlock the current block. On success FCurrBlockUsed tells whether the file stores it; the
// bitmap is meaningful only when it does, and the sector buffer only when FCurrBlockHasData is set
// as well.
bool TReadVirtualDisk_VHD::LoadBlock(std::int64_t ABlock, bool AWithData, std::string& ErrorDesc) {
  // A cached block is enough if its data is loaded, if data is not wanted, or if the block is
  // unused and has none. A block loaded for its bitmap alone is read again when its data is
  // needed.
  if (ABlock == FCurrBATIndex && (FCurrBlockHasData || !AWithData || !FCurrBlockUsed)) return true;
  if (ABlock < 0 || ABlock >= static_cast<std::int64_t>(FBATTable.size())) {
    ErrorDesc = "BAT entry out of range";
    return false;
  }
  // Invalidated before the buffers change: after a failed read they may hold parts of two blocks,
  // and the old index would present them as good.
  FCurrBATIndex = -1;
  const std::uint32_t entry = FBATTable[static_cast<std::size_t>(ABlock)];
  if (entry == VHDBATUnused) {
    FCurrBlockUsed = false;
    FCurrBlockHasData = false;
    FCurrBATIndex = ABlock;
    return true;
  }
  const std::int64_t offset = std::int64_t{entry} * VHDSectorSize;
  // Checked at each load and not at the open, so an image cut short still opens and fails only for
  // the blocks that reach past its end.
  if (offset + FBitmapBytes + std::int64_t{FHeader.BlockSize} > FFileSize_x64) {
    ErrorDesc = "Invalid block offset";
    return false;
  }
  // Only a block the file holds sizes the cache: never more than the file.
  FCurrBlockBitmap.resize(static_cast<std::size_t>(FBitmapBytes));
  if (AWithData) FCurrBlockSectors.resize(FHeader.BlockSize);
  if (!FDiskStream.Read(FCurrBlockBitmap.data(), static_cast<std::size_t>(FBitmapBytes), offset,
                        ErrorDesc))
    return false;
  if (AWithData && !FDiskStream.Read(FCurrBlockSectors.data(), FHeader.BlockSize,
                                     offset + FBitmapBytes, ErrorDesc))
    return false;
  FCurrBlockUsed = true;
  FCurrBlockHasData = AWithData;
  FCurrBATIndex = ABlock;
  return true;
}

// Loads one cluster of a fixed disk, cutting the read at the end of the disk. With 4096-byte
// clusters and a 5120-byte disk, cluster 1 reads 1024 bytes and gets 3072 zeros; cluster 2 would
// have n = -3072 and is refused.
bool TReadVirtualDisk_VHD::LoadFixedCluster(std::int64_t ACluster, std::string& ErrorDesc) {
  if (ACluster == FCurrBATIndex) return true;
  if (ACluster < 0) {
    ErrorDesc = "Block out of range";
    return false;
  }
  const std::int64_t offset = ACluster * ClusterSizeB;
  const std::int64_t n = std::min<std::int64_t>(ClusterSizeB, FFooter.CurrentSize_x64 - offset);
  if (n <= 0 || offset + n > FFileSize_x64 - VHDFooterSize) {
    ErrorDesc = "Invalid block offset";
    return false;
  }
  FCurrBATIndex = -1;
  FCurrBlockSectors.resize(static_cast<std::size_t>(ClusterSizeB));
  if (!FDiskStream.Read(FCurrBlockSectors.data(), static_cast<std::size_t>(n), offset, ErrorDesc))
    return false;
  // The buffer may still hold the previous cluster, so the part past the disk's end has to be
  // overwritten.
  std::memset(FCurrBlockSectors.data() + n, 0, static_cast<std::size_t>(ClusterSizeB - n));
  FCurrBATIndex = ACluster;
  return true;
}

// Looks for the sector in this image first, then in the parent, and otherwise returns zeros. The
// whole block is loaded, so further sectors of the same block come from memory.
bool TReadVirtualDisk_VHD::ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars,
                                          std::int64_t SectorIndex_x64, std::uint8_t* PBuffer,
                                          bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) {
  if (!CacheValidForRead) ClearCache();
  IsUnused = false;
  IsZeroed = false;
  if (!FDiskStream.IsOpen()) {
    ErrorDesc = "Disk is not opened";
    return false;
  }
  if (IsSparse()) {
    if (SectorIndex_x64 < 0) {
      ErrorDesc = "BAT entry out of range";
      return false;
    }
    const std::int64_t block = SectorIndex_x64 / FBlockSectors;
    const std::int64_t inBlock = SectorIndex_x64 % FBlockSectors;
    if (!LoadBlock(block, true, ErrorDesc)) return false;
    if (FCurrBlockUsed && VHDBitmapTest(FCurrBlockBitmap.data(), inBlock)) {
      std::memcpy(PBuffer, FCurrBlockSectors.data() + inBlock * VHDSectorSize, VHDSectorSize);
      return true;
    }
    // The bitmap decides sector by sector: a clear bit, or a block the table marks as unused,
    // means the content belongs to the parent. Without an attached parent the sector reads as
    // zeros and is flagged unused.
    if (IsDifferential() && Parent)
      return Parent->ReadSector_x64(VDThreadVars, SectorIndex_x64, PBuffer, IsUnused, IsZeroed,
                                    ErrorDesc);
    std::memset(PBuffer, 0, VHDSectorSize);
    IsUnused = true;
    IsZeroed = true;
    return true;
  }
  if (FFooter.DiskType == VHDDiskTypeFixed) {
    if (SectorIndex_x64 < 0) {
      ErrorDesc = "Block out of range";
      return false;
    }
    if (!LoadFixedCluster(SectorIndex_x64 / SectorsPerCluster, ErrorDesc)) return false;
    std::memcpy(PBuffer,
                FCurrBlockSectors.data() + (SectorIndex_x64 % SectorsPerCluster) * VHDSectorSize,
                VHDSectorSize);
    return true;
  }
  ErrorDesc = "Unsupported disk type";
  return false;
}

bool TReadVirtualDisk_VHD::ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars,
                                           std::int64_t ClusterIndex_x64, std::uint8_t* PBuffer,
                                           bool& IsUnused, bool& IsZeroed,
                                           std::string& ErrorDesc) {
  ErrorDesc.clear();
  // Whole-cluster shortcuts; anything mixed goes sector by sector through the base.
  const std::int64_t first = ClusterIndex_x64 * SectorsPerCluster;
  // False for a trailing partial cluster, which therefore takes the base class path at the end.
  const bool whole = ClusterIndex_x64 >= 0 &&
                     (first + SectorsPerCluster) * VHDSectorSize <= FFooter.CurrentSize_x64;
  if (whole && FFooter.DiskType == VHDDiskTypeFixed) {
    if (!CacheValidForRead) ClearCache();
    if (!LoadFixedCluster(ClusterIndex_x64, ErrorDesc)) return false;
    std::memcpy(PBuffer, FCurrBlockSectors.data(), static_cast<std::size_t>(ClusterSizeB));
    IsUnused = false;
    IsZeroed = false;
    return true;
  }
  // The shortcut needs the cluster to lie inside one block, as only one block is cached. With
  // 8-sector blocks and 16-sector clusters each cluster spans two blocks and goes to the base
  // class.
  if (whole && IsSparse() && (!IsDifferential() || Parent) &&
      first / FBlockSectors == (first + SectorsPerCluster - 1) / FBlockSectors) {
    if (!CacheValidForRead) ClearCache();
    const std::int64_t block = first / FBlockSectors;
    const std::int64_t inBlock = first % FBlockSectors;
    if (!LoadBlock(block, true, ErrorDesc)) return false;
    // An unused block starts with "all" false and keeps "none" true. A cluster with both set and
    // clear bits ends with both false and falls through to the base class.
    bool all = FCurrBlockUsed, none = true;
    for (std::int64_t s = inBlock; s < inBlock + SectorsPerCluster; ++s) {
      const bool set = FCurrBlockUsed && VHDBitmapTest(FCurrBlockBitmap.data(), s);
      all = all && set;
      none = none && !set;
    }
    if (all) {
      std::memcpy(PBuffer, FCurrBlockSectors.data() + inBlock * VHDSectorSize,
                  static_cast<std::size_t>(ClusterSizeB));
      IsUnused = false;
      IsZeroed = false;
      return true;
    }
    // Cluster numbers mean the same place only when the sizes agree: cluster 5 starts at byte
    // 20480 with 4096-byte clusters, but at 40960 with 8192-byte ones.
    if (none && IsDifferential() && Parent->ClusterSizeB == ClusterSizeB)
      return Parent->ReadCluster_x64(VDThreadVars, ClusterIndex_x64, PBuffer, IsUnused, IsZeroed,
                                     ErrorDesc);
    if (none && !IsDifferential()) {
      std::memset(PBuffer, 0, static_cast<std::size_t>(ClusterSizeB));
      IsUnused = true;
      IsZeroed = true;
      return true;
    }
  }
  return TReadVirtualDisk::ReadCluster_x64(VDThreadVars, ClusterIndex_x64, PBuffer, IsUnused,
                                           IsZeroed, ErrorDesc);
}

// Reports how many sectors from the given one share the same state, reading at most the block's
// bitmap and none of its data.
bool TReadVirtualDisk_VHD::GetSectorsUsage_x64(std::int64_t SectorIndex_x64,
                                               std::int64_t MaxSectors, std::int64_t& RunSectors,
                                               bool& IsUnused, bool& IsZeroed,
                                               std::string& ErrorDesc) {
  // Makes the next read drop the cache and load afresh. The flag is not tested in this method or
  // in LoadBlock, so successive queries within one block still reuse its bitmap.
  CacheValidForRead = false;
  RunSectors = 1;
  IsUnused = false;
  IsZeroed = false;
  if (MaxSectors < 1) MaxSectors = 1;
  if (FFooter.DiskType == VHDDiskTypeFixed) {
    RunSectors = MaxSectors;
    return true;
  }
  if (!IsSparse()) {
    ErrorDesc = "Unsupported disk type";
    return false;
  }
  if (SectorIndex_x64 < 0) {
    ErrorDesc = "BAT entry out of range";
    return false;
  }
  const std::int64_t block = SectorIndex_x64 / FBlockSectors;
  const std::int64_t inBlock = SectorIndex_x64 % FBlockSectors;
  // A run stops at the end of the block, because the next block has its own table entry and
  // bitmap.
  const std::int64_t limit = std::min(MaxSectors, FBlockSectors - inBlock);
  if (!LoadBlock(block, false, ErrorDesc)) return false;
  bool present = false;
  // An unused block is one run up to the limit. In a stored block the run lasts while the bits
  // equal the first one: bits 1 1 1 0 from sector 0 give a run of 3 present sectors.
  std::int64_t run = limit;
  if (FCurrBlockUsed) {
    const std::uint8_t* bm = FCurrBlockBitmap.data();
    present = VHDBitmapTest(bm, inBlock);
    run = 1;
    while (run < limit && VHDBitmapTest(bm, inBlock + run) == present) ++run;
  }
  if (present) {
    RunSectors = run;
    return true;
  }
  // The parent is asked about this run and not about MaxSectors, since past the run this image may
  // hold sectors of its own. The parent may shorten it further.
  if (IsDifferential() && Parent)
    return Parent->GetSectorsUsage_x64(SectorIndex_x64, run, RunSectors, IsUnused, IsZeroed,
                                       ErrorDesc);
  RunSectors = run;
  IsUnused = true;
  IsZeroed = true;
  return true;
}
