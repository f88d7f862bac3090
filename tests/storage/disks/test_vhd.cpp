#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "DiskTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
constexpr std::int32_t KiB64 = 65536;
constexpr std::int64_t MiB2 = 2 << 20;

TGUID Guid(std::uint32_t n) {
  TGUID g;
  g.D1 = n;
  g.D2 = 0x1234;
  g.D3 = 0x4567;
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<std::uint8_t>(i + n);
  return g;
}

TBytes Expected(const TBytes& data, std::int32_t cluster, const std::vector<std::int64_t>& clusters,
                 TBytes base) {
  for (std::int64_t k : clusters)
    std::copy(data.begin() + k * cluster,
              data.begin() + std::min<std::int64_t>((k + 1) * cluster, data.size()),
              base.begin() + k * cluster);
  return base;
}

// qemu has no consistency check for this format; its info parses footer, header and table.
std::string QemuInfo(const std::string& file) {
  std::string out;
  return QemuImgInfo({"-f", "vpc", file}, &out) == 0 ? std::string() : out;
}

void SetMTime(const std::string& file, std::int64_t unixSeconds) {
  struct utimbuf t {};
  t.actime = unixSeconds;
  t.modtime = unixSeconds;
  ASSERT_EQ(utime(file.c_str(), &t), 0);
}

void FixHeaderSum(TBytes& b) {
  std::memset(b.data() + 512 + 36, 0, 4);
  PutBE32(b.data() + 512 + 36, VHDChecksum(b.data() + 512, 1024));
}

// Opens a damaged copy of an image as "bad.vhd" in dir.
TOpenReadDiskResult OpenDamaged(const TTempFolder& dir, TBytes image,
                                const std::function<void(TBytes&)>& damage,
                                TReadVirtualDisk_VHD& reader, std::string& parent, std::string& err) {
  damage(image);
  WriteWholeFile(dir / "bad.vhd", image);
  return reader.OpenDisk_x64(dir / "bad.vhd", "", parent, err);
}


TEST(VhdImage, DynamicAndFixedImagesPassQemu) {
  struct Case {
    bool fixed;
    std::int64_t size;
    std::int32_t cluster;
    std::vector<std::int64_t> clusters;  // empty: all
    int buffer = 4;                      // clusters per writer buffer (32: whole blocks)
    int zeroEvery = 3;
  };
  const Case cases[] = {
      {false, 3 * MiB2, KiB64, {}},
      {false, 3 * MiB2, KiB64, {}, 32},
      {false, 3 * MiB2, KiB64, {}, 32, 1},  // all zero: no block stored
      {false, 2 * MiB2, 4096, {0, 1, 2, 600, 1023}},
      {false, 4 * MiB2, 512, {5, 4095, 4096, 4097, 16383}},  // single sectors across blocks
      {false, 0, KiB64, {}},
      {true, 3 << 20, KiB64, {}},  // not a multiple of 2 MiB
      {true, 3 * KiB64 + 512, KiB64, {}},
      {true, 20 * KiB64, KiB64, {10, 15}},
      {true, 512, 512, {}},  // the smallest fixed disks: a sector or two and the footer
      {true, 1024, KiB64, {}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.fixed ? "fixed " : "dynamic ") + std::to_string(c.size) + "/" +
                 std::to_string(c.cluster));
    TTempFolder dir;
    const TBytes data = Pattern(c.size, c.cluster, 11, c.zeroEvery);
    const TBytes expected =
        c.clusters.empty() ? data : Expected(data, c.cluster, c.clusters, TBytes(data.size(), 0));
    WriteWholeFile(dir / "src.raw", expected);
    const std::string vhd = dir / "out.vhd";
    std::unique_ptr<TVirtualDisk> disk;
    std::string err;
    if (c.fixed) {
      auto d = std::make_unique<TVirtualDisk_VHDFlat>();
      ASSERT_TRUE(d->CreateNewDisk_x64(vhd, c.size, c.cluster, Guid(1), 1000, err)) << err;
      disk = std::move(d);
    } else {
      auto d = std::make_unique<TVirtualDisk_VHD>();
      ASSERT_TRUE(d->CreateNewDisk_x64(vhd, c.size, c.cluster, Guid(1), 1000, "", TGUID{}, 0,
                                       nullptr, err))
          << err;
      disk = std::move(d);
    }
    ASSERT_EQ(WriteThroughWriter(*disk, data, c.clusters, c.buffer), "");
    EXPECT_EQ(QemuInfo(vhd), "");
    EXPECT_EQ(QemuCompareVhd(vhd, dir / "src.raw"), "");

    TReadVirtualDisk_VHD reader(c.cluster);
    std::string parent;
    ASSERT_EQ(reader.OpenDisk_x64(vhd, "", parent, err), ordOK) << err;
    EXPECT_EQ(reader.DiskID(), Guid(1));
    TBytes back;
    ASSERT_EQ(ReadAllClusters(reader, back), "");
    EXPECT_EQ(back, expected);
    // A fixed image lists the whole disk; a dynamic one the clusters holding data (zero
    // clusters of a dynamic disk stay unallocated).
    TChangedDiskAreasList used(0);
    ASSERT_TRUE(reader.GetUsedAreas(&used, nullptr, err)) << err;
    std::int64_t expectUsed = 0;
    for (std::int64_t k = 0; k < reader.TotalClusters_x64(); ++k) {
      const auto b = expected.begin() + k * c.cluster;
      const auto e = expected.begin() + std::min<std::int64_t>((k + 1) * c.cluster, c.size);
      if (c.fixed || std::any_of(b, e, [](std::uint8_t v) { return v != 0; })) ++expectUsed;
    }
    EXPECT_EQ(used.TotalClusters_x64(), expectUsed);
  }
}

