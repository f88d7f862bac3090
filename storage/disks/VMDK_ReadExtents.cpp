/*
 * Reads hosted sparse, ESXi sparse, flat and zero extents one sector at a time. OpenExtentFile
 * opens the file, checks it and fixes the grain geometry that later calls divide by. In the sparse
 * kinds, ReadSector_x64 turns an absolute sector into a grain, finds its entry through directory
 * and table, loads the grain and copies the sector, while GetSectorsUsage_x64 needs no grain data.
 * One table and one grain stay cached per extent, and both calls may replace the table. Sectors
 * without a grain come from the parent disk, or as zeros if there is none.
 */
#include "storage/disks/VMDK_ReadExtents.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
// Rounds up; expects a >= 0 and b > 0.
constexpr std::int64_t DivCeil(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// Sets the text and returns false, so that a check can fail in one return statement.
bool Fail(std::string& ErrorDesc, const std::string& AText) {
  ErrorDesc = AText;
  return false;
}

// Reads a whole uncompressed grain of AGrainSize bytes into AGrain. Writers store whole grains,
// also past a disk's end, so a grain cut short by the end of the file is damage (a truncated
// copy), never zeros. The buffer is sized only for a grain the file holds.
bool ReadGrainData(TDiskFile& AFile, std::int64_t AFileSize, std::int64_t AOffset,
                   std::int64_t AGrainSize, std::vector<std::uint8_t>& AGrain,
                   std::string& ErrorDesc) {
  // Subtracting on the right avoids a sum that could overflow, and it refuses every offset when
  // the file is smaller than one grain.
  if (AOffset < 0 || AOffset > AFileSize - AGrainSize) return Fail(ErrorDesc, "Invalid grain offset");
  AGrain.resize(static_cast<std::size_t>(AGrainSize));
  return AFile.Read(AGrain.data(), AGrain.size(), AOffset, ErrorDesc);
}

// Loads a table of AEntries entries from sector ASector; sector 0 is an absent table (zeros).
bool LoadTable(TDiskFile& AFile, std::int64_t AFileSize, std::uint32_t ASector,
               std::vector<std::uint32_t>& ATable, std::string& ErrorDesc) {
  // The caller sizes ATable first, and that size decides how much is read. For an absent table the
  // zeros have to be written, as the vector may still hold the entries of another table.
  if (ASector == 0) {
    std::fill(ATable.begin(), ATable.end(), 0);
    return true;
  }
  // Widened to 64 bits before the multiplication: sector 8388608 is byte 4294967296, already past
  // the 32-bit range.
  const std::int64_t off = std::int64_t{ASector} * VMDKSectorSize;
  const auto bytes = static_cast<std::int64_t>(ATable.size() * 4);
  if (off + bytes > AFileSize) return Fail(ErrorDesc, "Invalid grain table offset");
  return AFile.Read(ATable.data(), static_cast<std::size_t>(bytes), off, ErrorDesc);
}

// A directory of AEntries entries at sector ASector must lie inside the file.
bool CheckDirectory(std::int64_t AFileSize, std::int64_t ASector, std::int64_t AEntries,
                    std::string& ErrorDesc) {
  // The entry count is limited first, which bounds the memory that LoadDirectory allocates later.
  if (AEntries > TVMDKReadExtent::MaxGDEntries) return Fail(ErrorDesc, "Invalid grain directory size");
  // The sector is compared with the file's sector count before it is multiplied, so the product
  // cannot overflow. A directory offset of -1, left in a stream's header when no footer was taken
  // over, is refused here as well.
  if (ASector < 0 || ASector > AFileSize / VMDKSectorSize ||
      ASector * VMDKSectorSize + AEntries * 4 > AFileSize)
    return Fail(ErrorDesc, "Invalid grain directory offset");
  return true;
}

// Writers give every grain table room of its own. Tables named twice (or overlapping) would
// let a small hostile file declare terabytes of used grains.
bool TablesApart(const TGrainDirectory& ADirectory, std::int64_t ATableBytes) {
  std::vector<std::uint32_t> tables;
  for (const std::uint32_t t : ADirectory)
    if (t != 0) tables.push_back(t);
  // Once sorted, comparing neighbours is enough to find an overlap. With 2048-byte tables, sectors
  // 100 and 103 are 1536 bytes apart and fail; 100 and 104 just pass.
  std::sort(tables.begin(), tables.end());
  for (std::size_t i = 1; i < tables.size(); ++i)
    if (std::int64_t{tables[i] - tables[i - 1]} * VMDKSectorSize < ATableBytes) return false;
  return true;
}

// Loads a checked directory when it is not loaded yet.
bool LoadDirectory(TDiskFile& AFile, std::int64_t ASector, std::int64_t AEntries,
                   std::int64_t ATableBytes, TGrainDirectory& ADirectory, std::string& ErrorDesc) {
  // The vector's size doubles as the mark that the directory is loaded.
  if (static_cast<std::int64_t>(ADirectory.size()) == AEntries) return true;
  ADirectory.assign(static_cast<std::size_t>(AEntries), 0);
  if (AFile.Read(ADirectory.data(), static_cast<std::size_t>(AEntries) * 4,
                 ASector * VMDKSectorSize, ErrorDesc)) {
    if (TablesApart(ADirectory, ATableBytes)) return true;
    ErrorDesc = "Invalid grain directory : grain tables overlap";
  }
  // Emptied so that the next call reads the directory again instead of taking a failed load for a
  // finished one.
  ADirectory.clear();
  return false;
}

// Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
template <typename T>
void Free(std::vector<T>& AVector) {
  std::vector<T>().swap(AVector);
}
}  // namespace

