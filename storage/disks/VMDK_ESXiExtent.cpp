// ESXi sparse ("COWD") extent writer.
#include <algorithm>
#include <cstring>

#include "storage/disks/VMDK_Extents.h"
#include "storage/disks/VirtualDisk.h"

namespace {
constexpr std::int64_t DivCeil(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }
// Entries are 4 bytes; with 4096 per table this is 16384 bytes, the 32 sectors per table that
// CreateDiskStream counts.
constexpr std::int64_t COWDTableBytes = 4 * VMDKCOWDGTEsPerGT;
}  // namespace

void TVirtualDisk_VMDK_ESXiSparseExtent::Clear() {
  DiskStream.Abandon();
  TVMDKExtent::Clear();
  Header = TCOWDisk_Header{};
  GDEntries = 0;
  StoreZeroedGrains = false;
  EstimatedUsedGrains_x64 = 0;
  GrainDirectory.clear();
  CurrGDIndex = -1;
  std::fill(CurrGT.begin(), CurrGT.end(), 0);
  LastWritenGrain_x64 = -1;
}

bool TVirtualDisk_VMDK_ESXiSparseExtent::InitNewExtent_x64(
    const std::string& AFileName, std::int64_t AFromGrain_x64, std::int64_t ASizeInSectors_x64,
    std::int32_t AGrainSizeB, std::int64_t AEstimatedUsedExtentGrains_x64,
    bool AStoreZeroedGrains, std::string&) {
  Clear();
  InitRange(AFileName, AFromGrain_x64, ASizeInSectors_x64, AGrainSizeB);
  EstimatedUsedGrains_x64 = AEstimatedUsedExtentGrains_x64;
  StoreZeroedGrains = AStoreZeroedGrains;
  // A partly used last table still needs its own directory entry.
  GDEntries = static_cast<std::int32_t>(DivCeil(GrainsCount_x64, VMDKCOWDGTEsPerGT));
  Header.magicNumber = VMDKCOWDMagic;
  Header.version = 1;
  Header.flags = 3;
  Header.numSectors = static_cast<std::uint32_t>(SizeInSectors_x64);
  Header.grainSize = static_cast<std::uint32_t>(SectorsInGrain);
  // The directory starts at sector 4, so the padded header must fill exactly the four sectors
  // before it.
  Header.gdOffset = 4;
  Header.numGDEntries = static_cast<std::uint32_t>(GDEntries);
  return true;
}

// Takes no descriptor into the file. Tables are not laid out here: they are appended when their
// first grain arrives.
bool TVirtualDisk_VMDK_ESXiSparseExtent::CreateDiskStream(const std::vector<std::uint8_t>&,
                                                          std::string& ErrorDesc) {
  const std::int64_t dirSectors = DivCeil(GDEntries, 128);
  // Four header sectors, 32 per table and the directory, rounded up to grains: 5 tables give 4 +
  // 160 + 1 = 165 sectors, or 2 grains of 128.
  EstimatedUsedGrains_x64 +=
      DivCeil(4 + 32 * static_cast<std::int64_t>(GDEntries) + dirSectors, SectorsInGrain);
  GrainDirectory.assign(static_cast<std::size_t>(GDEntries), 0);
  return DiskStream.Create(FileName, ErrorDesc) &&
         DiskStream.SetSize(static_cast<std::int64_t>(GrainSizeB) * EstimatedUsedGrains_x64,
                            ErrorDesc) &&
         DiskStream.Append(&Header, sizeof Header, ErrorDesc) &&
         DiskStream.AlignTo(VMDKSectorSize, ErrorDesc) &&
         DiskStream.AppendZeros(512 * dirSectors, ErrorDesc);
}