TEST(VhdImage, ImagesQemuWroteReadBackExactly) {
  // Sizes off the block grid and off the cluster grid too: the last cluster reads zeros
  // after the disk end.
  for (const std::int64_t size : {5 * MiB2, MiB2 + MiB2 / 2, MiB2 + MiB2 / 2 + 512}) {
    TTempFolder dir;
    const TBytes data = Pattern(size, KiB64, 3, 5);
    WriteWholeFile(dir / "src.raw", data);
    for (const char* sub : {"dynamic", "fixed"}) {
      SCOPED_TRACE(std::string(sub) + " " + std::to_string(size));
      const std::string vhd = dir / std::string(sub) + ".vhd";
      std::string out;
      ASSERT_EQ(QemuImgConvert({"-f", "raw", "-O", "vpc", "-o", "subformat=" + std::string(sub) + ",force_size=on",
                                dir / "src.raw", vhd},
                               &out),
                0)
          << out;
      TReadVirtualDisk_VHD reader(KiB64);
      std::string parent, err;
      ASSERT_EQ(reader.OpenDisk_x64(vhd, "", parent, err), ordOK) << err;
      EXPECT_EQ(reader.TotalSize_x64(), size);
      EXPECT_EQ(reader.TotalClusters_x64(), (size + KiB64 - 1) / KiB64);
      TBytes back;
      ASSERT_EQ(ReadAllClusters(reader, back), "");
      EXPECT_TRUE(back == data);
    }
  }
}