// ---- TVMDKReadExtent ----

bool TVMDKReadExtent::OpenFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc) {
  std::string err;
  // The two parts are joined as they are, so a folder has to end with its own separator.
  FPath = AExtentFilesFolder + FileName;
  if (!DiskStream.OpenRead(FPath, err)) return Fail(ErrorDesc, "Open file fail : " + err);
  FileSize_x64 = DiskStream.Size(err);
  if (FileSize_x64 < 0) return Fail(ErrorDesc, "Open file fail : " + err);
  struct stat st {};
  if (::fstat(DiskStream.Handle(), &st) != 0)
    return Fail(ErrorDesc, "Open file fail : " + std::string(std::strerror(errno)));
  // Device, inode and size are kept so that OpenForRead can recognise the file.
  FDevice = st.st_dev;
  FInode = st.st_ino;
  return true;
}

bool TVMDKReadExtent::OpenForRead(std::string& ErrorDesc) {
  // An empty path belongs to an extent that has opened no file, so there is nothing to reopen.
  if (FPath.empty() || DiskStream.IsOpen()) return true;
  std::string err;
  if (!DiskStream.OpenRead(FPath, err)) return Fail(ErrorDesc, "Open extent file fail : " + err);
  struct stat st {};
  // Header fields, directory and cached grains come from the first opening, so the path must still
  // lead to the same file with the same size. The test uses the open handle, not the path, so the
  // file tested is the file read.
  if (::fstat(DiskStream.Handle(), &st) != 0 || st.st_dev != FDevice || st.st_ino != FInode ||
      st.st_size != FileSize_x64) {
    CloseFile();
    return Fail(ErrorDesc, "Extent file \"" + FPath + "\" changed since the disk was opened");
  }
  return true;
}

// Path, identity and cached data stay, so reads can go on after OpenForRead.
void TVMDKReadExtent::CloseFile() {
  std::string ignored;
  DiskStream.Close(ignored);
}

bool TVMDKReadExtent::ReadUnallocated(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ASector,
                                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                      std::string& ErrorDesc) {
  // The parent gets the absolute sector index, and its answer on unused and zeroed is passed on
  // unchanged.
  if (Disk && Disk->Parent)
    return Disk->Parent->ReadSector_x64(VDThreadVars, ASector, PBuffer, IsUnused, IsZeroed,
                                        ErrorDesc);
  std::memset(PBuffer, 0, VMDKSectorSize);
  IsUnused = true;
  IsZeroed = true;
  return true;
}

