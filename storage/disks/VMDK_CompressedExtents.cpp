// Extent writers with deflated grains: the compressed sparse and the stream-optimized kind.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "storage/disks/VMDK_Extents.h"
#include "storage/disks/VirtualDisk.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
// Rounds a / b up for a >= 0 and b > 0: 513 bytes in 512-byte sectors give 2, and 0 gives 0.
constexpr std::int64_t DivCeil(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// A zlib-format stream of stored (uncompressed) blocks: what deflate itself emits for data
// that does not shrink, made without running deflate over it.
bool StoreGrain(const std::uint8_t* InData, std::int32_t InSize, std::uint8_t* OutData,
                std::int32_t OutBufSize, std::int32_t& OutSize) {
  // The largest length that a stored block's 16-bit length field can hold, so a 65536-byte grain
  // needs two blocks.
  constexpr std::int32_t MaxBlock = 65535;
  // Empty input still gets one block, because a deflate stream must contain a final block.
  const std::int32_t blocks = InSize == 0 ? 1 : (InSize + MaxBlock - 1) / MaxBlock;
  // Two header bytes, five framing bytes per block, the data and a four-byte checksum: 65536 bytes
  // need 2 + 10 + 65536 + 4 = 65552. The test precedes the first write, so a buffer that is too
  // small stays untouched.
  const std::int64_t need = 2 + 5 * std::int64_t{blocks} + InSize + 4;
  if (need > OutBufSize) return false;
  std::uint8_t* o = OutData;
  *o++ = 0x78;  // deflate, 32 KiB window
  *o++ = 0x01;  // no dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
  std::int32_t left = InSize;
  const std::uint8_t* in = InData;
  do {
    const std::int32_t n = std::min(left, MaxBlock);
    left -= n;
    *o++ = left == 0 ? 1 : 0;  // BFINAL on the last block, BTYPE 00
    // Deflate wants the length and its one's complement, low byte first, and a reader rejects the
    // block when the two disagree. For n = 65535 they are FFFF and 0000.
    const auto len = static_cast<std::uint16_t>(n);
    const auto nlen = static_cast<std::uint16_t>(~len);
    *o++ = static_cast<std::uint8_t>(len);
    *o++ = static_cast<std::uint8_t>(len >> 8);
    *o++ = static_cast<std::uint8_t>(nlen);
    *o++ = static_cast<std::uint8_t>(nlen >> 8);
    std::memcpy(o, in, static_cast<std::size_t>(n));
    o += n;
    in += n;
  } while (left > 0);
  // The checksum covers the uncompressed input, not the bytes written, and starts from 1, which
  // adler32 returns for a null buffer. Unlike the block lengths it is stored high byte first, as
  // the zlib format prescribes.
  const uLong sum = adler32(adler32(0, nullptr, 0), InData, static_cast<uInt>(InSize));
  *o++ = static_cast<std::uint8_t>(sum >> 24);
  *o++ = static_cast<std::uint8_t>(sum >> 16);
  *o++ = static_cast<std::uint8_t>(sum >> 8);
  *o++ = static_cast<std::uint8_t>(sum);
  OutSize = static_cast<std::int32_t>(o - OutData);
  return true;
}

// Deflates one grain as a zlib-format stream; stored blocks when it does not shrink or the
// level's output does not fit the room. The incompressibility samples use the level of the full
// attempt, so the thread's compressor is reused, not set up again.
bool DeflateGrain(TClusterDeflater& ADeflater, std::int32_t ALevel, const std::uint8_t* InData,
                  std::int32_t InSize, std::uint8_t* OutData, std::int32_t OutBufSize,
                  std::int32_t& OutSize, std::string& ErrorDesc) {
  constexpr TDeflateTarget target = TDeflateTarget::VMDKGrain;
  const TDeflateChoice choice = ChooseDeflate(target, ALevel);
  // Level 0 and data that samples as incompressible go straight to stored blocks.
  if (ALevel != 0 && !ADeflater.LooksIncompressible(target, choice, InData, InSize)) {
    std::size_t produced = 0;
    std::string zerr;
    if (ADeflater.Compress(target, choice, InData, static_cast<std::size_t>(InSize), OutData,
                           static_cast<std::size_t>(OutBufSize), produced, zerr)) {
      OutSize = static_cast<std::int32_t>(produced);
      return true;
    }
    // A failure without text falls through to stored blocks; a failure with text is a compressor
    // error and ends the write.
    if (!zerr.empty()) {
      ErrorDesc = "Compression fail : " + zerr;
      return false;
    }
  }
  if (StoreGrain(InData, InSize, OutData, OutBufSize, OutSize)) return true;
  ErrorDesc = "Compression fail";
  return false;
}
}  // namespace

