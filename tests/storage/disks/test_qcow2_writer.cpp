// QCOW2 writer: every kind of image we write passes qemu-img check and compares equal to its
// source, and reads back through our reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "DiskTestSupport.h"
#include "QCOW2TestTools.h"
#include "storage/disks/ChangedDiskAreasList.h"

using namespace qcow2test;

namespace {

class QCOW2Writer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetLUKSIterationTimeMs(1); }
  TTempFolder dir;

  // Writes the image, then qemu-img check, qemu-img compare and our own read-back.
  void WriteAndCheck(const std::string& name, const std::vector<uint8_t>& data, const TImageSpec& spec,
                     const std::string& password = "") {
    const std::string raw = dir / name + ".raw", img = dir / name + ".qcow2";
    WriteWholeFile(raw, data);
    ASSERT_EQ(WriteImage(img, data, spec), "");
    const std::vector<std::string> pw = {password};
    EXPECT_EQ(QemuCheck(img, pw), "");
    EXPECT_EQ(QemuCompare(img, raw, pw), "");
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadImage({img}, pw, data.size() % 65536 == 0 ? 65536 : 512, back), "");
    EXPECT_TRUE(back == data);
  }
};

TEST_F(QCOW2Writer, EveryKindAtEveryClusterSizeIsCleanAndEqual) {
  struct TCase {
    const char* kind;
    bool compressed, crypted;
    int32_t level;
    std::string cipher;
  };
  const std::vector<TCase> kinds = {
      {"plain", false, false, 0, ""},
      {"compressed", true, false, -1, ""},
      {"legacy-aes", false, true, 0, ""},
      {"luks", false, true, 0, "aes-xts-plain64"},
  };
  for (int32_t cluster : {512, 65536, 2 * 1024 * 1024}) {
    const auto data = MakeDiskData(cluster == 2 * 1024 * 1024 ? 6 * 1024 * 1024 : 2 * 1024 * 1024, cluster);
    for (const TCase& k : kinds) {
      // A LUKS image's header area outgrows a 512-byte first cluster, which qemu refuses to
      // open: our reader alone checks it.
      if (cluster == 512 && !k.cipher.empty()) {
        TImageSpec spec;
        spec.clusterSize = 512;
        spec.crypted = true;
        spec.encryption = {"pass word", k.cipher, "sha256"};
        ASSERT_EQ(WriteImage(dir / "luks512.qcow2", data, spec), "");
        std::vector<uint8_t> back;
        ASSERT_EQ(ReadImage({dir / "luks512.qcow2"}, {"pass word"}, 65536, back), "");
        EXPECT_TRUE(back == data);
        // Version 3 carries the identity record at every cluster size.
        TReadVirtualDisk_QCOW2 r(512);
        std::string parent, err;
        ASSERT_EQ(r.OpenDisk_x64(dir / "luks512.qcow2", "pass word", parent, err), ordOK) << err;
        EXPECT_FALSE(IsNullGUID(r.GetDiskID()));
        continue;
      }
      // Both writing paths at one cluster size; the threaded one elsewhere.
      for (bool threaded : {true, false}) {
        if (!threaded && cluster != 65536) continue;
        SCOPED_TRACE(std::string(k.kind) + " cluster " + std::to_string(cluster) + (threaded ? " threaded" : " direct"));
        TImageSpec spec;
        spec.clusterSize = cluster;
        spec.compressed = k.compressed;
        spec.level = k.level;
        spec.crypted = k.crypted;
        spec.encryption = {k.crypted ? "pass word" : "", k.cipher, k.cipher.empty() ? "" : "sha256"};
        spec.threaded = threaded;
        WriteAndCheck(std::string(k.kind) + std::to_string(cluster), data, spec, k.crypted ? "pass word" : "");
      }
    }
  }
}

TEST_F(QCOW2Writer, RefcountTableOfSeveralClusters) {
  // 512-byte clusters: one refcount block covers 128 KiB, one table cluster 8 MiB of file.
  std::vector<uint8_t> data(20 * 1024 * 1024);
  uint32_t x = 99;
  for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  TImageSpec spec;
  spec.clusterSize = 512;
  spec.threaded = false;
  WriteAndCheck("refs", data, spec);
  const auto file = ReadWholeBytes(dir / "refs.qcow2");
  EXPECT_GE(GetBE32(&file[56]), 3u);  // refcount table clusters
}