bool TVMDKReadExtent::UnallocatedUsage(std::int64_t ASector, std::int64_t AMaxSectors,
                                       std::int64_t& ARun, bool& IsUnused, bool& IsZeroed,
                                       std::string& ErrorDesc) {
  // The run length then comes from the parent, so callers go by ARun and not by the length they
  // asked for.
  if (Disk && Disk->Parent)
    return Disk->Parent->GetSectorsUsage_x64(ASector, AMaxSectors, ARun, IsUnused, IsZeroed,
                                             ErrorDesc);
  ARun = AMaxSectors;
  IsUnused = true;
  IsZeroed = true;
  return true;
}

// ---- TVMDKReadExtent_Grained ----

void TVMDKReadExtent_Grained::ClearCache() {
  // -1 matches no table and no grain, so the next access loads them again.
  CurrGDIndex = -1;
  CurrGrainIndex_x64 = -1;
}

void TVMDKReadExtent_Grained::ReleaseBuffers() {
  // The indexes have to go with the vectors: a matching index over an empty vector would send a
  // read past its end. GrainEntry loads the emptied directory again when it is next needed.
  ClearCache();
  Free(GrainDirectory);
  Free(CurrGT);
  Free(CurrGrain);
}

// Finds the entry of relative grain g: with 512 entries per table, grain 1000 is entry 488 of
// table 1. The directory is read on first use and a table only when t changes, so neighbouring
// grains mostly cost no file access.
bool TVMDKReadExtent_Grained::GrainEntry(std::int64_t g, std::uint32_t& AEntry,
                                         std::string& ErrorDesc) {
  const std::int64_t t = g / GTEsPerGT;
  // An ESXi extent takes its directory size from the header, so a grain inside the extent can
  // still lie past the directory.
  if (t < 0 || t >= GDEntries_x64) return Fail(ErrorDesc, "Grain directory entry out of range");
  if (!LoadDirectory(DiskStream, GDOffset_x64, GDEntries_x64, GTEsPerGT * 4, GrainDirectory,
                     ErrorDesc))
    return false;
  if (t != CurrGDIndex) {
    // Reset before loading: a failed read may leave CurrGT half filled, and the index must not
    // mark that as valid.
    CurrGDIndex = -1;
    CurrGT.resize(static_cast<std::size_t>(GTEsPerGT));
    if (!LoadTable(DiskStream, FileSize_x64, GrainDirectory[static_cast<std::size_t>(t)], CurrGT,
                   ErrorDesc))
      return false;
    CurrGDIndex = t;
  }
  AEntry = CurrGT[static_cast<std::size_t>(g % GTEsPerGT)];
  return true;
}

// Length of the stretch from relative sector r that shares one answer. GrainEntry must have
// succeeded for g before, as the loaded directory is used here. With 128-sector grains and 512
// entries per table, r = 1000 lies in grain 7 and gets at most 1024 - 1000 = 24 sectors; if the
// whole table is absent, it gets up to 65536 - 1000 = 64536. The caller's limit and the extent's
// end can shorten both.
std::int64_t TVMDKReadExtent_Grained::GrainRun(std::int64_t r, std::int64_t g,
                                               std::uint32_t AEntry,
                                               std::int64_t MaxSectors) const {
  std::int64_t runEnd = (g + 1) * GrainSectors;  // relative, exclusive
  if (AEntry == 0 && GrainDirectory[static_cast<std::size_t>(g / GTEsPerGT)] == 0)
    runEnd = (g / GTEsPerGT + 1) * GTEsPerGT * GrainSectors;  // the whole absent table
  return std::min({MaxSectors, runEnd - r, SizeInSectors_x64 - r});
}

// ---- TVMDKReadExtent_Sparse ----