// ---- TVMDKCompressedExtent ----

void TVMDKCompressedExtent::Clear() {
  DiskStream.Abandon();
  TVMDKExtent::Clear();
  ZBuf.clear();
  Header = TSparseExtentHeader{};
  GDEntries = 0;
  StoreZeroedGrains = false;
  CompressionLevel = -1;
  EstimatedUsedGrains_x64 = 0;
  // With -1 no table is open: the first stored grain starts one, and StoreCurrentGrainTable has
  // nothing to write until then.
  CurrGDIndex = -1;
  std::fill(CurrGT.begin(), CurrGT.end(), 0);
  LastWritenGrain_x64 = -1;
}

// Prepares the state in memory; the file is created later, when CreateDiskStream calls
// WriteHeaderAndDescriptor.
bool TVMDKCompressedExtent::InitNewExtent_x64(const std::string& AFileName,
                                              std::int64_t AFromGrain_x64,
                                              std::int64_t ASizeInSectors_x64,
                                              std::int32_t AGrainSizeB,
                                              std::int64_t AEstimatedUsedExtentGrains_x64,
                                              bool AStoreZeroedGrains,
                                              std::int32_t ACompressionLevel, std::string&) {
  Clear();
  // The range must be set first, since the table count, buffer size and header below are computed
  // from it.
  InitRange(AFileName, AFromGrain_x64, ASizeInSectors_x64, AGrainSizeB);
  EstimatedUsedGrains_x64 = AEstimatedUsedExtentGrains_x64;
  StoreZeroedGrains = AStoreZeroedGrains;
  // -1 passes through unchanged, while other values are forced into 0..9: 12 becomes 9 and -5
  // becomes 0, which means stored blocks.
  CompressionLevel = ACompressionLevel == -1 ? -1 : std::clamp(ACompressionLevel, 0, 9);
  // One directory entry per grain table, with a partly used last table counted in full: at 512
  // entries per table, 1000 grains need 2.
  GDEntries = static_cast<std::int32_t>(DivCeil(GrainsCount_x64, VMDKGTEsPerGT));
  // Twice the grain leaves room for the framing that StoreGrain adds, so a grain that does not
  // shrink still fits: 65552 bytes against 131072 for a 64 KiB grain.
  ZBuf.resize(2 * static_cast<std::size_t>(GrainSizeB));
  InitSparseHeader(Header, 3, VMDKFlagNewLineTest | VMDKFlagCompressed | VMDKFlagMarkers, SizeInSectors_x64,
                   SectorsInGrain, VMDKCompressionDeflate);
  return true;
}

// The descriptor starts in sector 1, right behind the header, and its size is in sectors: 600
// bytes give size 2, offset 1. Without a descriptor both fields are 0.
void TVMDKCompressedExtent::InitHeaderFields(const std::vector<std::uint8_t>& ADescriptor) {
  const std::int64_t d = DivCeil(static_cast<std::int64_t>(ADescriptor.size()), VMDKSectorSize);
  Header.descriptorSize_x64 = d;
  Header.descriptorOffset_x64 = d >= 1 ? 1 : 0;
}

// The final alignment pads the descriptor to the sector count that InitHeaderFields put in the
// header, so that call must come first.
bool TVMDKCompressedExtent::WriteHeaderAndDescriptor(const std::vector<std::uint8_t>& ADescriptor,
                                                     std::int64_t APreallocateBytes,
                                                     std::string& ErrorDesc) {
  return DiskStream.Create(FileName, ErrorDesc) &&
         DiskStream.SetSize(APreallocateBytes, ErrorDesc) &&
         DiskStream.Append(&Header, sizeof Header, ErrorDesc) &&
         DiskStream.Append(ADescriptor.data(), ADescriptor.size(), ErrorDesc) &&
         DiskStream.AlignTo(VMDKSectorSize, ErrorDesc);
}

