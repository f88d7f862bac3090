#pragma once
// QCOW2 image writer: one forward pass over clusters handed over in ascending order, stored
// unchanged, deflated, or encrypted sector by sector (legacy QCOW AES or LUKS1), optionally as a
// differencing image over a backing file, with the program's identity extension.
//
// Threads: AllocInOutputFile, WriteTransformedCluster_x64, WriteClusters_x64 and
// CloseDiskStream run on one thread (the writer thread) in cluster order and alone touch the
// tables and the file layout; TransformCluster_x64 runs on workers and touches only its
// arguments, its thread's scratch and fields fixed at creation. The allocation cursor is the one
// value both sides move, under FAllocLock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/crypto/DiskCrypto.h"
#include "storage/disks/ContainerOptions.h"
#include "storage/disks/DiskFile.h"
#include "storage/disks/QCOW2_Types.h"
#include "storage/disks/VirtualDisk.h"

class TChangedDiskAreasList;

// Transform result flags.
inline constexpr std::uint32_t QCOW2TrStored = 1;
inline constexpr std::uint32_t QCOW2TrDeflated = 2;
inline constexpr std::uint32_t QCOW2TrEncrypted = 4;

class TVirtualDisk_QCOW2 : public TVirtualDisk {
 public:
  TVirtualDisk_QCOW2();
  ~TVirtualDisk_QCOW2() override;