TEST(VhdImage, DynamicLayoutAndBitmaps) {
  TTempFolder dir;
  const std::string vhd = dir / "b5.vhd";
  TVirtualDisk_VHD disk;
  std::string err;
  ASSERT_TRUE(disk.CreateNewDisk_x64(vhd, 8 * MiB2, 512, Guid(2), 5, "", TGUID{}, 0, nullptr, err));
  TVirtualDiskThreadVars tv;
  TBytes sector(512, 0x5A);
  // Sector 1 of block 5 only: bitmap byte 0 must be 0x40 (most significant bit first).
  ASSERT_TRUE(disk.WriteClusters_x64(tv, 5 * 4096 + 1, sector.data(), 512, err)) << err;
  EXPECT_FALSE(disk.WriteClusters_x64(tv, 5 * 4096 + 1, sector.data(), 512, err));
  EXPECT_EQ(err, "Cluster is already written");
  TBackupFilesInfo files;
  ASSERT_TRUE(disk.CloseDiskStream(files, err)) << err;
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].FileName, "b5.vhd");
  const TBytes f = ReadWholeBytes(vhd);
  EXPECT_EQ(files[0].FileSize_x64, static_cast<std::int64_t>(f.size()));
  // footer, header, BAT (8 entries padded to one sector), one block, footer.
  const std::int64_t bat = 512 + 1024;
  ASSERT_EQ(f.size(), static_cast<std::size_t>(bat + 512 + 512 + MiB2 + 512));
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t e = GetBE32(f.data() + bat + 4 * i);
    EXPECT_EQ(e, i == 5 ? static_cast<std::uint32_t>((bat + 512) / 512) : VHDBATUnused) << i;
  }
  EXPECT_EQ(f[bat + 512], 0x40);
  EXPECT_EQ(f[bat + 513], 0x00);
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 512, f.end() - 512));
  EXPECT_EQ(QemuInfo(vhd), "");

  TReadVirtualDisk_VHD reader(4096);
  std::string parent;
  ASSERT_EQ(reader.OpenDisk_x64(vhd, "", parent, err), ordOK) << err;
  TChangedDiskAreasList used(0);
  ASSERT_TRUE(reader.GetUsedAreas(&used, nullptr, err));
  ASSERT_EQ(used.Count(), 1);
  EXPECT_EQ(used.GetFromCluster_x64(0), 5 * 512);
  EXPECT_EQ(used.GetClustersCount_x64(0), 1);
  TBytes cluster(4096);
  bool unused = true, zeroed = true;
  ASSERT_TRUE(reader.ReadCluster_x64(tv, 5 * 512, cluster.data(), unused, zeroed, err));
  EXPECT_FALSE(unused);
  EXPECT_FALSE(zeroed);
  EXPECT_EQ(cluster[512], 0x5A);
  EXPECT_EQ(cluster[0], 0);
}

