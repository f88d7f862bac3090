/*
 * Writes a QCOW2 image: header area, optional LUKS region and L1 table come first, then data
 * clusters, L2 tables and refcount blocks as they are allocated, and the refcount table last.
 * CreateNewDisk_x64 lays out the file, TransformCluster_x64 encrypts or deflates a cluster,
 * WriteTransformedCluster_x64 writes and records it, and CloseDiskStream completes the metadata.
 * One L2 table and one refcount block are held in memory at a time, so clusters must arrive in
 * ascending order. L1 and refcount tables reach the file at the close, without which the image is
 * unusable.
 */
#include "storage/disks/Disk_QCOW2.h"

#include <algorithm>
#include <filesystem>
#include <cstring>

#include "foundation/Exception.h"
#include "foundation/TextUtils.h"
#include "storage/crypto/DiskCryptoAES.h"
#include "storage/crypto/LUKS1.h"
#include "storage/crypto/QCOW2DiskIDExtension.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {

constexpr int QCOW2SectorSize = 512;

std::int64_t DivUp(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Adds one header extension: 4 bytes of type, 4 bytes of length, then the data padded with zeros
// to a multiple of 8. The length field holds the unpadded size, so a 5-byte value stores 5 and
// takes 16 bytes in all. With length 0 data may be null, as for the end marker.
void AppendExtension(std::vector<std::uint8_t>& area, std::uint32_t type, const std::uint8_t* data,
                     std::uint32_t length) {
  const std::size_t at = area.size();
  area.resize(at + 8 + static_cast<std::size_t>(DivUp(length, 8) * 8), 0);
  PutBE32(&area[at], type);
  PutBE32(&area[at + 4], length);
  if (length) std::memcpy(&area[at + 8], data, length);
}

}  // namespace

TVirtualDisk_QCOW2::TVirtualDisk_QCOW2() = default;

TVirtualDisk_QCOW2::~TVirtualDisk_QCOW2() { Clear(); }

void TVirtualDisk_QCOW2::Clear() {
  TVirtualDisk::Clear();
  // A stream still open here belongs to an image that was not finished, so the file is cut to zero
  // bytes. After a successful CloseDiskStream the stream is closed and the finished file stays as
  // it is.
  if (DiskStream.IsOpen()) DiskStream.Abandon();
  FDiskCrypto.reset();
  TrBuf = {};
  DiskUsedSize_x64 = CompressedCursor_x64 = 0;
  FileName.clear();
  DiskSizeB_x64 = 0;
  ClusterBits = 0;
  Crypted = Compressed = StoreZeroedClusters = CryptoIVUsePhysicalSector = false;
  CompressionLevel = -1;
  DiskID = ParentDiskID = TGUID{};
  DiskTimeStamp = ParentTimeStamp = 0;
  ParentFileName.clear();
  ParentFileFormat.clear();
  HeaderV2 = TQCOW2_Header_V2{};
  SectorsPerCluster = L1EntriesInCluster = L2EntriesInCluster = RefL1EntriesInCluster = RefL2EntriesInCluster = 0;
  L1Entries = 0;
  CompressedOffsetMask_ux64 = CompressedSizeMask = 0;
  CompressedSizeShift = 0;
  CurrL1Index_x64 = CurrRefL1Index_x64 = LastWritenClusterIndex_x64 = -1;
  CurrL2Cluster = {};
  L1Clusters = {};
  CurrRefL2Cluster = {};
  RefL1Clusters = {};
  FIOBuf = {};
}

