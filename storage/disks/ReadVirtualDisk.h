#pragma once
// Reader base of every disk container: sector by sector, with a parent reader for
// differencing images. A reader keeps one block cache and is used by one thread at a time;
// the caller owns every reader of a chain (a reader never frees its Parent).
//
// Sector flags, for every reader: IsUnused is true when no container of the chain holds the
// sector (the buffer is then zeros); IsZeroed is true when the data is known to be zeros
// without having been stored. Both are false for a sector whose data came from a file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/disks/DiskTypes.h"

class TChangedDiskAreasList;
class TVirtualDiskThreadVars;

enum TOpenReadDiskResult : std::uint8_t { ordOK, ordError, ordInvalidPassword };

// Progress of GetUsedAreas; setting Aborted stops the scan.
using TReadVDProgressCallBackFnc =
    std::function<void(TReadVirtualDisk* Sender, std::int32_t DonePerc, bool& Aborted)>;

class TReadVirtualDisk {
 public:
  // Every walk along Parent stops after this many readers.
  static constexpr int MaxChainLinks = 101;

  TReadVirtualDisk(std::int32_t AClusterSizeB, std::int32_t ADiskSectorSize = 512);
  TReadVirtualDisk(const TReadVirtualDisk&) = delete;
  TReadVirtualDisk& operator=(const TReadVirtualDisk&) = delete;
  virtual ~TReadVirtualDisk();

  // FileName empty, Parent none, cache invalid. Subclasses close their file and call it.
  virtual void Clear();
  virtual void ClearCache() = 0;
  // For a differencing container AParentFileName receives the parent's file name; the caller
  // opens it with a reader of the parent's class and attaches it with SetParentDisk.
  virtual TOpenReadDiskResult OpenDisk_x64(const std::string& AFileName,
                                           const std::string& APassword,
                                           std::string& AParentFileName,
                                           std::string& ErrorDesc) = 0;
  virtual bool SetParentDisk(TReadVirtualDisk* AParent, std::string& ErrorDesc) = 0;
  // Fills the list (given the reader's cluster size) with the clusters in use across the
  // chain. Base: a scan over runs of sectors (GetSectorsUsage_x64).
  virtual bool GetUsedAreas(TChangedDiskAreasList* UsedDiskAreasList,
                            const TReadVDProgressCallBackFnc& ProgressCallBack,
                            std::string& ErrorDesc);
  // One cluster through the chain; IsUnused / IsZeroed only when true for every sector.
  // Sectors of a trailing partial cluster beyond the disk end read as unused zeros.
  // Base: sector by sector.
  virtual bool ReadCluster_x64(TVirtualDiskThreadVars& VDThreadVars,
                               std::int64_t ClusterIndex_x64, std::uint8_t* PBuffer,
                               bool& IsUnused, bool& IsZeroed, std::string& ErrorDesc);
  virtual bool ReadSector_x64(TVirtualDiskThreadVars& VDThreadVars, std::int64_t SectorIndex_x64,
                              std::uint8_t* PBuffer, bool& IsUnused, bool& IsZeroed,
                              std::string& ErrorDesc) = 0;
  // Base: a run of at most one sector through GetSectorsUsage_x64. A format overrides this or
  // GetSectorsUsage_x64 (each base calls the other).
  virtual bool GetSectorUsage_x64(std::int64_t SectorIndex_x64, bool& IsUnused, bool& IsZeroed,
                                  std::string& ErrorDesc);
  // Usage of a run of sectors from SectorIndex_x64: RunSectors (1 to MaxSectors) sectors that
  // all share the answered flags. Base: one sector through GetSectorUsage_x64. Formats
  // override it so that scanning a large sparse disk takes one call per absent block.
  virtual bool GetSectorsUsage_x64(std::int64_t SectorIndex_x64, std::int64_t MaxSectors,
                                   std::int64_t& RunSectors, bool& IsUnused, bool& IsZeroed,
                                   std::string& ErrorDesc);
  virtual std::int64_t TotalSize_x64() = 0;
  virtual bool IsDifferential() = 0;
  virtual std::string GetOVFFormat();
  virtual std::string ClassName() const = 0;
  // Parent file names to try, best first (the first is what OpenDisk_x64 returned); empty for
  // a container without a parent.
  virtual std::vector<std::string> ParentFileNameCandidates() const { return {}; }
  // Every file this reader opened (not its parent's): the container, then any files it refers
  // to (a VMDK's extents). Empty when nothing is open.
  virtual std::vector<std::string> OpenedFiles() const;

  std::int32_t DiskSectorSize() const { return FDiskSectorSize; }
  // Clusters of the disk; a trailing partial cluster counts.
  std::int64_t TotalClusters_x64();

  std::int64_t VDThreadVarsObjectID;
  std::string FileName;
  const std::int32_t ClusterSizeB;
  const std::int32_t SectorsPerCluster;
  TReadVirtualDisk* Parent = nullptr;  // not owned
  // True while the block cache may serve sector data; a usage query that loads only
  // allocation bitmaps sets it false and the next read clears the cache first.
  bool CacheValidForRead = false;

 protected:
  // A stored parent name as candidates: as stored (relative to this container's folder), then
  // the bare name beside this container.
  std::vector<std::string> CandidatesFromParentName(const std::string& AParentFileName) const;
  // SetParentDisk's opening checks: a parent given, this disk differencing, the parent a
  // reader of class TReader, and no cycle along its chain. The parent, or nullptr with the text.
  template <class TReader>
  TReader* ParentToAttach(TReadVirtualDisk* AParent, std::string& ErrorDesc) {
    if (!CheckParentDisk(AParent, ErrorDesc)) return nullptr;
    auto* parent = dynamic_cast<TReader*>(AParent);
    if (!parent) ErrorDesc = "Parent disk type is not compatible";
    else if (!CheckParentChain(AParent, ErrorDesc)) return nullptr;
    return parent;
  }

 private:
  bool CheckParentDisk(const TReadVirtualDisk* AParent, std::string& ErrorDesc);
  bool CheckParentChain(const TReadVirtualDisk* AParent, std::string& ErrorDesc) const;

  const std::int32_t FDiskSectorSize;
};
