/*
 * Writes VHD images in two forms. The dynamic and differencing writer takes clusters in ascending
 * order, gathers them in one block buffer or passes whole blocks straight through, appends each
 * finished block at FNextBlockOffset and notes its sector in FBATTable, which reaches the file in
 * its final state only at close. The fixed writer hands clusters to a TFlatImage and adds a footer
 * after the data. For both, creation must precede writing, and closing completes the image, so an
 * image that was never closed lacks its trailing footer.
 */
#include "storage/disks/Disk_VHD.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "storage/disks/ChangedDiskAreasList.h"

namespace {
constexpr std::int64_t BlockSectors = VHDBlockSize / VHDSectorSize;  // 4096
constexpr std::int64_t BlockBytes = VHDSectorSize + VHDBlockSize;    // bitmap sector + sectors

std::string BareName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// A block table entry is the block's sector as 32 bits, all ones meaning absent: a block
// starting further into the file could not be found again.
bool BlockAddressable(std::int64_t AOffset) {
  // With 512-byte sectors the last usable start is sector 0xFFFFFFFE, 1 KiB short of 2 TiB; only
  // the start of a block matters, its end may lie further.
  return AOffset / VHDSectorSize < std::int64_t{VHDBATUnused};
}

// For n of zero or more: 0 stays 0, 1 and 512 give 512, 513 gives 1024.
std::int64_t RoundUpToSector(std::int64_t n) {
  return (n + VHDSectorSize - 1) / VHDSectorSize * VHDSectorSize;
}

// Resets the whole structure first, so fields not set below are zero whatever an earlier image
// left in them.
void FillFooter(TVHD_Footer& f, std::int64_t diskSize, const TGUID& id, std::uint32_t timeStamp,
                std::uint32_t diskType) {
  f = TVHD_Footer{};
  std::memcpy(f.Cookie, "conectix", 8);
  f.Features = 2;
  f.FormatVersion = VHDFormatVersion;
  // A fixed disk has no dynamic header to point to, so the field is all ones; the other types have
  // theirs directly behind the leading footer copy.
  f.DataOffset_x64 = diskType == VHDDiskTypeFixed ? -1 : 512;
  f.TimeStamp = timeStamp;
  std::memcpy(f.CreatorApp, "vs  ", 4);
  f.CreatorVer = 0x00010000;
  std::memcpy(f.CreatorHostOS, "Wi2k", 4);
  f.OriginalSize_x64 = diskSize;
  f.CurrentSize_x64 = diskSize;
  CalcVHDGeometry(diskSize / VHDSectorSize, f.Cylinders, f.Heads, f.SectorsPerTrack);
  f.DiskType = diskType;
  f.UniqueId = id;
}

// Low byte first and no terminator: "A" becomes the bytes 41 00, and the result is exactly two
// bytes per UTF-16 unit. The parent name inside the header uses the opposite byte order.
std::string Utf16LEBytes(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace

// ---- dynamic and differencing ----

std::string TVirtualDisk_VHD::BeyondBlockTableText() const {
  return "Disk data of \"" + FFileName +
         "\" would lie more than 2 TiB into the file, beyond what a VHD block table can address";
}

TVirtualDisk_VHD::~TVirtualDisk_VHD() { TVirtualDisk_VHD::Clear(); }

// Returns the writer to its empty state, with no block pending and no cluster written. FFileName
// is deliberately not among the fields reset, so AppendDiskFiles can still name the file
// afterwards.
void TVirtualDisk_VHD::Clear() {
  FDiskStream.Abandon();
  FDiskSizeB_x64 = 0;
  FParentFileName.clear();
  FBATTable.clear();
  FCurrBATIndex = -1;
  FCurrBlockDirty = false;
  FCurrDataBlock.clear();
  FCurrDataBlock.shrink_to_fit();
  FLastWritenClusterIndex_x64 = -1;
  FNextBlockOffset = 0;
  TVirtualDisk::Clear();
}

// Checks the sizes, stores the identity of the disk and its parent, counts the blocks that the
// used areas touch, and lets CreateDiskStream lay out the file. The count only sizes the file
// ahead and tests its reach; blocks are placed later as data arrives.
bool TVirtualDisk_VHD::CreateNewDisk_x64(const std::string& AFileName,
                                         std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
                                         const TGUID& ADiskID, std::uint32_t ADiskTimeStamp,
                                         const std::string& AParentFileName,
                                         const TGUID& AParentDiskID,
                                         std::uint32_t AParentTimeStamp,
                                         const TChangedDiskAreasList* AUsedDiskAreasList,
                                         std::string& ErrorDesc) try {
  Clear();
  FFileName.clear();
  ErrorDesc.clear();
  // The table holds one entry per whole block, so a remainder would have no entry to live in.
  if (ADiskSizeB_x64 < 0 || ADiskSizeB_x64 % VHDBlockSize != 0) {
    ErrorDesc = "Disk size (" + std::to_string(ADiskSizeB_x64) +
                " B) is not aligned to DataBlockSize boundary (" + std::to_string(VHDBlockSize) +
                " B)";
    return false;
  }
  if (AClusterSizeB <= 0 || AClusterSizeB % VHDSectorSize != 0) {
    ErrorDesc = "Cluster size is not aligned to VHD sector size";
    return false;
  }
  // Keeps the block count within 32 bits, so the cast to MaxTableEntries loses nothing.
  if (ADiskSizeB_x64 / VHDBlockSize > 0xFFFFFFFELL) {
    ErrorDesc = "Disk size (" + std::to_string(ADiskSizeB_x64) + " B) is too large";
    return false;
  }
  FFileName = AFileName;
  FDiskSizeB_x64 = ADiskSizeB_x64;
  FDiskID = ADiskID;
  FDiskTimeStamp = ADiskTimeStamp;
  FParentFileName = AParentFileName;
  FParentDiskID = AParentDiskID;
  FParentTmStamp = AParentTimeStamp;
  FSectorsPerCluster = AClusterSizeB / VHDSectorSize;

  std::int64_t estimate = 0;
  if (AUsedDiskAreasList) {
    const std::int64_t blocks = ADiskSizeB_x64 / VHDBlockSize;
    // Highest block already counted, so that a block shared by neighbouring areas counts once;
    // this relies on areas in ascending order. With 64 KiB clusters (32 per block), clusters 0 to
    // 9 count block 0, and clusters 20 to 39 span blocks 0 and 1 but add only block 1, giving an
    // estimate of 2.
    std::int64_t lastCounted = -1;
    for (std::int64_t i = 0; i < AUsedDiskAreasList->Count(); ++i) {
      const std::int64_t first = AUsedDiskAreasList->GetFromCluster_x64(i) * FSectorsPerCluster;
      const std::int64_t end =
          (AUsedDiskAreasList->GetFromCluster_x64(i) + AUsedDiskAreasList->GetClustersCount_x64(i)) *
          FSectorsPerCluster;
      if (first < 0) {
        ErrorDesc = "Sector index < 0";
        return false;
      }
      const std::int64_t firstBlock = first / BlockSectors;
      const std::int64_t lastBlock = (end - 1) / BlockSectors;
      if (lastBlock >= blocks) {
        ErrorDesc = "Cluster out of disk size";
        return false;
      }
      if (lastBlock <= lastCounted) continue;
      estimate += lastBlock - std::max(firstBlock, lastCounted + 1) + 1;
      lastCounted = lastBlock;
    }
  }
  ClusterSizeB = AClusterSizeB;
  if (!CreateDiskStream(estimate, ErrorDesc)) {
    FDiskStream.Discard();
    // WriteClusters_x64 treats a zero cluster size as a disk that was not created.
    ClusterSizeB = 0;
    return false;
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Lays the file out as footer copy, dynamic header, parent locators, block table, then blocks.
// Header and locators are built in memory first, because their sizes decide where the first block
// starts, and that must be checked before a file is made.
bool TVirtualDisk_VHD::CreateDiskStream(std::int64_t AEstimatedBlocks, std::string& ErrorDesc) {
  std::string err;
  FillFooter(FFooter, FDiskSizeB_x64, FDiskID, FDiskTimeStamp,
             IsDifferencing() ? VHDDiskTypeDifferencing : VHDDiskTypeDynamic);
  FHeader = TVHD_DynamicHeader{};
  std::memcpy(FHeader.Cookie, "cxsparse", 8);
  FHeader.DataOffset_x64 = -1;
  FHeader.HeaderVersion = VHDFormatVersion;
  FHeader.MaxTableEntries = static_cast<std::uint32_t>(FDiskSizeB_x64 / VHDBlockSize);
  FHeader.BlockSize = VHDBlockSize;

  std::string locators[4];
  if (IsDifferencing()) {
    FHeader.ParentUniqueID = FParentDiskID;
    FHeader.ParentTimeStamp = FParentTmStamp;
    const std::u16string bare = VHDUtf8ToUtf16(BareName(FParentFileName));
    // The limit counts UTF-16 units, not bytes or code points, so a character outside the basic
    // plane takes two.
    if (bare.size() > 255) {
      ErrorDesc = "Disk parent file name is longer than 255 characters";
      return false;
    }
    for (std::size_t i = 0; i < bare.size(); ++i) {
      // High byte first, as for the other numbers of a VHD header. The header was reset above, so
      // the bytes after the name stay zero.
      FHeader.ParentUnicodeName[2 * i] = static_cast<std::uint8_t>(bare[i] >> 8);
      FHeader.ParentUnicodeName[2 * i + 1] = static_cast<std::uint8_t>(bare[i] & 0xFF);
    }
    // Absolute reference as given, and, when the name has a folder and a parent folder, the
    // relative one a sibling backup folder gives: ..\FOLDER\NAME.
    locators[0] = Utf16LEBytes(VHDUtf8ToUtf16(FParentFileName));
    // The same path in its original bytes, without conversion.
    locators[1] = FParentFileName;
    const std::size_t last = FParentFileName.find_last_of('/');
    if (last != std::string::npos && last > 0) {
      const std::size_t prev = FParentFileName.find_last_of('/', last - 1);
      if (prev != std::string::npos) {
        // For "/backup/mon/d.vhd" prev is the slash before "mon", which gives "..\mon\d.vhd".
        // "/d.vhd" and "mon/d.vhd" have no second slash to start from and get no relative locator.
        std::string rel = ".." + FParentFileName.substr(prev);
        std::replace(rel.begin(), rel.end(), '/', '\\');
        locators[2] = Utf16LEBytes(VHDUtf8ToUtf16(rel));
        locators[3] = rel;
      }
    }
  }
  // Indexed in step with locators: 0 and 1 are the absolute path in UTF-16 and in its original
  // bytes, 2 and 3 the relative one in the same two forms. Reordering one array without the other
  // would mislabel the data.
  static const char* const codes[4] = {"W2ku", "Wi2k", "W2ru", "Wi2r"};
  std::int64_t locatorBytes = 0;
  for (int i = 0; i < 4; ++i) {
    if (locators[i].empty()) continue;
    TVHD_ParentLocatorEntry& e = FHeader.ParentLocatorEntry[i];
    std::memcpy(e.PlatformCode, codes[i], 4);
    e.PlatformDataLength = static_cast<std::uint32_t>(locators[i].size());
    // Length is in bytes but space is in sectors: a path of 20 UTF-16 units has length 40 and
    // space 1, and so takes 512 bytes of the file.
    e.PlatformDataSpace =
        static_cast<std::uint32_t>(RoundUpToSector(static_cast<std::int64_t>(locators[i].size())) /
                                   VHDSectorSize);
    locatorBytes += std::int64_t{e.PlatformDataSpace} * VHDSectorSize;
  }
  // Four bytes per entry, padded to a sector: a 20 MiB disk has 10 entries, 40 bytes, and a
  // 512-byte table.
  const std::int64_t batBytes = RoundUpToSector(std::int64_t{FHeader.MaxTableEntries} * 4);
  // The first three sectors are the footer copy and the two-sector header, the last one is the
  // closing footer.
  const std::int64_t prealloc =
      3 * VHDSectorSize + locatorBytes + batBytes + AEstimatedBlocks * BlockBytes + VHDSectorSize;
  // The blocks the used areas will fill must all lie where the table can point; nothing is
  // created otherwise.
  const std::int64_t firstBlock = VHDFooterSize + VHDHeaderSize + locatorBytes + batBytes;
  // Tests the start of the last expected block, hence the minus one. With no estimate there is
  // nothing to test here, and the block writers check each block as it is placed.
  if (AEstimatedBlocks > 0 && !BlockAddressable(firstBlock + (AEstimatedBlocks - 1) * BlockBytes)) {
    ErrorDesc = BeyondBlockTableText();
    return false;
  }
  if (!FDiskStream.Create(FFileName, err)) {
    ErrorDesc = "Create file fail : " + err;
    return false;
  }
  FDiskStream.SetWriteBehind(TFlatImage::WriteBehindBytes);
  if (!FDiskStream.SetSize(prealloc, err)) {
    ErrorDesc = "Create file fail : " + err;
    return false;
  }

  // This walk must add the same pieces as firstBlock above, otherwise the blocks would start
  // somewhere other than the place just checked.
  std::int64_t pos = VHDFooterSize;
  FFooter.DataOffset_x64 = pos;
  pos += VHDHeaderSize;
  for (int i = 0; i < 4; ++i) {
    if (locators[i].empty()) continue;
    TVHD_ParentLocatorEntry& e = FHeader.ParentLocatorEntry[i];
    e.PlatformDataOffset = pos;
    if (!FDiskStream.Write(locators[i].data(), locators[i].size(), pos, ErrorDesc)) return false;
    pos += std::int64_t{e.PlatformDataSpace} * VHDSectorSize;
  }
  FHeader.TableOffset_x64 = pos;
  FBATTable.assign(FHeader.MaxTableEntries, VHDBATUnused);
  pos += batBytes;
  FNextBlockOffset = pos;

  std::uint8_t footer[VHDFooterSize];
  std::uint8_t header[VHDHeaderSize];
  EncodeFooterChecked(FFooter, footer);
  EncodeHeaderChecked(FHeader, header);
  // All ones marks each entry as absent and also serves as the padding. CloseDiskStream later
  // overwrites this table, and both headers, at the same offsets.
  std::vector<std::uint8_t> bat(static_cast<std::size_t>(batBytes), 0xFF);
  if (!FDiskStream.Write(footer, sizeof footer, 0, ErrorDesc) ||
      !FDiskStream.Write(header, sizeof header, VHDFooterSize, ErrorDesc) ||
      !FDiskStream.Write(bat.data(), bat.size(), FHeader.TableOffset_x64, ErrorDesc))
    return false;
  FCurrDataBlock.assign(static_cast<std::size_t>(BlockBytes), 0);
  return true;
}

// Appends the buffered block to the file and leaves no block current. WriteClusters_x64 calls it
// before moving to another block and CloseDiskStream calls it once more for the last one. With
// nothing pending it succeeds without writing.
bool TVirtualDisk_VHD::StoreCurrDataBlock(std::string& ErrorDesc) {
  if (FCurrBATIndex < 0 || !FCurrBlockDirty) {
    FCurrBATIndex = -1;
    return true;
  }
  if (FCurrBATIndex >= static_cast<std::int64_t>(FBATTable.size())) {
    ErrorDesc = "BAT entry out of range";
    return false;
  }
  if (FNextBlockOffset % VHDSectorSize != 0) {
    ErrorDesc = "Data block is not aligned to sector";
    return false;
  }
  // Needed for each block even after the check at creation, since the used-areas list is optional
  // and more blocks may arrive than it announced.
  if (!BlockAddressable(FNextBlockOffset)) {
    ErrorDesc = BeyondBlockTableText();
    return false;
  }
  // Only the bitmap and the sectors present are written: the rest of the block's area is a
  // hole of a file that only grows, so it reads as zeros. The buffer is reused unzeroed.
  const std::uint8_t* bitmap = FCurrDataBlock.data();
  const std::uint8_t* sectors = bitmap + VHDSectorSize;
  if (!FDiskStream.Write(bitmap, VHDSectorSize, FNextBlockOffset, ErrorDesc)) return false;
  for (std::int64_t s = 0; s < BlockSectors;) {
    if (!VHDBitmapTest(bitmap, s)) {
      ++s;
      continue;
    }
    // Extends the run of present sectors so that neighbours go out in one write: bits 0 to 127 and
    // 256 to 383 make two writes of 64 KiB.
    std::int64_t e = s + 1;
    while (e < BlockSectors && VHDBitmapTest(bitmap, e)) ++e;
    if (!FDiskStream.Write(sectors + s * VHDSectorSize,
                           static_cast<std::size_t>((e - s) * VHDSectorSize),
                           FNextBlockOffset + VHDSectorSize + s * VHDSectorSize, ErrorDesc))
      return false;
    s = e;
  }
  // Set only after the writes succeeded, so a failed block is not entered in the table. The entry
  // names the bitmap sector, with the data one sector later. On a 20 MiB dynamic disk the first
  // block starts at byte 2048, sector 4, and the next one 4097 sectors on, at 4101.
  FBATTable[static_cast<std::size_t>(FCurrBATIndex)] =
      static_cast<std::uint32_t>(FNextBlockOffset / VHDSectorSize);
  FNextBlockOffset += BlockBytes;
  FCurrBATIndex = -1;
  FCurrBlockDirty = false;
  return true;
}

// Writes one full block from the caller's memory without touching the block buffer. AData must
// hold VHDBlockSize bytes, and the cluster size must divide the block evenly, which
// WriteClusters_x64 ensures.
bool TVirtualDisk_VHD::StoreWholeBlock(std::int64_t ABlock, const std::uint8_t* AData,
                                       std::string& ErrorDesc) {
  std::uint8_t bitmap[VHDSectorSize] = {};
  // Remembers the result of the zero test per cluster, so the write loop below need not scan the
  // data again.
  std::vector<bool> zero(static_cast<std::size_t>(BlockSectors / FSectorsPerCluster));
  bool any = false;
  for (std::int64_t first = 0, c = 0; first < BlockSectors; first += FSectorsPerCluster, ++c) {
    zero[static_cast<std::size_t>(c)] =
        BufferIsZeroed(AData + first * VHDSectorSize, static_cast<std::size_t>(ClusterSizeB));
    // Zero clusters of a dynamic disk stay absent; a differencing disk stores them.
    if (zero[static_cast<std::size_t>(c)] && !IsDifferencing()) continue;
    for (std::int64_t s = first; s < first + FSectorsPerCluster; ++s) VHDBitmapSet(bitmap, s);
    any = true;
  }
  // A block of zeros on a dynamic disk takes no file space and its table entry stays absent. A
  // differencing disk does not leave here, because there each cluster sets its bits.
  if (!any) return true;
  if (ABlock >= static_cast<std::int64_t>(FBATTable.size())) {
    ErrorDesc = "BAT entry out of range";
    return false;
  }
  if (!BlockAddressable(FNextBlockOffset)) {
    ErrorDesc = BeyondBlockTableText();
    return false;
  }
  if (!FDiskStream.Write(bitmap, sizeof bitmap, FNextBlockOffset, ErrorDesc)) return false;
  // Runs of data clusters; zero clusters are left as holes, which read as zeros (present ones
  // of a differencing disk included: their bitmap bits are set).
  const std::int64_t clusters = BlockSectors / FSectorsPerCluster;
  // With 64 KiB clusters and only cluster 3 zero, this makes two writes: clusters 0 to 2 and 4 to
  // 31.
  for (std::int64_t c = 0; c < clusters;) {
    if (zero[static_cast<std::size_t>(c)]) {
      ++c;
      continue;
    }
    std::int64_t e = c + 1;
    while (e < clusters && !zero[static_cast<std::size_t>(e)]) ++e;
    if (!FDiskStream.Write(AData + c * ClusterSizeB, static_cast<std::size_t>((e - c) * ClusterSizeB),
                           FNextBlockOffset + VHDSectorSize + c * ClusterSizeB, ErrorDesc))
      return false;
    c = e;
  }
  FBATTable[static_cast<std::size_t>(ABlock)] =
      static_cast<std::uint32_t>(FNextBlockOffset / VHDSectorSize);
  // The full block size is reserved even if its tail, or all of its data, was left as a hole; the
  // next block or the closing footer extends the file past it.
  FNextBlockOffset += BlockBytes;
  return true;
}

// Accepts whole clusters in strictly ascending order; gaps are allowed and stay absent. Each
// cluster is either part of a full block written directly, skipped as zeros, or copied into the
// block buffer.
bool TVirtualDisk_VHD::WriteClusters_x64(TVirtualDiskThreadVars&, std::int64_t ClusterIndex_x64,
                                         const std::uint8_t* PBuffer, std::int32_t Count,
                                         std::string& ErrorDesc) try {
  if (!FDiskStream.IsOpen() || ClusterSizeB <= 0) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  if (Count < 0 || Count % ClusterSizeB != 0) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  if (Count == 0) return true;
  // A stored block is not reopened. Going back to one would append a second copy and redirect its
  // table entry there, losing the sectors of the first.
  if (ClusterIndex_x64 <= FLastWritenClusterIndex_x64) {
    ErrorDesc = "Cluster is already written";
    return false;
  }
  const std::int64_t clusters = Count / ClusterSizeB;
  if (ClusterIndex_x64 < 0 ||
      (ClusterIndex_x64 + clusters) * FSectorsPerCluster > FDiskSizeB_x64 / VHDSectorSize) {
    ErrorDesc = "Cluster is out of the file range";
    return false;
  }
  // Advanced before the data is written, so after a failed write the same clusters are refused if
  // they are offered again.
  FLastWritenClusterIndex_x64 = ClusterIndex_x64 + clusters - 1;
  // Zero switches the direct path off when clusters do not fill a block evenly: 64 KiB clusters
  // give 32 per block, while a 4 MiB cluster spans two blocks and gives 0.
  const std::int64_t clustersPerBlock =
      BlockSectors % FSectorsPerCluster == 0 ? BlockSectors / FSectorsPerCluster : 0;
  for (std::int64_t k = 0; k < clusters; ++k) {
    const std::uint8_t* data = PBuffer + k * ClusterSizeB;
    // A whole block in this call goes to the file straight from the caller's buffer.
    if (clustersPerBlock > 0 && (ClusterIndex_x64 + k) % clustersPerBlock == 0 &&
        clusters - k >= clustersPerBlock) {
      // The pending block is stored first, which keeps the blocks in the file in disk order.
      if (!StoreCurrDataBlock(ErrorDesc) ||
          !StoreWholeBlock((ClusterIndex_x64 + k) / clustersPerBlock, data, ErrorDesc))
        return false;
      // The loop's own increment supplies the last step: with 32 clusters per block, k moves by 31
      // here and by 1 there.
      k += clustersPerBlock - 1;
      continue;
    }
    // A dynamic disk reads absent sectors as zeros; a differencing one must store them.
    if (!IsDifferencing() && BufferIsZeroed(data, static_cast<std::size_t>(ClusterSizeB)))
      continue;
    std::int64_t sector = (ClusterIndex_x64 + k) * FSectorsPerCluster;
    std::int64_t left = FSectorsPerCluster;
    // Splits a cluster at block borders. A 3 MiB cluster (6144 sectors) at index 1 starts at
    // sector 6144: the first pass fills the last 2048 sectors of block 1, the second all 4096 of
    // block 2.
    while (left > 0) {
      const std::int64_t block = sector / BlockSectors;
      if (block != FCurrBATIndex) {
        if (!StoreCurrDataBlock(ErrorDesc)) return false;
        FCurrBATIndex = block;
        // Clearing the bitmap is enough to start a new block. Sector bytes of the previous one may
        // remain in the buffer, but without their bits they are not written.
        std::memset(FCurrDataBlock.data(), 0, VHDSectorSize);
      }
      const std::int64_t inBlock = sector % BlockSectors;
      const std::int64_t n = std::min(left, BlockSectors - inBlock);
      std::memcpy(FCurrDataBlock.data() + VHDSectorSize + inBlock * VHDSectorSize, data,
                  static_cast<std::size_t>(n * VHDSectorSize));
      for (std::int64_t s = inBlock; s < inBlock + n; ++s) VHDBitmapSet(FCurrDataBlock.data(), s);
      FCurrBlockDirty = true;
      data += n * VHDSectorSize;
      sector += n;
      left -= n;
    }
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Completes the image: stores the last block, then writes the final header, table and both
// footers, and trims the file. After success the stream is closed, so a second call reports that
// the disk is not created.
bool TVirtualDisk_VHD::CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) try {
  BackupFiles.clear();
  ErrorDesc.clear();
  if (!FDiskStream.IsOpen()) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  // Must come before the table is encoded and the end is read, since it may set one more entry and
  // move FNextBlockOffset.
  if (!StoreCurrDataBlock(ErrorDesc)) return false;
  std::uint8_t footer[VHDFooterSize];
  std::uint8_t header[VHDHeaderSize];
  EncodeFooterChecked(FFooter, footer);
  EncodeHeaderChecked(FHeader, header);
  std::vector<std::uint8_t> bat(static_cast<std::size_t>(RoundUpToSector(
                                    static_cast<std::int64_t>(FBATTable.size()) * 4)),
                                0xFF);
  // Entries are stored high byte first; the bytes past the last entry keep the 0xFF fill.
  for (std::size_t i = 0; i < FBATTable.size(); ++i) PutBE32(bat.data() + 4 * i, FBATTable[i]);
  const std::int64_t end = FNextBlockOffset;
  if (end % VHDSectorSize != 0) {
    ErrorDesc = "Result file size is not aligned to sector : Predpoklad sa nenaplnil :(";
    return false;
  }
  // The same footer goes to the start and to the end. SetSize then drops space reserved beyond it,
  // and the sync precedes the close so that a write error can still fail the call. One block on a
  // 20 MiB dynamic disk puts the closing footer at 2099712 and makes a file of 2100224 bytes.
  if (!FDiskStream.Write(footer, sizeof footer, 0, ErrorDesc) ||
      !FDiskStream.Write(header, sizeof header, FFooter.DataOffset_x64, ErrorDesc) ||
      !FDiskStream.Write(bat.data(), bat.size(), FHeader.TableOffset_x64, ErrorDesc) ||
      !FDiskStream.Write(footer, sizeof footer, end, ErrorDesc) ||
      !FDiskStream.SetSize(end + VHDFooterSize, ErrorDesc) || !FDiskStream.Sync(ErrorDesc) ||
      !FDiskStream.Close(ErrorDesc))
    return false;
  BackupFiles.push_back({BareName(FFileName), end + VHDFooterSize});
  FCurrDataBlock.clear();
  FCurrDataBlock.shrink_to_fit();
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

void TVirtualDisk_VHD::AppendDiskFiles(std::vector<std::string>& ADiskFiles) {
  if (!FFileName.empty()) ADiskFiles.push_back(FFileName);
}

// ---- fixed ----

TVirtualDisk_VHDFlat::~TVirtualDisk_VHDFlat() { TVirtualDisk_VHDFlat::Clear(); }

void TVirtualDisk_VHDFlat::Clear() {
  FImage.Abandon();
  TVirtualDisk::Clear();
}

// Creates a fixed image, whose data starts at byte 0 and needs no block table; whole sectors are
// therefore enough, where the dynamic form asks for whole 2 MiB blocks.
bool TVirtualDisk_VHDFlat::CreateNewDisk_x64(const std::string& AFileName,
                                             std::int64_t ADiskSizeB_x64,
                                             std::int32_t AClusterSizeB, const TGUID& ADiskID,
                                             std::uint32_t ADiskTimeStamp,
                                             std::string& ErrorDesc) try {
  Clear();
  FFileName.clear();
  ErrorDesc.clear();
  if (AClusterSizeB <= 0 || AClusterSizeB % VHDSectorSize != 0) {
    ErrorDesc = "Cluster size is not aligned to VHD sector size";
    return false;
  }
  if (ADiskSizeB_x64 < 0 || ADiskSizeB_x64 % VHDSectorSize != 0) {
    ErrorDesc = "Disk size (" + std::to_string(ADiskSizeB_x64) +
                " B) is not aligned to VHD sector size";
    return false;
  }
  // A footer alone is no image for our reader.
  if (ADiskSizeB_x64 == 0) {
    ErrorDesc = "Invalid disk size (0 B) of \"" + AFileName + "\": a fixed VHD holds at least one sector";
    return false;
  }
  FFileName = AFileName;
  // Passes the disk size and, separately, the file size, which is one footer larger.
  if (!FImage.Create(AFileName, ADiskSizeB_x64, ADiskSizeB_x64 + VHDFooterSize, AClusterSizeB,
                     ErrorDesc))
    return false;
  // Only prepared in memory here; CloseDiskStream writes it once the data is complete.
  FillFooter(FFooter, ADiskSizeB_x64, ADiskID, ADiskTimeStamp, VHDDiskTypeFixed);
  ClusterSizeB = AClusterSizeB;
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Keeps no record of the last cluster, unlike the dynamic writer; index and count are left to
// TFlatImage to judge.
bool TVirtualDisk_VHDFlat::WriteClusters_x64(TVirtualDiskThreadVars&,
                                             std::int64_t ClusterIndex_x64,
                                             const std::uint8_t* PBuffer, std::int32_t Count,
                                             std::string& ErrorDesc) try {
  return FImage.WriteClusters(ClusterIndex_x64, PBuffer, Count, ErrorDesc);
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_VHDFlat::CloseDiskStream(TBackupFilesInfo& BackupFiles,
                                           std::string& ErrorDesc) try {
  BackupFiles.clear();
  ErrorDesc.clear();
  if (!FImage.File().IsOpen()) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  const std::int64_t size = FImage.DiskSize();
  std::uint8_t footer[VHDFooterSize];
  EncodeFooterChecked(FFooter, footer);
  // The footer sits directly behind the data, so the rest of the disk is filled first: a 1 MiB
  // disk has its footer at 1048576 and a file of 1049088 bytes.
  if (!FImage.FillToEnd(ErrorDesc) ||
      !FImage.File().Write(footer, sizeof footer, size, ErrorDesc) ||
      !FImage.File().SetSize(size + VHDFooterSize, ErrorDesc) || !FImage.File().Sync(ErrorDesc) ||
      !FImage.File().Close(ErrorDesc))
    return false;
  BackupFiles.push_back({BareName(FFileName), size + VHDFooterSize});
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// The name is set once the sizes are accepted, so a refused size lists nothing, while a file that
// failed to be created is still listed.
void TVirtualDisk_VHDFlat::AppendDiskFiles(std::vector<std::string>& ADiskFiles) {
  if (!FFileName.empty()) ADiskFiles.push_back(FFileName);
}