bool TVirtualDisk_QCOW2::CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                                           std::int32_t AClusterSizeB, bool AStoreZeroedClusters,
                                           const TContainerOptions& AOptions, const TGUID& ADiskID,
                                           std::uint32_t ADiskTimeStamp, const std::string& AParentFileName,
                                           const std::string& AParentFileFormat, const TGUID& AParentDiskID,
                                           std::uint32_t AParentTimeStamp, TChangedDiskAreasList* AUsedDiskAreasList,
                                           std::string& ErrorDesc) try {
  const bool ACompressed = AOptions.Compressed;
  const std::int32_t ACompressionLevel = AOptions.CompressionLevel;
  const bool ACrypted = AOptions.Crypted;
  const TDiskEncryption& ADiskEncryption = AOptions.Encryption;
  ErrorDesc.clear();
  Clear();
  // Finds the smallest power of two that is not below the size, then demands equality. 65536 gives
  // 16 and passes; 100000 stops at 17, and since 131072 differs from it the size is refused.
  int bits = 0;
  while (bits <= QCOW2MaxClusterBits && (1 << bits) < AClusterSizeB) ++bits;
  if (AClusterSizeB <= 0 || bits < QCOW2MinClusterBits || bits > QCOW2MaxClusterBits || (1 << bits) != AClusterSizeB) {
    ErrorDesc = "Invalid cluster size - must be 2^n, where 9 <= n <= 21";
    return false;
  }
  if (ADiskSizeB_x64 < 0) {
    ErrorDesc = "Invalid disk size";
    return false;
  }
  // Level 0 turns compression off even when it was asked for, and such a request may then be
  // combined with encryption. Level -1 is passed on unchanged; other values are clamped, so 12
  // becomes 9 and -5 becomes 1.
  Compressed = ACompressed && ACompressionLevel != 0;
  CompressionLevel = ACompressionLevel == -1 ? -1 : std::clamp(ACompressionLevel, 1, 9);
  // Compressed clusters cannot be encrypted in this format: refuse rather than write the
  // data in the clear.
  if (Compressed && ACrypted) {
    ErrorDesc = "Compression cannot be combined with encryption in a QCOW2 image";
    return false;
  }
  Crypted = ACrypted;
  FileName = AFileName;
  DiskSizeB_x64 = ADiskSizeB_x64;
  ClusterSizeB = AClusterSizeB;
  ClusterBits = static_cast<std::uint16_t>(bits);
  StoreZeroedClusters = AStoreZeroedClusters;
  DiskID = ADiskID;
  DiskTimeStamp = ADiskTimeStamp;
  ParentFileName = AParentFileName;
  ParentFileFormat = AParentFileFormat;
  ParentDiskID = AParentDiskID;
  ParentTimeStamp = AParentTimeStamp;
  SectorsPerCluster = AClusterSizeB / QCOW2SectorSize;

  std::vector<std::uint8_t> luksRegion;
  HeaderV2.CryptMethod = QCOW2CryptNone;
  if (Crypted) {
    // A cipher name selects LUKS, an empty one the old AES scheme. The choice also fixes the
    // sector number used for encryption: the position in the file for LUKS, the position on the
    // virtual disk for AES. LUKS data therefore cannot be encrypted before its place in the file
    // is known.
    if (!ADiskEncryption.Cipher.empty()) {
      int code = 0;
      std::string err;
      if (!CreateLUKSDiskCrypto(ADiskEncryption, FDiskCrypto, luksRegion, code, err)) {
        ErrorDesc = "Init LUKS encryption fail";
        AppendNonEmptyWithSep(ErrorDesc, err, " : ");
        Clear();
        return false;
      }
      CryptoIVUsePhysicalSector = true;
      HeaderV2.CryptMethod = QCOW2CryptLUKS;
    } else {
      // An empty password would key the image with zeros and could not be opened again.
      if (ADiskEncryption.Password.empty()) {
        ErrorDesc = "Init AES encryption fail : Password not specified";
        Clear();
        return false;
      }
      const std::string& pw = ADiskEncryption.Password;
      FDiskCrypto = std::make_unique<TDiskCrypto_QCOW_Old>(
          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(pw.data()), pw.size()));
      CryptoIVUsePhysicalSector = false;
      HeaderV2.CryptMethod = QCOW2CryptAES;
    }
  }

  // L1, L2 and refcount table entries take 8 bytes, refcounts take 2. With 64 KiB clusters that
  // makes 8192 entries and 32768 counts in a cluster.
  L1EntriesInCluster = L2EntriesInCluster = RefL1EntriesInCluster = AClusterSizeB / 8;
  RefL2EntriesInCluster = AClusterSizeB / 2;
  // One L1 entry stands for one L2 table. With 64 KiB clusters a table covers 8192 clusters or 512
  // MiB, so a 100 GiB disk has 1638400 clusters and needs 200 entries.
  L1Entries = DivUp(DivUp(ADiskSizeB_x64, AClusterSizeB), L2EntriesInCluster);
  if (L1Entries > QCOW2MaxL1Entries) {
    ErrorDesc = "Disk size is too large for the cluster size";
    Clear();
    return false;
  }
  // The L2 entry of a compressed cluster keeps the file offset in its low bits and a sector count
  // above it, below the two flag bits. For 64 KiB clusters the shift is 54, the offset mask covers
  // 54 bits and the count mask is 255.
  CompressedSizeShift = 70 - bits;
  CompressedOffsetMask_ux64 = (std::uint64_t{1} << CompressedSizeShift) - 1;
  CompressedSizeMask = (std::uint64_t{1} << (bits - 8)) - 1;
  TrBuf.assign(static_cast<std::size_t>(AClusterSizeB) * 2, 0);
  // One scratch cluster shared by the table writes and the refcount block reads. Its content must
  // be written out or decoded before another table method is called, because counting a cluster
  // may overwrite it.
  FIOBuf.assign(static_cast<std::size_t>(AClusterSizeB), 0);
  const std::int64_t used = AUsedDiskAreasList ? AUsedDiskAreasList->TotalClusters_x64() : 0;
  std::error_code ec;
  // Must be asked before the file is created. symlink_status does not follow a link, so a link at
  // the name counts as existing even when its target is gone, and the cleanup below leaves it
  // alone.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(FileName, ec));
  if (!CreateDiskStream_x64(used, luksRegion, ErrorDesc)) {
    // A file this call brought into being and could not finish is removed: no stub is left.
    const bool created = DiskStream.IsOpen() && !existed;
    // Clear empties FileName and closes the stream, so both the name and the answer to whether
    // this call made the file are taken before it.
    const std::string name = FileName;
    Clear();
    if (created) std::filesystem::remove(name, ec);
    return false;
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_QCOW2::CreateDiskStream_x64(std::int64_t AUsedClusters, const std::vector<std::uint8_t>& ALUKSRegion,
                                              std::string& ErrorDesc) {
  std::string err;
  if (!DiskStream.Create(FileName, err)) {
    ErrorDesc = "Create file fail : " + err;
    return false;
  }
  const bool luks = HeaderV2.CryptMethod == QCOW2CryptLUKS;
  HeaderV2.Magic = QCOW2Magic;
  HeaderV2.Version = luks ? 3 : 2;
  HeaderV2.ClusterBits = ClusterBits;
  HeaderV2.DiskSize_x64 = static_cast<std::uint64_t>(DiskSizeB_x64);
  HeaderV2.L1_Entries = static_cast<std::uint32_t>(L1Entries);

  std::vector<std::uint8_t> area(HeaderV2.Version == 3 ? QCOW2HeaderV3Size : QCOW2HeaderV2Size, 0);
  if (HeaderV2.Version == 3) {
    TQCOW2_Header_V3 v3;
    // The order is a power of two: 4 means refcounts of 16 bits. It must agree with
    // RefL2EntriesInCluster and with the 16-bit values stored in the refcount blocks.
    v3.RefCount_Order = 4;
    v3.Header_Length = QCOW2HeaderV3Size;
    v3.Store(&area[QCOW2HeaderV2Size]);
  }
  if (!ParentFileFormat.empty())
    AppendExtension(area, QCOW2ExtBackingFormat, reinterpret_cast<const std::uint8_t*>(ParentFileFormat.data()),
                    static_cast<std::uint32_t>(ParentFileFormat.size()));
  if (HeaderV2.Version == 3 || ClusterSizeB > 512) {
    TQCOW2_DiskIDExtension ext;
    BuildQCOW2DiskIDExtension(DiskID, DiskTimeStamp, ParentDiskID, ParentTimeStamp,
                              HeaderV2.CryptMethod == QCOW2CryptAES, FDiskCrypto.get(), ext);
    AppendExtension(area, QCOW2DiskIDExtensionType, ext.data(), QCOW2DiskIDExtensionSize);
  }
  // Remembers where the payload of the crypto extension starts, 8 bytes behind its type and
  // length. The payload goes in as zeros and is filled in further down, because the LUKS region's
  // offset is known only once the header area has reached its padded size.
  std::size_t fdeAt = 0;
  if (luks) {
    const std::uint8_t zeros[16] = {};
    fdeAt = area.size() + 8;
    AppendExtension(area, QCOW2ExtCryptoHeader, zeros, 16);
  }
  AppendExtension(area, QCOW2ExtEnd, nullptr, 0);
  if (!ParentFileName.empty()) {
    // The parent's name follows the end marker without a terminator; the header carries its offset
    // and length, which is how a reader finds it.
    HeaderV2.BackingFileOffset_x64 = area.size();
    HeaderV2.BackingFileSize = static_cast<std::uint32_t>(ParentFileName.size());
    area.insert(area.end(), ParentFileName.begin(), ParentFileName.end());
  }
  // Padding to whole clusters puts the next region on a cluster boundary. Without LUKS the region
  // has length 0 and the L1 table follows the header area directly.
  area.resize(static_cast<std::size_t>(DivUp(static_cast<std::int64_t>(area.size()), ClusterSizeB) * ClusterSizeB), 0);
  const std::int64_t luksOffset = static_cast<std::int64_t>(area.size());
  const std::int64_t luksLength = DivUp(static_cast<std::int64_t>(ALUKSRegion.size()), ClusterSizeB) * ClusterSizeB;
  if (luks) {
    PutBE64(&area[fdeAt], static_cast<std::uint64_t>(luksOffset));
    PutBE64(&area[fdeAt + 8], static_cast<std::uint64_t>(luksLength));
  }
  const std::int64_t l1Clusters = DivUp(L1Entries, L1EntriesInCluster);
  HeaderV2.L1_Offset_x64 = static_cast<std::uint64_t>(luksOffset + luksLength);
  // Stored after the offsets above are set, over the zeros reserved at the front. The place of the
  // refcount table is still unknown and is added by CloseDiskStream.
  HeaderV2.Store(area.data());

  // Reserve the estimated size at once; the file is cut to its true length at close.
  const std::int64_t f = DivUp(AUsedClusters, L2EntriesInCluster);
  // f is the number of L2 tables needed if the used clusters lie densely, g the number of clusters
  // for their L1 entries. 10000 used clusters of 64 KiB give f = 2 and g = 1. This sizes the file
  // only; allocation does not depend on it.
  const std::int64_t g = DivUp(f, L1EntriesInCluster);
  const std::int64_t estimate =
      luksOffset + luksLength + (l1Clusters + GetTotalFileClusters_x64(AUsedClusters + g + f + 1)) * ClusterSizeB;
  if (!DiskStream.SetSize(estimate, err) || !DiskStream.Write(area.data(), area.size(), 0, err) ||
      (!ALUKSRegion.empty() && !DiskStream.Write(ALUKSRegion.data(), ALUKSRegion.size(), luksOffset, err)) ||
      !DiskStream.WriteZeros(luksOffset + static_cast<std::int64_t>(ALUKSRegion.size()),
                             luksLength - static_cast<std::int64_t>(ALUKSRegion.size()) + l1Clusters * ClusterSizeB,
                             err)) {
    ErrorDesc = err;
    return false;
  }
  // Allocation starts right behind the L1 table. From here on DiskUsedSize_x64 is the end of the
  // space handed out, not the length of the file, which may already be larger.
  DiskUsedSize_x64 = static_cast<std::int64_t>(HeaderV2.L1_Offset_x64) + l1Clusters * ClusterSizeB;

  // The L1 table is kept in pieces of one cluster, the last one holding just the entries left
  // over: 200 entries with 8192 to a cluster make a single piece of 200. An entry of 0 means that
  // no L2 table exists for that range.
  L1Clusters.clear();
  for (std::int64_t left = L1Entries; left > 0; left -= L1EntriesInCluster)
    L1Clusters.emplace_back(static_cast<std::size_t>(std::min<std::int64_t>(left, L1EntriesInCluster)), 0);
  RefL1Clusters.assign(1, std::vector<std::int64_t>(static_cast<std::size_t>(RefL1EntriesInCluster), 0));
  CurrL2Cluster.assign(static_cast<std::size_t>(L2EntriesInCluster), 0);
  CurrRefL2Cluster.assign(static_cast<std::size_t>(RefL2EntriesInCluster), 0);
  // -1 marks that no L2 table and no refcount block is loaded, and lets cluster 0 pass the
  // ascending order check.
  CurrL1Index_x64 = CurrRefL1Index_x64 = LastWritenClusterIndex_x64 = -1;
  // Counting may place refcount blocks behind the L1 table, which counts them itself: the
  // range is fixed before the loop so that they are not counted a second time.
  const std::int64_t headerClusters = DiskUsedSize_x64 / ClusterSizeB;
  for (std::int64_t c = 0; c < headerClusters; ++c)
    if (!IncClusterRef_x64(c, ErrorDesc)) return false;
  return true;
}

// Adds the refcount blocks and refcount table clusters needed for a file of the given size. These
// must be counted themselves, so the sum is repeated until it stops growing. With 64 KiB clusters,
// 32767 clusters need 1 block and 1 table cluster; the resulting 32769 need 2 blocks, so the
// result settles at 32770.
std::int64_t TVirtualDisk_QCOW2::GetTotalFileClusters_x64(std::int64_t FileClusters_x64) const {
  std::int64_t a = 0;
  for (;;) {
    const std::int64_t r = DivUp(FileClusters_x64 + a, RefL2EntriesInCluster);
    const std::int64_t next = r + DivUp(r, RefL1EntriesInCluster);
    if (next == a) return FileClusters_x64 + a;
    a = next;
  }
}

// Compressed data is packed byte by byte into the cluster that holds the previous compressed
// data, also when whole clusters were placed after it, so a mix of stored and deflated
// clusters wastes no cluster tails; at the end of the file it runs on into the next cluster.
TOutputFileAllocation TVirtualDisk_QCOW2::AllocOutputSpace(std::int32_t Size) {
  std::lock_guard<std::mutex> lock(FAllocLock);
  TOutputFileAllocation a;
  a.DataSize = Size;
  // Bytes left in the cluster that holds the end of the compressed data. A cursor exactly on a
  // boundary has no room, since the next cluster may already belong to something else.
  const std::int64_t room = CompressedCursor_x64 % ClusterSizeB == 0 ? 0 : ClusterSizeB - CompressedCursor_x64 % ClusterSizeB;
  // With 64 KiB clusters and the end at 327680, 30000 bytes go to 327680 and 40000 bytes to
  // 357680, running on into the next cluster because the cursor is at the end, 397680. A whole
  // cluster stored next starts at 458752 and moves the end to 524288. 20000 more compressed bytes
  // still fit the 61072 left behind the cursor and go to 397680, leaving the end unchanged.
  if (CompressedCursor_x64 > 0 && (CompressedCursor_x64 == DiskUsedSize_x64 || Size <= room)) {
    a.Offset_x64 = CompressedCursor_x64;
    CompressedCursor_x64 += Size;
    DiskUsedSize_x64 = std::max(DiskUsedSize_x64, CompressedCursor_x64);
    return a;
  }
  const std::int64_t rest = DiskUsedSize_x64 % ClusterSizeB;
  a.StartPaddingSize = rest == 0 ? 0 : static_cast<std::int32_t>(ClusterSizeB - rest);
  a.Offset_x64 = DiskUsedSize_x64;
  DiskUsedSize_x64 += a.StartPaddingSize + Size;
  CompressedCursor_x64 = DiskUsedSize_x64;
  return a;
}

// Reserves space that starts on a cluster boundary, as L2 and refcount entries need. Offset_x64 is
// the old end and the data begins behind the padding: an end of 70000 with 64 KiB clusters gives a
// padding of 61072 and data at 131072. CompressedCursor_x64 stays put so that later compressed
// data can still use the gap.
TOutputFileAllocation TVirtualDisk_QCOW2::AllocOutputSpaceAligned(std::int32_t Size) {
  std::lock_guard<std::mutex> lock(FAllocLock);
  TOutputFileAllocation a;
  const std::int64_t rest = DiskUsedSize_x64 % ClusterSizeB;
  a.StartPaddingSize = rest == 0 ? 0 : static_cast<std::int32_t>(ClusterSizeB - rest);
  a.Offset_x64 = DiskUsedSize_x64;
  a.DataSize = Size;
  DiskUsedSize_x64 += a.StartPaddingSize + Size;
  return a;
}

// The padding before the data needs no write: the file was extended with zeros (or is extended
// past it by this write), so skipped bytes read as zeros.
bool TVirtualDisk_QCOW2::WriteBufferToDiskStream(const TOutputFileAllocation& Allocation, const std::uint8_t* Buffer,
                                                 std::int32_t Count, std::string& ErrorDesc) {
  if (Allocation.Offset_x64 < 0 || Count <= 0) return true;
  return DiskStream.Write(Buffer, static_cast<std::size_t>(Count), Allocation.Offset_x64 + Allocation.StartPaddingSize,
                          ErrorDesc);
}

// A zero cluster gets no space and its L2 entry stays 0, which reads as unallocated. In an image
// with a parent such a cluster shows the parent's data, so there StoreZeroedClusters decides
// whether zeros are really recorded.
bool TVirtualDisk_QCOW2::IsZeroCluster(const std::uint8_t* Data, std::int32_t Size) const {
  return !StoreZeroedClusters && BufferIsZeroed(Data, static_cast<std::size_t>(Size));
}

bool TVirtualDisk_QCOW2::ClusterTransformationRequired() { return Compressed || Crypted; }

bool TVirtualDisk_QCOW2::AllocInOutputFile(std::int64_t, const std::uint8_t* InData, std::int32_t InSize,
                                           bool& ClusterIsZeroed, TOutputFileAllocation& OutputFileAllocation) {
  // Only LUKS needs its place before the transformation. False tells the caller that nothing was
  // decided here and that TransformCluster_x64 has to test for zeros itself; the caller hands this
  // result on as AllocInOutputFileResult.
  if (!(Crypted && CryptoIVUsePhysicalSector)) return false;
  OutputFileAllocation = TOutputFileAllocation{};
  ClusterIsZeroed = IsZeroCluster(InData, InSize);
  if (!ClusterIsZeroed) OutputFileAllocation = AllocOutputSpaceAligned(InSize);
  return true;
}

// Prepares one cluster in OutData without touching the L1, L2 or refcount tables; the shared state
// it changes is the allocator, which has its own lock. Crypto object and deflater come from
// VDThreadVars. The flags it returns tell WriteTransformedCluster_x64 which kind of L2 entry to
// build. A zero cluster leaves with size 0 and flags 0.
bool TVirtualDisk_QCOW2::TransformCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                                              const std::uint8_t* InData, std::int32_t InSize, std::uint8_t* OutData,
                                              std::int32_t OutBufSize, std::int32_t& OutSize, bool& ClusterIsZeroed,
                                              std::uint32_t& TransformResultFlags,
                                              TOutputFileAllocation& OutputFileAllocation, bool AllocInOutputFileResult,
                                              std::string& ErrorDesc) try {
  TransformResultFlags = 0;
  OutSize = 0;
  if (!AllocInOutputFileResult) {
    OutputFileAllocation = TOutputFileAllocation{};
    ClusterIsZeroed = IsZeroCluster(InData, InSize);
  }
  if (ClusterIsZeroed) return true;
  if (InSize > OutBufSize) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  if (Crypted) {
    if (CryptoIVUsePhysicalSector && OutputFileAllocation.Offset_x64 < 0)
      OutputFileAllocation = AllocOutputSpaceAligned(InSize);
    TDiskCrypto* crypto = VDThreadVars.GetDiskCryptoCopy(VDThreadVarsObjectID, *FDiskCrypto);
    if (!crypto) {
      ErrorDesc = "Encryption fail";
      return false;
    }
    // The number of the first 512-byte sector, from which the encryption counts on. For LUKS, data
    // at file offset 131072 starts at sector 256. For the old AES scheme, cluster 3 of 64 KiB
    // starts at 128 * 3 = 384 wherever it lies in the file.
    const std::int64_t first = CryptoIVUsePhysicalSector
                                   ? (OutputFileAllocation.Offset_x64 + OutputFileAllocation.StartPaddingSize) /
                                         QCOW2SectorSize
                                   : std::int64_t{SectorsPerCluster} * ClusterIndex_x64;
    crypto->EncryptBlock(InData, OutData, static_cast<std::uint32_t>(InSize), QCOW2SectorSize, first);
    OutSize = InSize;
    TransformResultFlags = QCOW2TrEncrypted;
    return true;
  }
  TClusterDeflater& deflater = VDThreadVars.GetClusterDeflater();
  constexpr TDeflateTarget target = TDeflateTarget::QCOW2Cluster;
  if (Compressed && !deflater.LooksIncompressible(target, ChooseDeflate(target, 1), InData, InSize)) {
    // Deflated only when strictly shorter than the cluster: the output room says so.
    std::size_t outLen = 0;
    std::string err;
    if (deflater.Compress(target, ChooseDeflate(target, CompressionLevel), InData,
                          static_cast<std::size_t>(InSize), OutData, static_cast<std::size_t>(InSize - 1),
                          outLen, err)) {
      OutSize = static_cast<std::int32_t>(outLen);
      TransformResultFlags = QCOW2TrDeflated;
      return true;
    }
    // A failure without a text means the result did not fit into InSize - 1 bytes, and the cluster
    // is stored as it is. A text is a real error and ends the call.
    if (!err.empty()) {
      ErrorDesc = err;
      return false;
    }
  }
  // Copied even though nothing changed, because the caller writes from OutData whatever the flags
  // say.
  std::memcpy(OutData, InData, static_cast<std::size_t>(InSize));
  OutSize = InSize;
  TransformResultFlags = QCOW2TrStored;
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_QCOW2::WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64, bool ClusterIsZeroed,
                                                     std::uint32_t TransformResultFlags, const std::uint8_t* PBuffer,
                                                     std::int32_t Count, TOutputFileAllocation& OutputFileAllocation,
                                                     std::string& ErrorDesc) try {
  // Indexes must rise from call to call, though gaps are allowed. Going back to an earlier L2
  // table would start it again from zeros and replace its L1 entry, losing the clusters recorded
  // before.
  if (ClusterIndex_x64 <= LastWritenClusterIndex_x64) {
    ErrorDesc = "Cluster is already written";
    return false;
  }
  if (ClusterIndex_x64 < 0 || ClusterIndex_x64 >= L1Entries * L2EntriesInCluster) {
    ErrorDesc = "Cluster index out of range";
    return false;
  }
  // Set before the test for zeros, so a skipped zero cluster counts as written too.
  LastWritenClusterIndex_x64 = ClusterIndex_x64;
  if (ClusterIsZeroed) return true;
  const std::int64_t l1Index = ClusterIndex_x64 / L2EntriesInCluster;
  // On leaving an L2 table's range the finished table is written out and the next one starts
  // empty. This point is reached for non-zero clusters alone, so a range holding nothing but zeros
  // gets no table.
  if (l1Index != CurrL1Index_x64) {
    if (CurrL1Index_x64 >= 0 && !StoreCurrL1Entry(ErrorDesc)) return false;
    CurrL1Index_x64 = l1Index;
    std::fill(CurrL2Cluster.begin(), CurrL2Cluster.end(), 0);
  }
  std::uint64_t& entry = CurrL2Cluster[static_cast<std::size_t>(ClusterIndex_x64 % L2EntriesInCluster)];
  if (TransformResultFlags == QCOW2TrStored || TransformResultFlags == QCOW2TrEncrypted) {
    if (OutputFileAllocation.Offset_x64 < 0) OutputFileAllocation = AllocOutputSpaceAligned(Count);
    const std::int64_t at = OutputFileAllocation.Offset_x64 + OutputFileAllocation.StartPaddingSize;
    // The copied flag states that the cluster's reference count is exactly 1, which holds because
    // whole clusters are not shared. Compressed entries go without it, as several of them may lie
    // in one cluster.
    entry = (static_cast<std::uint64_t>(at) & QCOW2OffsetMask) | QCOW2OflagCopied;
    return WriteBufferToDiskStream(OutputFileAllocation, PBuffer, Count, ErrorDesc) &&
           IncClusterRef_x64(at / ClusterSizeB, ErrorDesc);
  }
  if (TransformResultFlags == QCOW2TrDeflated) {
    if (OutputFileAllocation.Offset_x64 < 0) OutputFileAllocation = AllocOutputSpace(Count);
    const std::int64_t at = OutputFileAllocation.Offset_x64 + OutputFileAllocation.StartPaddingSize;
    // Counts the 512-byte sectors touched beyond the first. 40000 bytes at 357680 run from sector
    // 698 to sector 776, so 78 is stored.
    const std::uint64_t n = static_cast<std::uint64_t>(((at + Count - 1) >> 9) - (at >> 9));
    entry = (static_cast<std::uint64_t>(at) & CompressedOffsetMask_ux64) | QCOW2OflagCompressed |
            ((n & CompressedSizeMask) << CompressedSizeShift);
    if (!WriteBufferToDiskStream(OutputFileAllocation, PBuffer, Count, ErrorDesc) ||
        !IncClusterRef_x64(at / ClusterSizeB, ErrorDesc))
      return false;
    // Compressed data is shorter than a cluster and so touches two at most. In the same example it
    // begins in cluster 5 and ends in cluster 6, and both get a reference. A cluster's count is
    // thus the number of compressed pieces reaching into it.
    const std::int64_t last = (at + Count - 1) / ClusterSizeB;
    return last == at / ClusterSizeB || IncClusterRef_x64(last, ErrorDesc);
  }
  ErrorDesc = "Unknown transformed block type";
  return false;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

bool TVirtualDisk_QCOW2::WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                                           const std::uint8_t* PBuffer, std::int32_t Count,
                                           std::string& ErrorDesc) try {
  ErrorDesc.clear();
  if (Count <= 0) return false;
  if (ClusterSizeB <= 0 || Count % ClusterSizeB != 0) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  // This path does both steps in the calling thread with TrBuf as the buffer in between. Passing
  // false for the allocation result leaves the zero test and the choice of place to
  // TransformCluster_x64. Plain clusters are written straight from the caller's buffer.
  const bool transform = Compressed || Crypted;
  for (std::int32_t done = 0; done < Count; done += ClusterSizeB, ++ClusterIndex_x64) {
    const std::uint8_t* in = PBuffer + done;
    TOutputFileAllocation alloc;
    bool zeroed = false;
    if (transform) {
      std::int32_t outSize = 0;
      std::uint32_t flags = 0;
      if (!TransformCluster_x64(VDThreadVars, ClusterIndex_x64, in, ClusterSizeB, TrBuf.data(),
                                static_cast<std::int32_t>(TrBuf.size()), outSize, zeroed, flags, alloc, false,
                                ErrorDesc) ||
          !WriteTransformedCluster_x64(ClusterIndex_x64, zeroed, flags, TrBuf.data(), outSize, alloc, ErrorDesc))
        return false;
    } else {
      zeroed = IsZeroCluster(in, ClusterSizeB);
      if (!WriteTransformedCluster_x64(ClusterIndex_x64, zeroed, QCOW2TrStored, in, ClusterSizeB, alloc, ErrorDesc))
        return false;
    }
  }
  return true;
} catch (const std::exception& e) {
  return FailWithException(e, ErrorDesc);
}

