/*
 * Tests what the disk containers have in common: cutting blocks into sectors for encryption,
 * per-thread scratch objects, deflate streams, and the base-class logic for scanning, reading and
 * deleting disks. Small fakes replace real containers and ciphers, so each expected value can be
 * worked out by hand. A recording cipher counts its live instances in a static, which is why tests
 * compare that count with a baseline taken earlier. A map-backed reader serves chosen sectors and
 * passes the others to its parent, which lets the scan and read tests build chains without files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "DiskTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/DiskEncryptionDesc.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
// Records the pieces it is given; "encrypts" by adding the sector number to each byte.
class TRecordingCrypto : public TDiskCrypto {
 public:
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override {
    // The copy is a fresh object with its own empty Pieces, so a test sees only the calls made on
    // the instance it holds.
    ++Copies;
    return std::make_unique<TRecordingCrypto>();
  }
  std::string GetName() const override { return "recording"; }
  void EncryptSector(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                     std::int64_t sector) override {
    Pieces.emplace_back(count, sector);
    // The sum is cut to 8 bits and DecryptSector subtracts the same number, so the round trip
    // holds even when the sector exceeds 255. A wrong sector number shows up in the data.
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] + sector);
  }
  void DecryptSector(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count,
                     std::int64_t sector) override {
    for (std::uint32_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(in[i] - sector);
  }
  std::vector<std::pair<std::uint32_t, std::int64_t>> Pieces;
  static inline std::atomic<int> Copies{0};
  // Shared by all instances, and atomic because copies are also constructed on a second thread.
  static inline std::atomic<int> Alive{0};
  TRecordingCrypto() { ++Alive; }
  ~TRecordingCrypto() override { --Alive; }
};

TEST(DiskCrypto, BlocksAreCutIntoSectorsWithATail) {
  TRecordingCrypto c;
  std::vector<std::uint8_t> in(1300, 1), out(1300), back(1300);
  c.EncryptBlock(in.data(), out.data(), 1300, 512, 40);
  // 1300 bytes make two full sectors and a tail of 1300 - 1024 = 276, numbered upwards from 40.
  // The last byte therefore becomes 1 + 42.
  const std::vector<std::pair<std::uint32_t, std::int64_t>> expected = {{512, 40}, {512, 41}, {276, 42}};
  EXPECT_EQ(c.Pieces, expected);
  EXPECT_EQ(out[1299], 1 + 42);
  // Restores the input only if decryption cuts and numbers the pieces exactly as encryption did.
  c.DecryptBlock(out.data(), back.data(), 1300, 512, 40);
  EXPECT_EQ(back, in);
}

TEST(ThreadVars, IdentitiesAreNeverReusedAndReleaseDropsCopiesEverywhere) {
  std::set<std::int64_t> seen;
  // Each identity is released before the next is acquired, so an allocator that recycled freed
  // numbers would repeat one here.
  for (int i = 0; i < 100; ++i) {
    const std::int64_t id = TVirtualDiskThreadVars::AcquireObjectID();
    EXPECT_TRUE(seen.insert(id).second);
    TVirtualDiskThreadVars::ReleaseObjectID(id);
  }

  TRecordingCrypto source;
  // Taken after source is constructed, so source is part of the baseline and only the copies add
  // to it.
  const int alive = TRecordingCrypto::Alive;
  const std::int64_t a = TVirtualDiskThreadVars::AcquireObjectID();
  const std::int64_t b = TVirtualDiskThreadVars::AcquireObjectID();
  TVirtualDiskThreadVars t1, t2;
  // Each scratch object clones once per container and keeps its copy.
  TDiskCrypto* c1 = t1.GetDiskCryptoCopy(a, source);
  EXPECT_EQ(t1.GetDiskCryptoCopy(a, source), c1);
  std::thread other([&] {
    EXPECT_NE(t2.GetDiskCryptoCopy(a, source), c1);
    t2.GetDiskCryptoCopy(b, source);
  });
  // The join must come before the count, since the other thread creates two of the copies and uses
  // t2.
  other.join();
  // The three are t1's copy for a and t2's copies for a and b; the repeated request on t1 added
  // none.
  EXPECT_EQ(TRecordingCrypto::Alive, alive + 3);
  EXPECT_EQ(t1.GetDiskCrypto(-1), nullptr);
  // A plain lookup does not clone: t1 never asked for a copy for b, so it has none, although t2
  // does.
  EXPECT_EQ(t1.GetDiskCrypto(b), nullptr);

  // One release reaches both scratch objects, including the copy that was made on the other
  // thread. Only t2's copy for b outlives it, hence alive + 1 below.
  TVirtualDiskThreadVars::ReleaseObjectID(a);
  EXPECT_EQ(t1.GetDiskCrypto(a), nullptr);
  EXPECT_EQ(t2.GetDiskCrypto(a), nullptr);
  EXPECT_NE(t2.GetDiskCrypto(b), nullptr);
  EXPECT_EQ(TRecordingCrypto::Alive, alive + 1);

  // Replacing frees the previous copy; a negative identity stores nothing.
  t2.SetDiskCrypto(b, std::make_unique<TRecordingCrypto>());
  EXPECT_EQ(TRecordingCrypto::Alive, alive + 1);
  t2.SetDiskCrypto(-1, std::make_unique<TRecordingCrypto>());
  EXPECT_EQ(TRecordingCrypto::Alive, alive + 1);
  t2.ClearData();
  EXPECT_EQ(t2.DiskCryptoCount(), 0u);
  EXPECT_EQ(TRecordingCrypto::Alive, alive);
  TVirtualDiskThreadVars::ReleaseObjectID(b);
}

TEST(ZlibStreams, RoundTripInBothFormatsAndAcrossLevelChanges) {
  TVirtualDiskThreadVars tv;
  TZlibStreams& z = tv.GetZlibStreams();
  // Both calls must give the same object, so all cases below run through one set of streams and
  // would expose state left over from the case before.
  EXPECT_EQ(&z, &tv.GetZlibStreams());
  std::vector<std::uint8_t> in(65536);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>("disk data "[i % 10]);
  struct Case {
    int windowBits, level;
    std::uint8_t firstByte;  // 0x78 for the zlib format; raw deflate has no header
  };
  // The order matters: the zlib format comes back at level 1 after level 6, then runs again with
  // nothing changed, so both switching and plain reuse are covered. Window bits of -12 mean raw
  // deflate with a 4 KiB window. A firstByte of 0 turns the header check off.
  const Case cases[] = {{TZlibStreams::ZlibFormat, 6, 0x78}, {TZlibStreams::RawDeflate, 6, 0},
                        {-12, 9, 0}, {TZlibStreams::ZlibFormat, 1, 0x78},
                        {TZlibStreams::ZlibFormat, 1, 0x78}};
  for (const Case& c : cases) {
    // Twice the input size leaves room to hand Decompress 100 bytes beyond the packed data without
    // leaving the buffer.
    std::vector<std::uint8_t> packed(2 * in.size()), back(in.size());
    std::size_t packedSize = 0, backSize = 0;
    bool ended = false;
    std::string err;
    ASSERT_TRUE(z.Compress(c.windowBits, c.level, in.data(), in.size(), packed.data(),
                           packed.size(), packedSize, err))
        << err;
    EXPECT_LT(packedSize, in.size() / 10);
    if (c.firstByte) {
      EXPECT_EQ(packed[0], c.firstByte);
    }
    // Trailing padding after the stream (sector rounding) is ignored.
    ASSERT_TRUE(z.Decompress(c.windowBits, packed.data(), packedSize + 100, back.data(),
                             back.size(), backSize, ended, err))
        << err;
    EXPECT_TRUE(ended);
    EXPECT_EQ(back, in);
  }
  // Output that does not fit is a plain "no", not an error; corrupt input is an error.
  std::vector<std::uint8_t> random = Pattern(65536, 65536, 5, 0), small(100), out(65536);
  std::size_t n = 0;
  bool ended = false;
  std::string err;
  // The pattern bytes cannot be packed into 100 bytes. err starts empty, so finding it empty
  // afterwards shows that the refusal left no message.
  EXPECT_FALSE(z.Compress(TZlibStreams::ZlibFormat, 6, random.data(), random.size(), small.data(),
                          small.size(), n, err));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(z.Decompress(TZlibStreams::ZlibFormat, random.data(), 1000, out.data(), out.size(),
                            n, ended, err));
  EXPECT_NE(err, "");
}

TEST(DiskBase, BufferIsZeroed) {
  std::vector<std::uint8_t> buf(200, 0);
  EXPECT_TRUE(TVirtualDisk::BufferIsZeroed(buf.data(), 0));
  EXPECT_TRUE(TVirtualDisk::BufferIsZeroed(buf.data(), buf.size()));
  // The offsets lie on both sides of the 8-byte and 64-byte boundaries and at the very last byte,
  // where a scan working in wider steps could miss a byte.
  for (std::size_t at : {0u, 7u, 8u, 63u, 64u, 130u, 199u}) {
    buf[at] = 1;
    EXPECT_FALSE(TVirtualDisk::BufferIsZeroed(buf.data(), buf.size())) << at;
    // Only the bytes before the non-zero one are passed, so this fails if the scan reads beyond
    // the given length.
    EXPECT_TRUE(TVirtualDisk::BufferIsZeroed(buf.data(), at)) << at;
    buf[at] = 0;
  }
}

TEST(DiskBase, EncryptionDescriptions) {
  struct Case {
    TBackupFileFormat format;
    std::string cipher, hash;
    bool remarks;
    std::string expected;
  };
  // The rows fix these rules: formats other than QCOW2 give no text, and an empty cipher means the
  // historic scheme. Case, surrounding spaces and a leading dash do not matter, and plain "aes"
  // counts as 128 bit. ECB drops whatever follows it, and ESSIV replaces the CBC part. Unknown
  // parts are quoted as unsupported instead of failing.
  const Case cases[] = {
      {bffVHD, "aes-xts-plain64", "sha256", true, ""},
      {bffQCOW2, "", "", true, "AES 128 bit, CBC, Plain64 - (historic, strictly not recommended)"},
      {bffQCOW2, "", "", false, "AES 128 bit, CBC, Plain64 - historic, not recommended"},
      {bffQCOW2, "aes-xts-plain64", "sha256", true, "AES 128 bit, XTS, Plain64 / SHA256 - (suggested)"},
      {bffQCOW2, "aes-xts-plain64", "sha256", false, "AES 128 bit, XTS, Plain64 / SHA256"},
      {bffQCOW2, "aes-cbc-essiv:sha256", "md5", true, "AES 128 bit, ESSIV:SHA256 / Unsupported \"md5\""},
      {bffQCOW2, " -AES256-ECB-x", "SHA512", false, "AES 256 bit, ECB / SHA512"},
      {bffQCOW2, "aes128-cbc-plain", " sha1 ", false, "AES 128 bit, CBC, Plain / SHA1"},
      {bffQCOW2, "aes-cbc-null", "sha1", false, "AES 128 bit, CBC, Null / SHA1"},
      {bffQCOW2, "aes-cbc-plain64", "sha1", false, "AES 128 bit, CBC, Plain64 / SHA1"},
      {bffQCOW2, "aes-ctr", "sha1", false, "AES 128 bit, Unsupported \"ctr\" / SHA1"},
      {bffQCOW2, "twofish-xts-plain64", "sha256", false, "Unsupported \"twofish-xts-plain64\" / SHA256"},
  };
  for (const Case& c : cases) {
    TDiskEncryption e{"secret", c.cipher, c.hash};
    EXPECT_EQ(GetDiskEncryptionDesc(c.format, e, c.remarks), c.expected) << c.cipher;
  }
}

TEST(DiskBase, TimeStampsCountFrom2000) {
  // 946684800 is the Unix time of 2000-01-01 00:00 UTC, the zero of these stamps.
  EXPECT_EQ(UnixTimeToDiskTimeStamp(946684800), 0u);
  EXPECT_EQ(UnixTimeToDiskTimeStamp(946684800 + 86400), 86400u);
  // Earlier times are held at 0; a plain unsigned subtraction would wrap to 3348282496.
  EXPECT_EQ(UnixTimeToDiskTimeStamp(0), 0u);
  std::uint32_t now = 0;
  std::string err;
  ASSERT_TRUE(GetVHDTimeStamp(now, err));
  EXPECT_GT(now, 700000000u);  // after 2022
  EXPECT_FALSE(GetVHDFileTimeStamp("", now, err));
  EXPECT_EQ(err, "File name not specified");
  TTempFolder dir;
  EXPECT_FALSE(GetVHDFileTimeStamp(dir / "missing", now, err));
  EXPECT_NE(err.find("missing"), std::string::npos);
}

// A reader whose sectors are given by a map (sector -> byte); other sectors are absent. A
// differencing one falls back to its parent.
class TMapReader : public TReadVirtualDisk {
 public:
  TMapReader(std::int32_t cluster, std::int64_t size, bool differential)
      : TReadVirtualDisk(cluster), FSize(size), FDifferential(differential) {}
  void ClearCache() override { ++CacheClears; }
  TOpenReadDiskResult OpenDisk_x64(const std::string&, const std::string&, std::string&,
                                   std::string&) override {
    return ordOK;
  }
  // Keeps a bare pointer, so the parent must outlive this reader. Some tests assign Parent
  // directly instead.
  bool SetParentDisk(TReadVirtualDisk* p, std::string&) override {
    Parent = p;
    return true;
  }
  bool ReadSector_x64(TVirtualDiskThreadVars& tv, std::int64_t s, std::uint8_t* buf, bool& unused,
                      bool& zeroed, std::string& err) override {
    auto it = Sectors.find(s);
    if (it != Sectors.end()) {
      std::memset(buf, it->second, 512);
      unused = zeroed = false;
      return true;
    }
    // The flags come from the parent too, so a sector counts as unused only when no reader in the
    // chain has it.
    if (Parent) return Parent->ReadSector_x64(tv, s, buf, unused, zeroed, err);
    std::memset(buf, 0, 512);
    unused = zeroed = true;
    return true;
  }
  bool GetSectorUsage_x64(std::int64_t s, bool& unused, bool& zeroed, std::string& err) override {
    ++UsageCalls;
    // Tested before the map and the parent, so a sector without data can fail as well.
    if (s == FailAt) {
      err = "broken sector";
      return false;
    }
    if (Sectors.count(s)) {
      unused = zeroed = false;
      return true;
    }
    if (Parent) return Parent->GetSectorUsage_x64(s, unused, zeroed, err);
    unused = zeroed = true;
    return true;
  }
  std::int64_t TotalSize_x64() override { return FSize; }
  bool IsDifferential() override { return FDifferential; }
  std::string ClassName() const override { return "TMapReader"; }

  std::map<std::int64_t, std::uint8_t> Sectors;
  std::int64_t FailAt = -1;
  int UsageCalls = 0, CacheClears = 0;

 private:
  std::int64_t FSize;
  bool FDifferential;
};

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
// Turns the list into pairs of first cluster and cluster count, which can be compared in one step.
Ranges Entries(const TChangedDiskAreasList& l) {
  Ranges r;
  for (std::int64_t i = 0; i < l.Count(); ++i)
    r.emplace_back(l.GetFromCluster_x64(i), l.GetClustersCount_x64(i));
  return r;
}

TEST(DiskBase, UsedAreaScan) {
  // 4 KiB clusters (8 sectors); clusters 0, 1 and 3 hold data, cluster 3 only in its last sector.
  TMapReader r(4096, 6 * 4096 + 100, false);  // trailing partial sector ignored
  // With 8 sectors to a cluster, sector 9 falls into cluster 1 and sector 31 is the last of
  // cluster 3 (24 to 31).
  r.Sectors = {{0, 1}, {9, 2}, {31, 3}};
  TChangedDiskAreasList list(0);
  std::string err;
  std::vector<int> percents;
  ASSERT_TRUE(r.GetUsedAreas(&list, [&](TReadVirtualDisk*, std::int32_t p, bool&) {
    percents.push_back(p);
  }, err)) << err;
  // The neighbouring clusters 0 and 1 join into one range, while the empty cluster 2 keeps cluster
  // 3 apart.
  EXPECT_EQ(Entries(list), (Ranges{{0, 2}, {3, 1}}));
  // The list was made with cluster size 0, so the scan must have given it the reader's size.
  EXPECT_EQ(list.ClusterSize(), 4096);
  EXPECT_EQ(percents.front(), 0);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GT(r.CacheClears, 0);

  // Aborted by the callback; a throwing callback does not stop the scan.
  EXPECT_FALSE(r.GetUsedAreas(&list, [](TReadVirtualDisk*, std::int32_t p, bool& a) { a = p >= 50; }, err));
  EXPECT_EQ(err, "Aborted");
  EXPECT_TRUE(r.GetUsedAreas(&list, [](TReadVirtualDisk*, std::int32_t, bool&) { throw 1; }, err));
  // Sector 20 lies in cluster 2, which has no data, so the scan has to query it before it can call
  // the cluster empty.
  r.FailAt = 20;
  EXPECT_FALSE(r.GetUsedAreas(&list, nullptr, err));
  EXPECT_EQ(err, "broken sector");
  EXPECT_FALSE(r.GetUsedAreas(nullptr, nullptr, err));
  EXPECT_EQ(err, "Used areas not specified");

  TMapReader child(4096, 6 * 4096, true);
  EXPECT_FALSE(child.GetUsedAreas(&list, nullptr, err));
  EXPECT_EQ(err, "Disk parent is not specified");
  // Must be reset first, because the child asks this reader about every sector it lacks.
  r.FailAt = -1;
  child.Sectors = {{40, 9}};
  child.Parent = &r;
  ASSERT_TRUE(child.GetUsedAreas(&list, nullptr, err)) << err;
  // Sector 40 of the child adds cluster 5 (40 / 8) to the parent's ranges. The list was used by
  // the earlier scans, so the exact match also shows that nothing is left over or doubled.
  EXPECT_EQ(Entries(list), (Ranges{{0, 2}, {3, 1}, {5, 1}}));
}

TEST(DiskBase, ClusterReadAssemblesSectorsThroughTheChain) {
  TMapReader parent(4096, 3 * 4096 + 1024, false);  // a partial last cluster
  parent.Sectors = {{2, 7}, {16, 5}};
  TMapReader child(4096, 3 * 4096 + 1024, true);
  child.Sectors = {{3, 9}};
  TVirtualDiskThreadVars tv;
  // The filler 0xEE makes a sector that was never written differ from one that was filled with
  // zeros.
  std::vector<std::uint8_t> buf(4096, 0xEE);
  bool unused = false, zeroed = false;
  std::string err;
  EXPECT_FALSE(child.ReadCluster_x64(tv, 0, buf.data(), unused, zeroed, err));
  EXPECT_EQ(err, "Disk parent is not specified");
  child.Parent = &parent;
  ASSERT_TRUE(child.ReadCluster_x64(tv, 0, buf.data(), unused, zeroed, err));
  // One sector with data is enough to clear both flags for the whole cluster. Here sector 2 comes
  // from the parent and sector 3 from the child.
  EXPECT_FALSE(unused);
  EXPECT_FALSE(zeroed);
  EXPECT_EQ(buf[2 * 512], 7);
  EXPECT_EQ(buf[3 * 512], 9);
  EXPECT_EQ(buf[0], 0);
  // Cluster 1 covers sectors 8 to 15, which neither reader has, so both flags stay set.
  ASSERT_TRUE(child.ReadCluster_x64(tv, 1, buf.data(), unused, zeroed, err));
  EXPECT_TRUE(unused);
  EXPECT_TRUE(zeroed);
  // The last cluster counts and reads zeros after the disk end.
  EXPECT_EQ(child.TotalClusters_x64(), 4);
  // The read before left zeros in the buffer, so it is filled again. Cluster 3 has only 1024 bytes
  // on the disk, and the rest, up to byte 4095, must be zeroed by the read.
  std::fill(buf.begin(), buf.end(), 0xEE);
  ASSERT_TRUE(child.ReadCluster_x64(tv, 3, buf.data(), unused, zeroed, err));
  EXPECT_EQ(buf[1024], 0);
  EXPECT_EQ(buf[4095], 0);
}

TEST(DiskBase, DeleteDiskFilesRemovesWhatTheContainerNames) {
  class TFiles : public TVirtualDisk {
   public:
    bool CloseDiskStream(TBackupFilesInfo&, std::string&) override { return true; }
    // DeleteDiskFiles learns the names from here, so setting Names decides what it tries to
    // remove.
    void AppendDiskFiles(std::vector<std::string>& f) override { f.insert(f.end(), Names.begin(), Names.end()); }
    bool WriteClusters_x64(TVirtualDiskThreadVars&, std::int64_t, const std::uint8_t*, std::int32_t,
                           std::string&) override {
      return true;
    }
    std::string ClassName() const override { return "TFiles"; }
    std::vector<std::string> Names;
  };
  TTempFolder dir;
  TFiles d;
  std::ofstream(dir / "a") << "x";
  // An empty name and a file that does not exist are no errors, so deletion can be repeated.
  d.Names = {dir / "a", "", dir / "missing"};
  std::string err;
  EXPECT_TRUE(d.DeleteDiskFiles(err)) << err;
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  // A directory that still has an entry cannot be removed by a plain delete, which gives a failure
  // without relying on file permissions.
  std::filesystem::create_directories(dir / "full/x");
  d.Names = {dir / "full"};
  EXPECT_FALSE(d.DeleteDiskFiles(err));
  EXPECT_NE(err.find(dir / "full"), std::string::npos);

  // A container without a transform refuses the transforming path.
  TVirtualDiskThreadVars tv;
  std::int32_t outSize = 0;
  bool zeroed = false;
  std::uint32_t flags = 0;
  TOutputFileAllocation alloc;
  // Null buffers and zero sizes are enough here, because the base class refuses the call itself.
  EXPECT_FALSE(d.TransformCluster_x64(tv, 0, nullptr, 0, nullptr, 0, outSize, zeroed, flags, alloc,
                                      false, err));
  EXPECT_EQ(err, "Not implemented");
  EXPECT_FALSE(d.WriteTransformedCluster_x64(0, false, 0, nullptr, 0, alloc, err));
  EXPECT_EQ(err, "Not implemented");
}
}  // namespace
