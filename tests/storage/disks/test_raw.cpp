/*
 * Exercises the raw disk image writer and reader against real files in temporary folders. Data
 * goes from a byte pattern through the writer into an image, which is compared with the expected
 * bytes, by qemu-img as well, and then read back cluster by cluster. Other tests call single
 * writer and reader methods to pin down range checks, exact error texts and the used-area list. A
 * reader is opened successfully before its areas or clusters are asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DiskTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "tests/support/ChildProcess.h"

namespace {
constexpr std::int32_t KiB64 = 65536;

// Images written through the threaded writer match the source byte for byte (qemu-img compare)
// and read back through our reader, for sizes on and off the cluster grid and an empty disk.
TEST(RawImage, WrittenImagesMatchTheirSource) {
  struct Case {
    std::int64_t size;
    std::int32_t cluster;
    std::vector<std::int64_t> clusters;  // empty: all
  };
  const Case cases[] = {
      {10 * KiB64, KiB64, {}},
      {3 * KiB64 + 512, KiB64, {}},  // last cluster cut at the disk end
      {10 * KiB64, KiB64, {3, 7}},   // gaps become zeros
      {4096 * 5, 4096, {0, 1, 2, 4}},
      {0, KiB64, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.cluster));
    TTempFolder dir;
    TBytes data = Pattern(c.size, c.cluster, 7, 4);
    TBytes expected = data;
    // With a cluster list, the expected image starts as zeros and receives the listed clusters
    // only. For {3, 7} at 64 KiB, bytes 196608 to 262143 and 458752 to 524287 keep the pattern.
    // The end of each copy is clamped to the disk size, so a listed short last cluster would not
    // run past the data.
    if (!c.clusters.empty()) {
      std::fill(expected.begin(), expected.end(), 0);
      for (std::int64_t k : c.clusters)
        std::copy(data.begin() + k * c.cluster,
                  data.begin() + std::min<std::int64_t>((k + 1) * c.cluster, c.size),
                  expected.begin() + k * c.cluster);
    }
    WriteWholeFile(dir / "src.raw", expected);
    TVirtualDisk_RAW disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "out.img", c.size, c.cluster, err)) << err;
    ASSERT_EQ(WriteThroughWriter(disk, data, c.clusters), "");
    EXPECT_EQ(ReadWholeBytes(dir / "out.img"), expected);
    std::string out;
    EXPECT_EQ(QemuImgCompare({"-f", "raw", "-F", "raw", dir / "out.img", dir / "src.raw"}, &out), 0)
        << out;
    // The reader refuses files under 512 bytes, so an empty image can only be checked on the
    // writing side.
    if (c.size == 0) continue;
    TReadVirtualDisk_RAW reader(c.cluster);
    std::string parent;
    ASSERT_EQ(reader.OpenDisk_x64(dir / "out.img", "", parent, err), ordOK) << err;
    TBytes back;
    ASSERT_EQ(ReadAllClusters(reader, back), "");
    EXPECT_EQ(back, expected);
  }
}

TEST(RawImage, WriterChecksRangesAndKeepsHighWaterMark) {
  TTempFolder dir;
  TVirtualDisk_RAW disk;
  TVirtualDiskThreadVars tv;
  std::string err;
  ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "a.img", 10 * KiB64, KiB64, err));
  TBytes one(KiB64, 0xAB);
  ASSERT_TRUE(disk.WriteClusters_x64(tv, 7, one.data(), KiB64, err)) << err;
  ASSERT_TRUE(disk.WriteClusters_x64(tv, 5, one.data(), KiB64, err)) << err;
  // The mark is the end of the highest cluster written, (7 + 1) * 65536 = 524288, not the sum of
  // bytes written. The later write to cluster 5 must not lower it.
  EXPECT_EQ(disk.WrittenBytes(), 8 * KiB64);
  // A zero cluster below the high-water mark overwrites what is there; only zero clusters
  // above it may be skipped.
  const TBytes zero(KiB64, 0);
  ASSERT_TRUE(disk.WriteClusters_x64(tv, 5, zero.data(), KiB64, err)) << err;
  ASSERT_TRUE(disk.WriteClusters_x64(tv, 9, zero.data(), KiB64, err)) << err;
  const TBytes image = ReadWholeBytes(dir / "a.img");
  // The file has its full ten clusters although the last one written was all zeros and may have
  // been skipped.
  ASSERT_EQ(image.size(), static_cast<std::size_t>(10 * KiB64));
  EXPECT_TRUE(std::all_of(image.begin() + 5 * KiB64, image.begin() + 6 * KiB64,
                          [](std::uint8_t v) { return v == 0; }));
  EXPECT_EQ(image[7 * KiB64], 0xAB);
  EXPECT_FALSE(disk.WriteClusters_x64(tv, 10, one.data(), KiB64, err));
  EXPECT_EQ(err, "Cluster is out of the file range");
  EXPECT_FALSE(disk.WriteClusters_x64(tv, -1, one.data(), KiB64, err));
  EXPECT_EQ(err, "Cluster is out of the file range");
  // Cluster 1 is in range, so the refusal can only come from the byte count, which is not a whole
  // number of clusters.
  EXPECT_FALSE(disk.WriteClusters_x64(tv, 1, one.data(), 100, err));
  EXPECT_EQ(err, "Invalid count of bytes");

  // Abandoned before closing: the file is left empty, and deleting removes it.
  disk.Clear();
  EXPECT_EQ(ReadWholeBytes(dir / "a.img").size(), 0u);
  EXPECT_TRUE(disk.DeleteDiskFiles());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.img"));
}

TEST(RawImage, ReaderRefusesWhatItCannotServe) {
  TTempFolder dir;
  struct Case {
    std::int64_t size;
    std::int32_t cluster;
    std::string error;  // empty: opens
  };
  // Each failing row breaks one rule: 4196 bytes leave 100 over after eight sectors, while the
  // 1000-byte cluster is paired with a valid file size. The first row shows that a size off the
  // cluster grid is fine as long as it is whole sectors (385 here).
  const Case cases[] = {
      {3 * KiB64 + 512, KiB64, ""},
      {100, KiB64, "File size < 512B"},
      {4096 + 100, KiB64, "Disk size is not aligned to sector"},
      {4096, 1000, "Cluster size 1000B is not aligned to sector size 512B"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "f.img", TBytes(static_cast<std::size_t>(c.size), 1));
    TReadVirtualDisk_RAW r(c.cluster);
    // Starting from "x" proves that the open clears the parent name, on failure as well as on
    // success.
    std::string parent = "x", err;
    EXPECT_EQ(r.OpenDisk_x64(dir / "f.img", "", parent, err), c.error.empty() ? ordOK : ordError);
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(parent, "");
  }
  TReadVirtualDisk_RAW r(KiB64);
  std::string parent, err;
  EXPECT_EQ(r.OpenDisk_x64(dir / "missing.img", "", parent, err), ordError);
  // Only this part of the message is compared, leaving any text around it free to vary.
  EXPECT_NE(err.find("Open file fail : Cannot open file \"" + dir / "missing.img" + "\""),
            std::string::npos) << err;
}

TEST(RawImage, UsedAreasAreTheWholeDiskAndParentsAreRefused) {
  TTempFolder dir;
  const std::string f = dir / "big.img";
  {
    // The file must exist before resize_file can extend it; the inner scope closes the stream
    // first.
    std::ofstream o(f);
  }
  std::filesystem::resize_file(f, 1LL << 30);  // sparse: nothing is read
  TReadVirtualDisk_RAW r(KiB64);
  std::string parent, err;
  ASSERT_EQ(r.OpenDisk_x64(f, "", parent, err), ordOK) << err;
  TChangedDiskAreasList list(512);
  ASSERT_TRUE(r.GetUsedAreas(&list, nullptr, err));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetFromCluster_x64(0), 0);
  // 2^30 / 65536 = 16384 clusters, reported as a single range.
  EXPECT_EQ(list.GetClustersCount_x64(0), 16384);
  // The list was built with 512, so the scan must have switched it to the reader's cluster size.
  EXPECT_EQ(list.ClusterSize(), KiB64);
  EXPECT_FALSE(r.GetUsedAreas(nullptr, nullptr, err));
  EXPECT_EQ(err, "Used areas not specified");
  TReadVirtualDisk_RAW other(KiB64);
  EXPECT_FALSE(r.SetParentDisk(&other, err));
  EXPECT_EQ(err, "Parent disk is not supported");
}

// A tmpfs holds a sparse image of the largest whole-sector size below 2^63: its last cluster
// rounds up past 2^63 bytes, yet every cluster is listed and the total holds at the top.
TEST(RawImage, ImageAtTheTopOfTheByteRangeListsEveryCluster) {
  TTempFolder dir;
  // The lambda hands back one string: the figures joined by bars, or the error text, which then
  // fails the comparison below and shows up in its output.
  const std::string answer = RunOnPrivateTmpfs(dir / "mnt", "", [&] {
    const std::string f = dir / "mnt/huge.img";
    WriteWholeFile(f, "");
    std::filesystem::resize_file(f, static_cast<std::uintmax_t>(INT64_MAX - 511));
    TReadVirtualDisk_RAW r(KiB64);
    std::string parent, err;
    if (r.OpenDisk_x64(f, "", parent, err) != ordOK) return err;
    TChangedDiskAreasList list(512);
    if (!r.GetUsedAreas(&list, nullptr, err)) return err;
    return std::to_string(r.TotalClusters_x64()) + "|" + std::to_string(list.Count()) + "|" +
           std::to_string(list.GetClustersCount_x64(0)) + "|" + std::to_string(list.TotalSize_x64());
  });
  if (answer == "skip") GTEST_SKIP() << "cannot mount here";
  // The size is 2^63 - 512, so dividing by 2^16 and rounding up gives 2^47 clusters. Multiplying
  // back gives 2^63, one more than a signed 64-bit integer holds, hence the expected total of
  // INT64_MAX.
  const std::string clusters = std::to_string(std::int64_t{1} << 47);
  EXPECT_EQ(answer, clusters + "|1|" + clusters + "|" + std::to_string(INT64_MAX));
}
}  // namespace