// Gives the current L2 table a cluster, writes it big-endian and notes its place in the in-memory
// L1 table. Counting the new cluster comes last, since that may load or store a refcount block
// through FIOBuf.
bool TVirtualDisk_QCOW2::StoreCurrL1Entry(std::string& ErrorDesc) {
  const TOutputFileAllocation a = AllocOutputSpaceAligned(ClusterSizeB);
  const std::int64_t at = a.Offset_x64 + a.StartPaddingSize;
  for (std::size_t i = 0; i < CurrL2Cluster.size(); ++i) PutBE64(&FIOBuf[i * 8], CurrL2Cluster[i]);
  if (!WriteBufferToDiskStream(a, FIOBuf.data(), ClusterSizeB, ErrorDesc)) return false;
  L1Clusters[static_cast<std::size_t>(CurrL1Index_x64 / L1EntriesInCluster)]
            [static_cast<std::size_t>(CurrL1Index_x64 % L1EntriesInCluster)] =
                (static_cast<std::uint64_t>(at) & QCOW2OffsetMask) | QCOW2OflagCopied;
  CurrL1Index_x64 = -1;
  return IncClusterRef_x64(at / ClusterSizeB, ErrorDesc);
}

// Returns the file offset of a refcount block, or 0 when the block has no place yet. 0 cannot be a
// real place because the header lies there.
std::int64_t TVirtualDisk_QCOW2::RefTableEntry(std::int64_t BlockIndex) const {
  const auto piece = static_cast<std::size_t>(BlockIndex / RefL1EntriesInCluster);
  if (piece >= RefL1Clusters.size()) return 0;
  return RefL1Clusters[piece][static_cast<std::size_t>(BlockIndex % RefL1EntriesInCluster)];
}

