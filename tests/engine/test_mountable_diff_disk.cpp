// The empty mountable child of a stored container: every format's child opens over its parent
// and shows the parent's data unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/MountableDiffDisk.h"
#include "storage/disks/ClusterFeed.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/Disk_VMDK.h"
#include "tests/engine/StoredDiskImage.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace {

// Builds a parent container from a sample raw image, creates an empty child over it and reads the
// pair back twice: through the engine's own chain reader and, where the format allows, through
// qemu-img. The parent has to be finished first, because the child is created from its path, ID
// and time stamp. One parameterised test repeats this per format in a fresh temporary folder. Two
// plain tests cover refused formats and the naming of the child file.
constexpr std::int32_t ClusterSizeB = 65536;
constexpr std::int64_t DiskSizeB = 4 << 20;

// Random clusters with zero clusters between them.
std::string SampleData() {
  // The fixed seed gives the same bytes on every run, so a failure can be reproduced.
  std::mt19937 rnd(7);
  std::string data(DiskSizeB, '\0');
  // The disk has 4194304 / 65536 = 64 clusters, and clusters 0, 3, ... 63 are filled. The last one
  // ends exactly at DiskSizeB; a disk size that is not a whole number of clusters could make the
  // inner loop run past the string. The 22 random clusters hold 1441792 bytes, more than the 1 MiB
  // limit set on the child's files below.
  for (std::int64_t off = 0; off < DiskSizeB; off += 3 * ClusterSizeB)
    for (std::int64_t i = off; i < off + ClusterSizeB; ++i) data[i] = static_cast<char>(rnd());
  return data;
}

// What the child's creation needs to know about its parent; WriteParent fills all three fields.
struct TParent {
  std::string File;
  TGUID ID;
  std::uint32_t TimeStamp = 0;
};

// The parent container of AFormat holding ARawFile's data.
TParent WriteParent(const TTempFolder& ADir, TDiskFileFormat AFormat, const std::string& ARawFile) {
  // The checks here are EXPECT, since gtest's ASSERT macros need a function returning void. A
  // failure is therefore recorded but the caller still carries on.
  TParent p;
  p.File = ADir / ("base." + DiskFileFormatExt(AFormat));
  std::string error;
  EXPECT_TRUE(CreateGUID(p.ID));
  // A first value for the creation calls that take a time stamp; the one read from the finished
  // file replaces it before the return.
  EXPECT_TRUE(GetVHDTimeStamp(p.TimeStamp, error)) << error;
  std::unique_ptr<TVirtualDisk> disk;
  bool created = false;
  if (AFormat == dfmQCOW2) {
    auto d = std::make_unique<TVirtualDisk_QCOW2>();
    created =
        d->CreateNewDisk_x64(p.File, DiskSizeB, ClusterSizeB, false, TContainerOptions{dfmQCOW2, false, 0, false, {}},
                             p.ID, p.TimeStamp, "", "", {}, 0, nullptr, error);
    disk = std::move(d);
  } else if (AFormat == dfmVHD_Growable) {
    auto d = std::make_unique<TVirtualDisk_VHD>();
    created = d->CreateNewDisk_x64(p.File, DiskSizeB, ClusterSizeB, p.ID, p.TimeStamp, "", {}, 0, nullptr, error);
    disk = std::move(d);
  } else if (AFormat == dfmVHD_Prealloc) {
    auto d = std::make_unique<TVirtualDisk_VHDFlat>();
    created = d->CreateNewDisk_x64(p.File, DiskSizeB, ClusterSizeB, p.ID, p.TimeStamp, error);
    disk = std::move(d);
  } else {
    // Every format not handled above is written as a VMDK, with monolithicSparse as the fallback
    // kind.
    const TVMDKKind kind = AFormat == dfmVMDK_StreamOptimized ? vmdk_streamOptimized
                           : AFormat == dfmVMDK_Prealloc_ESX  ? vmdk_vmfs
                                                              : vmdk_monolithicSparse;
    auto d = std::make_unique<TVirtualDisk_VMDK>();
    created = d->CreateNewDisk_x64(p.File, DiskSizeB, ClusterSizeB, {{"ddb.adapterType", "lsilogic"}}, kind, -1, "",
                                   nullptr, false, error);
    disk = std::move(d);
  }
  EXPECT_TRUE(created) << error;
  TRawFileClusterSource source(ClusterSizeB);
  EXPECT_TRUE(source.Open(ARawFile, error)) << error;
  TBackupFilesInfo files;
  // Feeding goes through the base class, so the one call serves all formats.
  EXPECT_TRUE(FeedClusters(*disk, source, {}, files, error)) << error;
  // VHD parents are matched by their last-write time.
  EXPECT_TRUE(GetVHDFileTimeStamp(p.File, p.TimeStamp, error)) << error;
  return p;
}

