/*
 * Writes two kinds of VMDK extent file, sparse and flat, on a base that holds the extent's grain
 * range. InitNewExtent_x64 fills the fields in memory, CreateDiskStream creates the file from
 * them, the grain calls follow, and CloseDiskStream_x64 checks the size and closes. The sparse
 * kind appends grain data and keeps one grain table in memory, which goes to its reserved place
 * when a grain of another table arrives. The flat kind writes non-zero grains at the offset their
 * index gives. Failures come back as false with a text in ErrorDesc.
 */
#include "storage/disks/VMDK_Extents.h"

#include <algorithm>
#include <cstring>

#include "storage/disks/VirtualDisk.h"

namespace {
// Rounds up for a >= 0 and b > 0: 1000 sectors in units of 128 give 1127 / 128 = 8.
constexpr std::int64_t DivCeil(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
}  // namespace

// ---- TVMDKExtent ----

void TVMDKExtent::Clear() {
  FileName.clear();
  FromGrain_x64 = 0;
  GrainsCount_x64 = 0;
  GrainSizeB = 0;
  SectorsInGrain = 0;
  SizeInSectors_x64 = 0;
}

void TVMDKExtent::InitRange(const std::string& AFileName, std::int64_t AFromGrain_x64,
                            std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB) {
  FileName = AFileName;
  FromGrain_x64 = AFromGrain_x64;
  GrainSizeB = AGrainSizeB;
  SectorsInGrain = AGrainSizeB / VMDKSectorSize;
  SizeInSectors_x64 = ASizeInSectors_x64;
  // Rounding up counts a partial last grain: 1000 sectors in 65536-byte grains make 8 grains, the
  // last with 104 real sectors. A grain size below one sector gives 0 instead of a division by
  // zero.
  GrainsCount_x64 = SectorsInGrain > 0 ? DivCeil(ASizeInSectors_x64, SectorsInGrain) : 0;
}

bool TVMDKExtent::WriteGrains_x64(TVirtualDiskThreadVars& VDThreadVars,
                                  std::int64_t AbsoluteGrainIndex_x64, std::int64_t ACount,
                                  const std::uint8_t* PBuffer, std::string& ErrorDesc) {
  // Grain i starts at i * GrainSizeB in PBuffer. The loop stops at the first failure, and the
  // grains before it stay written.
  for (std::int64_t i = 0; i < ACount; ++i)
    if (!WriteGrain_x64(VDThreadVars, AbsoluteGrainIndex_x64 + i, PBuffer + i * GrainSizeB,
                        ErrorDesc))
      return false;
  return true;
}

// The transform pair is for kinds whose GrainTransformationRequired returns true. The sparse and
// flat writers here inherit both stubs, which fail at once.
bool TVMDKExtent::TransformGrain_x64(TVirtualDiskThreadVars&, std::int64_t, const std::uint8_t*,
                                     std::int32_t, std::uint8_t*, std::int32_t, std::int32_t&,
                                     bool&, std::uint32_t&, std::string& ErrorDesc) {
  ErrorDesc = "Not implemented";
  return false;
}

bool TVMDKExtent::WriteTransformedGrain_x64(std::int64_t, bool, std::uint32_t,
                                            const std::uint8_t*, std::int32_t,
                                            std::string& ErrorDesc) {
  ErrorDesc = "Not implemented";
  return false;
}

bool TVMDKExtent::AcceptGrain(std::int64_t AbsoluteGrainIndex_x64,
                              std::int64_t& LastWritenGrain_x64, std::int64_t& Relative,
                              std::string& ErrorDesc) const {
  Relative = AbsoluteGrainIndex_x64 - FromGrain_x64;
  // The last index starts at -1, so this test also refuses a grain before the extent, whose
  // Relative is negative. Gaps are fine: after grain 3, grain 7 is accepted but grain 3 is not.
  if (Relative <= LastWritenGrain_x64) {
    ErrorDesc = "Grain is already written";
    return false;
  }
  if (Relative >= GrainsCount_x64) {
    ErrorDesc = "Grain out of GrainDirectory";
    return false;
  }
  // Recorded before the caller writes, so skipped zero grains count too, and a grain whose write
  // failed is not accepted a second time.
  LastWritenGrain_x64 = Relative;
  return true;
}

bool TVMDKExtent::FinishFile(TVMDKFileWriter& AFile, std::int64_t& ResultFileSize_x64,
                             std::string& ErrorDesc) {
  // This is the end of the appended data, not the preallocated size; Finish cuts the file there.
  ResultFileSize_x64 = AFile.Position();
  if (ResultFileSize_x64 % VMDKSectorSize != 0) {
    ErrorDesc = "Result file size is not aligned to sector : Predpoklad sa nenaplnil :(";
    return false;
  }
  return AFile.Finish(ResultFileSize_x64, ErrorDesc);
}

// ---- TVirtualDisk_VMDK_SparseExtent ----

void TVirtualDisk_VMDK_SparseExtent::Clear() {
  // After a completed close no file is open any more, so the destructor's call leaves a finished
  // extent as it is.
  DiskStream.Abandon();
  TVMDKExtent::Clear();
  Header = TSparseExtentHeader{};
  GDEntries = 0;
  StoreZeroedGrains = false;
  EstimatedUsedGrains_x64 = 0;
  // -1 means that no table is held, so the first StoreCurrentGrainTable has nothing to write.
  CurrGDIndex = -1;
  std::fill(CurrGT.begin(), CurrGT.end(), 0);
  LastWritenGrain_x64 = -1;
  GrainTableOffset_x64 = 0;
  RedundantGrainTableOffset_x64 = 0;
}

bool TVirtualDisk_VMDK_SparseExtent::InitNewExtent_x64(
    const std::string& AFileName, std::int64_t AFromGrain_x64, std::int64_t ASizeInSectors_x64,
    std::int32_t AGrainSizeB, std::int64_t AEstimatedUsedExtentGrains_x64,
    bool AStoreZeroedGrains, std::string&) {
  // Has to come first: it resets the fields that InitRange sets and cuts a file still open from an
  // earlier use.
  Clear();
  InitRange(AFileName, AFromGrain_x64, ASizeInSectors_x64, AGrainSizeB);
  EstimatedUsedGrains_x64 = AEstimatedUsedExtentGrains_x64;
  StoreZeroedGrains = AStoreZeroedGrains;
  // One directory entry per grain table: 16384 grains at 512 entries per table need 32.
  GDEntries = static_cast<std::int32_t>(DivCeil(GrainsCount_x64, VMDKGTEsPerGT));
  InitSparseHeader(Header, 1, VMDKFlagNewLineTest | VMDKFlagRedundantGT, SizeInSectors_x64, SectorsInGrain,
                   VMDKCompressionNone);
  return true;
}

// Lays the file out as header sector, descriptor, redundant directory and tables, primary
// directory and tables, then padding to a whole grain. A table takes 4 sectors and a directory
// sector holds 128 entries. With a 1000-byte descriptor, 32 directory entries and 128-sector
// grains, d = 2, s = 1, rgdOffset = 3, gdOffset = 3 + 1 + 128 = 132, and the structures end at
// sector 261, so overHead is 384.
bool TVirtualDisk_VMDK_SparseExtent::CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                                                      std::string& ErrorDesc) {
  const std::int64_t d = DivCeil(static_cast<std::int64_t>(ADescriptor.size()), VMDKSectorSize);
  Header.descriptorSize_x64 = d;
  Header.descriptorOffset_x64 = d >= 1 ? 1 : 0;
  const std::int64_t s = DivCeil(GDEntries, 128);  // sectors of one directory
  const std::int64_t overhead = 1 + d + 2 * s + 2 * 4 * static_cast<std::int64_t>(GDEntries);
  // The leading structures need room in the preallocated file too; 261 sectors add 3 grains. The
  // estimate sets only the first file size, since Finish sets the real one.
  EstimatedUsedGrains_x64 += DivCeil(overhead, SectorsInGrain);
  // The layout is fixed by the sizes alone, so the header is complete before it is written.
  Header.rgdOffset_x64 = 1 + d;
  Header.gdOffset_x64 = Header.rgdOffset_x64 + s + 4 * static_cast<std::int64_t>(GDEntries);
  Header.overHead_x64 =
      DivCeil(Header.gdOffset_x64 + s + 4 * static_cast<std::int64_t>(GDEntries), SectorsInGrain) *
      SectorsInGrain;
  // The order of the appends has to match the offsets computed above, as nothing compares them
  // with the real position.
  if (!DiskStream.Create(FileName, ErrorDesc) ||
      !DiskStream.SetSize(static_cast<std::int64_t>(GrainSizeB) * EstimatedUsedGrains_x64,
                          ErrorDesc) ||
      !DiskStream.Append(&Header, sizeof Header, ErrorDesc) ||
      !DiskStream.Append(ADescriptor.data(), ADescriptor.size(), ErrorDesc) ||
      !DiskStream.AlignTo(VMDKSectorSize, ErrorDesc))
    return false;
  // The place of each table is known already, so both directories are written once with their
  // entries filled in. In the example, entry 2 of the first directory is 3 + 1 + 8 = 12.
  for (const std::int64_t dirSector : {Header.rgdOffset_x64, Header.gdOffset_x64}) {
    std::vector<std::uint32_t> dir(static_cast<std::size_t>(GDEntries));
    for (std::int32_t i = 0; i < GDEntries; ++i)
      dir[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(dirSector + s + 4 * i);
    if (!DiskStream.Append(dir.data(), dir.size() * 4, ErrorDesc) ||
        !DiskStream.AlignTo(VMDKSectorSize, ErrorDesc))
      return false;
    (dirSector == Header.rgdOffset_x64 ? RedundantGrainTableOffset_x64 : GrainTableOffset_x64) =
        DiskStream.Position();
    // Reserves the tables as zeros. StoreCurrentGrainTable overwrites those that get an entry; the
    // rest stay zero, which reads as unallocated grains.
    if (!DiskStream.AppendZeros(2048 * static_cast<std::int64_t>(GDEntries), ErrorDesc))
      return false;
  }
  // Grain data starts on a grain boundary, at the sector given in overHead_x64.
  return DiskStream.AlignTo(GrainSizeB, ErrorDesc);
}

bool TVirtualDisk_VMDK_SparseExtent::StoreCurrentGrainTable(std::string& ErrorDesc) {
  if (CurrGDIndex < 0) return true;
  // A table is 512 entries of 4 bytes, so table 5 lies 10240 bytes into each of the two copies.
  const std::int64_t at = 2048 * static_cast<std::int64_t>(CurrGDIndex);
  return DiskStream.WriteAt(RedundantGrainTableOffset_x64 + at, CurrGT.data(), 2048, ErrorDesc) &&
         DiskStream.WriteAt(GrainTableOffset_x64 + at, CurrGT.data(), 2048, ErrorDesc);
}

bool TVirtualDisk_VMDK_SparseExtent::WriteGrain_x64(TVirtualDiskThreadVars&,
                                                    std::int64_t AbsoluteGrainIndex_x64,
                                                    const std::uint8_t* PBuffer,
                                                    std::string& ErrorDesc) {
  std::int64_t r;
  if (!AcceptGrain(AbsoluteGrainIndex_x64, LastWritenGrain_x64, r, ErrorDesc)) return false;
  const bool zero = TVirtualDisk::BufferIsZeroed(PBuffer, static_cast<std::size_t>(GrainSizeB));
  // The entry stays 0, which reads as unallocated: zeros, or the parent's data if the disk has a
  // parent. StoreZeroedGrains keeps the two cases apart.
  if (zero && !StoreZeroedGrains) return true;
  const auto table = static_cast<std::int32_t>(r / VMDKGTEsPerGT);
  // Grains come in ascending order, so a table left behind is not needed again and one in memory
  // is enough. Grain 1000 is entry 488 of table 1.
  if (table != CurrGDIndex) {
    if (!StoreCurrentGrainTable(ErrorDesc)) return false;
    CurrGDIndex = table;
    std::fill(CurrGT.begin(), CurrGT.end(), 0);
  }
  std::uint32_t& entry = CurrGT[static_cast<std::size_t>(r % VMDKGTEsPerGT)];
  if (zero) {
    entry = VMDKZeroedGrainEntry;
    // Changes only the header in memory; CloseDiskStream_x64 writes it to the file. The reader
    // refuses the zeroed-grain flag with a version below 2.
    Header.version = 2;
    Header.flags |= VMDKFlagZeroedGrains;
    return true;
  }
  // Entries count whole sectors, so a position inside a sector could not be stored.
  if (DiskStream.Position() % VMDKSectorSize != 0) {
    ErrorDesc = "Not alligned to sector";
    return false;
  }
  // Taken before Append moves the position past the grain.
  entry = static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  return DiskStream.Append(PBuffer, static_cast<std::size_t>(GrainSizeB), ErrorDesc);
}

bool TVirtualDisk_VMDK_SparseExtent::CloseDiskStream_x64(std::int64_t& ResultFileSize_x64,
                                                         std::string& ErrorDesc) {
  // The last table is still only in memory and the header may have changed since it was first
  // written, so both go out before FinishFile closes the file.
  return StoreCurrentGrainTable(ErrorDesc) &&
         DiskStream.WriteAt(0, &Header, sizeof Header, ErrorDesc) &&
         FinishFile(DiskStream, ResultFileSize_x64, ErrorDesc);
}

// ---- TVirtualDisk_VMDK_FlatExtent ----

void TVirtualDisk_VMDK_FlatExtent::Clear() {
  DiskStream.Abandon();
  TVMDKExtent::Clear();
  TotalBytes_x64 = 0;
}

bool TVirtualDisk_VMDK_FlatExtent::InitNewExtent_x64(const std::string& AFileName,
                                                     std::int64_t AFromGrain_x64,
                                                     std::int64_t ASizeInSectors_x64,
                                                     std::int32_t AGrainSizeB, std::string&) {
  Clear();
  InitRange(AFileName, AFromGrain_x64, ASizeInSectors_x64, AGrainSizeB);
  // The extent's true size, not rounded up to grains; the range tests of the write methods use it.
  TotalBytes_x64 = ASizeInSectors_x64 * VMDKSectorSize;
  return true;
}

bool TVirtualDisk_VMDK_FlatExtent::CreateDiskStream(const std::vector<std::uint8_t>&,
                                                    std::string& ErrorDesc) {
  if (!DiskStream.Create(FileName, ErrorDesc)) {
    ErrorDesc = "Create file fail : " + ErrorDesc;
    return false;
  }
  // Space allocated ahead reads as zeros and a full disk shows now; where the file system
  // cannot allocate ahead, the file's holes read as zeros as well.
  std::string err;
  // An empty err after a failed Preallocate selects the SetSize fallback; a text in err ends the
  // creation.
  if (DiskStream.Preallocate(TotalBytes_x64, err) || (err.empty() &&
                                                      DiskStream.SetSize(TotalBytes_x64, err)))
    return true;
  ErrorDesc = "Create file fail : " + err;
  return false;
}

bool TVirtualDisk_VMDK_FlatExtent::WriteGrain_x64(TVirtualDiskThreadVars&,
                                                  std::int64_t AbsoluteGrainIndex_x64,
                                                  const std::uint8_t* PBuffer,
                                                  std::string& ErrorDesc) {
  // With 1000 sectors in 65536-byte grains, grain 7 starts at 458752 and only 512000 - 458752 =
  // 53248 of its bytes are tested and written. Each grain should come once: a zero grain sent over
  // earlier data is skipped and leaves that data in place.
  const std::int64_t offset = (AbsoluteGrainIndex_x64 - FromGrain_x64) * GrainSizeB;
  if (offset < 0 || offset >= TotalBytes_x64) {
    ErrorDesc = "Grain is out of the file range";
    return false;
  }
  // The tail of a last grain that reaches past the disk's end is not part of the disk.
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(GrainSizeB, TotalBytes_x64 - offset));
  // The new file reads as zeros wherever nothing was written.
  if (TVirtualDisk::BufferIsZeroed(PBuffer, n)) return true;
  return DiskStream.Write(PBuffer, n, offset, ErrorDesc);
}

