/*
 * Collects cluster ranges in fixed-size blocks, then sorts, merges and measures them. Ranges are
 * appended in whatever order they arrive, so SortAndMergeOverlapped has to run before
 * ClustersInRange_x64, and before the totals if overlapping clusters are to count once. FCount
 * alone decides which entries are valid; blocks beyond it are spare room for later appends.
 */
#include "storage/disks/ChangedDiskAreasList.h"

#include <algorithm>

#include "foundation/Compare.h"

TChangedDiskAreasList::TChangedDiskAreasList(std::int32_t AClusterSize)
    : FClusterSize(AClusterSize) {}

void TChangedDiskAreasList::Clear() {
  FCount = 0;
  FList.clear();
}

void TChangedDiskAreasList::ClearAndSetClusterSize(std::int32_t AClusterSize) {
  // The old entries count in clusters of the old size, so they are dropped along with it. The
  // blocks stay allocated.
  FCount = 0;
  FClusterSize = AClusterSize;
}

void TChangedDiskAreasList::AddClusterRange_x64(std::int64_t AFromCluster_x64,
                                                std::int64_t AClusters_x64) {
  if (AClusters_x64 <= 0) return;
  // Compared with the capacity rather than the last block's fill, because blocks kept from an
  // earlier fill are used again first. Starting from an empty list, entry 2048 is the first to
  // need a second block.
  if (FCount >= Capacity()) FList.push_back(std::make_unique<TBlock>());
  At(FCount) = TEntry{AFromCluster_x64, AClusters_x64};
  ++FCount;
}

bool TChangedDiskAreasList::AddByteRange_x64(std::int64_t AFromByte_x64, std::int64_t ASizeB_x64) {
  if (ASizeB_x64 <= 0) return true;
  // The last test keeps the sum of start and size within 64 bits for the computation of the last
  // cluster.
  if (FClusterSize <= 0 || AFromByte_x64 < 0 || ASizeB_x64 > INT64_MAX - AFromByte_x64)
    return false;
  const std::int64_t first = AFromByte_x64 / FClusterSize;
  // The last byte itself is located, so a range ending on a cluster border does not take in the
  // next cluster. With 65536-byte clusters, 2 bytes from 65535 touch clusters 0 and 1 and give a
  // count of 2.
  const std::int64_t last = (AFromByte_x64 + ASizeB_x64 - 1) / FClusterSize;
  AddClusterRange_x64(first, last - first + 1);
  return true;
}

namespace {
// Random-access view over the entry blocks, so std::sort works in place.
template <class TList, class TEntry>
class TEntryIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = TEntry;
  using difference_type = std::int64_t;
  using pointer = TEntry*;
  using reference = TEntry&;

  TEntryIterator() = default;
  TEntryIterator(TList* l, std::int64_t i) : FList(l), FIndex(i) {}
  reference operator*() const { return FList->EntryAt(FIndex); }
  pointer operator->() const { return &FList->EntryAt(FIndex); }
  reference operator[](difference_type n) const { return FList->EntryAt(FIndex + n); }
  TEntryIterator& operator++() { ++FIndex; return *this; }
  TEntryIterator operator++(int) { auto t = *this; ++FIndex; return t; }
  TEntryIterator& operator--() { --FIndex; return *this; }
  TEntryIterator operator--(int) { auto t = *this; --FIndex; return t; }
  TEntryIterator& operator+=(difference_type n) { FIndex += n; return *this; }
  TEntryIterator& operator-=(difference_type n) { FIndex -= n; return *this; }
  friend TEntryIterator operator+(TEntryIterator a, difference_type n) { return a += n; }
  friend TEntryIterator operator+(difference_type n, TEntryIterator a) { return a += n; }
  friend TEntryIterator operator-(TEntryIterator a, difference_type n) { return a -= n; }
  friend difference_type operator-(const TEntryIterator& a, const TEntryIterator& b) {
    return a.FIndex - b.FIndex;
  }
  friend bool operator==(const TEntryIterator& a, const TEntryIterator& b) {
    // Only positions are compared, so both iterators must belong to the same list.
    return a.FIndex == b.FIndex;
  }
  friend auto operator<=>(const TEntryIterator& a, const TEntryIterator& b) {
    return a.FIndex <=> b.FIndex;
  }

