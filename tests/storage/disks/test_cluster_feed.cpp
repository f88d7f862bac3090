/*
 * Checks FeedClusters, which moves clusters from a source into a container that has just been
 * created. One test chains two feeds, from a raw file to a VHD and from that VHD's used areas to a
 * raw image, and compares the end with the start. The other makes a feed fail in three ways and
 * looks at the error text and at what is left on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BytesClusterSource.h"
#include "DiskTestSupport.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDisk_VHD.h"

namespace {
constexpr std::int32_t KiB64 = 65536;

// A raw file goes into a dynamic VHD, whose used areas come back out into a raw image: both
// sources carry the disk, a file ending inside a cluster and zero clusters included.
TEST(ClusterFeed, RawFileAndReaderSourcesCarryTheDisk) {
  TTempFolder dir;
  const std::int64_t size = 4 << 20;
  // The file stops half a cluster short of 4 MiB, so the last of its 64 clusters has only 32 KiB
  // behind it. The resize below pads the expected bytes with the zeros the disk must show there.
  TBytes data = Pattern(size - KiB64 / 2, KiB64, 3, 3);
  WriteWholeFile((dir / "src.raw"), data);
  data.resize(size, 0);
  std::string err;
  TBackupFilesInfo files;
  {
    // Source and writer go out of scope before the VHD is opened for reading.
    TRawFileClusterSource source(KiB64);
    ASSERT_TRUE(source.Open((dir / "src.raw"), err)) << err;
    TGUID id;
    CreateGUID(id);
    TVirtualDisk_VHD vhd;
    ASSERT_TRUE(vhd.CreateNewDisk_x64((dir / "mid.vhd"), size, KiB64, id, 1000, "", TGUID{},
                                      0, nullptr, err))
        << err;
    TClusterFeedSettings settings;
    // 64 clusters do not divide by three, so the feed also meets a last group of one.
    settings.ClustersInBuffer = 3;
    ASSERT_TRUE(FeedClusters(vhd, source, settings, files, err)) << err;
  }
  TReadVirtualDisk_VHD reader(KiB64);
  std::string parent;
  ASSERT_EQ(reader.OpenDisk_x64((dir / "mid.vhd"), "", parent, err), ordOK) << err;
  TChangedDiskAreasList used(0);
  ASSERT_TRUE(reader.GetUsedAreas(&used, nullptr, err)) << err;
  TReaderClusterSource source(reader, used);
  TVirtualDisk_RAW raw;
  ASSERT_TRUE(raw.CreateNewDisk_x64((dir / "out.img"), size, KiB64, err)) << err;
  ASSERT_TRUE(FeedClusters(raw, source, {}, files, err)) << err;
  // Only used areas were fed, so this also proves that clusters outside them read as zeros in the
  // image.
  EXPECT_EQ(ReadWholeBytes((dir / "out.img")), data);
}

// Serves reads until one starts at cluster 8 or later. With two clusters in a buffer, those at 0,
// 2, 4 and 6 pass, so the failure comes when half of the 16 clusters have been read.
class TFailingSource : public TBytesClusterSource {
 public:
  using TBytesClusterSource::TBytesClusterSource;
  bool ReadClusters(std::int64_t AFirst, std::int64_t ACount, std::uint8_t* ABuffer,
                    std::string& AErrorDesc) override {
    if (AFirst >= 8) {
      AErrorDesc = "source lost";
      return false;
    }
    return TBytesClusterSource::ReadClusters(AFirst, ACount, ABuffer, AErrorDesc);
  }
};

// A caller's abort, a failing source and a source of another cluster size each stop the
// write with their text and leave no container behind.
TEST(ClusterFeed, StopsWithTheReasonAndDeletesTheContainer) {
  const TBytes data = Pattern(16 * KiB64, KiB64, 5, 0);
  struct Case {
    const char* name;
    std::int32_t sourceCluster;
    bool abort;
    bool failing;
    std::string error;
  };
  const Case cases[] = {
      {"abort", KiB64, true, false, "Aborted"},
      {"source", KiB64, false, true, "source lost"},
      {"cluster size", 4096, false, false,
       "cluster size 4096 of the source differs from the disk's 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder dir;
    std::string err;
    TVirtualDisk_RAW raw;
    ASSERT_TRUE(raw.CreateNewDisk_x64((dir / "out.img"), 16 * KiB64, KiB64, err)) << err;
    TFailingSource failing(data, c.sourceCluster);
    TBytesClusterSource plain(data, c.sourceCluster);
    TClusterSource& source = c.failing ? static_cast<TClusterSource&>(failing) : plain;
    int buffers = 0;
    TClusterFeedSettings settings;
    settings.ClustersInBuffer = 2;
    // The counter moves only in the abort case, as && stops at a false c.abort. The first two
    // calls answer false and the third true, so the abort arrives after the feed has begun.
    settings.Aborted = [&] { return c.abort && ++buffers > 2; };
    TBackupFilesInfo files;
    EXPECT_FALSE(FeedClusters(raw, source, settings, files, err));
    EXPECT_EQ(err, c.error);
    // The test deletes nothing itself, so the file's absence is the work of the failed feed.
    EXPECT_FALSE(std::filesystem::exists((dir / "out.img")));
  }
}
}  // namespace