TEST_F(QCOW2Writer, LuksEveryModeAndHashQemuReads) {
  const auto data = MakeDiskData(1024 * 1024, 7);
  for (const char* cipher : {"aes128-xts-plain64", "aes256-xts-plain64", "aes-cbc-essiv:sha256",
                             "aes256-cbc-essiv:sha256", "aes-cbc-plain", "aes256-cbc-plain64"}) {
    for (const char* hash : {"sha1", "sha256", "sha512"}) {
      SCOPED_TRACE(std::string(cipher) + " " + hash);
      TImageSpec spec;
      spec.crypted = true;
      spec.encryption = {"pw", cipher, hash};
      WriteAndCheck("luks", data, spec, "pw");
      std::filesystem::remove(dir / "luks.qcow2");
    }
  }
}

TEST_F(QCOW2Writer, HeaderAreaOverSeveralRefcountBlocksIsCountedOnce) {
  // At small clusters the LUKS region alone outgrows one refcount block (cluster/2 clusters):
  // the blocks placed while the header area is counted must be counted once.
  const auto data = MakeDiskData(1024 * 1024, 17);
  for (int32_t cluster : {1024, 2048}) {
    SCOPED_TRACE(cluster);
    TImageSpec spec;
    spec.clusterSize = cluster;
    spec.crypted = true;
    spec.encryption = {"pw", "aes256-xts-plain64", "sha256"};
    WriteAndCheck("luks" + std::to_string(cluster), data, spec, "pw");
  }
}

TEST_F(QCOW2Writer, BackingChainsAreCleanAndReadThrough) {
  // base (plain) <- middle (encrypted) <- top (compressed); each layer changes some clusters.
  // The middle is LUKS, but legacy AES at 512-byte clusters, where qemu cannot open LUKS.
  for (int32_t cluster : {512, 65536, 2 * 1024 * 1024}) {
    SCOPED_TRACE(cluster);
    const std::string n = std::to_string(cluster);
    auto base = MakeDiskData(static_cast<std::size_t>(24) * cluster, 1);
    auto middle = base;
    for (std::size_t c : {1u, 5u, 6u, 20u})
      for (int32_t i = 0; i < cluster; ++i) middle[c * cluster + i] = static_cast<uint8_t>(i * 7 + c);
    auto top = middle;
    for (std::size_t c : {5u, 9u}) std::fill_n(top.begin() + static_cast<std::ptrdiff_t>(c * cluster), cluster, 0xAB);
    std::fill_n(top.begin() + 20 * cluster, cluster, 0);  // a zeroed cluster must hide the parent's
    TImageSpec b;
    b.clusterSize = cluster;
    b.diskID = TGUID{1, 2, 3, {4}};
    ASSERT_EQ(WriteImage(dir / "base" + n + ".qcow2", base, b), "");

    // Write only the changed clusters of a layer through the direct path.
    auto writeLayer = [&](const std::string& file, const std::vector<uint8_t>& now, const std::vector<uint8_t>& before,
                          TImageSpec spec) {
      TVirtualDisk_QCOW2 w;
      std::string err;
      if (!w.CreateNewDisk_x64(file, static_cast<int64_t>(now.size()), cluster, true,
                               TContainerOptions{dfmQCOW2, spec.compressed, spec.level, spec.crypted, spec.encryption},
                               spec.diskID, 2000, spec.parentName, "qcow2", spec.parentID, 1000, nullptr, err))
        return err;
      TVirtualDiskThreadVars vars;
      for (std::size_t c = 0; c * cluster < now.size(); ++c)
        if (!std::equal(now.begin() + c * cluster, now.begin() + (c + 1) * cluster, before.begin() + c * cluster) &&
            !w.WriteClusters_x64(vars, static_cast<int64_t>(c), now.data() + c * cluster, cluster, err))
          return err;
      TBackupFilesInfo files;
      return w.CloseDiskStream(files, err) ? std::string() : err;
    };
    TImageSpec m;
    m.crypted = true;
    m.encryption = {"mid pw", cluster == 512 ? "" : "aes-xts-plain64", "sha256"};
    m.diskID = TGUID{5, 6, 7, {8}};
    m.parentName = "base" + n + ".qcow2";
    m.parentID = b.diskID;
    const std::string middleFile = dir / "middle" + n + ".qcow2", topFile = dir / "top" + n + ".qcow2";
    ASSERT_EQ(writeLayer(middleFile, middle, base, m), "");
    TImageSpec t;
    t.compressed = true;
    t.level = 6;
    t.diskID = TGUID{9, 10, 11, {12}};
    t.parentName = middleFile;  // absolute, the other as stored relative
    t.parentID = m.diskID;
    ASSERT_EQ(writeLayer(topFile, top, middle, t), "");

    const std::string raw = dir / "top" + n + ".raw";
    WriteWholeFile(raw, top);
    EXPECT_EQ(QemuCheck(middleFile, {"mid pw"}), "");
    EXPECT_EQ(QemuCheck(topFile, {"", "mid pw"}), "");
    EXPECT_EQ(QemuCompare(topFile, raw, {"", "mid pw"}), "");
    std::vector<uint8_t> back;
    ASSERT_EQ(ReadImage({topFile, middleFile, dir / "base" + n + ".qcow2"}, {"", "mid pw", ""}, cluster, back),
              "");
    EXPECT_TRUE(back == top);
    std::filesystem::remove(raw);

    // A wrong parent is refused by identity, which 512-byte version-2 images do not carry.
    if (cluster == 512) continue;
    TReadVirtualDisk_QCOW2 topR(cluster), baseR(cluster);
    std::string parent, err;
    ASSERT_EQ(topR.OpenDisk_x64(topFile, "", parent, err), ordOK);
    EXPECT_EQ(parent, middleFile);
    ASSERT_EQ(baseR.OpenDisk_x64(dir / "base" + n + ".qcow2", "", parent, err), ordOK);
    EXPECT_FALSE(topR.SetParentDisk(&baseR, err));
    EXPECT_EQ(err, "Parent disk ID is other than wanted");
    EXPECT_FALSE(baseR.SetParentDisk(&topR, err));
    EXPECT_EQ(err, "Parent is not required (disk is not \"differencing disk\")");
  }
}

