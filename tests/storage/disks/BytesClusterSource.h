/*
 * Serves a byte vector through the TClusterSource interface: the constructor records which
 * clusters count as present, and reads copy from the vector without consulting that list.
 */
#pragma once
// Disk content held in memory as a cluster source: the given clusters (all when none are
// given), zeros beyond the data's end.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/disks/ClusterFeed.h"

class TBytesClusterSource : public TClusterSource {
 public:
  TBytesClusterSource(const std::vector<std::uint8_t>& AData, std::int32_t AClusterSizeB,
                      const std::vector<std::int64_t>& AClusters = {})
      : FData(AData), FAreas(AClusterSizeB) {
    if (AClusters.empty()) {
      FAreas.AddByteRange_x64(0, static_cast<std::int64_t>(AData.size()));
    } else {
      for (std::int64_t c : AClusters) FAreas.AddClusterRange_x64(c, 1);
      FAreas.SortAndMergeOverlapped();
    }
  }
  const TChangedDiskAreasList& Areas() const override { return FAreas; }
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string&) override {
    const std::int64_t cs = FAreas.ClusterSize(), size = static_cast<std::int64_t>(FData.size());
    // Clamping the start keeps a read wholly past the end from copying anything. With 10 bytes and
    // 4-byte clusters, cluster 2 copies 2 bytes and zeroes 2.
    const std::int64_t from = std::min(AFirst * cs, size);
    const std::int64_t bytes = std::min(ACount * cs, size - from);
    std::memcpy(ABuffer, FData.data() + from, static_cast<std::size_t>(bytes));
    std::memset(ABuffer + bytes, 0, static_cast<std::size_t>(ACount * cs - bytes));
    return true;
  }

 private:
  // Only a reference, so the caller's vector must outlive this object.
  const std::vector<std::uint8_t>& FData;
  TChangedDiskAreasList FAreas;
};
