// QCOW2 reader: images qemu-img writes read back byte-exact; damaged headers are refused with
// their texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>

#include "QCOW2TestTools.h"
#include "tests/support/QemuImg.h"
#include "storage/disks/ChangedDiskAreasList.h"

using namespace qcow2test;

namespace {

// Each test gets its own temporary folder. The LUKS iteration time is set once, before the first
// test, to keep key derivation short for images our own writer encrypts; images from qemu-img take
// theirs from encrypt.iter-time instead.
class QCOW2Reader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SetLUKSIterationTimeMs(1); }
  TTempFolder dir;
};

// Defines the secret under the id s0, the name the encrypted cases refer to with
// encrypt.key-secret=s0; the two must stay the same.
std::vector<std::string> Secret(const std::string& pw) {
  return {"--object", "secret,id=s0,data=" + pw};
}

// One 3 MiB source goes through qemu-img once per case and must come back equal. At 4 KiB clusters
// an L2 table maps 2 MiB, so that image needs two tables, while 64 KiB clusters need one.
TEST_F(QCOW2Reader, ReadsWhatQemuWrites) {
  const auto data = MakeDiskData(3 * 1024 * 1024, 21);
  const std::string raw = dir / "src.raw";
  WriteWholeFile(raw, data);
  struct TCase {
    const char* name;
    std::vector<std::string> args;
    std::string password;
  };
  const std::vector<TCase> cases = {
      {"v2", {"-o", "compat=0.10"}, ""},
      {"v3", {"-o", "compat=1.1"}, ""},
      {"v3-4k", {"-o", "compat=1.1,cluster_size=4096"}, ""},
      {"compressed-v2", {"-c", "-o", "compat=0.10"}, ""},
      {"compressed-v3", {"-c", "-o", "compat=1.1,cluster_size=2M"}, ""},
      {"aes", {"-o", "encrypt.format=aes,encrypt.key-secret=s0"}, "legacy pw"},
      {"luks", {"-o", "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10"}, "luks pw"},
      {"luks-cbc",
       {"-o", "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10,encrypt.cipher-alg=aes-128,"
              "encrypt.cipher-mode=cbc,encrypt.ivgen-alg=essiv,encrypt.ivgen-hash-alg=sha256,encrypt.hash-alg=sha1"},
       "luks pw"},
  };
  // qemu-img measures its key derivation for seconds: convert side by side.
  std::vector<std::future<std::string>> runs;
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"qemu-img", "convert", "-O", "qcow2"};
    if (!c.password.empty())
      for (auto& a : Secret(c.password)) args.push_back(a);
    for (auto& a : c.args) args.push_back(a);
    args.push_back(raw);
    args.push_back(dir / std::string(c.name) + ".qcow2");
    // The arguments are captured by copy because the vector ends with this pass of the loop while
    // the thread still runs. The result is empty on success and otherwise qemu-img's output, so a
    // failed comparison below shows the reason.
    runs.push_back(std::async(std::launch::async, [args] {
      std::string out;
      return RunQemuImg(args, &out) == 0 ? std::string() : out;
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.name);
    // Waits for this case's conversion. If the assertion leaves the test early, the destructors of
    // the remaining futures still wait for their runs, so the folder is not removed under a
    // working qemu-img.
    ASSERT_EQ(runs[i].get(), "");
    const std::string img = dir / std::string(c.name) + ".qcow2";
    // Compressed cases are recognized by their first argument, so "-c" has to stay in front in the
    // table; elsewhere in the list it would silently skip these checks.
    if (c.args.front() == "-c") {
      // qemu packs compressed data byte by byte and ends the file inside its last sector: some
      // offsets are odd (bit 0, the zero flag of standard entries, is then part of the offset)
      // and the last data's sector count passes the end of the file.
      const auto file = ReadWholeBytes(img);
      // Header bytes 20 to 23 hold cluster_bits in big-endian order: 16 for 64 KiB clusters, 21
      // for 2 MiB.
      const uint32_t bits = GetBE32(&file[20]);
      bool oddOffset = false, pastEnd = false;
      for (uint64_t e : L2Entries(file)) {
        if (!(e & QCOW2OflagCompressed)) continue;
        // The split between offset and sector count in a compressed entry moves with the cluster
        // size. With 16 cluster bits the offset takes the low 54 bits and the count the next 8;
        // with 21 it is 49 and 13. The count is stored less one, hence the added 1.
        const uint64_t offset = e & ((uint64_t{1} << (70 - bits)) - 1);
        const uint64_t sectors = ((e >> (70 - bits)) & ((uint64_t{1} << (bits - 8)) - 1)) + 1;
        oddOffset |= (offset & 1) != 0;
        pastEnd |= offset + sectors * 512 > file.size();
      }
      EXPECT_TRUE(oddOffset);
      EXPECT_TRUE(pastEnd);
    }
    // The reader's cluster size is independent of the image's. A 64 KiB read of the 4 KiB image
    // gathers 16 clusters, and a 4 KiB read of the 2 MiB image takes one part in 512 of a cluster,
    // so both directions are covered.
    for (int32_t readerCluster : {4096, 65536}) {
      std::vector<uint8_t> back;
      ASSERT_EQ(ReadImage({img}, {c.password}, readerCluster, back), "");
      EXPECT_TRUE(back == data);
    }
    if (!c.password.empty()) {
      TReadVirtualDisk_QCOW2 r(65536);
      std::string parent, err;
      // Appending a character gives a password that differs from the right one in every encrypted
      // case.
      const TOpenReadDiskResult res = r.OpenDisk_x64(img, c.password + "x", parent, err);
      // qemu's legacy images carry no password check: only a warning tells.
      if (std::string(c.name) == "aes") {
        EXPECT_EQ(res, ordOK);
        EXPECT_NE(r.OpenWarning(), "");
      } else {
        EXPECT_EQ(res, ordInvalidPassword);
        EXPECT_EQ(err, "Invalid password");
      }
    }
  }
}

