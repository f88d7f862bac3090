#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>

#include "DiskTestSupport.h"
#include "storage/disks/DiskTimeStamp.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"

namespace {
constexpr std::int32_t KiB64 = 65536;
constexpr std::int64_t Size = 2 << 20;

TGUID Guid(std::uint32_t n) {
  TGUID g;
  g.D1 = n;
  return g;
}

void Make(const std::string& file, std::uint32_t id, const std::string& parent, std::uint32_t parentId,
          std::uint32_t stamp, std::vector<std::int64_t> clusters, std::uint32_t seed) {
  TVirtualDisk_VHD d;
  std::string err;
  ASSERT_TRUE(d.CreateNewDisk_x64(file, Size, KiB64, Guid(id), stamp, parent, Guid(parentId),
                                  parent.empty() ? 0 : stamp - 1, nullptr, err))
      << err;
  ASSERT_EQ(WriteThroughWriter(d, Pattern(Size, KiB64, seed, 0), clusters), "");
  struct utimbuf t {};
  t.actime = t.modtime = DiskTimeStampEpoch + stamp;
  ASSERT_EQ(utime(file.c_str(), &t), 0);
}

std::unique_ptr<TReadVirtualDisk> VhdFactory(const std::string&) {
  return std::make_unique<TReadVirtualDisk_VHD>(KiB64);
}

// Backups move between folders: a chain whose stored references are stale is found through the
// search folders, and only a parent with the recorded identity is accepted.
TEST(DiskChain, ParentsAreFoundAsStoredThenInSearchFolders) {
  TTempFolder dir;
  for (const char* d : {"old/full", "old/inc", "moved", "decoy"})
    std::filesystem::create_directories(dir / d);
  Make(dir / "old/full/base.vhd", 1, "", 0, 100, {}, 1);
  Make(dir / "old/inc/child.vhd", 2, dir / "old/full/base.vhd", 1, 101, {3}, 2);
  Make(dir / "top.vhd", 3, dir / "old/inc/child.vhd", 2, 102, {4}, 3);

  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  std::string err;
  ASSERT_EQ(OpenReadDiskChain(dir / "top.vhd", "", {}, VhdFactory, chain, err), ordOK) << err;
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0]->Parent, chain[1].get());
  EXPECT_EQ(chain[1]->Parent, chain[2].get());
  EXPECT_EQ(chain[2]->FileName, dir / "old/full/base.vhd");

  // The base moves away; a different disk with its name waits in the first search folder.
  std::filesystem::rename(dir / "old/full/base.vhd", dir / "moved/base.vhd");
  Make(dir / "decoy/base.vhd", 77, "", 0, 100, {}, 9);
  ASSERT_EQ(OpenReadDiskChain(dir / "top.vhd", "", {dir / "decoy", dir / "moved"},
                              VhdFactory, chain, err),
            ordOK)
      << err;
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2]->FileName, dir / "moved/base.vhd");

  EXPECT_EQ(OpenReadDiskChain(dir / "top.vhd", "", {dir / "decoy"}, VhdFactory, chain, err),
            ordError);
  EXPECT_TRUE(chain.empty());
  EXPECT_EQ(err, "Parent disk \"" + dir / "old/full/base.vhd" + "\" of \"" +
                     dir / "old/inc/child.vhd" + "\" not found (\"" + dir / "decoy/base.vhd" +
                     "\" : Parent disk ID is other than wanted)");
}