TEST(VhdImage, CreationAndOpeningErrors) {
  TTempFolder dir;
  std::string err;
  TVirtualDisk_VHD dyn;
  EXPECT_FALSE(dyn.CreateNewDisk_x64(dir / "a.vhd", 3 << 20, KiB64, Guid(1), 0, "", TGUID{}, 0,
                                     nullptr, err));
  EXPECT_EQ(err, "Disk size (3145728 B) is not aligned to DataBlockSize boundary (2097152 B)");
  TChangedDiskAreasList beyond(KiB64);
  beyond.AddClusterRange_x64(60, 10);
  EXPECT_FALSE(dyn.CreateNewDisk_x64(dir / "a.vhd", 2 * MiB2, KiB64, Guid(1), 0, "", TGUID{}, 0,
                                     &beyond, err));
  EXPECT_EQ(err, "Cluster out of disk size");
  EXPECT_FALSE(dyn.CreateNewDisk_x64(dir / "a.vhd", 2 * MiB2, KiB64, Guid(1), 0,
                                     "/p/" + std::string(256, 'n') + ".vhd", Guid(2), 0, nullptr, err));
  EXPECT_EQ(err, "Disk parent file name is longer than 255 characters");
  EXPECT_FALSE(std::filesystem::exists(dir / "a.vhd"));  // a failed creation leaves no file
  std::vector<std::string> names;
  dyn.AppendDiskFiles(names);
  EXPECT_EQ(names, std::vector<std::string>{dir / "a.vhd"});
  EXPECT_FALSE(dyn.CreateNewDisk_x64(dir / "no/such/dir.vhd", 2 * MiB2, KiB64, Guid(1), 0, "",
                                     TGUID{}, 0, nullptr, err));
  EXPECT_EQ(err.rfind("Create file fail : Cannot create file \"" + dir / "no/such/dir.vhd", 0), 0u)
      << err;

  // Cleared before closing: the file is left empty, so it can never pass for an image.
  {
    TVirtualDisk_VHD dynamic;
    TVirtualDisk_VHDFlat fixed;
    ASSERT_TRUE(dynamic.CreateNewDisk_x64(dir / "d.vhd", 2 * MiB2, KiB64, Guid(1), 0, "",
                                          TGUID{}, 0, nullptr, err));
    ASSERT_TRUE(fixed.CreateNewDisk_x64(dir / "f.vhd", 2 * MiB2, KiB64, Guid(1), 0, err));
    TVirtualDiskThreadVars tv;
    const TBytes block = Pattern(MiB2, KiB64, 4, 0);
    ASSERT_TRUE(dynamic.WriteClusters_x64(tv, 0, block.data(), MiB2, err)) << err;
    ASSERT_TRUE(fixed.WriteClusters_x64(tv, 0, block.data(), MiB2, err)) << err;
    dynamic.Clear();
    fixed.Clear();
    EXPECT_EQ(std::filesystem::file_size(dir / "d.vhd"), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir / "f.vhd"), 0u);
  }

  // A valid image to damage.
  const std::string good = dir / "good.vhd";
  TVirtualDisk_VHD d;
  ASSERT_TRUE(d.CreateNewDisk_x64(good, 2 * MiB2, KiB64, Guid(1), 0, "", TGUID{}, 0, nullptr, err));
  ASSERT_EQ(WriteThroughWriter(d, Pattern(2 * MiB2, KiB64, 1, 0)), "");
  const TBytes image = ReadWholeBytes(good);

  struct Case {
    const char* name;
    std::function<void(TBytes&)> damage;
    std::string error;
  };
  auto setBE32 = [](TBytes& b, std::size_t at, std::uint32_t v) { PutBE32(b.data() + at, v); };
  const Case cases[] = {
      {"short", [](TBytes& b) { b.resize(1024); }, "File size < 2048B"},
      {"footer sum", [](TBytes& b) { b[b.size() - 512 + 70] ^= 1; }, "Invalid file footer checksum"},
      {"header sum", [](TBytes& b) { b[512 + 100] ^= 1; }, "Invalid file header checksum"},
      {"block size",
       [&](TBytes& b) {
         setBE32(b, 512 + 32, 0x40000000);
         FixHeaderSum(b);
       },
       "Invalid block size (not aligned to sector)"},
      {"bat offset",
       [&](TBytes& b) {
         setBE32(b, 512 + 16, 0);
         setBE32(b, 512 + 20, 0x7FFFFF00);
         FixHeaderSum(b);
       },
       "Invalid BAT offset"},
      {"block offset",
       [&](TBytes& b) {
         setBE32(b, 512 + 1024, 0x00FFFFFF);
       },
       ""},  // opens; the read fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadVirtualDisk_VHD r(KiB64);
    std::string parent;
    EXPECT_EQ(OpenDamaged(dir, image, c.damage, r, parent, err), c.error.empty() ? ordOK : ordError);
    EXPECT_EQ(err, c.error);
    if (c.error.empty()) {
      TBytes out;
      EXPECT_EQ(ReadAllClusters(r, out), "cluster 0: Invalid block offset");
    }
  }
}