bool TVMDKReadExtent_Sparse::OpenExtentFile(const std::string& AExtentFilesFolder,
                                            std::string& ErrorDesc) {
  if (!OpenFile(AExtentFilesFolder, ErrorDesc)) return false;
  if (FileSize_x64 < 512) return Fail(ErrorDesc, "Invalid extent file (too small)");
  if (!DiskStream.Read(&Header, sizeof Header, 0, ErrorDesc)) return false;
  if (Header.magicNumber != VMDKSparseMagic) return Fail(ErrorDesc, "Invalid magic number");
  if (Header.version < 1 || Header.version > 3)
    return Fail(ErrorDesc, "Unsupported version (" + std::to_string(Header.version) + ")");
  ZeroedGrainUsed = (Header.flags & VMDKFlagZeroedGrains) != 0;
  if (ZeroedGrainUsed && Header.version < 2)
    return Fail(ErrorDesc, "Unwanted flags : zeroed grains are supported in version >= 2");
  const std::uint32_t streamFlags = VMDKFlagCompressed | VMDKFlagMarkers;
  // Both flags are needed before the file is treated as a stream; the compression method is looked
  // at only then.
  if ((Header.flags & streamFlags) == streamFlags) {
    CompressedGrains = Header.compressAlgorithm == VMDKCompressionDeflate;
    if (FileSize_x64 < 1536) return Fail(ErrorDesc, "Invalid extent file (too small)");
    // A stream's tail: footer marker, footer (a header copy), end-of-stream marker.
    struct {
      TVMDKMetaDataMarker footerMarker;
      TSparseExtentHeader footer;
      TVMDKMetaDataMarker eos;
    } tail;
    static_assert(sizeof tail == 1536);
    if (!DiskStream.Read(&tail, sizeof tail, FileSize_x64 - 1536, ErrorDesc)) return false;
    // The footer replaces the header only where the header gives -1 as directory offset, as in a
    // stream whose directory is written after the grains. Comparing markers, magic, version and
    // flags keeps other bytes at the file's end from passing for a footer. The checks that follow
    // then run on the footer's values.
    if (tail.footerMarker.type == VMDKMarkerFooter && tail.footerMarker.size == 0 &&
        tail.eos.type == VMDKMarkerEOS && tail.eos.size == 0 &&
        tail.footer.magicNumber == Header.magicNumber && tail.footer.version == Header.version &&
        tail.footer.flags == Header.flags && Header.gdOffset_x64 == -1)
      Header = tail.footer;
  }
  // Zero would break the divisions below, and the upper limit bounds the buffer for one grain.
  if (Header.grainSize_x64 <= 0 || Header.grainSize_x64 > MaxGrainSectors)
    return Fail(ErrorDesc, "Invalid grain size");
  GrainSectors = Header.grainSize_x64;
  if (FromSector_x64 % GrainSectors != 0)
    return Fail(ErrorDesc, "Extent is not aligned to it's grain size");
  // The directory size is worked out from the header's capacity, while runs and the last grain go
  // by the descriptor's size, so the two have to agree.
  if (SizeInSectors_x64 != Header.capacity_x64)
    return Fail(ErrorDesc, "Extent size in descriptor <> size in header");
  if (Header.numGTEsPerGT != VMDKGTEsPerGT)
    return Fail(ErrorDesc, "Unwanted grain table entries count");
  GrainSizeB = static_cast<std::int32_t>(GrainSectors * VMDKSectorSize);
  GTEsPerGT = VMDKGTEsPerGT;
  GDOffset_x64 = Header.gdOffset_x64;
  // 2097152 sectors in 128-sector grains are 16384 grains, which need 32 tables.
  GDEntries_x64 = DivCeil(DivCeil(Header.capacity_x64, GrainSectors), VMDKGTEsPerGT);
  if (!CheckDirectory(FileSize_x64, GDOffset_x64, GDEntries_x64, ErrorDesc)) return false;
  // Drops the directory, table and grain that an earlier opening may have left behind.
  ReleaseBuffers();
  return true;
}

