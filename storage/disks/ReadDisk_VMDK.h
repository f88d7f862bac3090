#pragma once
// VMDK container reader: a descriptor file, or a hosted sparse file with an embedded
// descriptor, and the extent files the descriptor lists. Extent names must be bare names:
// every extent lies in the descriptor's own folder. A sparse file's embedded descriptor
// describes that file: its one extent is the file opened, whatever name the descriptor gives
// it (the file may have been renamed since). A descriptor that names a sparse extent file
// twice, or gives flat extents overlapping bytes of one file (under any of its names), is
// refused at the open.
//
// A child's parent hint is returned with '\' turned into '/'; ParentFileNameCandidates lists
// where to look for it. A parent is attached only when its content ID and size match.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VMDK_ReadExtents.h"

class TReadVirtualDisk_VMDK : public TReadVirtualDisk {
 public:
  // Largest descriptor read, embedded or in its own file.
  static constexpr std::int64_t MaxDescriptorSize = 5 * 1024 * 1024;

  explicit TReadVirtualDisk_VMDK(std::int32_t AClusterSizeB);
  ~TReadVirtualDisk_VMDK() override { Clear(); }

  void Clear() override;
  void ClearCache() override;
  // APassword is not used.
  TOpenReadDiskResult OpenDisk_x64(const std::string& AFileName, const std::string& APassword,
                                   std::string& AParentFileName, std::string& ErrorDesc) override;
  bool SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) override;
  bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                      std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                      std::string& ErrorDesc) override;
  bool GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t MaxSectors,
                           std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                           std::string& ErrorDesc) override;
  std::int64_t TotalSize_x64() override { return DiskSize_x64; }
  bool IsDifferential() override { return !ParentFileName.empty(); }
  std::string GetOVFFormat() override;
  std::string ClassName() const override { return "TReadVirtualDisk_VMDK"; }
  // The hint as stored when absolute, else beside this disk; then its bare name beside this
  // disk. Search folders of a chain are the caller's to add.
  std::vector<std::string> ParentFileNameCandidates() const override;
  // The descriptor, then each extent file (beside the descriptor).
  std::vector<std::string> OpenedFiles() const override;

  std::string ContentID;
  std::string ParentFileName;  // the hint, '\' turned into '/'
  std::string ParentContentID;
  std::int64_t DiskSize_x64 = 0;
  std::vector<std::unique_ptr<TVMDKReadExtent>> Extents;
  std::string CreateType;

 private:
  bool Open(const std::string& AFileName, std::string& ErrorDesc);
  TVMDKReadExtent* ExtentOf(std::int64_t ASector, std::string& ErrorDesc);
  std::size_t FLastExtent = 0;  // where the previous sector was found
};