void TVirtualDisk_QCOW2::SetRefTableEntry(std::int64_t BlockIndex, std::int64_t Offset) {
  const auto piece = static_cast<std::size_t>(BlockIndex / RefL1EntriesInCluster);
  while (RefL1Clusters.size() <= piece)
    RefL1Clusters.emplace_back(static_cast<std::size_t>(RefL1EntriesInCluster), 0);
  RefL1Clusters[piece][static_cast<std::size_t>(BlockIndex % RefL1EntriesInCluster)] = Offset;
}

// Finds the current refcount block's place, or allocates one on first use. AllocatedAtOffset is
// then the new offset and otherwise -1; a caller that gets an offset must see that this cluster is
// counted as well.
bool TVirtualDisk_QCOW2::GetCurrRefL1EntryOffset(std::int64_t& Offset, std::int64_t& AllocatedAtOffset) {
  AllocatedAtOffset = -1;
  Offset = RefTableEntry(CurrRefL1Index_x64);
  if (Offset != 0) return true;
  const TOutputFileAllocation a = AllocOutputSpaceAligned(ClusterSizeB);
  Offset = a.Offset_x64 + a.StartPaddingSize;
  SetRefTableEntry(CurrRefL1Index_x64, Offset);
  AllocatedAtOffset = Offset;
  return true;
}