 private:
  TList* FList = nullptr;
  std::int64_t FIndex = 0;
};
}  // namespace

void TChangedDiskAreasList::Sort() {
  if (FCount < 2) return;
  using It = TEntryIterator<TChangedDiskAreasList, TEntry>;
  std::sort(It(this, 0), It(this, FCount), [](const TEntry& a, const TEntry& b) {
    // Entries with the same first cluster may end up in either order; merging gives the same
    // result for both.
    return a.FromCluster < b.FromCluster;
  });
}

// Merges in place in one pass: current is the range being grown and out the slot it is written to.
// As out never passes i, no unread entry is overwritten. {0,4}, {4,2}, {10,1} become {0,6},
// {10,1}.
void TChangedDiskAreasList::SortAndMergeOverlapped() {
  Sort();
  if (FCount < 2) return;
  TEntry current = At(0);
  std::int64_t out = 0;
  for (std::int64_t i = 1; i < FCount; ++i) {
    const TEntry e = At(i);
    const std::int64_t end = current.FromCluster + current.Clusters;
    // Strictly less, so ranges that only touch are joined too.
    if (end < e.FromCluster) {
      ++out;
      current = e;
    } else {
      const std::int64_t first = std::min(current.FromCluster, e.FromCluster);
      // The larger end wins, so an entry lying wholly inside the current one does not shorten it:
      // {0,10} and {2,3} stay {0,10}.
      current.Clusters = std::max(end, e.FromCluster + e.Clusters) - first;
      current.FromCluster = first;
    }
    At(out) = current;
  }
  // Slots after the merged entries are left as they are and get overwritten by later appends.
  FCount = out + 1;
}

std::int64_t TChangedDiskAreasList::GetFromCluster_x64(std::int64_t Index) const {
  return Index < 0 || Index >= FCount ? -1 : At(Index).FromCluster;
}

std::int64_t TChangedDiskAreasList::GetClustersCount_x64(std::int64_t Index) const {
  return Index < 0 || Index >= FCount ? -1 : At(Index).Clusters;
}

std::int64_t TChangedDiskAreasList::TotalClusters_x64() const {
  std::int64_t total = 0;
  // Adds the entries as listed, so overlapping ranges count twice unless they were merged before.
  for (std::int64_t i = 0; i < FCount; ++i) total = AddSaturated(total, At(i).Clusters);
  return total;
}

std::int64_t TChangedDiskAreasList::TotalSize_x64() const {
  // A disk of the largest capacity rounds up to one cluster past the 64-bit range.
  return FClusterSize <= 0 ? 0 : MulSaturated(TotalClusters_x64(), FClusterSize);
}

std::int64_t TChangedDiskAreasList::ClustersInRange_x64(std::int64_t AFromCluster_x64,
                                                        std::int64_t AClusters) const {
  if (AClusters <= 0) return 0;
  const std::int64_t rangeEnd = AFromCluster_x64 + AClusters;
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < FCount; ++i) {
    const TEntry& e = At(i);
    // Relies on ascending order: no later entry can start inside the range.
    if (e.FromCluster >= rangeEnd) break;
    const std::int64_t end = e.FromCluster + e.Clusters;
    if (end <= AFromCluster_x64) continue;
    // Adds the shared part of entry and range. For 10 clusters from 2, the range ends at 12, so
    // {0,4} gives 4 - 2 = 2 and {10,5} gives 12 - 10 = 2, together 4.
    n += std::min(end, rangeEnd) - std::max(e.FromCluster, AFromCluster_x64);
  }
  return n;
}
