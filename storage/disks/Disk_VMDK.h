#pragma once
// VMDK container writer: a text descriptor plus one or more extent files (VMDK_Extents.h).
// Calling order: CreateNewDisk_x64, cluster writes in strictly ascending order (direct or
// transforming path), CloseDiskStream; DeleteDiskFiles after a failure.
//
// Every disk written here carries the content ID fffffffe, and a child names it as its
// parent's, so chains of our own disks always match. A child stores its zero clusters (as
// zeroed-grain entries or compressed zeros), so the parent never shows through them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/disks/VMDK_Extents.h"
#include "storage/disks/VirtualDisk.h"

class TChangedDiskAreasList;

enum TVMDKKind : std::uint8_t {
  vmdk_Invalid,
  vmdk_monolithicSparse,
  vmdk_2GbMaxExtentSparse,
  vmdk_SparseCompressed,
  vmdk_streamOptimized,
  vmdk_vmfsSparse,
  vmdk_vmfs,
  vmdk_monolithicFlat,
  vmdk_2GbMaxExtentFlat,
};

class TVirtualDisk_VMDK : public TVirtualDisk {
 public:
  TVirtualDisk_VMDK() = default;
  ~TVirtualDisk_VMDK() override { Clear(); }

  // AFileName names the descriptor (or the single file of kinds 1, 3, 4); every file of the
  // container lies in its folder. ACompressionLevel (kinds 3, 4): -1 the library default,
  // else clamped to 0..9. AUsedDiskAreasList (optional, sorted and merged) only sizes the
  // preallocation. A non-empty AParentFileName makes a child and is written as the parent hint.
  // The disk size must be a multiple of 512 bytes; a last cluster that reaches past the end
  // is accepted and its tail dropped. A disk that cannot be created leaves no file.
  bool CreateNewDisk_x64(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                         std::int32_t AClusterSizeB, const TDiskMetaDatas& MetaDatas,
                         TVMDKKind DiskKind, std::int32_t ACompressionLevel,
                         const std::string& AParentFileName,
                         const TChangedDiskAreasList* AUsedDiskAreasList,
                         bool AStoreZeroedClusters, std::string& ErrorDesc);

  void Clear() override;
  bool ClusterTransformationRequired() override;
  bool TransformCluster_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                            const std::uint8_t* InData, std::int32_t InSize,
                            std::uint8_t* OutData, std::int32_t OutBufSize,
                            std::int32_t& OutSize, bool& ClusterIsZeroed,
                            std::uint32_t& TransformResultFlags,
                            TOutputFileAllocation& OutputFileAllocation,
                            bool AllocInOutputFileResult, std::string& ErrorDesc) override;
  bool CloseDiskStream(TBackupFilesInfo& BackupFiles, std::string& ErrorDesc) override;
  void AppendDiskFiles(std::vector<std::string>& ADiskFiles) override;
  bool WriteClusters_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t ClusterIndex_x64,
                         const std::uint8_t* PBuffer, std::int32_t Count,
                         std::string& ErrorDesc) override;
  bool WriteTransformedCluster_x64(std::int64_t ClusterIndex_x64, bool ClusterIsZeroed,
                                   std::uint32_t TransformResultFlags,
                                   const std::uint8_t* PBuffer, std::int32_t Count,
                                   TOutputFileAllocation& OutputFileAllocation,
                                   std::string& ErrorDesc) override;
  std::string GetOVFFormat() override;
  std::string ClassName() const override { return "TVirtualDisk_VMDK"; }

  // Descriptor text of a disk (exposed for its tests and the reader's).
  static std::string BuildDescriptor(const std::string& ACreateType,
                                     const std::vector<std::string>& AExtentLines,
                                     const std::string& AParentFileName,
                                     const TDiskMetaDatas& MetaDatas);

  std::vector<std::unique_ptr<TVMDKExtent>> Extents;
  std::string Descriptor;
  std::string DescriptorFileName;
  std::string CreateType;
  std::int32_t GrainSizeB = 0;
  std::int64_t GrainsInExtent_x64 = 0;
  std::int32_t GrainsInCluster = 0;
  std::int64_t LastWritenClusterIndex_x64 = -1;

 private:
  // The steps of CreateNewDisk_x64, in order.
  struct TLayout;
  static std::string CreationArgumentsError(const std::string& AFileName,
                                            std::int64_t ADiskSizeB_x64, std::int32_t AClusterSizeB,
                                            const std::string& AParentFileName,
                                            const TChangedDiskAreasList* AUsedDiskAreasList);
  bool PlanLayout(std::int64_t ADiskSizeB_x64, TVMDKKind ADiskKind, TLayout& ALayout,
                  std::string& ErrorDesc);
  std::vector<std::string> CreateExtents(const std::string& AFileName, std::int64_t ADiskSizeB_x64,
                                         const TLayout& ALayout,
                                         const TChangedDiskAreasList* AUsedDiskAreasList,
                                         bool AStoreZeroed, std::int32_t ACompressionLevel,
                                         std::string& ErrorDesc);
  std::unique_ptr<TVMDKExtent> NewExtent(TVMDKKind AKind, const std::string& AName,
                                         std::int64_t AFromGrain, std::int64_t ASectors,
                                         std::int64_t AUsedGrains, bool AStoreZeroed,
                                         std::int32_t ACompressionLevel,
                                         std::string& ErrorDesc) const;
  bool CreateFiles(std::string& ErrorDesc);
  // The extent of an absolute grain, or nullptr with ErrorDesc.
  TVMDKExtent* ExtentOfGrain(std::int64_t AGrain_x64, std::string& ErrorDesc);
  std::int64_t TotalClusters_x64 = 0;
  std::int64_t TotalGrains_x64 = 0;
};