void TVMDKReadExtent_Sparse::ReleaseBuffers() {
  TVMDKReadExtent_Grained::ReleaseBuffers();
  Free(GrainBuf);
}

// Makes g the cached grain and sets CurrGrainUsed and CurrGrainZeroed for it. CurrGrain holds the
// bytes of g only when the grain is used and not zeroed.
bool TVMDKReadExtent_Sparse::LoadGrain(TVirtualDiskThreadVars& VDThreadVars, std::int64_t g,
                                       std::string& ErrorDesc) {
  if (g == CurrGrainIndex_x64) return true;
  // Stays invalid until the end, so a failure on the way leaves no half-loaded grain marked as
  // cached.
  CurrGrainIndex_x64 = -1;
  std::uint32_t entry = 0;
  if (!GrainEntry(g, entry, ErrorDesc)) return false;
  CurrGrainUsed = entry != 0;
  // Without the header flag, the same entry value is an ordinary sector number.
  CurrGrainZeroed = ZeroedGrainUsed && entry == VMDKZeroedGrainEntry;
  if (CurrGrainUsed && !CurrGrainZeroed) {
    const std::int64_t off = std::int64_t{entry} * VMDKSectorSize;
    if (!CompressedGrains) {
      if (!ReadGrainData(DiskStream, FileSize_x64, off, GrainSizeB, CurrGrain, ErrorDesc))
        return false;
    } else {
      TVMDKGrainMarker marker{};
      if (off + static_cast<std::int64_t>(sizeof marker) > FileSize_x64)
        return Fail(ErrorDesc, "Invalid grain offset");
      if (!DiskStream.Read(&marker, sizeof marker, off, ErrorDesc)) return false;
      // The marker carries the absolute disk sector: grain 7 of an extent that starts at sector 0
      // with 128-sector grains must say 896. Another number means that the entry does not lead to
      // this grain.
      if (marker.lba != static_cast<std::uint64_t>(FromSector_x64 + g * GrainSectors))
        return Fail(ErrorDesc, "Sector number in marker <> wanted sector number");
      // Limits marker.size before it is used to size GrainBuf.
      if (marker.size > 4 * static_cast<std::uint64_t>(GrainSizeB))
        return Fail(ErrorDesc, "Compressed grain is 4 x larger than non compressed");
      // A marker without data stands for a grain of zeros, so there is nothing to read or
      // decompress.
      if (marker.size == 0) {
        CurrGrainZeroed = true;
      } else {
        if (off + static_cast<std::int64_t>(sizeof marker) + marker.size > FileSize_x64)
          return Fail(ErrorDesc, "Invalid grain offset");
        // The buffer only grows, so later grains reuse it without a new allocation.
        if (GrainBuf.size() < marker.size) GrainBuf.resize(marker.size);
        CurrGrain.resize(static_cast<std::size_t>(GrainSizeB));
        if (!DiskStream.Read(GrainBuf.data(), marker.size, off + sizeof marker, ErrorDesc))
          return false;
        std::size_t produced = 0;
        bool ended = false;
        std::string zerr;
        // The last grain of a disk may hold only the part inside the disk.
        const auto needed = static_cast<std::size_t>(std::min<std::int64_t>(
            GrainSizeB, (SizeInSectors_x64 - g * GrainSectors) * VMDKSectorSize));
        // In a 1000-sector extent with 128-sector grains, grain 7 must produce at least 104 * 512
        // = 53248 of its 65536 bytes. Less output, or a stream that does not reach its end, is an
        // error.
        if (!VDThreadVars.GetZlibStreams().Decompress(TZlibStreams::ZlibFormat, GrainBuf.data(),
                                                      marker.size, CurrGrain.data(),
                                                      CurrGrain.size(), produced, ended, zerr) ||
            !ended || produced < needed)
          return Fail(ErrorDesc, "Grain decompression fail");
        // CurrGrain may still hold an earlier grain, whose bytes would otherwise show behind the
        // produced ones.
        std::fill(CurrGrain.begin() + static_cast<std::ptrdiff_t>(produced), CurrGrain.end(), 0);
      }
    }
  }
  // An unallocated grain is remembered too, so its other sectors need no new lookup.
  CurrGrainIndex_x64 = g;
  return true;
}

