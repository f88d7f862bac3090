#pragma once
// Extent readers of a VMDK container, one per extent line of the descriptor. Each knows its
// sector range on the disk and reads sectors of its file, caching one grain table and one
// grain (or one flat read unit). Header values that size allocations are bounded before
// anything is allocated, and every table entry is checked against the file before it is used.
// Directories, tables and grain buffers are loaded on first use and freed by ReleaseBuffers,
// so a descriptor of many extents costs the memory of the one being read, not of all. Likewise
// each extent's file is open only while it is checked and while it is read (OpenForRead,
// CloseFile): a descriptor of many extents holds one file open, not one per extent.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/VMDK_Descriptor.h"
#include "storage/disks/VMDK_Types.h"

class TReadVirtualDisk;
class TVirtualDiskThreadVars;

class TVMDKReadExtent {
 public:
  // Largest grain accepted, in sectors (16 MiB).
  static constexpr std::int64_t MaxGrainSectors = 32768;
  // Largest grain directory accepted, in entries.
  static constexpr std::int64_t MaxGDEntries = std::int64_t{1} << 24;

  TVMDKReadExtent(TReadVirtualDisk* ADisk, std::string AFileName, TVMDKExtentAccess AAccess,
                  std::int64_t AFromSector_x64, std::int64_t ASizeInSectors_x64)
      : Disk(ADisk),
        FileName(std::move(AFileName)),
        Access(AAccess),
        FromSector_x64(AFromSector_x64),
        SizeInSectors_x64(ASizeInSectors_x64) {}
  TVMDKReadExtent(const TVMDKReadExtent&) = delete;
  TVMDKReadExtent& operator=(const TVMDKReadExtent&) = delete;
  virtual ~TVMDKReadExtent() = default;

  virtual void ClearCache() {}
  // Frees the extent's directory, table and grain buffers; the next read loads them again.
  virtual void ReleaseBuffers() { ClearCache(); }
  // Opens and checks the extent's file; the file stays open until CloseFile.
  virtual bool OpenExtentFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc) = 0;
  // Opens the file again for reading when it is closed. It must still be the file checked by
  // OpenExtentFile (the same file of the same size), else the read fails.
  bool OpenForRead(std::string& ErrorDesc);
  void CloseFile();
  virtual bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars,
                              std::int64_t AbsoluteSectorIndex_x64, std::uint8_t* PBuffer,
                              bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc) = 0;
  // Usage of a run of up to MaxSectors sectors from AbsoluteSectorIndex_x64 (all inside this
  // extent) that share the answered flags.
  virtual bool GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64, std::int64_t MaxSectors,
                                   std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                                   std::string& ErrorDesc) = 0;

  bool Contains(std::int64_t ASector) const {
    return ASector >= FromSector_x64 && ASector - FromSector_x64 < SizeInSectors_x64;
  }
  // The identity of the file OpenExtentFile checked (HasFile false for an extent without one):
  // two names of one file (links) give the same identity.
  bool HasFile() const { return !FPath.empty(); }
  std::uint64_t FileDevice() const { return FDevice; }
  std::uint64_t FileInode() const { return FInode; }

  TReadVirtualDisk* Disk;  // not owned: the container, to reach its parent
  std::string FileName;
  TVMDKExtentAccess Access;
  std::int64_t FromSector_x64;
  std::int64_t SizeInSectors_x64;
  std::int64_t FileOffset_x64 = 0;  // sectors into the file (flat extents)

 protected:
  bool OpenFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc);
  // Sectors of an unallocated grain: from the parent when there is one, else zeros.
  bool ReadUnallocated(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ASector,
                       std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                       std::string& ErrorDesc);
  bool UnallocatedUsage(std::int64_t ASector, std::int64_t AMaxSectors, std::int64_t& ARun,
                        bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc);

  TDiskFile DiskStream;
  std::int64_t FileSize_x64 = 0;

 private:
  std::string FPath;  // empty for an extent without a file
  std::uint64_t FDevice = 0, FInode = 0;
};

// An extent whose grains are found through a grain directory and its tables.
class TVMDKReadExtent_Grained : public TVMDKReadExtent {
 public:
  using TVMDKReadExtent::TVMDKReadExtent;
  void ClearCache() override;
  void ReleaseBuffers() override;

 protected:
  // Table entry of grain g (loads the directory and its table); AEntry 0 unallocated.
  bool GrainEntry(std::int64_t g, std::uint32_t& AEntry, std::string& ErrorDesc);
  // Sectors from relative sector r that share grain g's state: an absent table spans all its grains.
  std::int64_t GrainRun(std::int64_t r, std::int64_t g, std::uint32_t AEntry,
                        std::int64_t MaxSectors) const;

  // Set by OpenExtentFile from the header.
  std::int64_t GTEsPerGT = 0;
  std::int64_t GDOffset_x64 = 0;
  std::int64_t GDEntries_x64 = 0;
  std::int32_t GrainSizeB = 0;
  std::int64_t GrainSectors = 0;

  TGrainDirectory GrainDirectory;
  std::int64_t CurrGDIndex = -1;
  std::vector<std::uint32_t> CurrGT;
  std::int64_t CurrGrainIndex_x64 = -1;
  std::vector<std::uint8_t> CurrGrain;
};

// Hosted sparse extent ("SPARSE"), optionally with compressed grains behind markers.
class TVMDKReadExtent_Sparse : public TVMDKReadExtent_Grained {
 public:
  using TVMDKReadExtent_Grained::TVMDKReadExtent_Grained;
  bool OpenExtentFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteSectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;

  void ReleaseBuffers() override;

  TSparseExtentHeader Header{};
  bool ZeroedGrainUsed = false;
  bool CompressedGrains = false;

 private:
  bool LoadGrain(TVirtualDiskThreadVars& VDThreadVars, std::int64_t g, std::string& ErrorDesc);

  bool CurrGrainUsed = false;
  bool CurrGrainZeroed = false;
  std::vector<std::uint8_t> GrainBuf;
};

// ESXi sparse extent ("VMFSSPARSE", "COWD" files).
class TVMDKReadExtent_ESXiSparse : public TVMDKReadExtent_Grained {
 public:
  using TVMDKReadExtent_Grained::TVMDKReadExtent_Grained;
  bool OpenExtentFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteSectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;

  TCOWDisk_Header Header{};
};

// Flat extent ("FLAT", "VMFS"): the disk bytes from the line's offset in the file.
class TVMDKReadExtent_Flat : public TVMDKReadExtent {
 public:
  using TVMDKReadExtent::TVMDKReadExtent;
  void ClearCache() override { CurrGrainIndex_x64 = -1; }
  void ReleaseBuffers() override;
  bool OpenExtentFile(const std::string& AExtentFilesFolder, std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteSectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;

  std::int32_t SectorsInGrain = 1;  // the read unit, at most 256 sectors

 private:
  std::vector<std::uint8_t> CurrGrain;
  std::int64_t CurrGrainIndex_x64 = -1;
};

// Zero extent ("ZERO"): no file; reads as unused zeros.
class TVMDKReadExtent_Zero : public TVMDKReadExtent {
 public:
  using TVMDKReadExtent::TVMDKReadExtent;
  bool OpenExtentFile(const std::string&, std::string&) override { return true; }
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteSectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t AbsoluteSectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;
};
