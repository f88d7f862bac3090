#pragma once
// Extent writers of a VMDK container: each writes one extent file, grain by grain, in strictly
// ascending grain order. Grain indexes handed in are absolute (whole disk); an extent works
// with index - FromGrain_x64 and refuses grains outside its own range.
//
// Lifecycle: InitNewExtent_x64 (fields and header in memory), CreateDiskStream (file created,
// preallocated, leading structures written), grains, CloseDiskStream_x64. Clearing or
// destroying an extent whose file is still open cuts that file to zero bytes.
//
// The last grain of an extent may reach past the extent's end (a disk whose size is not a
// multiple of the grain size): SizeInSectors_x64 is the extent's true size.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/DiskFile.h"
#include "storage/disks/VMDK_FileWriter.h"
#include "storage/disks/VMDK_Types.h"

class TVirtualDiskThreadVars;

class TVMDKExtent {
 public:
  TVMDKExtent() = default;
  TVMDKExtent(const TVMDKExtent&) = delete;
  TVMDKExtent& operator=(const TVMDKExtent&) = delete;
  virtual ~TVMDKExtent() = default;

  virtual void Clear();
  virtual bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                                std::string& ErrorDesc) = 0;
  virtual bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) = 0;
  // Direct path: GrainSizeB bytes of PBuffer.
  virtual bool WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars,
                              std::int64_t AbsoluteGrainIndex_x64, const std::uint8_t* PBuffer,
                              std::string& ErrorDesc) = 0;
  // Direct path, ACount grains in a row, all inside this extent. Base: grain by grain.
  virtual bool WriteGrains_x64(TVirtualDiskThreadVars& VDThreadVars,
                               std::int64_t AbsoluteGrainIndex_x64, std::int64_t ACount,
                               const std::uint8_t* PBuffer, std::string& ErrorDesc);
  virtual bool GrainTransformationRequired() const { return false; }
  // Worker threads, several at once; uses only its arguments, the thread's zlib streams and
  // fields fixed at initialisation.
  virtual bool TransformGrain_x64(TVirtualDiskThreadVars& VDThreadVars,
                                  std::int64_t AbsoluteGrainIndex_x64, const std::uint8_t* InData,
                                  std::int32_t InSize, std::uint8_t* OutData,
                                  std::int32_t OutBufSize, std::int32_t& OutSize,
                                  bool& GrainIsZeroed, std::uint32_t& TransformResultFlags,
                                  std::string& ErrorDesc);
  virtual bool WriteTransformedGrain_x64(std::int64_t AbsoluteGrainIndex_x64, bool GrainIsZeroed,
                                         std::uint32_t TransformResultFlags,
                                         const std::uint8_t* PBuffer, std::int32_t Count,
                                         std::string& ErrorDesc);

  std::string FileName;  // full path
  std::int64_t FromGrain_x64 = 0;
  std::int64_t GrainsCount_x64 = 0;
  std::int32_t GrainSizeB = 0;
  std::int32_t SectorsInGrain = 0;
  std::int64_t SizeInSectors_x64 = 0;

 protected:
  void InitRange(const std::string& AFileName, std::int64_t AFromGrain_x64,
                 std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB);
  // Relative index of a grain that must come after LastWritenGrain and lie inside the extent.
  bool AcceptGrain(std::int64_t AbsoluteGrainIndex_x64, std::int64_t& LastWritenGrain_x64,
                   std::int64_t& Relative, std::string& ErrorDesc) const;
  // The file size check of every kind, then Finish.
  static bool FinishFile(TVMDKFileWriter& AFile, std::int64_t& ResultFileSize_x64,
                         std::string& ErrorDesc);
};

// Hosted sparse extent: header, embedded descriptor, redundant and primary grain directories
// and tables, then raw grains. Zero grains are skipped, or stored as zeroed-grain entries.
class TVirtualDisk_VMDK_SparseExtent : public TVMDKExtent {
 public:
  ~TVirtualDisk_VMDK_SparseExtent() override { Clear(); }
  void Clear() override;
  bool InitNewExtent_x64(const std::string& AFileName, std::int64_t AFromGrain_x64,
                         std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB,
                         std::int64_t AEstimatedUsedExtentGrains_x64, bool AStoreZeroedGrains,
                         std::string& ErrorDesc);
  bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                        std::string& ErrorDesc) override;
  bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) override;
  bool WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteGrainIndex_x64,
                      const std::uint8_t* PBuffer, std::string& ErrorDesc) override;

  TSparseExtentHeader Header{};
  std::int32_t GDEntries = 0;
  bool StoreZeroedGrains = false;

 private:
  bool StoreCurrentGrainTable(std::string& ErrorDesc);

  TVMDKFileWriter DiskStream;
  std::int64_t EstimatedUsedGrains_x64 = 0;
  std::int32_t CurrGDIndex = -1;
  std::vector<std::uint32_t> CurrGT = std::vector<std::uint32_t>(VMDKGTEsPerGT);
  std::int64_t LastWritenGrain_x64 = -1;
  std::int64_t GrainTableOffset_x64 = 0;
  std::int64_t RedundantGrainTableOffset_x64 = 0;
};