bool TVMDKReadExtent_Sparse::ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars,
                                            std::int64_t AbsoluteSectorIndex_x64,
                                            std::uint8_t* PBuffer, bool& IsUnused,
                                            bool& IsZeroed, std::string& ErrorDesc) {
  // Expects a sector inside the extent. With the extent at sector 0 and 128-sector grains, sector
  // 1000 is sector 104 of grain 7 and is copied from byte 53248 of CurrGrain.
  const std::int64_t r = AbsoluteSectorIndex_x64 - FromSector_x64;
  const std::int64_t g = r / GrainSectors;
  if (!LoadGrain(VDThreadVars, g, ErrorDesc)) return false;
  if (!CurrGrainUsed)
    return ReadUnallocated(VDThreadVars, AbsoluteSectorIndex_x64, PBuffer, IsUnused, IsZeroed,
                           ErrorDesc);
  IsUnused = false;
  IsZeroed = CurrGrainZeroed;
  // CurrGrain may hold the bytes of another grain here, so it must not be copied.
  if (CurrGrainZeroed)
    std::memset(PBuffer, 0, VMDKSectorSize);
  else
    std::memcpy(PBuffer, CurrGrain.data() + (r % GrainSectors) * VMDKSectorSize, VMDKSectorSize);
  return true;
}

// Answers from directory and table without touching grain data. A compressed grain that only its
// marker shows to be empty is therefore reported as not zeroed. The cached grain stays valid even
// if the table changes, because it is matched by its own index.
bool TVMDKReadExtent_Sparse::GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64,
                                                 std::int64_t MaxSectors,
                                                 std::int64_t& RunSectors, bool& IsUnused,
                                                 bool& IsZeroed, std::string& ErrorDesc) {
  const std::int64_t r = AbsoluteSectorIndex_x64 - FromSector_x64;
  const std::int64_t g = r / GrainSectors;
  std::uint32_t entry = 0;
  if (!GrainEntry(g, entry, ErrorDesc)) return false;
  const std::int64_t run = GrainRun(r, g, entry, MaxSectors);
  // The run is cut to this extent's own gap before the parent is asked, as the parent cannot tell
  // where grains of this extent begin again.
  if (entry == 0)
    return UnallocatedUsage(AbsoluteSectorIndex_x64, run, RunSectors, IsUnused, IsZeroed,
                            ErrorDesc);
  RunSectors = run;
  IsUnused = false;
  IsZeroed = ZeroedGrainUsed && entry == VMDKZeroedGrainEntry;
  return true;
}

// ---- TVMDKReadExtent_ESXiSparse ----

bool TVMDKReadExtent_ESXiSparse::OpenExtentFile(const std::string& AExtentFilesFolder,
                                                std::string& ErrorDesc) {
  // This kind has no footer, compression or zeroed-grain entries to handle: an entry is either 0
  // or the sector of raw grain data.
  if (!OpenFile(AExtentFilesFolder, ErrorDesc)) return false;
  if (FileSize_x64 < 2048) return Fail(ErrorDesc, "Invalid extent file (too small)");
  if (!DiskStream.Read(&Header, sizeof Header, 0, ErrorDesc)) return false;
  if (Header.magicNumber != VMDKCOWDMagic) return Fail(ErrorDesc, "Invalid magic number");
  if (Header.version != 1)
    return Fail(ErrorDesc, "Unsupported version (" + std::to_string(Header.version) + ")");
  if (Header.grainSize == 0 || Header.grainSize > MaxGrainSectors)
    return Fail(ErrorDesc, "Invalid grain size");
  GrainSectors = Header.grainSize;
  if (FromSector_x64 % GrainSectors != 0)
    return Fail(ErrorDesc, "Extent is not aligned to it's grain size");
  GrainSizeB = static_cast<std::int32_t>(GrainSectors * VMDKSectorSize);
  GTEsPerGT = VMDKCOWDGTEsPerGT;
  GDOffset_x64 = Header.gdOffset;
  GDEntries_x64 = Header.numGDEntries;
  if (!CheckDirectory(FileSize_x64, GDOffset_x64, GDEntries_x64, ErrorDesc)) return false;
  ReleaseBuffers();
  return true;
}