  // Creates the file and writes everything up to the zeroed L1 table. Of AOptions it takes
  // Compressed, CompressionLevel (0 no compression, 1..9, or -1 for zlib's default), Crypted and
  // Encryption. Compression together with encryption is refused before any file exists. The
  // used-areas list only sizes the first extension.
  bool CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
                         bool AStoreZeroedClusters, const TContainerOptions& AOptions, const TGUID& ADiskID,
                         std::uint32_t ADiskTimeStamp,
                         const std::string& AParentFileName, const std::string& AParentFileFormat,
                         const TGUID& AParentDiskID, std::uint32_t AParentTimeStamp,
                         TChangedDiskAreasList* AUsedDiskAreasList, std::string& ErrorDesc);

  void Clear() override;
  bool ClusterTransformationRequired() override;
  bool AllocInOutputFile(std::int64_t ClusterIndex_x64, const std::uint8_t* InData, std::int32_t InSize,
                         bool& ClusterIsZeroed, TOutputFileAllocation& OutputFileAllocation) override;
  bool TransformCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                            const std::uint8_t* InData, std::int32_t InSize, std::uint8_t* OutData,
                            std::int32_t OutBufSize, std::int32_t& OutSize, bool& ClusterIsZeroed,
                            std::uint32_t& TransformResultFlags, TOutputFileAllocation& OutputFileAllocation,
                            bool AllocInOutputFileResult, std::string& ErrorDesc) override;
  bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) override;
  void AppendDiskFiles(std::vector<std::string>& ADiskFiles) override;
  bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count, std::string& ErrorDesc) override;
  bool WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64, bool ClusterIsZeroed,
                                   std::uint32_t TransformResultFlags, const std::uint8_t* PBuffer,
                                   std::int32_t Count, TOutputFileAllocation& OutputFileAllocation,
                                   std::string& ErrorDesc) override;
  std::string GetOVFFormat() override { return QCOW2OVFFormat; }
  std::string ClassName() const override { return "TVirtualDisk_QCOW2"; }

  // Clusters needed for FileClusters_x64 clusters plus the refcount blocks and table clusters
  // that cover them and themselves.
  std::int64_t GetTotalFileClusters_x64(std::int64_t FileClusters_x64) const;

  // The sector cipher, for tests and callers that check the image's mode; nullptr when plain.
  const TDiskCrypto* DiskCrypto() const { return FDiskCrypto.get(); }
  std::uint32_t CryptMethod() const { return HeaderV2.CryptMethod; }

 private:
  bool CreateDiskStream_x64(std::int64_t AUsedClusters, const std::vector<std::uint8_t>& ALUKSRegion,
                            std::string& ErrorDesc);
  TOutputFileAllocation AllocOutputSpace(std::int32_t Size);
  TOutputFileAllocation AllocOutputSpaceAligned(std::int32_t Size);
  bool WriteBufferToDiskStream(const TOutputFileAllocation& Allocation, const std::uint8_t* Buffer,
                               std::int32_t Count, std::string& ErrorDesc);
  bool IsZeroCluster(const std::uint8_t* Data, std::int32_t Size) const;
  bool StoreCurrL1Entry(std::string& ErrorDesc);
  bool GetCurrRefL1EntryOffset(std::int64_t& Offset, std::int64_t& AllocatedAtOffset);
  bool StoreCurrRefL1Entry(std::int64_t& AllocatedAtOffset, std::string& ErrorDesc);
  bool IncClusterRefEx_x64(std::int64_t ClusterIndex_x64, bool DoInc, std::string& ErrorDesc);
  bool IncClusterRef_x64(std::int64_t ClusterIndex_x64, std::string& ErrorDesc) {
    return IncClusterRefEx_x64(ClusterIndex_x64, true, ErrorDesc);
  }
  bool AllocClusterRef_x64(std::int64_t ClusterIndex_x64, std::string& ErrorDesc) {
    return IncClusterRefEx_x64(ClusterIndex_x64, false, ErrorDesc);
  }
  // Places and counts the current refcount block (and any block that counting it needs).
  bool PlaceCurrRefBlock(bool& Placed, std::string& ErrorDesc);
  std::int64_t RefTableEntry(std::int64_t BlockIndex) const;
  void SetRefTableEntry(std::int64_t BlockIndex, std::int64_t Offset);

  std::vector<std::uint8_t> TrBuf;  // direct path output, two clusters
  std::mutex FAllocLock;            // guards DiskUsedSize_x64 and CompressedCursor_x64
  std::int64_t DiskUsedSize_x64 = 0;
  std::int64_t CompressedCursor_x64 = 0;  // end of the last compressed data, 0 before any
  std::string FileName;
  std::int64_t DiskSizeB_x64 = 0;
  std::uint16_t ClusterBits = 0;
  bool Crypted = false;
  bool Compressed = false;
  std::int32_t CompressionLevel = -1;
  bool StoreZeroedClusters = false;
  TGUID DiskID;
  std::uint32_t DiskTimeStamp = 0;
  std::string ParentFileName;
  std::string ParentFileFormat;
  TGUID ParentDiskID;
  std::uint32_t ParentTimeStamp = 0;
  TQCOW2_Header_V2 HeaderV2;
  std::unique_ptr<TDiskCrypto> FDiskCrypto;
  bool CryptoIVUsePhysicalSector = false;
  std::int32_t SectorsPerCluster = 0;
  std::int64_t L1Entries = 0;
  std::int32_t L1EntriesInCluster = 0;
  std::int32_t L2EntriesInCluster = 0;
  std::int32_t RefL1EntriesInCluster = 0;
  std::int32_t RefL2EntriesInCluster = 0;
  std::uint64_t CompressedOffsetMask_ux64 = 0;
  std::int32_t CompressedSizeShift = 0;
  std::uint64_t CompressedSizeMask = 0;
  TDiskFile DiskStream;
  std::int64_t CurrL1Index_x64 = -1;
  std::vector<std::uint64_t> CurrL2Cluster;               // host order
  std::vector<std::vector<std::uint64_t>> L1Clusters;     // host order, pieces of one cluster
  std::int64_t LastWritenClusterIndex_x64 = -1;
  std::int64_t CurrRefL1Index_x64 = -1;
  std::vector<std::uint16_t> CurrRefL2Cluster;            // host order
  std::vector<std::vector<std::int64_t>> RefL1Clusters;   // host order, pieces of one cluster
  std::vector<std::uint8_t> FIOBuf;                       // one cluster for table I/O
};