// Common part of the two kinds with deflated grains behind grain markers.
class TVMDKCompressedExtent : public TVMDKExtent {
 public:
  void Clear() override;
  bool InitNewExtent_x64(const std::string& AFileName, std::int64_t AFromGrain_x64,
                         std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB,
                         std::int64_t AEstimatedUsedExtentGrains_x64, bool AStoreZeroedGrains,
                         std::int32_t ACompressionLevel, std::string& ErrorDesc);
  bool WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteGrainIndex_x64,
                      const std::uint8_t* PBuffer, std::string& ErrorDesc) override;
  bool GrainTransformationRequired() const override { return true; }
  bool TransformGrain_x64(TVirtualDiskThreadVars& VDThreadVars,
                          std::int64_t AbsoluteGrainIndex_x64, const std::uint8_t* InData,
                          std::int32_t InSize, std::uint8_t* OutData, std::int32_t OutBufSize,
                          std::int32_t& OutSize, bool& GrainIsZeroed,
                          std::uint32_t& TransformResultFlags, std::string& ErrorDesc) override;
  bool WriteTransformedGrain_x64(std::int64_t AbsoluteGrainIndex_x64, bool GrainIsZeroed,
                                 std::uint32_t TransformResultFlags, const std::uint8_t* PBuffer,
                                 std::int32_t Count, std::string& ErrorDesc) override;

  TSparseExtentHeader Header{};
  std::int32_t GDEntries = 0;
  bool StoreZeroedGrains = false;
  std::int32_t CompressionLevel = -1;

 protected:
  // Writes the held grain table somewhere and records where.
  virtual bool StoreCurrentGrainTable(std::string& ErrorDesc) = 0;
  void InitHeaderFields(const std::vector<std::uint8_t>& ADescriptor);
  bool WriteHeaderAndDescriptor(const std::vector<std::uint8_t>& ADescriptor,
                                std::int64_t APreallocateBytes, std::string& ErrorDesc);

  std::vector<std::uint8_t> ZBuf;
  TVMDKFileWriter DiskStream;
  std::int64_t EstimatedUsedGrains_x64 = 0;
  std::int32_t CurrGDIndex = -1;
  std::vector<std::uint32_t> CurrGT = std::vector<std::uint32_t>(VMDKGTEsPerGT);
  std::int64_t LastWritenGrain_x64 = -1;
};

// Hosted sparse extent with deflated grains; directory and tables at the front, no footer.
class TVirtualDisk_VMDK_SparseCompressedExtent : public TVMDKCompressedExtent {
 public:
  ~TVirtualDisk_VMDK_SparseCompressedExtent() override { Clear(); }
  bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                        std::string& ErrorDesc) override;
  bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) override;

 protected:
  bool StoreCurrentGrainTable(std::string& ErrorDesc) override;

 private:
  std::int64_t GrainTableOffset_x64 = 0;
};

// Stream-optimized extent: grain tables appended as they complete, the directory, footer and
// end-of-stream marker at the end.
class TVirtualDisk_VMDK_StreamOptimizedExtent : public TVMDKCompressedExtent {
 public:
  ~TVirtualDisk_VMDK_StreamOptimizedExtent() override { Clear(); }
  void Clear() override;
  bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                        std::string& ErrorDesc) override;
  bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) override;

 protected:
  bool StoreCurrentGrainTable(std::string& ErrorDesc) override;

 private:
  bool AppendMarker(std::uint64_t AVal, std::uint32_t AType, std::string& ErrorDesc);
  TGrainDirectory GrainDirectory;
};

// ESXi sparse ("COWD") extent with 512-byte grains; grain tables allocated as grains reach them.
class TVirtualDisk_VMDK_ESXiSparseExtent : public TVMDKExtent {
 public:
  ~TVirtualDisk_VMDK_ESXiSparseExtent() override { Clear(); }
  void Clear() override;
  bool InitNewExtent_x64(const std::string& AFileName, std::int64_t AFromGrain_x64,
                         std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB,
                         std::int64_t AEstimatedUsedExtentGrains_x64, bool AStoreZeroedGrains,
                         std::string& ErrorDesc);
  bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                        std::string& ErrorDesc) override;
  bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) override;
  bool WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteGrainIndex_x64,
                      const std::uint8_t* PBuffer, std::string& ErrorDesc) override;

  TCOWDisk_Header Header{};
  std::int32_t GDEntries = 0;
  bool StoreZeroedGrains = false;

 private:
  bool StoreCurrentGrainTable(std::string& ErrorDesc);
  bool AllocCurrentGrainTable(std::string& ErrorDesc);

  TVMDKFileWriter DiskStream;
  std::int64_t EstimatedUsedGrains_x64 = 0;
  TGrainDirectory GrainDirectory;
  std::int32_t CurrGDIndex = -1;
  std::vector<std::uint32_t> CurrGT = std::vector<std::uint32_t>(VMDKCOWDGTEsPerGT);
  std::int64_t LastWritenGrain_x64 = -1;
};

// Flat extent: the raw disk bytes at their own offsets. The file is created at its full size,
// allocated ahead where the file system can; the parts no grain reaches read as zeros.
class TVirtualDisk_VMDK_FlatExtent : public TVMDKExtent {
 public:
  ~TVirtualDisk_VMDK_FlatExtent() override { Clear(); }
  void Clear() override;
  bool InitNewExtent_x64(const std::string& AFileName, std::int64_t AFromGrain_x64,
                         std::int64_t ASizeInSectors_x64, std::int32_t AGrainSizeB,
                         std::string& ErrorDesc);
  bool CreateDiskStream(const std::vector<std::uint8_t>& ADescriptor,
                        std::string& ErrorDesc) override;
  bool CloseDiskStream_x64(std::int64_t& ResultFileSize_x64, std::string& ErrorDesc) override;
  bool WriteGrain_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteGrainIndex_x64,
                      const std::uint8_t* PBuffer, std::string& ErrorDesc) override;
  // Runs of non-zero grains go to the file in one write each.
  bool WriteGrains_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t AbsoluteGrainIndex_x64,
                       std::int64_t ACount, const std::uint8_t* PBuffer,
                       std::string& ErrorDesc) override;

  std::int64_t TotalBytes_x64 = 0;

 private:
  TDiskFile DiskStream;
};