// A chain of three: each child stores its clusters, zero ones included, over a parent whose
// data there is not zero.
TEST(VhdImage, DifferencingChainsReadThroughTheirParents) {
  TTempFolder dir;
  std::filesystem::create_directories(dir / "full");
  std::filesystem::create_directories(dir / "inc1");
  std::filesystem::create_directories(dir / "inc2");
  const std::int64_t size = 4 * MiB2;
  const std::string base = dir / "full/disk.vhd";
  const std::string child = dir / "inc1/disk.vhd";
  const std::string grand = dir / "inc2/disk.vhd";
  std::string err;

  const TBytes baseData = Pattern(size, KiB64, 21, 0);  // no zero clusters
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(base, size, KiB64, Guid(10), 0, "", TGUID{}, 0, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, baseData), "");
  }
  SetMTime(base, DiskTimeStampEpoch + 5000);
  TBytes childData = Pattern(size, KiB64, 22, 2);  // even clusters zero
  // Block 1 whole in one buffer (its zero clusters stored too), the rest in pieces.
  std::vector<std::int64_t> childClusters = {0, 1, 2};
  for (std::int64_t c = 32; c < 64; ++c) childClusters.push_back(c);
  childClusters.push_back(64);
  childClusters.push_back(100);
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(child, size, KiB64, Guid(11), 0, base, Guid(10), 5000, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, childData, childClusters, 32), "");
  }
  SetMTime(child, DiskTimeStampEpoch + 6000);
  const TBytes grandData = Pattern(size, KiB64, 23, 0);
  const std::vector<std::int64_t> grandClusters = {1, 127};
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(grand, size, KiB64, Guid(12), 0, child, Guid(11), 6003, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, grandData, grandClusters), "");
  }
  EXPECT_EQ(QemuInfo(grand), "");
  const TBytes expected =
      Expected(grandData, KiB64, grandClusters, Expected(childData, KiB64, childClusters, baseData));

  TReadVirtualDisk_VHD r0(KiB64), r1(KiB64), r2(KiB64);
  std::string p2, p1, p0;
  ASSERT_EQ(r2.OpenDisk_x64(grand, "", p2, err), ordOK) << err;
  EXPECT_EQ(p2, child);  // the absolute reference wins
  // The absolute and the relative (..\inc1\disk.vhd) references agree; the bare name in the
  // child's own folder comes last.
  EXPECT_EQ(r2.ParentFileNameCandidates(),
            (std::vector<std::string>{child, dir / "inc2/disk.vhd"}));
  ASSERT_EQ(r1.OpenDisk_x64(p2, "", p1, err), ordOK) << err;
  EXPECT_EQ(p1, base);
  ASSERT_EQ(r0.OpenDisk_x64(p1, "", p0, err), ordOK) << err;
  EXPECT_EQ(p0, "");

  TBytes out;
  EXPECT_EQ(ReadAllClusters(r2, out), "cluster 0: Disk parent is not specified");
  ASSERT_TRUE(r2.SetParentDisk(&r1, err)) << err;
  ASSERT_TRUE(r1.SetParentDisk(&r0, err)) << err;
  ASSERT_EQ(ReadAllClusters(r2, out), "");
  EXPECT_TRUE(out == expected);

  TVirtualDiskThreadVars tv;
  TBytes cluster(KiB64);
  bool unused = true, zeroed = true;
  ASSERT_TRUE(r2.ReadCluster_x64(tv, 0, cluster.data(), unused, zeroed, err));
  EXPECT_FALSE(unused);  // stored zeros hide the parent
  EXPECT_TRUE(std::all_of(cluster.begin(), cluster.end(), [](std::uint8_t v) { return v == 0; }));

  TChangedDiskAreasList used(0);
  ASSERT_TRUE(r2.GetUsedAreas(&used, nullptr, err)) << err;
  EXPECT_EQ(used.TotalClusters_x64(), size / KiB64);  // the base holds every cluster
  ASSERT_TRUE(r1.GetUsedAreas(&used, nullptr, err)) << err;
  EXPECT_EQ(used.TotalClusters_x64(), size / KiB64);

  // The reader sizes and identities of the chain are checked.
  struct Case {
    TReadVirtualDisk* child;
    TReadVirtualDisk* parent;
    std::string error;
  };
  TReadVirtualDisk_VHD stranger(KiB64);
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(dir / "s.vhd", size, KiB64, Guid(99), 0, "", TGUID{}, 0, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, TBytes(size, 0)), "");
    std::string p;
    ASSERT_EQ(stranger.OpenDisk_x64(dir / "s.vhd", "", p, err), ordOK);
  }
  const Case cases[] = {
      {&r2, nullptr, "Parent disk is not specified"},
      {&r0, &r1, "Parent is not required (disk is not \"differencing disk\")"},
      {&r1, &stranger, "Parent disk ID is other than wanted"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.child->SetParentDisk(c.parent, err));
    EXPECT_EQ(err, c.error);
  }
}