// A chain opened by a path relative to the current folder finds a parent stored relative to
// the child's own folder: qemu's relative backing references, and our own VHD children whose
// absolute references went stale when the backup tree moved.
TEST(DiskChain, RelativeOpenPathsKeepTheirParents) {
  TTempFolder dir;
  for (const char* d : {"a", "b", "old/a", "old/b"}) std::filesystem::create_directories(dir / d);
  std::string out;
  for (const char* fmt : {"qcow2", "vmdk"}) {
    const std::string base = dir / std::string("a/base.") + fmt;
    const std::string top = dir / std::string("b/top.") + fmt;
    ASSERT_EQ(QemuImg("create", {"-q", "-f", fmt, base, "1M"}, &out), 0) << out;
    ASSERT_EQ(QemuImg("create", {"-q", "-f", fmt, "-b", std::string("../a/base.") + fmt, "-F", fmt, top}, &out), 0)
        << out;
  }
  Make(dir / "old/a/base.vhd", 1, "", 0, 100, {}, 1);
  Make(dir / "old/b/top.vhd", 2, dir / "old/a/base.vhd", 1, 101, {3}, 2);
  std::filesystem::rename(dir / "old/a/base.vhd", dir / "a/base.vhd");
  std::filesystem::rename(dir / "old/b/top.vhd", dir / "b/top.vhd");

  const TReadVirtualDiskFactory factory = [](const std::string& f) -> std::unique_ptr<TReadVirtualDisk> {
    const std::string ext = std::filesystem::path(f).extension().string();
    if (ext == ".qcow2") return std::make_unique<TReadVirtualDisk_QCOW2>(KiB64);
    if (ext == ".vmdk") return std::make_unique<TReadVirtualDisk_VMDK>(KiB64);
    return std::make_unique<TReadVirtualDisk_VHD>(KiB64);
  };
  // Opened as "b/top.*" from the folder above, as a user in that folder types it.
  struct TCurrentFolder {
    std::filesystem::path Old = std::filesystem::current_path();
    ~TCurrentFolder() { std::filesystem::current_path(Old); }
  } restore;
  std::filesystem::current_path(dir.Path());
  for (const char* ext : {"qcow2", "vmdk", "vhd"}) {
    SCOPED_TRACE(ext);
    const std::string top = std::string("b/top.") + ext;
    std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
    std::string err;
    EXPECT_EQ(OpenReadDiskChain(top, "", {}, factory, chain, err), ordOK) << err;
    EXPECT_EQ(chain.size(), 2u);
    if (chain.size() == 2) {
      EXPECT_TRUE(std::filesystem::equivalent(chain[1]->FileName,
                                              dir / std::string("a/base.") + ext));
    }
  }
}

// A full backup and 100 later ones: 101 files open and read through to the full one's data;
// one file more is refused with a text naming the limit.
TEST(DiskChain, HoldsAFullBackupAndAHundredLaterOnes) {
  TTempFolder dir;
  Make(dir / "d0.vhd", 1, "", 0, 100, {0, 5}, 1);
  // Each later file writes cluster 10 only (an empty list would write every cluster).
  for (std::uint32_t i = 1; i <= 101; ++i)
    Make(dir / ("d" + std::to_string(i) + ".vhd"), i + 1, dir / ("d" + std::to_string(i - 1) + ".vhd"), i,
         100 + i, {10}, i + 1);
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  std::string err;
  ASSERT_EQ(OpenReadDiskChain(dir / "d100.vhd", "", {}, VhdFactory, chain, err), ordOK) << err;
  ASSERT_EQ(chain.size(), 101u);
  EXPECT_EQ(chain.back()->FileName, dir / "d0.vhd");
  TBytes through;
  ASSERT_EQ(ReadAllClusters(*chain.front(), through), "");
  TBytes expected(Size, 0);
  const TBytes full = Pattern(Size, KiB64, 1, 0), newest = Pattern(Size, KiB64, 101, 0);
  for (std::int64_t c : {0, 5}) std::copy_n(full.begin() + c * KiB64, KiB64, expected.begin() + c * KiB64);
  std::copy_n(newest.begin() + 10 * KiB64, KiB64, expected.begin() + 10 * KiB64);
  EXPECT_TRUE(through == expected);

  EXPECT_EQ(OpenReadDiskChain(dir / "d101.vhd", "", {}, VhdFactory, chain, err), ordError);
  EXPECT_TRUE(chain.empty());
  EXPECT_EQ(err, "Too many parent disks (more than 100)");
}