TEST_F(QCOW2Writer, LongBackingNameTakesFurtherHeaderClusters) {
  const auto base = MakeDiskData(64 * 1024, 4);
  TImageSpec b;
  b.clusterSize = 512;
  ASSERT_EQ(WriteImage(dir / "base.qcow2", base, b), "");
  std::string name;
  for (int i = 0; i < 300; ++i) name += "./";
  name += "base.qcow2";  // 610 bytes: past the end of a 512-byte first cluster
  auto top = base;
  std::fill_n(top.begin() + 4096, 512, 0x3C);
  TVirtualDisk_QCOW2 w;
  std::string err;
  ASSERT_TRUE(w.CreateNewDisk_x64(dir / "top.qcow2", static_cast<int64_t>(top.size()), 512, false,
                                  TContainerOptions{dfmQCOW2, false, 0, false, {}}, TGUID{}, 0, name, "qcow2", TGUID{},
                                  0, nullptr, err));
  TVirtualDiskThreadVars vars;
  ASSERT_TRUE(w.WriteClusters_x64(vars, 8, top.data() + 4096, 512, err)) << err;
  TBackupFilesInfo files;
  ASSERT_TRUE(w.CloseDiskStream(files, err)) << err;
  const auto file = ReadWholeBytes(dir / "top.qcow2");
  EXPECT_EQ(GetBE32(&file[16]), name.size());
  EXPECT_EQ(GetBE64(&file[40]), 1024u);  // the L1 table follows two header clusters
  // qemu wants the name inside the first cluster, so our reader alone opens this image.
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadImage({dir / "top.qcow2", dir / "base.qcow2"}, {}, 512, back), "");
  EXPECT_TRUE(back == top);
}