TEST(VhdImage, ParentTimeStampToleranceAndLocatorRanks) {
  TTempFolder dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const std::string parent = dir / "a/p.vhd";
  std::string err;
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(parent, MiB2, KiB64, Guid(1), 0, "", TGUID{}, 0, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, Pattern(MiB2, KiB64, 1, 0)), "");
  }
  const std::string child = dir / "b/c.vhd";
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(child, MiB2, KiB64, Guid(2), 0, parent, Guid(1), 1000, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, Pattern(MiB2, KiB64, 2, 0), {3}), "");
  }
  TReadVirtualDisk_VHD c(KiB64);
  std::string p;
  ASSERT_EQ(c.OpenDisk_x64(child, "", p, err), ordOK) << err;
  for (const auto& [delta, ok] : std::vector<std::pair<int, bool>>{{5, true}, {-5, true}, {10, false}, {6, false}}) {
    SetMTime(parent, DiskTimeStampEpoch + 1000 + delta);
    TReadVirtualDisk_VHD r(KiB64);
    std::string pp;
    ASSERT_EQ(r.OpenDisk_x64(parent, "", pp, err), ordOK);
    EXPECT_EQ(c.SetParentDisk(&r, err), ok) << delta;
    if (!ok) {
      EXPECT_EQ(err, "Parent disk timestamp is other than wanted");
    }
  }

  // Rewrite the locators: W2ku names a missing absolute file, Wi2r a relative one. The
  // absolute rank wins, the relative one is joined to the child's folder, and the bare
  // unicode name comes last.
  TBytes img = ReadWholeBytes(child);
  const std::int64_t w2ku = 512 + 576;
  const std::int64_t wi2r = 512 + 576 + 3 * 24;
  auto locatorData = [&](std::int64_t entry) {
    return static_cast<std::size_t>(
        (std::uint64_t{GetBE32(img.data() + entry + 16)} << 32) | GetBE32(img.data() + entry + 20));
  };
  const std::string rel = "..\\a\\p.vhd";
  ASSERT_EQ(GetBE32(img.data() + wi2r + 8), rel.size());
  const std::string w2kuText = "\\\\x\\p.vhd";
  for (std::size_t i = 0; i < w2kuText.size(); ++i) {
    img[locatorData(w2ku) + 2 * i] = static_cast<std::uint8_t>(w2kuText[i]);
    img[locatorData(w2ku) + 2 * i + 1] = 0;
  }
  PutBE32(img.data() + w2ku + 8, static_cast<std::uint32_t>(2 * w2kuText.size()));
  FixHeaderSum(img);
  WriteWholeFile(child, img);
  TReadVirtualDisk_VHD c2(KiB64);
  ASSERT_EQ(c2.OpenDisk_x64(child, "", p, err), ordOK) << err;
  EXPECT_EQ(p, "//x/p.vhd");
  const std::vector<std::string> expect = {"//x/p.vhd", parent, parent, dir / "b/p.vhd"};
  std::vector<std::string> got = c2.ParentFileNameCandidates();
  EXPECT_EQ(got.front(), expect.front());
  EXPECT_EQ(got.back(), dir / "b/p.vhd");
  EXPECT_NE(std::find(got.begin(), got.end(), parent), got.end());
}
}  // namespace