bool TVirtualDisk_QCOW2::StoreCurrRefL1Entry(std::int64_t& AllocatedAtOffset, std::string& ErrorDesc) {
  std::int64_t offset = 0;
  GetCurrRefL1EntryOffset(offset, AllocatedAtOffset);
  for (std::size_t i = 0; i < CurrRefL2Cluster.size(); ++i) PutBE16(&FIOBuf[i * 2], CurrRefL2Cluster[i]);
  if (!DiskStream.Write(FIOBuf.data(), static_cast<std::size_t>(ClusterSizeB), offset, ErrorDesc)) return false;
  CurrRefL1Index_x64 = -1;
  return true;
}

// Makes the block that covers the cluster current, storing the previous one first, and adds a
// reference if DoInc is set. With 64 KiB clusters a block covers 32768 clusters or 2 GiB. When
// cluster 32768 is the first one beyond block 0, block 0 is stored in cluster 32769, block 1
// starts from zeros, 32768 is counted, and the call at the end counts 32769.
bool TVirtualDisk_QCOW2::IncClusterRefEx_x64(std::int64_t ClusterIndex_x64, bool DoInc, std::string& ErrorDesc) {
  const std::int64_t block = ClusterIndex_x64 / RefL2EntriesInCluster;
  std::int64_t allocatedAt = -1;
  if (block != CurrRefL1Index_x64) {
    if (CurrRefL1Index_x64 >= 0 && !StoreCurrRefL1Entry(allocatedAt, ErrorDesc)) return false;
    CurrRefL1Index_x64 = block;
    const std::int64_t stored = RefTableEntry(block);
    if (stored == 0) {
      std::fill(CurrRefL2Cluster.begin(), CurrRefL2Cluster.end(), 0);
      if (static_cast<std::size_t>(block / RefL1EntriesInCluster) >= RefL1Clusters.size()) SetRefTableEntry(block, 0);
    } else {
      // FIOBuf is free again at this point because the previous block has already been written
      // from it.
      if (!DiskStream.Read(FIOBuf.data(), static_cast<std::size_t>(ClusterSizeB), stored, ErrorDesc)) return false;
      for (std::size_t i = 0; i < CurrRefL2Cluster.size(); ++i) CurrRefL2Cluster[i] = GetBE16(&FIOBuf[i * 2]);
    }
  }
  if (DoInc) {
    std::uint16_t& r = CurrRefL2Cluster[static_cast<std::size_t>(ClusterIndex_x64 % RefL2EntriesInCluster)];
    if (r == 0xFFFF) {
      ErrorDesc = "Cluster reference count overflow";
      return false;
    }
    ++r;
  }
  // The block stored above took a new cluster: count it too.
  return allocatedAt < 0 || IncClusterRef_x64(allocatedAt / ClusterSizeB, ErrorDesc);
}