TEST_F(QCOW2Writer, CreationRefusalsLeaveNoFile) {
  struct TCase {
    int32_t cluster;
    bool compressed;
    int32_t level;
    bool crypted;
    TDiskEncryption enc;
    std::string error;
    int64_t size = 1 << 20;
  };
  // 512-byte clusters: one L1 entry maps 32 KiB, so 128 GiB fill the largest L1 table readers open.
  const int64_t largestAt512 = int64_t{128} << 30;
  const std::vector<TCase> cases = {
      {1 << 22, false, 0, false, {}, "Invalid cluster size - must be 2^n, where 9 <= n <= 21"},
      {1000, false, 0, false, {}, "Invalid cluster size - must be 2^n, where 9 <= n <= 21"},
      {256, false, 0, false, {}, "Invalid cluster size - must be 2^n, where 9 <= n <= 21"},
      {65536, true, -1, true, {"pw", "aes-xts-plain64", "sha256"},
       "Compression cannot be combined with encryption in a QCOW2 image"},
      {65536, true, 9, true, {"pw", "", ""}, "Compression cannot be combined with encryption in a QCOW2 image"},
      {65536, false, 0, true, {"pw", "aes-cfb", "sha256"},
       "Init LUKS encryption fail : Unsupported LUKS AES cipher mode \"cfb\""},
      {65536, false, 0, true, {"", "aes-xts-plain64", "sha256"}, "Init LUKS encryption fail : Password not specified"},
      {65536, false, 0, true, {"", "", ""}, "Init AES encryption fail : Password not specified"},
      {512, false, 0, false, {}, "Disk size is too large for the cluster size", largestAt512 + 512},
  };
  for (const TCase& c : cases) {
    TVirtualDisk_QCOW2 w;
    std::string err;
    const std::string file = dir / "refused.qcow2";
    EXPECT_FALSE(w.CreateNewDisk_x64(file, c.size, c.cluster, false,
                                     TContainerOptions{dfmQCOW2, c.compressed, c.level, c.crypted, c.enc}, TGUID{}, 0,
                                     "", "", TGUID{}, 0, nullptr, err));
    EXPECT_EQ(err, c.error);
    EXPECT_FALSE(std::filesystem::exists(file)) << c.error;
  }
  // The largest disk still allowed opens in qemu and in our reader.
  const std::string largest = dir / "largest.qcow2";
  TVirtualDisk_QCOW2 w;
  std::string err;
  TBackupFilesInfo files;
  ASSERT_TRUE(w.CreateNewDisk_x64(largest, largestAt512, 512, false, TContainerOptions{dfmQCOW2, false, 0, false, {}},
                                  TGUID{}, 0, "", "", TGUID{}, 0, nullptr, err))
      << err;
  ASSERT_TRUE(w.CloseDiskStream(files, err)) << err;
  EXPECT_EQ(QemuCheck(largest), "");
  TReadVirtualDisk_QCOW2 r(512);
  std::string parent;
  EXPECT_EQ(r.OpenDisk_x64(largest, "", parent, err), ordOK) << err;
}