namespace {
// A block table entry is a 32-bit sector number, so no block may start 2 TiB or more into the
// file. Used areas that would fill blocks up to there are refused before any file is made (an
// existing file at the name stays as it was); the largest that fits is taken. Both images stay
// sparse claims: the writer is dropped unclosed.
TEST(VhdImage, BlocksBeyondWhatTheTableAddressesAreRefusedBeforeAnyFile) {
  TTempFolder dir;
  const std::int64_t size = std::int64_t{4} << 40;
  // Footer copy, header and the table of 2^21 entries come before the first block.
  const std::int64_t firstBlock = 512 + 1024 + (size / MiB2) * 4;
  const std::int64_t blockBytes = MiB2 + 512;
  const std::int64_t fitting = (std::int64_t{0xFFFFFFFF} * 512 - 1 - firstBlock) / blockBytes + 1;
  const std::string vhd = dir / "big.vhd";
  {
    std::ofstream(vhd) << "kept";
  }
  for (const std::int64_t blocks : {fitting + 1, size / MiB2}) {
    TChangedDiskAreasList used(KiB64);
    used.AddClusterRange_x64(0, blocks * (MiB2 / KiB64));
    TVirtualDisk_VHD d;
    std::string err;
    EXPECT_FALSE(d.CreateNewDisk_x64(vhd, size, KiB64, Guid(1), 0, "", TGUID{}, 0, &used, err));
    EXPECT_EQ(err, "Disk data of \"" + vhd +
                       "\" would lie more than 2 TiB into the file, beyond what a VHD block table can address");
    EXPECT_EQ(ReadWholeFile(vhd), "kept");
  }
  TChangedDiskAreasList used(KiB64);
  used.AddClusterRange_x64(0, fitting * (MiB2 / KiB64));
  TVirtualDisk_VHD d;
  std::string err;
  EXPECT_TRUE(d.CreateNewDisk_x64(vhd, size, KiB64, Guid(1), 0, "", TGUID{}, 0, &used, err)) << err;
}

// A terabyte disk with two stored clusters: the used-area scan asks once per absent block,
// not once per sector, so it ends at once.
TEST(VhdImage, SparseTerabyteDiskScansQuickly) {
  TTempFolder dir;
  const std::int64_t size = 1LL << 40;
  const std::string vhd = dir / "big.vhd";
  TVirtualDisk_VHD d;
  std::string err;
  ASSERT_TRUE(d.CreateNewDisk_x64(vhd, size, KiB64, Guid(1), 0, "", TGUID{}, 0, nullptr, err));
  TVirtualDiskThreadVars tv;
  TBytes data(KiB64, 0x11);
  const std::int64_t last = size / KiB64 - 1;
  ASSERT_TRUE(d.WriteClusters_x64(tv, 7, data.data(), KiB64, err)) << err;
  ASSERT_TRUE(d.WriteClusters_x64(tv, last, data.data(), KiB64, err)) << err;
  TBackupFilesInfo files;
  ASSERT_TRUE(d.CloseDiskStream(files, err)) << err;
  EXPECT_EQ(QemuInfo(vhd), "");

  TReadVirtualDisk_VHD r(KiB64);
  std::string parent;
  ASSERT_EQ(r.OpenDisk_x64(vhd, "", parent, err), ordOK) << err;
  TChangedDiskAreasList used(0);
  int calls = 0;
  ASSERT_TRUE(r.GetUsedAreas(&used, [&](TReadVirtualDisk*, std::int32_t, bool&) { ++calls; }, err));
  ASSERT_EQ(used.Count(), 2);
  EXPECT_EQ(used.GetFromCluster_x64(0), 7);
  EXPECT_EQ(used.GetFromCluster_x64(1), last);
  EXPECT_EQ(calls, 100);  // every percentage once
}
}  // namespace