class MountableDiffDiskFormats : public testing::TestWithParam<TDiskFileFormat> {};

}  // namespace

TEST_P(MountableDiffDiskFormats, ChildOpensOverItsParentAndShowsItsData) {
  const TDiskFileFormat format = GetParam();
  TTempFolder dir("mountme");
  const std::string raw = dir / "data.img";
  WriteWholeFile(raw, SampleData());
  const TParent parent = WriteParent(dir, format, raw);

  // The entry already in the list shows that the call appends its files and keeps what was there.
  std::vector<std::string> created = {"earlier"};
  std::string error;
  ASSERT_TRUE(CreateEmptyMountableDiffDisk(parent.File, format, {{"ddb.adapterType", "lsilogic"}}, DiskSizeB,
                                           ClusterSizeB, parent.ID, parent.TimeStamp, created, error))
      << error;
  const std::string child = dir / ("base_mount_me." + DiskFileFormatExt(format));
  ASSERT_GE(created.size(), 2u);  // a VMFS-sparse disk adds its extent file
  EXPECT_EQ(created[0], "earlier");
  EXPECT_EQ(created[1], child);
  for (std::size_t i = 1; i < created.size(); ++i) {
    EXPECT_TRUE(std::filesystem::exists(created[i])) << created[i];
    // Nothing of the data went into the child.
    EXPECT_LT(std::filesystem::file_size(created[i]), 1u << 20) << created[i];
  }

  // This comparison covers all formats, including the VHD ones that return before the qemu-img
  // checks on the child.
  std::string chainRaw = dir / "chain.img";
  ASSERT_TRUE(StoredChainToRaw(child, "", chainRaw, error)) << error;
  EXPECT_EQ(QemuImgCompare({"-f", "raw", "-F", "raw", raw, chainRaw}), 0);

  if (format == dfmVHD_Growable || format == dfmVHD_Prealloc) return;  // qemu has no differencing VHD
  std::string out;
  ASSERT_EQ(QemuImgInfo({"--output=json", child}, &out), 0) << out;
  // The child has to record the parent's path exactly as it was passed in.
  EXPECT_NE(out.find("\"backing-filename\": \"" + parent.File + "\""), std::string::npos) << out;
  if (format != dfmVMDK_Prealloc_ESX) {  // qemu-img checks no vmfsSparse disk
    EXPECT_EQ(QemuImgCheck({child}, &out), 0) << out;
  }
  // Only the raw image's format is given, so qemu-img has to recognise the child and follow it to
  // its parent by itself.
  EXPECT_EQ(QemuImgCompare({"-f", "raw", raw, child}, &out), 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, MountableDiffDiskFormats,
                         testing::Values(dfmVMDK_Growable, dfmVMDK_StreamOptimized, dfmVMDK_Prealloc_ESX, dfmQCOW2,
                                         dfmVHD_Growable, dfmVHD_Prealloc),
                         [](const testing::TestParamInfo<TDiskFileFormat>& i) {
                           // Drops the first three characters of the name. What remains has to be
                           // unique and made of letters, digits and underscores, or gtest rejects
                           // it as a test name.
                           return DiskFileFormatName(i.param).substr(3);
                         });

TEST(MountableDiffDisk, RawAndUnknownFormatsAreRefusedWithoutFiles) {
  TTempFolder dir("mountme");
  std::vector<std::string> created;
  std::string error;
  EXPECT_FALSE(CreateEmptyMountableDiffDisk(dir / "disk.img", dfmRAW, {}, DiskSizeB, ClusterSizeB, {}, 0, created,
                                            error));
  EXPECT_EQ(error, "IMG (raw, sector-by-sector binary dump) not supports differential disks");
  // The cast makes a value that is none of the formats tested above, to reach the error for
  // unknown ones.
  EXPECT_FALSE(CreateEmptyMountableDiffDisk(dir / "disk.x", static_cast<TDiskFileFormat>(40), {}, DiskSizeB,
                                            ClusterSizeB, {}, 0, created, error));
  EXPECT_EQ(error, "Unsupported disk format \"Unknown\"");
  EXPECT_TRUE(created.empty());
  // The refusal has to come before anything is written to the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(MountableDiffDisk, NameGoesBeforeTheExtension) {
  EXPECT_EQ(MountableDiffDiskFileName("/b/2#disk_x.vmdk"), "/b/2#disk_x_mount_me.vmdk");
  // The dot belongs to the folder, so the file has no extension and the suffix goes at the very
  // end. Cutting at the last dot of the whole path would split "/b.d" instead.
  EXPECT_EQ(MountableDiffDiskFileName("/b.d/disk"), "/b.d/disk_mount_me");
}