// The table's place comes from the directory entry that AllocCurrentGrainTable set. Appending goes
// on afterwards, so this write must not move the append position.
bool TVirtualDisk_VMDK_ESXiSparseExtent::StoreCurrentGrainTable(std::string& ErrorDesc) {
  if (CurrGDIndex < 0) return true;
  if (CurrGDIndex >= GDEntries) {
    ErrorDesc = "Grain out of GrainDirectory";
    return false;
  }
  const std::int64_t at =
      static_cast<std::int64_t>(GrainDirectory[static_cast<std::size_t>(CurrGDIndex)]) *
      VMDKSectorSize;
  return DiskStream.WriteAt(at, CurrGT.data(), COWDTableBytes, ErrorDesc);
}

// Reserves room for a table at the end of the file, ahead of its grains. It clears CurrGT, so the
// previous table must be stored before this call.
bool TVirtualDisk_VMDK_ESXiSparseExtent::AllocCurrentGrainTable(std::string& ErrorDesc) {
  if (DiskStream.Position() % VMDKSectorSize != 0) {
    ErrorDesc = "Grain table is not aligned to sector";
    return false;
  }
  if (CurrGDIndex < 0 || CurrGDIndex >= GDEntries) {
    ErrorDesc = "Grain out of GrainDirectory";
    return false;
  }
  // Must be read before the zeros are appended, while the position is still the start of the
  // table.
  GrainDirectory[static_cast<std::size_t>(CurrGDIndex)] =
      static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  std::fill(CurrGT.begin(), CurrGT.end(), 0);
  return DiskStream.AppendZeros(COWDTableBytes, ErrorDesc);
}

bool TVirtualDisk_VMDK_ESXiSparseExtent::WriteGrain_x64(TVirtualDiskThreadVars&,
                                                        std::int64_t AbsoluteGrainIndex_x64,
                                                        const std::uint8_t* PBuffer,
                                                        std::string& ErrorDesc) {
  std::int64_t r;
  if (!AcceptGrain(AbsoluteGrainIndex_x64, LastWritenGrain_x64, r, ErrorDesc)) return false;
  // Tested before a table is allocated, so a table whose grains are all skipped takes no room and
  // its directory entry stays 0.
  if (!StoreZeroedGrains &&
      TVirtualDisk::BufferIsZeroed(PBuffer, static_cast<std::size_t>(GrainSizeB)))
    return true;
  const auto table = static_cast<std::int32_t>(r / VMDKCOWDGTEsPerGT);
  // A single table is kept in memory, so grains must not return to an earlier one. At 4096 entries
  // per table, r = 5000 is entry 904 of table 1.
  if (table != CurrGDIndex) {
    if (!StoreCurrentGrainTable(ErrorDesc)) return false;
    CurrGDIndex = table;
    if (!AllocCurrentGrainTable(ErrorDesc)) return false;
  }
  if (DiskStream.Position() % VMDKSectorSize != 0) {
    ErrorDesc = "Not alligned to sector";
    return false;
  }
  // Read after a possible table allocation, which moves the end of the file.
  CurrGT[static_cast<std::size_t>(r % VMDKCOWDGTEsPerGT)] =
      static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  // The grain is stored raw at its full size, a whole number of sectors, so the next one starts
  // aligned without padding.
  return DiskStream.Append(PBuffer, static_cast<std::size_t>(GrainSizeB), ErrorDesc);
}

bool TVirtualDisk_VMDK_ESXiSparseExtent::CloseDiskStream_x64(std::int64_t& ResultFileSize_x64,
                                                             std::string& ErrorDesc) {
  // Writes the last table, which no later grain has pushed out.
  if (!StoreCurrentGrainTable(ErrorDesc)) return false;
  // The first sector behind the appended data. It is known only now, so the header written at
  // creation is replaced below.
  Header.freeSector = static_cast<std::uint32_t>(DiskStream.Position() / VMDKSectorSize);
  return DiskStream.WriteAt(static_cast<std::int64_t>(Header.gdOffset) * VMDKSectorSize,
                            GrainDirectory.data(), GrainDirectory.size() * 4, ErrorDesc) &&
         DiskStream.WriteAt(0, &Header, sizeof Header, ErrorDesc) &&
         FinishFile(DiskStream, ResultFileSize_x64, ErrorDesc);
}