bool TVirtualDisk_VMDK_FlatExtent::WriteGrains_x64(TVirtualDiskThreadVars& VDThreadVars,
                                                   std::int64_t AbsoluteGrainIndex_x64,
                                                   std::int64_t ACount,
                                                   const std::uint8_t* PBuffer,
                                                   std::string& ErrorDesc) {
  const std::int64_t first = AbsoluteGrainIndex_x64 - FromGrain_x64;
  // Requests that are empty or not wholly in range go to the base loop, where WriteGrain_x64
  // refuses the first bad grain with its own message. The last grain only has to start inside the
  // file.
  if (first < 0 || ACount <= 0 || (first + ACount - 1) * GrainSizeB >= TotalBytes_x64)
    return TVMDKExtent::WriteGrains_x64(VDThreadVars, AbsoluteGrainIndex_x64, ACount, PBuffer,
                                        ErrorDesc);
  std::int64_t i = 0;
  while (i < ACount) {
    const std::uint8_t* p = PBuffer + i * GrainSizeB;
    if (TVirtualDisk::BufferIsZeroed(p, static_cast<std::size_t>(GrainSizeB))) {
      ++i;
      continue;
    }
    // Extends the run over the non-zero grains that follow. For data, data, zero, data, grains 0
    // and 1 go out together, 2 is skipped and 3 is written alone.
    std::int64_t j = i + 1;
    while (j < ACount && !TVirtualDisk::BufferIsZeroed(PBuffer + j * GrainSizeB,
                                                       static_cast<std::size_t>(GrainSizeB)))
      ++j;
    const std::int64_t offset = (first + i) * GrainSizeB;
    // Trims only a run that ends with a partial last grain. The range test above keeps offset
    // below TotalBytes_x64.
    const std::int64_t n = std::min<std::int64_t>((j - i) * GrainSizeB, TotalBytes_x64 - offset);
    if (!DiskStream.Write(p, static_cast<std::size_t>(n), offset, ErrorDesc)) return false;
    i = j;
  }
  return true;
}

bool TVirtualDisk_VMDK_FlatExtent::CloseDiskStream_x64(std::int64_t& ResultFileSize_x64,
                                                       std::string& ErrorDesc) {
  ResultFileSize_x64 = DiskStream.Size(ErrorDesc);
  if (ResultFileSize_x64 < 0) return false;
  if (ResultFileSize_x64 % VMDKSectorSize != 0) {
    ErrorDesc = "Result file size is not aligned to sector : Predpoklad sa nenaplnil :(";
    return false;
  }
  // Closing alone does not force the data to the device, so Sync comes first. The file has had its
  // full size since creation, and nothing is cut here.
  return DiskStream.Sync(ErrorDesc) && DiskStream.Close(ErrorDesc);
}