// Reads members but changes none; the compressor comes from VDThreadVars. The result is meant for
// WriteTransformedGrain_x64, which does the bookkeeping and the file writes.
bool TVMDKCompressedExtent::TransformGrain_x64(TVirtualDiskThreadVars& VDThreadVars,
                                               std::int64_t, const std::uint8_t* InData,
                                               std::int32_t InSize, std::uint8_t* OutData,
                                               std::int32_t OutBufSize, std::int32_t& OutSize,
                                               bool& GrainIsZeroed,
                                               std::uint32_t& TransformResultFlags,
                                               std::string& ErrorDesc) {
  TransformResultFlags = 0;
  OutSize = 0;
  GrainIsZeroed = TVirtualDisk::BufferIsZeroed(InData, static_cast<std::size_t>(InSize));
  // The result is a zero flag with OutSize 0, a pair that WriteTransformedGrain_x64 accepts as a
  // grain to skip.
  if (GrainIsZeroed && !StoreZeroedGrains) return true;
  return DeflateGrain(VDThreadVars.GetClusterDeflater(), CompressionLevel, InData, InSize, OutData,
                      OutBufSize, OutSize, ErrorDesc);
}

// Does both steps in one call, with ZBuf as the buffer between them.
bool TVMDKCompressedExtent::WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars,
                                           std::int64_t AbsoluteGrainIndex_x64,
                                           const std::uint8_t* PBuffer, std::string& ErrorDesc) {
  std::int32_t outSize = 0;
  bool zeroed = false;
  std::uint32_t flags = 0;
  return TransformGrain_x64(VDThreadVars, AbsoluteGrainIndex_x64, PBuffer, GrainSizeB, ZBuf.data(),
                            static_cast<std::int32_t>(ZBuf.size()), outSize, zeroed, flags,
                            ErrorDesc) &&
         WriteTransformedGrain_x64(AbsoluteGrainIndex_x64, zeroed, flags, ZBuf.data(), outSize,
                                   ErrorDesc);
}

bool TVMDKCompressedExtent::WriteTransformedGrain_x64(std::int64_t AbsoluteGrainIndex_x64,
                                                      bool GrainIsZeroed, std::uint32_t,
                                                      const std::uint8_t* PBuffer,
                                                      std::int32_t Count,
                                                      std::string& ErrorDesc) {
  // An empty result is valid for a zero grain alone; for other data it would leave a table entry
  // pointing at a grain without content.
  if (Count <= 0 && !GrainIsZeroed) {
    ErrorDesc = "Invalid count of bytes";
    return false;
  }
  std::int64_t r;
  // This check comes before the zero test, so skipped grains pass through it too. It yields r, the
  // grain's index within this extent, which selects the table and the entry below.
  if (!AcceptGrain(AbsoluteGrainIndex_x64, LastWritenGrain_x64, r, ErrorDesc)) return false;
  // The entry in CurrGT stays 0, which marks the grain as not allocated.
  if (GrainIsZeroed && !StoreZeroedGrains) return true;
  if (Count <= 0) {
    // A zero grain that must be stored but came without data: deflate the zeros here.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(GrainSizeB));
    // No thread variables are passed to this method, so this path sets up its own compressor.
    TZlibStreams streams;
    TClusterDeflater deflater(streams);
    if (!DeflateGrain(deflater, CompressionLevel, zeros.data(), GrainSizeB, ZBuf.data(),
                      static_cast<std::int32_t>(ZBuf.size()), Count, ErrorDesc))
      return false;
    PBuffer = ZBuf.data();
  }
  const auto table = static_cast<std::int32_t>(r / VMDKGTEsPerGT);
  // One table is held in memory at a time, and a change of table writes out the old one and starts
  // empty. Going back to an earlier table would lose its entries. At 512 entries per table, r =
  // 1500 is entry 476 of table 2.
  if (table != CurrGDIndex) {
    // In the stream-optimized kind this appends to the file, so it must run before Position() is
    // read for the new grain.
    if (!StoreCurrentGrainTable(ErrorDesc)) return false;
    CurrGDIndex = table;
    std::fill(CurrGT.begin(), CurrGT.end(), 0);
  }
  // Table entries count whole sectors, so an unaligned start could not be expressed.
  if (DiskStream.Position() % VMDKSectorSize != 0) {
    ErrorDesc = "Not alligned to sector";
    return false;
  }
  // The entry points at the marker, not at the compressed bytes behind it.
  CurrGT[static_cast<std::size_t>(r % VMDKGTEsPerGT)] =
      static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  TVMDKGrainMarker marker{};
  // The marker holds the first sector by the absolute index, unlike the table entry, which is
  // chosen by r. With 128 sectors per grain, grain 3 gives 384.
  marker.lba = static_cast<std::uint64_t>(AbsoluteGrainIndex_x64 * SectorsInGrain);
  marker.size = static_cast<std::uint32_t>(Count);
  // The padding restores the sector alignment that the next grain or table needs; marker.size
  // keeps the unpadded length.
  return DiskStream.Append(&marker, sizeof marker, ErrorDesc) &&
         DiskStream.Append(PBuffer, static_cast<std::size_t>(Count), ErrorDesc) &&
         DiskStream.AlignTo(VMDKSectorSize, ErrorDesc);
}