TEST_F(QCOW2Writer, FailureAfterCreatingTheFileRemovesIt) {
  // A used-area list far beyond what the file system allows makes the size reservation fail.
  TChangedDiskAreasList used(65536);
  used.AddClusterRange_x64(0, int64_t{1} << 40);
  TVirtualDisk_QCOW2 w;
  std::string err;
  const std::string file = dir / "huge.qcow2";
  EXPECT_FALSE(w.CreateNewDisk_x64(file, int64_t{1} << 50, 65536, false,
                                   TContainerOptions{dfmQCOW2, false, 0, false, {}}, TGUID{}, 0, "", "", TGUID{}, 0,
                                   &used, err));
  EXPECT_NE(err.find("huge.qcow2"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(file));
  std::vector<std::string> files;
  w.AppendDiskFiles(files);
  EXPECT_TRUE(files.empty());
}

TEST_F(QCOW2Writer, LevelZeroWithEncryptionWritesEncryptedImage) {
  TVirtualDisk_QCOW2 w;
  TImageSpec spec;
  spec.compressed = true;
  spec.level = 0;
  spec.crypted = true;
  spec.encryption = {"pw", "aes-xts-plain64", "sha256"};
  const auto data = MakeDiskData(512 * 1024, 3);
  ASSERT_EQ(WriteImage(dir / "l0.qcow2", data, spec, &w), "");
  EXPECT_EQ(w.CryptMethod(), QCOW2CryptLUKS);
  const auto file = ReadWholeBytes(dir / "l0.qcow2");
  EXPECT_EQ(GetBE32(&file[4]), 3u);  // LUKS images are version 3
  WriteWholeFile(dir / "l0.raw", data);
  EXPECT_EQ(QemuCompare(dir / "l0.qcow2", dir / "l0.raw", {"pw"}), "");
  // The plain data is nowhere in the file.
  const std::string needle = "backup data backup data";
  EXPECT_EQ(std::search(file.begin(), file.end(), needle.begin(), needle.end()), file.end());
  // The password-check block belongs to legacy AES: a LUKS image's identity record has a zero
  // crypt GUID and check block.
  const uint8_t drav[4] = {'D', 'R', 'A', 'V'};
  const auto ext = std::search(file.begin(), file.begin() + 65536, drav, drav + 4);
  ASSERT_NE(ext, file.begin() + 65536);
  EXPECT_TRUE(std::all_of(ext + 8 + 44, ext + 8 + 572, [](uint8_t b) { return b == 0; }));
}

TEST_F(QCOW2Writer, DiskSizeNotAMultipleOfTheCluster) {
  // 1 MiB and 1.5 KiB: the last cluster is mapped whole, the disk keeps its size.
  auto data = MakeDiskData(1024 * 1024 + 1536, 8);
  data.back() = 1;
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    TImageSpec spec;
    spec.compressed = compressed;
    spec.level = compressed ? -1 : 0;
    WriteAndCheck(compressed ? "odd-c" : "odd", data, spec);
    const auto file = ReadWholeBytes((dir / std::string(compressed ? "odd-c" : "odd") + ".qcow2"));
    EXPECT_EQ(GetBE64(&file[24]), data.size());
    EXPECT_EQ(L2Entries(file).size(), 8192u);  // one L2 table maps the 17 clusters
    EXPECT_NE(L2Entries(file)[16], 0u);
  }
}