bool TVMDKReadExtent_ESXiSparse::ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars,
                                                std::int64_t AbsoluteSectorIndex_x64,
                                                std::uint8_t* PBuffer, bool& IsUnused,
                                                bool& IsZeroed, std::string& ErrorDesc) {
  const std::int64_t r = AbsoluteSectorIndex_x64 - FromSector_x64;
  const std::int64_t g = r / GrainSectors;
  // Only allocated grains are cached here. An unallocated one goes through GrainEntry for every
  // sector, which finds the table already loaded.
  if (g != CurrGrainIndex_x64) {
    // ReadGrainData overwrites CurrGrain, so the old index must not survive a failed read.
    CurrGrainIndex_x64 = -1;
    std::uint32_t entry = 0;
    if (!GrainEntry(g, entry, ErrorDesc)) return false;
    if (entry == 0)
      return ReadUnallocated(VDThreadVars, AbsoluteSectorIndex_x64, PBuffer, IsUnused, IsZeroed,
                             ErrorDesc);
    if (!ReadGrainData(DiskStream, FileSize_x64, std::int64_t{entry} * VMDKSectorSize, GrainSizeB,
                       CurrGrain, ErrorDesc))
      return false;
    CurrGrainIndex_x64 = g;
  }
  std::memcpy(PBuffer, CurrGrain.data() + (r % GrainSectors) * VMDKSectorSize, VMDKSectorSize);
  IsUnused = false;
  IsZeroed = false;
  return true;
}

bool TVMDKReadExtent_ESXiSparse::GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64,
                                                     std::int64_t MaxSectors,
                                                     std::int64_t& RunSectors, bool& IsUnused,
                                                     bool& IsZeroed, std::string& ErrorDesc) {
  const std::int64_t r = AbsoluteSectorIndex_x64 - FromSector_x64;
  const std::int64_t g = r / GrainSectors;
  std::uint32_t entry = 0;
  if (!GrainEntry(g, entry, ErrorDesc)) return false;
  const std::int64_t run = GrainRun(r, g, entry, MaxSectors);
  if (entry == 0)
    return UnallocatedUsage(AbsoluteSectorIndex_x64, run, RunSectors, IsUnused, IsZeroed,
                            ErrorDesc);
  // The same limit as in ReadGrainData, so a damaged entry fails in a usage query too and not only
  // when its data is read.
  if (std::int64_t{entry} * VMDKSectorSize > FileSize_x64 - GrainSizeB)
    return Fail(ErrorDesc, "Invalid grain offset");
  RunSectors = run;
  IsUnused = false;
  IsZeroed = false;
  return true;
}

// ---- TVMDKReadExtent_Flat ----

bool TVMDKReadExtent_Flat::OpenExtentFile(const std::string& AExtentFilesFolder,
                                          std::string& ErrorDesc) {
  if (!OpenFile(AExtentFilesFolder, ErrorDesc)) return false;
  // Compared in whole sectors, so an incomplete sector at the end of the file does not count.
  if (FileSize_x64 / VMDKSectorSize < FileOffset_x64 + SizeInSectors_x64)
    return Fail(ErrorDesc, "Invalid extent size");
  // Picks the read unit, the largest power of two up to 256 sectors that divides FromSector_x64: a
  // start of 0 gives 256, 96 gives 32 and 63 gives 1. Units then begin on multiples of their own
  // size in whole-disk numbering too.
  SectorsInGrain = 1;
  while (SectorsInGrain < 256 && FromSector_x64 % (2 * SectorsInGrain) == 0) SectorsInGrain *= 2;
  ReleaseBuffers();
  return true;
}