namespace {
void SetBE64(TBytes& b, std::size_t at, std::uint64_t v) {
  PutBE32(b.data() + at, static_cast<std::uint32_t>(v >> 32));
  PutBE32(b.data() + at + 4, static_cast<std::uint32_t>(v));
}

void FixFooterSum(TBytes& b, std::size_t at) {
  std::memset(b.data() + at + 64, 0, 4);
  PutBE32(b.data() + at + 64, VHDChecksum(b.data() + at, 512));
}

// Every table entry naming one block would let a small file declare terabytes of stored
// sectors, that block's bitmap walked and its sectors read once per entry: a block named twice,
// or overlapping another, is refused at the open. What qemu-img wrote reads as before.
TEST(VhdImage, BlocksNamedTwiceAreRefused) {
  TTempFolder dir;
  const TBytes data = Pattern(3 * MiB2, KiB64, 4, 0);
  WriteWholeFile(dir / "src.raw", data);
  std::string out;
  ASSERT_EQ(QemuImgConvert({"-f", "raw", "-O", "vpc", "-o", "force_size=on", dir / "src.raw", dir / "good.vhd"}, &out),
            0)
      << out;
  const TBytes good = ReadWholeBytes(dir / "good.vhd");
  const std::size_t bat = static_cast<std::size_t>(GetBE64(good.data() + 512 + 16));
  const std::uint32_t first = GetBE32(good.data() + bat), last = GetBE32(good.data() + bat + 8);
  ASSERT_NE(first, VHDBATUnused);
  ASSERT_NE(last, VHDBATUnused);
  {
    TReadVirtualDisk_VHD r(KiB64);
    std::string parent, err;
    ASSERT_EQ(r.OpenDisk_x64(dir / "good.vhd", "", parent, err), ordOK) << err;
    TBytes back;
    ASSERT_EQ(ReadAllClusters(r, back), "");
    EXPECT_TRUE(back == data);
  }
  const std::uint32_t blockSectors = 1 + MiB2 / 512;  // its bitmap and its sectors
  const struct {
    const char* What;
    std::size_t Entry;
    std::uint32_t Sector;
  } cases[] = {
      {"a block named twice", 2, first},
      {"a block a sector past another", 1, first + 1},
      {"a block whose last sector starts the next", 1, last - blockSectors + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TReadVirtualDisk_VHD r(KiB64);
    std::string parent, err;
    EXPECT_EQ(OpenDamaged(dir, good, [&](TBytes& b) { PutBE32(b.data() + bat + 4 * c.Entry, c.Sector); }, r,
                          parent, err),
              ordError);
    EXPECT_EQ(err, "Invalid BAT of \"" + dir / "bad.vhd" + "\" : blocks overlap");
  }
}

// Sizes and offsets near the signed limit are refused (or the entry passed over) before any
// arithmetic on them; a fixed disk must fit in its file. The sanitizer build runs these too.
TEST(VhdImage, HostileSizesAndOffsetsAreBounded) {
  TTempFolder dir;
  std::string err;
  {
    TVirtualDisk_VHD d;
    ASSERT_TRUE(d.CreateNewDisk_x64(dir / "dyn.vhd", MiB2, KiB64, Guid(1), 0, "", TGUID{}, 0,
                                    nullptr, err));
    ASSERT_EQ(WriteThroughWriter(d, Pattern(MiB2, KiB64, 1, 0)), "");
    TVirtualDisk_VHDFlat f;
    ASSERT_TRUE(f.CreateNewDisk_x64(dir / "fixed.vhd", 4 * KiB64, KiB64, Guid(2), 0, err));
    ASSERT_EQ(WriteThroughWriter(f, Pattern(4 * KiB64, KiB64, 2, 0)), "");
  }
  SetMTime(dir / "dyn.vhd", DiskTimeStampEpoch + 1000);
  {
    TVirtualDisk_VHD c;
    ASSERT_TRUE(c.CreateNewDisk_x64(dir / "child.vhd", MiB2, KiB64, Guid(3), 0,
                                    dir / "dyn.vhd", Guid(1), 1000, nullptr, err));
    ASSERT_EQ(WriteThroughWriter(c, Pattern(MiB2, KiB64, 3, 0), {1}), "");
  }
  const std::uint64_t huge = 0x7FFFFFFFFFFFFE00ull;
  struct Case {
    const char* name;
    const char* file;
    std::function<void(TBytes&)> damage;
    std::string error;  // empty: opens
  };
  const Case cases[] = {
      {"dynamic size", "dyn.vhd",
       [&](TBytes& b) {
         SetBE64(b, b.size() - 512 + 48, huge);
         FixFooterSum(b, b.size() - 512);
       },
       "Invalid disk size (larger than a block table can address)"},
      {"fixed size", "fixed.vhd",
       [&](TBytes& b) {
         SetBE64(b, b.size() - 512 + 48, huge);
         FixFooterSum(b, b.size() - 512);
       },
       "Invalid disk size (larger than the file)"},
      {"fixed size one sector past the file", "fixed.vhd",
       [&](TBytes& b) {
         SetBE64(b, b.size() - 512 + 48, b.size());
         FixFooterSum(b, b.size() - 512);
       },
       "Invalid disk size (larger than the file)"},
      {"locator offset", "child.vhd",
       [&](TBytes& b) {
         SetBE64(b, 512 + 576 + 16, 0x7FFFFFFFFFFFFFFFull);  // the first locator's data
         FixHeaderSum(b);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadVirtualDisk_VHD r(KiB64);
    std::string parent;
    EXPECT_EQ(OpenDamaged(dir, ReadWholeBytes(dir / c.file), c.damage, r, parent, err),
              c.error.empty() ? ordOK : ordError);
    EXPECT_EQ(err, c.error);
    if (c.error.empty()) {
      // The damaged locator is passed over; the others still name the parent.
      EXPECT_EQ(parent, dir / "dyn.vhd");
    }
  }
}
}  // namespace