// ---- TVirtualDisk_VMDK_SparseCompressedExtent ----

bool TVirtualDisk_VMDK_SparseCompressedExtent::CreateDiskStream(
    const std::vector<std::uint8_t>& ADescriptor, std::string& ErrorDesc) {
  InitHeaderFields(ADescriptor);
  const std::int64_t d = Header.descriptorSize_x64;
  // A directory sector holds 128 entries of 4 bytes.
  const std::int64_t s = DivCeil(GDEntries, 128);
  const std::int64_t gds = GDEntries;
  // Adds the metadata, rounded up to grains, to the preallocation: header, descriptor, two
  // directories and two sets of 4-sector tables. With d = 2 and 80 tables, s is 1 and 1 + 2 + 2 +
  // 640 = 645 sectors take 6 grains of 128.
  EstimatedUsedGrains_x64 += DivCeil(1 + d + 2 * s + 2 * 4 * gds, SectorsInGrain);
  Header.rgdOffset_x64 = 0;
  Header.gdOffset_x64 = 1 + d;
  // Room of a second directory and table set stays reserved, unused, after the tables.
  Header.overHead_x64 = DivCeil(Header.gdOffset_x64 + 2 * s + 8 * gds, SectorsInGrain) *
                        SectorsInGrain;
  if (!WriteHeaderAndDescriptor(ADescriptor,
                                static_cast<std::int64_t>(GrainSizeB) * EstimatedUsedGrains_x64,
                                ErrorDesc))
    return false;
  // Tables have fixed places, 4 sectors apart behind the directory, so the directory is final from
  // the start. With the directory at sector 3 and s = 1, tables 0 and 1 are at sectors 4 and 8.
  std::vector<std::uint32_t> dir(static_cast<std::size_t>(GDEntries));
  for (std::int32_t i = 0; i < GDEntries; ++i)
    dir[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(Header.gdOffset_x64 + s + 4 * i);
  if (!DiskStream.Append(dir.data(), dir.size() * 4, ErrorDesc) ||
      !DiskStream.AlignTo(VMDKSectorSize, ErrorDesc))
    return false;
  // This must be the byte position of the sector in dir[0], since StoreCurrentGrainTable writes
  // tables relative to it.
  GrainTableOffset_x64 = DiskStream.Position();
  // Zeros for the tables, then for the reserved second directory and tables. A table that gets no
  // grain thus stays valid, and the alignment puts the first grain at overHead_x64.
  return DiskStream.AppendZeros(2048 * gds + 512 * s + 2048 * gds, ErrorDesc) &&
         DiskStream.AlignTo(GrainSizeB, ErrorDesc);
}

// Fills the table's reserved place. Grain positions are taken from Position() afterwards, so this
// write must not move the append position.
bool TVirtualDisk_VMDK_SparseCompressedExtent::StoreCurrentGrainTable(std::string& ErrorDesc) {
  if (CurrGDIndex < 0) return true;
  return DiskStream.WriteAt(GrainTableOffset_x64 + 2048 * static_cast<std::int64_t>(CurrGDIndex),
                            CurrGT.data(), 2048, ErrorDesc);
}

bool TVirtualDisk_VMDK_SparseCompressedExtent::CloseDiskStream_x64(
    std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) {
  // The last table is still in memory, because a table is otherwise written when a grain of
  // another one arrives.
  return StoreCurrentGrainTable(ErrorDesc) &&
         DiskStream.WriteAt(0, &Header, sizeof Header, ErrorDesc) &&
         FinishFile(DiskStream, ResultFileSize_x64, ErrorDesc);
}

// ---- TVirtualDisk_VMDK_StreamOptimizedExtent ----

void TVirtualDisk_VMDK_StreamOptimizedExtent::Clear() {
  TVMDKCompressedExtent::Clear();
  GrainDirectory.clear();
}

bool TVirtualDisk_VMDK_StreamOptimizedExtent::CreateDiskStream(
    const std::vector<std::uint8_t>& ADescriptor, std::string& ErrorDesc) {
  InitHeaderFields(ADescriptor);
  const std::int64_t d = Header.descriptorSize_x64;
  const std::int64_t s = DivCeil(GDEntries, 128);
  Header.rgdOffset_x64 = 0;
  Header.gdOffset_x64 = -1;  // found through the footer
  // Only the header and descriptor precede the grains here; tables and directory are appended
  // among and after them.
  Header.overHead_x64 = DivCeil(d + 1, SectorsInGrain) * SectorsInGrain;
  // Grains count at full uncompressed size. Each table takes 5 sectors, its marker and 4 of
  // entries; the last 4 are the directory marker, footer marker, footer and end marker.
  const std::int64_t prealloc =
      static_cast<std::int64_t>(GrainSizeB) * EstimatedUsedGrains_x64 +
      512 * (Header.overHead_x64 + s + 5 * static_cast<std::int64_t>(GDEntries) + 4);
  // An entry that stays 0 stands for a table without stored grains.
  GrainDirectory.assign(static_cast<std::size_t>(GDEntries), 0);
  return WriteHeaderAndDescriptor(ADescriptor, prealloc, ErrorDesc) &&
         DiskStream.AlignTo(GrainSizeB, ErrorDesc);
}

// AVal is the number of sectors that follow the marker: 4 for a table, s for the directory, 1 for
// the footer and 0 at the end.
bool TVirtualDisk_VMDK_StreamOptimizedExtent::AppendMarker(std::uint64_t AVal,
                                                           std::uint32_t AType,
                                                           std::string& ErrorDesc) {
  TVMDKMetaDataMarker marker{};
  marker.val = AVal;
  marker.type = AType;
  return DiskStream.Append(&marker, sizeof marker, ErrorDesc);
}

bool TVirtualDisk_VMDK_StreamOptimizedExtent::StoreCurrentGrainTable(std::string& ErrorDesc) {
  if (CurrGDIndex < 0) return true;
  if (CurrGDIndex >= GDEntries) {
    ErrorDesc = "Grain out of GrainDirectory";
    return false;
  }
  if (!AppendMarker(4, VMDKMarkerGT, ErrorDesc)) return false;
  // Taken after the marker is appended, so the directory points at the table itself.
  GrainDirectory[static_cast<std::size_t>(CurrGDIndex)] =
      static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  return DiskStream.Append(CurrGT.data(), 2048, ErrorDesc);
}

bool TVirtualDisk_VMDK_StreamOptimizedExtent::CloseDiskStream_x64(
    std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) {
  if (!StoreCurrentGrainTable(ErrorDesc)) return false;
  // The last table is now in the file; without this reset another store would append it again.
  CurrGDIndex = -1;
  const std::int64_t s = DivCeil(GDEntries, 128);
  if (!AppendMarker(static_cast<std::uint64_t>(s), VMDKMarkerGD, ErrorDesc)) return false;
  // The header at the start of the file keeps its -1; this copy carries the real directory offset,
  // so nothing here has to go back to sector 0.
  TSparseExtentHeader footer = Header;
  // The offset is known once the directory marker is written, which is why the footer follows the
  // directory.
  footer.gdOffset_x64 = DiskStream.Position() / VMDKSectorSize;
  if (!DiskStream.Append(GrainDirectory.data(), GrainDirectory.size() * 4, ErrorDesc) ||
      !DiskStream.AlignTo(VMDKSectorSize, ErrorDesc) ||
      !AppendMarker(1, VMDKMarkerFooter, ErrorDesc) ||
      !DiskStream.Append(&footer, sizeof footer, ErrorDesc) ||
      !AppendMarker(0, VMDKMarkerEOS, ErrorDesc))
    return false;
  return FinishFile(DiskStream, ResultFileSize_x64, ErrorDesc);
}