// Runs a two-image chain first through ReadImage, then through two readers joined by hand, to see
// what the overlay answers before and after it has its parent.
TEST_F(QCOW2Reader, QemuBackingChainsZeroClustersAndUsedAreas) {
  const int32_t cluster = 65536;
  auto data = MakeDiskData(2 * 1024 * 1024, 33);
  // Cluster 3 of the base holds data, the overlay turns it into a zero cluster; cluster 7 is
  // written in the overlay; clusters 10 and 11 are absent everywhere; cluster 12 is written in
  // the overlay and then zeroed there, which keeps its place in the file beside the zero flag.
  std::fill_n(data.begin() + 3 * cluster, cluster, 0x5A);
  std::fill_n(data.begin() + 10 * cluster, 2 * cluster, 0);
  WriteWholeFile(dir / "base.raw", data);
  std::string out;
  ASSERT_EQ(RunProcess({"qemu-img", "convert", "-O", "qcow2", "-o", "compat=1.1", dir / "base.raw", dir / "base.qcow2"}, &out), 0) << out;
  // The backing name is stored relative, so the reader must report it as written and also offer it
  // resolved against the overlay's own folder. With no size given, the overlay takes the size of
  // its base.
  ASSERT_EQ(RunProcess({"qemu-img", "create", "-f", "qcow2", "-o", "compat=1.1", "-b", "base.qcow2", "-F", "qcow2",
                 dir / "top.qcow2"},
                &out),
            0)
      << out;
  // The offsets are cluster numbers times 65536: 196608 is cluster 3, 458752 is cluster 7 and
  // 786432 is cluster 12.
  ASSERT_EQ(RunProcess({"qemu-io", "-f", "qcow2", "-c", "write -z 196608 65536", "-c", "write -P 0x77 458752 65536",
                     "-c", "write -P 0x66 786432 65536", "-c", "write -z 786432 65536", dir / "top.qcow2"},
                &out),
            0)
      << out;
  auto expected = data;
  std::fill_n(expected.begin() + 3 * cluster, cluster, 0);
  std::fill_n(expected.begin() + 7 * cluster, cluster, 0x77);
  std::fill_n(expected.begin() + 12 * cluster, cluster, 0);
  // One L2 table at 64 KiB clusters has 8192 entries and maps 512 MiB, so for this disk the index
  // of an entry is the cluster number. Entry 12 keeps an offset to the 0x66 data: a reader that
  // followed it without looking at the zero flag would return old bytes.
  const auto entries = L2Entries(ReadWholeBytes(dir / "top.qcow2"));
  EXPECT_EQ(entries[3], QCOW2OflagZero);
  EXPECT_EQ(entries[12] & (QCOW2OflagCompressed | QCOW2OflagZero), QCOW2OflagZero);
  EXPECT_NE(entries[12] & QCOW2OffsetMask, 0u);

  std::vector<uint8_t> back;
  ASSERT_EQ(ReadImage({dir / "top.qcow2", dir / "base.qcow2"}, {}, cluster, back), "");
  EXPECT_TRUE(back == expected);

  TReadVirtualDisk_QCOW2 top(cluster), base(cluster);
  std::string parent, err;
  ASSERT_EQ(top.OpenDisk_x64(dir / "top.qcow2", "", parent, err), ordOK);
  EXPECT_EQ(parent, "base.qcow2");
  EXPECT_EQ(top.ParentFileNameCandidates(), std::vector<std::string>{dir / "base.qcow2"});
  EXPECT_EQ(top.GetParentFileFormat(), "qcow2");
  ASSERT_EQ(base.OpenDisk_x64(dir / "base.qcow2", "", parent, err), ordOK);
  TVirtualDiskThreadVars vars;
  std::vector<uint8_t> buf(cluster);
  bool unused = true, zeroed = false;
  // Without its parent a differencing image's clusters cannot be read; a single sector that
  // the image does not hold reads as unused zeros.
  EXPECT_FALSE(top.ReadCluster_x64(vars, 0, buf.data(), unused, zeroed, err));
  EXPECT_EQ(err, "Disk parent is not specified");
  // The filler makes sure the zeros checked below were written by the call. Only the first 512
  // bytes are compared, as a sector read fills no more than that.
  buf.assign(buf.size(), 0xEE);
  ASSERT_TRUE(top.ReadSector_x64(vars, 0, buf.data(), unused, zeroed, err)) << err;
  EXPECT_TRUE(unused && zeroed);
  EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 512, [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(top.SetParentDisk(&base, err)) << err;
  struct TFlags {
    int64_t cluster;
    bool unused, zeroed;
  };
  // The two flags answer different questions. Clusters 3 and 12 are explicit zeros, so they are in
  // use yet zeroed; 7 comes from the overlay and 0 from the base, both as data; 10 is in neither
  // image, so both flags are set.
  for (const TFlags& f :
       std::vector<TFlags>{{3, false, true}, {12, false, true}, {7, false, false}, {0, false, false}, {10, true, true}}) {
    ASSERT_TRUE(top.ReadCluster_x64(vars, f.cluster, buf.data(), unused, zeroed, err)) << err;
    EXPECT_EQ(unused, f.unused) << f.cluster;
    EXPECT_EQ(zeroed, f.zeroed) << f.cluster;
  }
  TChangedDiskAreasList used(cluster);
  ASSERT_TRUE(top.GetUsedAreas(&used, nullptr, err)) << err;
  // Everything but the all-zero clusters qemu left out of the base; the zero cluster counts.
  int64_t total = 0;
  // Each range covers its first cluster up to, but not including, first plus count. Cluster 10
  // must lie in none of them, and the counts are summed for the comparison below.
  for (int64_t i = 0; i < used.Count(); ++i) {
    EXPECT_FALSE(used.GetFromCluster_x64(i) <= 10 && 10 < used.GetFromCluster_x64(i) + used.GetClustersCount_x64(i));
    total += used.GetClustersCount_x64(i);
  }
  // The expected number comes from the source bytes: 2 MiB are 32 clusters of 64 KiB, and each
  // comparison adds 0 or 1. Cluster 12 counts whatever the base holds there, because the overlay
  // has an entry for it.
  int64_t nonZero = 0;
  for (int64_t c = 0; c < 32; ++c)
    nonZero += c == 3 || c == 12 || !std::all_of(data.begin() + c * cluster, data.begin() + (c + 1) * cluster, [](uint8_t b) { return b == 0; });
  EXPECT_EQ(total, nonZero);
}

// A disk size off the reader's cluster grid (restores read at 64 KiB): the last cluster holds
// the disk's tail and zeros past the end, as for the other containers.
TEST_F(QCOW2Reader, DiskSizesOffTheClusterGridRead) {
  // The extra 1536 bytes are three sectors, so the size fits the 512-byte grid but none of the
  // larger ones. At 64 KiB the disk is 160 full clusters and a tail of 1536 bytes.
  const int64_t size = 10 * 1024 * 1024 + 1536;
  const auto data = MakeDiskData(static_cast<std::size_t>(size), 41);
  WriteWholeFile(dir / "src.raw", data);
  TImageSpec ours;
  ASSERT_EQ(WriteImage(dir / "ours.qcow2", data, ours), "");
  std::string out;
  for (const char* opts : {"cluster_size=512", "cluster_size=65536", "cluster_size=2M"}) {
    // Cutting the 13 characters of "cluster_size=" leaves 512, 65536 or 2M as the file name, which
    // the list of images below relies on.
    std::vector<std::string> args = {"qemu-img", "convert", "-O", "qcow2", "-o", opts, dir / "src.raw",
                                     dir / std::string(opts).substr(13) + ".qcow2"};
    ASSERT_EQ(RunProcess(args, &out), 0) << out;
  }
  ASSERT_EQ(RunProcess({"qemu-img", "convert", "-c", "-O", "qcow2", dir / "src.raw", dir / "c.qcow2"}, &out), 0)
      << out;
  for (const char* img : {"ours", "512", "65536", "2M", "c"}) {
    // Three times 64 KiB shows that the reader's cluster need not be a power of two. Its last
    // cluster then starts at 53 * 196608 and holds 67072 bytes of the disk, one full 64 KiB
    // cluster and the 1536-byte tail.
    for (int32_t readerCluster : {4096, 65536, 3 * 65536}) {
      SCOPED_TRACE(std::string(img) + " at " + std::to_string(readerCluster));
      std::vector<uint8_t> back;
      ASSERT_EQ(ReadImage({dir / std::string(img) + ".qcow2"}, {}, readerCluster, back), "");
      // Vector equality compares lengths as well, so the zeros past the end of the disk must not
      // show up in the result.
      EXPECT_TRUE(back == data);
    }
  }
  // The tail cluster of a chain: the overlay's part, then the base's, then zeros.
  ASSERT_EQ(RunProcess({"qemu-img", "create", "-f", "qcow2", "-b", "65536.qcow2", "-F", "qcow2", dir / "top.qcow2"},
                    &out),
            0)
      << out;
  // Overwrites just the last sector of the disk, so the rest of the tail cluster must still show
  // the base's bytes.
  ASSERT_EQ(RunProcess({"qemu-io", "-f", "qcow2", "-c", "write -P 0x33 " + std::to_string(size - 512) + " 512",
                     dir / "top.qcow2"},
                    &out),
            0)
      << out;
  auto expected = data;
  std::fill_n(expected.end() - 512, 512, 0x33);
  std::vector<uint8_t> back;
  ASSERT_EQ(ReadImage({dir / "top.qcow2", dir / "65536.qcow2"}, {}, 65536, back), "");
  EXPECT_TRUE(back == expected);
}

// Builds valid images, damages one thing in a copy of each and expects the exact error text. Since
// the whole text is compared, a case also fixes which check reports first, so reordering the
// checks in the reader can change the outcome here.
TEST_F(QCOW2Reader, DamagedHeadersAreRefusedWithTheirTexts) {
  TImageSpec spec;
  spec.clusterSize = 65536;
  ASSERT_EQ(WriteImage(dir / "good.qcow2", MakeDiskData(1024 * 1024, 5), spec), "");
  const auto good = ReadWholeBytes(dir / "good.qcow2");
  std::string out;
  ASSERT_EQ(RunProcess({"qemu-img", "convert", "-O", "qcow2", "-o", "compat=1.1", dir / "good.qcow2", dir / "v3.qcow2"}, &out), 0);
  const auto v3 = ReadWholeBytes(dir / "v3.qcow2");
  TImageSpec luksSpec;
  luksSpec.crypted = true;
  luksSpec.encryption = {"pw", "aes-xts-plain64", "sha256"};
  ASSERT_EQ(WriteImage(dir / "luks.qcow2", MakeDiskData(256 * 1024, 6), luksSpec), "");
  const auto luks = ReadWholeBytes(dir / "luks.qcow2");
  // Data of the full-disk-encryption extension: region offset, region length.
  const uint8_t fdeType[4] = {0x05, 0x37, 0xBE, 0x77};
  // An extension starts with a 4-byte type and a 4-byte length, so its data begins 8 bytes after
  // the match. The region's offset is then at fde and its length at fde + 8.
  const std::size_t fde = static_cast<std::size_t>(
      std::search(luks.begin(), luks.begin() + 65536, fdeType, fdeType + 4) - luks.begin() + 8);
  const std::size_t region = static_cast<std::size_t>(GetBE64(&luks[fde]));
  // The damage works on a copy of the source image. The reader's cluster size comes last with a
  // default, so only the case that tests a bad value has to give one.
  struct TCase {
    const char* what;
    const std::vector<uint8_t>* source;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;
    int32_t readerCluster = 65536;
  };
  // Header bytes 40 to 47 hold the file offset of the L1 table, whose entries are 8 bytes each;
  // byte 7 of an entry is its lowest.
  const uint32_t l1 = static_cast<uint32_t>(GetBE64(&good[40]));
  // 4 KiB clusters: each L2 table maps 2 MiB, so a 3 MiB disk has two.
  TImageSpec small;
  small.clusterSize = 4096;
  ASSERT_EQ(WriteImage(dir / "two.qcow2", MakeDiskData(3 * 1024 * 1024, 7), small), "");
  const auto twoTables = ReadWholeBytes(dir / "two.qcow2");
  const uint32_t l1Two = static_cast<uint32_t>(GetBE64(&twoTables[40]));
  // The overlap cases rewrite the second L1 entry, so it must name a table to begin with; an
  // all-zero stretch of source data could have left it empty.
  ASSERT_NE(GetBE64(&twoTables[l1Two + 8]), 0u);
  // Fields are big-endian, so changing a field's last byte changes its lowest bits: byte 31 set to
  // 1 turns a 1 MiB disk size into 1 MiB + 1. The good image's extensions start at 72, with the
  // length in bytes 76 to 79, so 0x7F in byte 76 claims about 2 GiB. A file cut to 65536 bytes
  // lacks the single 8-byte L1 entry behind it, hence 65544. Adding 512 to an L2 offset keeps its
  // low 9 bits clear, so the entry itself passes and the overlap is what gets reported.
  const std::vector<TCase> cases = {
      {"short", &good, [](auto& f) { f.resize(79); }, "File size < 80B"},
      {"magic", &good, [](auto& f) { f[3] = 0xFA; }, "Invalid header magic"},
      {"version 4", &good, [](auto& f) { f[7] = 4; }, "Unsupported header version"},
      {"refcount order 5", &v3, [](auto& f) { f[99] = 5; }, "Unsupported refcount_order 5, only 4 is supported"},
      {"dirty bit", &v3, [](auto& f) { f[79] |= 1; }, "Unsupported file features 0x1"},
      {"header length", &v3, [](auto& f) { f[103] = 100; }, "Invalid header size"},
      {"cluster bits 22", &good, [](auto& f) { f[23] = 22; }, "Invalid cluster bits in header"},
      {"l1 entries", &good, [](auto& f) { f[39] = 0; }, "Invalid L1 entries in header"},
      {"l1 offset", &good, [](auto& f) { f[47] = 8; }, "L1 is not aligned to cluster"},
      {"l1 entry", &good, [l1](auto& f) { f[l1 + 7] |= 1; }, "Invalid L1 entry"},
      {"unknown crypt method", &good, [](auto& f) { f[35] = 3; }, "Unsupported encryption method 3"},
      {"identity crc", &good, [](auto& f) { f[72 + 8 + 30] ^= 1; }, "Invalid header extension : ErrorCode = 2"},
      {"identity size", &good, [](auto& f) { f[72 + 7] = 0x44; }, "Invalid header extension size (1)"},
      {"huge extension", &good, [](auto& f) { f[72 + 4] = 0x7F; }, "Invalid header extension size"},
      {"disk size off the sector grid", &good, [](auto& f) { f[31] = 1; }, "Disk size is not aligned to sector"},
      {"two L1 entries name one L2 table", &twoTables, [l1Two](auto& f) { std::copy_n(&f[l1Two], 8, &f[l1Two + 8]); },
       "Invalid L1 table : L2 tables overlap"},
      {"L2 tables overlap", &twoTables,
       [l1Two](auto& f) { PutBE64(&f[l1Two + 8], GetBE64(&f[l1Two]) + 512); }, "Invalid L1 table : L2 tables overlap"},
      {"reader cluster", &good, [](auto&) {}, "Cluster size is not aligned to QCOW sector size", 1000},
      {"cut after extensions", &good, [](auto& f) { f.resize(65536); }, "File size < 65544B"},
      {"no LUKS region", &luks, [fde](auto& f) { std::fill_n(&f[fde], 8, 0); }, "Missing crypto data"},
      {"LUKS region past the end", &luks, [fde](auto& f) { PutBE64(&f[fde + 8], f.size()); },
       "Invalid crypto data offset"},
      {"LUKS magic", &luks, [region](auto& f) { f[region] = 'X'; },
       "Invalid LUKS header extension : Invalid/Unsupported LUKS header magic"},
  };
  for (const TCase& c : cases) {
    // A fresh copy for each case keeps one damage from adding to the next.
    auto f = *c.source;
    c.damage(f);
    WriteWholeFile(dir / "bad.qcow2", f);
    TReadVirtualDisk_QCOW2 r(c.readerCluster);
    std::string parent, err;
    EXPECT_EQ(r.OpenDisk_x64(dir / "bad.qcow2", "", parent, err), ordError) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }
  // Compatible and autoclear bits are ignored, as is an L1 table longer than needed; a missing
  // file names itself.
  auto lazy = v3;
  // Bytes 87 and 95 are the low ends of the compatible and autoclear masks. They exist in a
  // version 3 header only, so the qemu-img image is the source here; in the version 2 one these
  // offsets fall among the extensions.
  lazy[87] |= 1;
  lazy[95] |= 2;
  lazy[39] += 1;
  WriteWholeFile(dir / "lazy.qcow2", lazy);
  TReadVirtualDisk_QCOW2 r(65536);
  std::string parent, err;
  EXPECT_EQ(r.OpenDisk_x64(dir / "lazy.qcow2", "", parent, err), ordOK) << err;
  TVirtualDiskThreadVars vars;
  uint8_t sector[512];
  bool unused, zeroed;
  // A negative sector must be turned down before it is used as a table index. The flags may stay
  // unset, as a failed read's flags are not looked at.
  EXPECT_FALSE(r.ReadSector_x64(vars, -1, sector, unused, zeroed, err));
  EXPECT_EQ(err, "L1 index < 0");
  // The same reader is opened again while it still has the previous image. Only the file name is
  // searched for in the message, leaving its wording free.
  EXPECT_EQ(r.OpenDisk_x64(dir / "none.qcow2", "", parent, err), ordError);
  EXPECT_NE(err.find("none.qcow2"), std::string::npos);
}

}  // namespace
