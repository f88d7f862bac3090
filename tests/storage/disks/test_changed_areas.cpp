/*
 * Checks how a list of cluster runs, each a first cluster and a count, is filled by bytes or
 * clusters, sorted and merged, emptied and measured against a range. Entries copies a list into
 * pairs, so that one comparison covers both its order and its counts. The runs lie in blocks of
 * EntriesPerBlock entries, which is why one test adds 3000 of them.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "storage/disks/ChangedDiskAreasList.h"

namespace {
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

Ranges Entries(const TChangedDiskAreasList& l) {
  Ranges r;
  for (std::int64_t i = 0; i < l.Count(); ++i)
    r.emplace_back(l.GetFromCluster_x64(i), l.GetClustersCount_x64(i));
  return r;
}

TEST(ChangedDiskAreasList, ByteRangesCoverTheirClusters) {
  struct Case {
    std::int64_t from, size;
    Ranges expected;
  };
  // Byte ranges widen to whole clusters: 4095+2 touches bytes 4095 and 4096, so clusters 0 and 1
  // are both listed. A zero or negative size succeeds and adds nothing.
  const Case cases[] = {
      {0, 1, {{0, 1}}},     {4095, 2, {{0, 2}}}, {4096, 4096, {{1, 1}}},
      {0, 0, {}},           {5, -1, {}},         {8191, 1, {{1, 1}}},
  };
  for (const Case& c : cases) {
    TChangedDiskAreasList l(4096);
    EXPECT_TRUE(l.AddByteRange_x64(c.from, c.size));
    EXPECT_EQ(Entries(l), c.expected) << c.from << "+" << c.size;
  }
  // With a cluster size of 0 no byte offset maps to a cluster, so the call fails and the list
  // stays empty.
  TChangedDiskAreasList noSize(0);
  EXPECT_FALSE(noSize.AddByteRange_x64(0, 512));
  EXPECT_EQ(noSize.Count(), 0);
  EXPECT_EQ(noSize.TotalSize_x64(), 0);
}

TEST(ChangedDiskAreasList, NonPositiveCountsAddNothing) {
  TChangedDiskAreasList l(65536);
  l.AddClusterRange_x64(7, 0);
  l.AddClusterRange_x64(7, -3);
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.TotalSize_x64(), 0);
  // An index below 0 or at Count() yields -1.
  EXPECT_EQ(l.GetFromCluster_x64(-1), -1);
  EXPECT_EQ(l.GetClustersCount_x64(l.Count()), -1);
}

TEST(ChangedDiskAreasList, SortAndMerge) {
  struct Case {
    Ranges input, expected;
  };
  // Touching runs merge as overlapping ones do: {10,5} ends before 15 and joins {15,3} into
  // {10,8}, while {16,3} stays apart because cluster 15 is between them.
  const Case cases[] = {
      {{{20, 5}, {10, 5}, {15, 5}}, {{10, 15}}},
      {{{0, 10}, {2, 3}}, {{0, 10}}},
      {{{10, 5}, {16, 3}}, {{10, 5}, {16, 3}}},
      {{{10, 5}, {15, 3}}, {{10, 8}}},
      {{{30, 1}, {0, 1}, {10, 2}, {11, 1}}, {{0, 1}, {10, 2}, {30, 1}}},
      {{{5, 1}}, {{5, 1}}},
  };
  for (const Case& c : cases) {
    TChangedDiskAreasList l(512);
    for (auto [f, n] : c.input) l.AddClusterRange_x64(f, n);
    l.SortAndMergeOverlapped();
    EXPECT_EQ(Entries(l), c.expected);
  }
}

TEST(ChangedDiskAreasList, LargeListsSpanBlocksAndReuseThemAfterQuickClear) {
  TChangedDiskAreasList l(65536);
  // Descending, two clusters apart: sorting must reorder across blocks and nothing merges.
  for (std::int64_t i = 2999; i >= 0; --i) l.AddClusterRange_x64(i * 3, 2);
  // Entry i holds (2999 - i) * 3 until the sort, so entry 2048 starts at cluster 2853.
  EXPECT_EQ(l.GetFromCluster_x64(2048), (2999 - 2048) * 3);
  const std::int64_t capacity = l.Capacity();
  EXPECT_EQ(capacity, 2 * TChangedDiskAreasList::EntriesPerBlock);
  l.SortAndMergeOverlapped();
  ASSERT_EQ(l.Count(), 3000);
  for (std::int64_t i = 0; i < 3000; ++i) ASSERT_EQ(l.GetFromCluster_x64(i), i * 3);
  EXPECT_EQ(l.TotalClusters_x64(), 6000);
  EXPECT_EQ(l.TotalSize_x64(), 6000LL * 65536);

  // QuickClear drops the entries but keeps the blocks, so refilling leaves the capacity unchanged;
  // Clear gives the blocks up too.
  l.QuickClear();
  for (std::int64_t i = 0; i < 3000; ++i) l.AddClusterRange_x64(i, 1);
  EXPECT_EQ(l.Capacity(), capacity);
  l.SortAndMergeOverlapped();
  EXPECT_EQ(Entries(l), (Ranges{{0, 3000}}));
  l.Clear();
  EXPECT_EQ(l.Capacity(), 0);
}

TEST(ChangedDiskAreasList, ClustersInRange) {
  TChangedDiskAreasList l(65536);
  l.AddClusterRange_x64(0, 7);
  l.AddClusterRange_x64(12, 10);
  // Clusters 5 to 14 take 5 and 6 from the first run and 12 to 14 from the second.
  EXPECT_EQ(l.ClustersInRange_x64(5, 10), 2 + 3);
  EXPECT_EQ(l.ClustersInRange_x64(7, 5), 0);
  EXPECT_EQ(l.ClustersInRange_x64(0, 100), 17);
  EXPECT_EQ(l.ClustersInRange_x64(21, 1), 1);
  EXPECT_EQ(l.ClustersInRange_x64(22, 10), 0);
}
}  // namespace