// Sees to it that the current refcount block has a place and that this place is counted. If
// cluster 32767 was the last in use, block 0 goes to 32768, which belongs to block 1; counting it
// makes block 1 current, the next turn places that at 32769, and the third finds nothing left to
// do.
bool TVirtualDisk_QCOW2::PlaceCurrRefBlock(bool& Placed, std::string& ErrorDesc) {
  Placed = false;
  for (;;) {
    std::int64_t offset = 0, allocatedAt = -1;
    GetCurrRefL1EntryOffset(offset, allocatedAt);
    if (allocatedAt < 0) return true;
    Placed = true;
    if (!IncClusterRef_x64(allocatedAt / ClusterSizeB, ErrorDesc)) return false;
  }
}

// Completes the image in a fixed order: last L2 table, refcount blocks, refcount table, header, L1
// table, then flush and close. A failure before the close leaves the stream open, so a later Clear
// or the destructor empties the file.
bool TVirtualDisk_QCOW2::CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) {
  BackupFiles.clear();
  ErrorDesc.clear();
  if (!DiskStream.IsOpen()) {
    ErrorDesc = "Disk is not created";
    return false;
  }
  try {
    if (CurrL1Index_x64 >= 0 && !StoreCurrL1Entry(ErrorDesc)) return false;
    {
      std::lock_guard<std::mutex> lock(FAllocLock);
      // Compressed data may end inside a cluster; rounding up gives the refcount table a whole
      // cluster to start on.
      DiskUsedSize_x64 = DivUp(DiskUsedSize_x64, ClusterSizeB) * ClusterSizeB;
    }
    bool placed = false;
    if (CurrRefL1Index_x64 >= 0 && !PlaceCurrRefBlock(placed, ErrorDesc)) return false;

    // The refcount table goes at the end; every refcount block covering it must be placed
    // before it, and placing one moves the end: repeat until nothing moves.
    std::int64_t tableAt = 0, pieces = 0;
    for (;;) {
      tableAt = DiskUsedSize_x64 / ClusterSizeB;
      pieces = std::max<std::int64_t>(1, static_cast<std::int64_t>(RefL1Clusters.size()));
      // The table must have entries for the clusters it occupies itself, so its length is raised
      // until it suffices. With 512-byte clusters a block counts 256 clusters and a table cluster
      // holds 64 entries: a table at cluster 16384 needs 65 blocks, so it grows from 1 cluster to
      // 2, and 2 are enough.
      for (;;) {
        const std::int64_t blocks = (tableAt + pieces - 1) / RefL2EntriesInCluster + 1;
        const std::int64_t need = std::max<std::int64_t>(DivUp(blocks, RefL1EntriesInCluster),
                                                         static_cast<std::int64_t>(RefL1Clusters.size()));
        if (need <= pieces) break;
        pieces = need;
      }
      bool moved = false;
      // Checks the blocks that will count the table's own clusters. A missing one is placed now,
      // which takes the space where the table was to go, so position and length are worked out
      // again.
      for (std::int64_t b = tableAt / RefL2EntriesInCluster; b <= (tableAt + pieces - 1) / RefL2EntriesInCluster; ++b) {
        if (RefTableEntry(b) != 0) continue;
        if (!AllocClusterRef_x64(b * RefL2EntriesInCluster, ErrorDesc) || !PlaceCurrRefBlock(placed, ErrorDesc))
          return false;
        moved = true;
        break;
      }
      if (!moved) break;
    }
    while (static_cast<std::int64_t>(RefL1Clusters.size()) < pieces)
      RefL1Clusters.emplace_back(static_cast<std::size_t>(RefL1EntriesInCluster), 0);
    // The table's position is final from here, so nothing may be allocated any more. Counting its
    // clusters changes blocks that already have a place, and the three checks below stop the close
    // if that did not hold.
    const std::int64_t oldUsed = DiskUsedSize_x64;
    for (std::int64_t c = tableAt; c < tableAt + pieces; ++c)
      if (!IncClusterRef_x64(c, ErrorDesc)) return false;
    std::int64_t allocatedAt = -1;
    if (!StoreCurrRefL1Entry(allocatedAt, ErrorDesc)) return false;
    // Counting the table's own clusters must not have placed anything more.
    if (allocatedAt >= 0) {
      ErrorDesc = "RefL1EntryAllocatedAtOffset_x64 > 0 : Predpoklad sa nenaplnil :(";
      return false;
    }
    if (DiskUsedSize_x64 != oldUsed) {
      ErrorDesc = "OldDiskUsedSize_x64 <> DiskUsedSize_x64 : Predpoklad sa nenaplnil :(";
      return false;
    }
    if (static_cast<std::int64_t>(RefL1Clusters.size()) != pieces) {
      ErrorDesc = "OldL1ClustersCount <> Length( RefL1Clusters ) : Predpoklad sa nenaplnil :(";
      return false;
    }

    std::vector<std::uint8_t> table(static_cast<std::size_t>(pieces * ClusterSizeB), 0);
    std::size_t at = 0;
    for (const auto& piece : RefL1Clusters)
      for (std::int64_t e : piece) {
        // Block offsets are multiples of the cluster size, which is at least 512, so clearing the
        // low 9 bits drops nothing from them.
        PutBE64(&table[at], static_cast<std::uint64_t>(e) & ~std::uint64_t{0x1FF});
        at += 8;
      }
    const std::int64_t tableOffset = tableAt * ClusterSizeB;
    // The image ends with the refcount table. Setting this size removes what the estimate at
    // creation reserved too much.
    const std::int64_t fileSize = tableOffset + pieces * ClusterSizeB;
    if (!DiskStream.Write(table.data(), table.size(), tableOffset, ErrorDesc) ||
        !DiskStream.SetSize(fileSize, ErrorDesc))
      return false;
    HeaderV2.RefCnt_Offset_x64 = static_cast<std::uint64_t>(tableOffset);
    HeaderV2.RefCnt_Clusters = static_cast<std::uint32_t>(pieces);
    // Only the version 2 part of the header is written again, now with the refcount table's place;
    // the version 3 fields, extensions and parent name behind it stay as created.
    std::uint8_t header[QCOW2HeaderV2Size];
    HeaderV2.Store(header);
    if (!DiskStream.Write(header, sizeof header, 0, ErrorDesc)) return false;
    // Piece by piece the L1 table replaces the zeros written at creation. A short last piece
    // leaves the rest of its cluster zero.
    std::int64_t l1At = static_cast<std::int64_t>(HeaderV2.L1_Offset_x64);
    for (const auto& piece : L1Clusters) {
      for (std::size_t i = 0; i < piece.size(); ++i) PutBE64(&FIOBuf[i * 8], piece[i]);
      if (!DiskStream.Write(FIOBuf.data(), piece.size() * 8, l1At, ErrorDesc)) return false;
      l1At += ClusterSizeB;
    }
    if (fileSize % ClusterSizeB != 0) {
      ErrorDesc = "Result file size is not aligned to cluster : Predpoklad sa nenaplnil :(";
      return false;
    }
    if (!DiskStream.Sync(ErrorDesc) || !DiskStream.Close(ErrorDesc)) return false;
    const std::size_t slash = FileName.find_last_of('/');
    // The report carries the name without its directory, while AppendDiskFiles passes on the name
    // as it was given.
    BackupFiles.push_back({slash == std::string::npos ? FileName : FileName.substr(slash + 1), fileSize});
    return true;
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
    return false;
  }
}

void TVirtualDisk_QCOW2::AppendDiskFiles(std::vector<std::string>& ADiskFiles) {
  if (!FileName.empty()) ADiskFiles.push_back(FileName);
}
