#pragma once
// Cluster ranges (first cluster, cluster count) of one disk: the changed areas of an
// incremental backup, the allocated areas of a full one, or the used areas of a stored disk.
// Filled by one thread, then read; no lock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TChangedDiskAreasList {
 public:
  struct TEntry {
    std::int64_t FromCluster;
    std::int64_t Clusters;
  };
  // Entries live in blocks of this many, so appending never copies earlier entries.
  static constexpr std::int64_t EntriesPerBlock = 2048;

  // A cluster size of 0 or less makes a list that refuses byte ranges until a valid size is set.
  explicit TChangedDiskAreasList(std::int32_t AClusterSize);

  std::int64_t Count() const { return FCount; }
  std::int32_t ClusterSize() const { return FClusterSize; }

  // Releases every block.
  void Clear();
  // Empties the list; blocks stay allocated for the next fill.
  void QuickClear() { FCount = 0; }
  void ClearAndSetClusterSize(std::int32_t AClusterSize);

  // Appends as given (no check, no merge); a count of 0 or less is ignored.
  void AddClusterRange_x64(std::int64_t AFromCluster_x64, std::int64_t AClusters_x64);
  // Appends the clusters covering the bytes; a size of 0 or less is ignored. False (nothing
  // added) when the cluster size is not positive or the range is negative.
  bool AddByteRange_x64(std::int64_t AFromByte_x64, std::int64_t ASizeB_x64);

  void Sort();
  // Sort, then merge entries that overlap or touch. Afterwards entries are ascending and at
  // least one unlisted cluster lies between two consecutive ones.
  void SortAndMergeOverlapped();

  // -1 for an index outside [0, Count).
  std::int64_t GetFromCluster_x64(std::int64_t Index) const;
  std::int64_t GetClustersCount_x64(std::int64_t Index) const;

  // Both held at INT64_MAX where the true total passes it.
  std::int64_t TotalClusters_x64() const;
  std::int64_t TotalSize_x64() const;
  // Listed clusters inside [AFromCluster_x64, AFromCluster_x64 + AClusters); the list must be
  // sorted and merged.
  std::int64_t ClustersInRange_x64(std::int64_t AFromCluster_x64, std::int64_t AClusters) const;

  // Entry Index in [0, Count), unchecked; for in-place algorithms over the blocks.
  TEntry& EntryAt(std::int64_t Index) { return At(Index); }

  // Allocated entry capacity (blocks × EntriesPerBlock).
  std::int64_t Capacity() const {
    return static_cast<std::int64_t>(FList.size()) * EntriesPerBlock;
  }

 private:
  using TBlock = std::array<TEntry, EntriesPerBlock>;
  TEntry& At(std::int64_t i) { return (*FList[i / EntriesPerBlock])[i % EntriesPerBlock]; }
  const TEntry& At(std::int64_t i) const {
    return (*FList[i / EntriesPerBlock])[i % EntriesPerBlock];
  }

  std::int64_t FCount = 0;
  std::vector<std::unique_ptr<TBlock>> FList;
  std::int32_t FClusterSize;
};

// One list per disk of a VM, in the order of the VM's disks; the holder owns the lists.
using TChangedDiskAreasListArray = std::vector<std::unique_ptr<TChangedDiskAreasList>>;

inline void FreeChangedDiskAreasListArray(TChangedDiskAreasListArray& AArray) { AArray.clear(); }