// No file belongs to two links: a VMDK parent whose extent file (under any name) is already an
// extent of the chain is passed over, as each link would load that file's tables again. A
// parent with files of its own opens.
TEST(DiskChain, ALinkSharingAFileOfTheChainIsRefused) {
  TTempFolder dir;
  std::string out;
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", dir / "s.vmdk", "1M"}, &out), 0) << out;
  std::filesystem::copy_file(dir / "s.vmdk", dir / "copy.vmdk");
  std::filesystem::create_hard_link(dir / "s.vmdk", dir / "link.vmdk");
  const auto descriptor = [](const std::string& ACID, const std::string& AParent, const std::string& AExtent) {
    const std::string parent =
        AParent.empty() ? "parentCID=ffffffff\n" : "parentCID=1\nparentFileNameHint=\"" + AParent + "\"\n";
    return "# Disk DescriptorFile\nversion=1\nCID=" + ACID + "\n" + parent +
           "createType=\"monolithicSparse\"\nRW 2048 SPARSE \"" + AExtent + "\"\n";
  };
  WriteWholeFile(dir / "top.vmdk", descriptor("2", "base.vmdk", "s.vmdk"));
  const TReadVirtualDiskFactory factory = [](const std::string&) {
    return std::make_unique<TReadVirtualDisk_VMDK>(KiB64);
  };
  const struct {
    const char* Extent;
    bool Opens;
  } cases[] = {{"copy.vmdk", true}, {"s.vmdk", false}, {"link.vmdk", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extent);
    WriteWholeFile(dir / "base.vmdk", descriptor("1", "", c.Extent));
    std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
    std::string err;
    EXPECT_EQ(OpenReadDiskChain(dir / "top.vmdk", "", {}, factory, chain, err), c.Opens ? ordOK : ordError) << err;
    EXPECT_EQ(chain.size(), c.Opens ? 2u : 0u);
    if (!c.Opens) {
      EXPECT_EQ(err, "Parent disk \"base.vmdk\" of \"" + dir / "top.vmdk" + "\" not found (Parent disk \"" +
                         dir / "base.vmdk" + "\" uses \"" + dir / c.Extent + "\", a file already in the chain)");
    }
  }
}

TEST(DiskChain, ACycleStops) {
  TTempFolder dir;
  // Two disks naming each other as parent, with matching identities.
  Make(dir / "a.vhd", 1, dir / "b.vhd", 2, 200, {1}, 1);
  Make(dir / "b.vhd", 2, dir / "a.vhd", 1, 201, {2}, 2);
  struct utimbuf t {};
  t.actime = t.modtime = DiskTimeStampEpoch + 201;  // a's stored parent stamp is 200
  utime((dir / "b.vhd").c_str(), &t);
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  std::string err;
  EXPECT_EQ(OpenReadDiskChain(dir / "a.vhd", "", {}, VhdFactory, chain, err), ordError);
  EXPECT_NE(err.find("is already in the chain"), std::string::npos) << err;
}
}  // namespace

namespace {
// A container whose file holds just its parent's reference as the format stores it.
class TTextLinkReader : public TReadVirtualDisk {
 public:
  TTextLinkReader() : TReadVirtualDisk(512) {}
  void ClearCache() override {}
  TOpenReadDiskResult OpenDisk_x64(const std::string& f, const std::string&, std::string& parent,
                                   std::string&) override {
    const TBytes b = ReadWholeBytes(f);
    parent.assign(b.begin(), b.end());
    FileName = f;
    FParent = parent;
    return ordOK;
  }
  bool SetParentDisk(TReadVirtualDisk* p, std::string&) override {
    Parent = p;
    return true;
  }
  bool ReadSector_x64(TVirtualDiskThreadVars&, std::int64_t, std::uint8_t*, bool&, bool&,
                      std::string&) override {
    return false;
  }
  bool GetSectorUsage_x64(std::int64_t, bool&, bool&, std::string&) override { return false; }
  std::int64_t TotalSize_x64() override { return 0; }
  bool IsDifferential() override { return !FParent.empty(); }
  std::string ClassName() const override { return "TTextLinkReader"; }

 private:
  std::string FParent;
};

TEST(DiskChain, RelativeReferencesStartAtTheContainersFolder) {
  TTempFolder dir;
  std::filesystem::create_directories(dir / "b/sub");
  const std::string text = "sub/base.txt";
  WriteWholeFile(dir / "b/top.txt", TBytes(text.begin(), text.end()));
  WriteWholeFile(dir / "b/sub/base.txt", TBytes{});
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  std::string err;
  ASSERT_EQ(OpenReadDiskChain(dir / "b/top.txt", "", {},
                              [](const std::string&) { return std::make_unique<TTextLinkReader>(); },
                              chain, err),
            ordOK)
      << err;
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[1]->FileName, dir / "b/sub/base.txt");
}
}  // namespace