// At every level, whichever library the deflate table chose for it, the image is clean and equal
// to its source in qemu-img and our reader, and every compressed cluster inflates to its source
// with a strict 4 KiB window: a match reaching further back would be lost to readers that keep
// only the window.
TEST_F(QCOW2Writer, EveryLevelsClustersInflateWithAStrictFourKiBWindow) {
  const int32_t cluster = 65536;
  std::vector<uint8_t> data = FarRepeats(12 * cluster, 5);
  const auto mixed = MakeDiskData(12 * cluster, 11);
  data.insert(data.end(), mixed.begin(), mixed.end());
  for (const int32_t level : {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    TImageSpec spec;
    spec.compressed = true;
    spec.level = level;
    const std::string name = "level" + std::to_string(level);
    WriteAndCheck(name, data, spec);
    const auto file = ReadWholeBytes(dir / name + ".qcow2");
    const auto found = CompressedClusters(file);
    EXPECT_GE(found.size(), 12u);
    for (const TCompressedCluster& c : found) {
      ASSERT_LT(c.Offset, file.size());
      const std::vector<uint8_t> want(data.begin() + c.Cluster * cluster, data.begin() + (c.Cluster + 1) * cluster);
      EXPECT_EQ(StrictInflate4K(&file[c.Offset], std::min<std::size_t>(c.Size, file.size() - c.Offset), want), "")
          << "cluster " << c.Cluster;
    }
  }
}

TEST_F(QCOW2Writer, ZeroClustersIncompressibleClustersAndOrder) {
  const int32_t cluster = 65536;
  std::vector<uint8_t> data(8 * cluster, 0);
  uint32_t x = 5;
  for (int32_t i = 0; i < cluster; ++i) data[3 * cluster + i] = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  // Unallocated when zero clusters are not stored: header, L1, one L2, one data cluster,
  // refcount block and table.
  for (bool store : {false, true}) {
    for (bool compressed : {false, true}) {
      TImageSpec spec;
      spec.storeZeroed = store;
      spec.compressed = compressed;
      spec.level = compressed ? -1 : 0;
      const std::string img = dir / "z.qcow2";
      std::filesystem::remove(img);
      ASSERT_EQ(WriteImage(img, data, spec), "");
      EXPECT_EQ(QemuCheck(img), "");
      const auto size = std::filesystem::file_size(img);
      if (!store) {
        // The random cluster does not deflate, so it is stored whole even when compressing.
        EXPECT_EQ(size, 6u * cluster) << compressed;
      } else if (!compressed) {
        EXPECT_EQ(size, 13u * cluster);
      } else {
        EXPECT_LT(size, 13u * cluster);
      }
    }
  }
  TVirtualDisk_QCOW2 w;
  std::string err;
  ASSERT_TRUE(w.CreateNewDisk_x64(dir / "o.qcow2", 8 * cluster, cluster, false,
                                  TContainerOptions{dfmQCOW2, false, 0, false, {}}, TGUID{}, 0, "", "", TGUID{}, 0,
                                  nullptr, err));
  TVirtualDiskThreadVars vars;
  ASSERT_TRUE(w.WriteClusters_x64(vars, 5, data.data() + 3 * cluster, cluster, err));
  EXPECT_FALSE(w.WriteClusters_x64(vars, 5, data.data(), cluster, err));
  EXPECT_EQ(err, "Cluster is already written");
  EXPECT_FALSE(w.WriteClusters_x64(vars, 4, data.data(), cluster, err));
  EXPECT_FALSE(w.WriteClusters_x64(vars, 6, data.data(), 1000, err));
  EXPECT_EQ(err, "Invalid count of bytes");
  // A writer let go without closing leaves an empty file, not a half-written image.
  w.Clear();
  EXPECT_EQ(std::filesystem::file_size(dir / "o.qcow2"), 0u);
}

TEST_F(QCOW2Writer, EmptyImageAndIdentityExtensionPresence) {
  for (int32_t cluster : {512, 4096}) {
    const std::string img = dir / "e" + std::to_string(cluster) + ".qcow2";
    TImageSpec spec;
    spec.clusterSize = cluster;
    spec.diskID = TGUID{0x11, 0x22, 0x33, {0x44}};
    ASSERT_EQ(WriteImage(img, std::vector<uint8_t>(1024 * 1024, 0), spec), "");
    EXPECT_EQ(QemuCheck(img), "");
    EXPECT_EQ(std::filesystem::file_size(img) % cluster, 0u);
    TReadVirtualDisk_QCOW2 r(cluster);
    std::string parent, err;
    ASSERT_EQ(r.OpenDisk_x64(img, "", parent, err), ordOK) << err;
    // A 512-byte version-2 image has no room for the identity extension.
    EXPECT_EQ(IsNullGUID(r.GetDiskID()), cluster == 512);
    TChangedDiskAreasList used(cluster);
    ASSERT_TRUE(r.GetUsedAreas(&used, nullptr, err));
    EXPECT_EQ(used.Count(), 0);
  }
}

TEST_F(QCOW2Writer, LegacyPasswordCheckNeedsTheIdentityBlock) {
  const auto data = MakeDiskData(256 * 1024, 11);
  for (int32_t cluster : {512, 65536}) {
    const std::string img = dir / "legacy" + std::to_string(cluster) + ".qcow2";
    TImageSpec spec;
    spec.clusterSize = cluster;
    spec.crypted = true;
    spec.encryption = {"right", "", ""};
    ASSERT_EQ(WriteImage(img, data, spec), "");
    TReadVirtualDisk_QCOW2 r(512);
    std::string parent, err;
    if (cluster == 512) {
      EXPECT_EQ(r.OpenDisk_x64(img, "wrong", parent, err), ordOK);
      EXPECT_NE(r.OpenWarning(), "");
    } else {
      EXPECT_EQ(r.OpenDisk_x64(img, "wrong", parent, err), ordInvalidPassword);
      EXPECT_EQ(err, "Invalid password");
    }
    EXPECT_EQ(r.OpenDisk_x64(img, "", parent, err), ordInvalidPassword);
    EXPECT_EQ(r.OpenDisk_x64(img, "right", parent, err), ordOK);
    EXPECT_EQ(r.OpenWarning().empty(), cluster != 512);
  }
}

}  // namespace