void TVMDKReadExtent_Flat::ReleaseBuffers() {
  ClearCache();
  Free(CurrGrain);
}

bool TVMDKReadExtent_Flat::ReadSector_x64(TVirtualDiskThreadVars&,
                                          std::int64_t AbsoluteSectorIndex_x64,
                                          std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                          std::string& ErrorDesc) {
  const std::int64_t r = AbsoluteSectorIndex_x64 - FromSector_x64;
  const std::int64_t u = r / SectorsInGrain;
  // Sectors that follow in the same unit are copied from memory, so ascending reads reach the file
  // once per unit.
  if (u != CurrGrainIndex_x64) {
    CurrGrainIndex_x64 = -1;
    // The last unit may be shorter: with 1000 sectors in units of 256, unit 3 has 1000 - 768 =
    // 232.
    const std::int64_t sectors = std::min<std::int64_t>(SectorsInGrain, SizeInSectors_x64 - u * SectorsInGrain);
    const std::int64_t off = (FileOffset_x64 + u * SectorsInGrain) * VMDKSectorSize;
    if (off < 0 || off + sectors * VMDKSectorSize > FileSize_x64)
      return Fail(ErrorDesc, "Invalid grain offset");
    // Sized for a whole unit even when fewer sectors are read. The sectors behind them lie outside
    // the extent, and callers must not ask for those.
    CurrGrain.resize(static_cast<std::size_t>(SectorsInGrain) * VMDKSectorSize);
    if (!DiskStream.Read(CurrGrain.data(), static_cast<std::size_t>(sectors * VMDKSectorSize), off,
                         ErrorDesc))
      return false;
    CurrGrainIndex_x64 = u;
  }
  std::memcpy(PBuffer, CurrGrain.data() + (r % SectorsInGrain) * VMDKSectorSize, VMDKSectorSize);
  // The data is not searched for zeros, so each sector of a flat extent counts as used and not
  // zeroed.
  IsUnused = false;
  IsZeroed = false;
  return true;
}

bool TVMDKReadExtent_Flat::GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64,
                                               std::int64_t MaxSectors, std::int64_t& RunSectors,
                                               bool& IsUnused, bool& IsZeroed,
                                               std::string& ErrorDesc) {
  if (!Contains(AbsoluteSectorIndex_x64)) return Fail(ErrorDesc, "Invalid sector index");
  // The rest of the extent is one run: for 1000 sectors from sector 2048 on, sector 2148 leaves
  // 900.
  RunSectors = std::min(MaxSectors, SizeInSectors_x64 - (AbsoluteSectorIndex_x64 - FromSector_x64));
  IsUnused = false;
  IsZeroed = false;
  return true;
}

// ---- TVMDKReadExtent_Zero ----

bool TVMDKReadExtent_Zero::ReadSector_x64(TVirtualDiskThreadVars&,
                                          std::int64_t AbsoluteSectorIndex_x64,
                                          std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                                          std::string& ErrorDesc) {
  // No file stands behind this kind, so the range test is the only thing that can fail.
  if (!Contains(AbsoluteSectorIndex_x64)) return Fail(ErrorDesc, "Invalid sector index");
  std::memset(PBuffer, 0, VMDKSectorSize);
  // Reported as unused without asking a parent disk, unlike a missing grain of the sparse kinds.
  IsUnused = true;
  IsZeroed = true;
  return true;
}

bool TVMDKReadExtent_Zero::GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64,
                                               std::int64_t MaxSectors, std::int64_t& RunSectors,
                                               bool& IsUnused, bool& IsZeroed,
                                               std::string& ErrorDesc) {
  if (!Contains(AbsoluteSectorIndex_x64)) return Fail(ErrorDesc, "Invalid sector index");
  // One answer holds up to the extent's end, so only that end and the caller's limit bound the
  // run.
  RunSectors = std::min(MaxSectors, SizeInSectors_x64 - (AbsoluteSectorIndex_x64 - FromSector_x64));
  IsUnused = true;
  IsZeroed = true;
  return true;
}
