/*
 * Tests the VMDK reader against images that qemu-img and qemu-io write, against the project's own
 * writer, and against descriptors and headers put together or damaged by hand. Most tests follow
 * one path: make a source in a temporary folder, turn it into an image, open it through TChain or
 * a bare TReadVirtualDisk_VMDK, then compare the bytes, the used areas or the exact error text.
 * The helpers in the unnamed namespace turn results into strings, so one EXPECT_EQ covers success
 * and failure alike. Some tests lower the limits of the whole process and must restore them before
 * they assert. The qemu tools have to be installed, and two tests read /proc, so they run on
 * Linux.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#include "VMDKTestSupport.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VMDK_Descriptor.h"
#include "storage/disks/VMDK_Types.h"

using namespace vmdktest;

namespace {
// The default cluster size of these tests and the unit most offsets are counted in, so a cluster
// index is the byte offset divided by 65536.
constexpr std::int32_t KiB64 = 65536;

// Each name serves twice: as the subformat option given to qemu-img, and as the CreateType the
// reader is expected to report for that image.
const char* const QemuSubformats[] = {"monolithicSparse", "monolithicFlat", "twoGbMaxExtentSparse",
                                      "twoGbMaxExtentFlat", "streamOptimized"};

// Converts a raw file to a VMDK. Success gives an empty string, so callers write
// ASSERT_EQ(QemuConvert(...), "") and a failed assertion prints what qemu-img said.
std::string QemuConvert(const std::string& ARaw, const std::string& AVmdk,
                        const std::string& ASubformat) {
  std::string out;
  const int rc = QemuImgConvert({"-f", "raw", "-O", "vmdk", "-o", "subformat=" + ASubformat, ARaw, AVmdk}, &out);
  return rc == 0 ? std::string() : out;
}

// Used clusters of a disk as "first+count" runs.
std::string UsedAreas(TReadVirtualDisk& AReader) {
  // The list gets the reader's own cluster size, so the runs count the reader's clusters and not a
  // fixed 64 KiB.
  TChangedDiskAreasList list(AReader.ClusterSizeB);
  std::string err;
  // A failed scan comes back as text with a prefix no run can have, which lets tests compare a
  // refusal in the same way as a list of areas.
  if (!AReader.GetUsedAreas(&list, nullptr, err)) return "error: " + err;
  std::string r;
  for (std::int64_t i = 0; i < list.Count(); ++i)
    r += std::to_string(list.GetFromCluster_x64(i)) + "+" +
         std::to_string(list.GetClustersCount_x64(i)) + " ";
  return r;
}

// Opens AFile alone, without linking a parent, and gives "ok" or the error text. The reader ends
// with the call, so only checks made at the open show here; faults in grain tables need a read
// afterwards.
std::string OpenError(const std::string& AFile, std::int32_t AClusterSize = KiB64) {
  TReadVirtualDisk_VMDK r(AClusterSize);
  std::string parent, err;
  return r.OpenDisk_x64(AFile, "", parent, err) == ordOK ? std::string("ok") : err;
}

// A parentCID of ffffffff marks a disk without a parent. The createType stays monolithicFlat even
// when the lines list SPARSE or ZERO extents, and tests open such mixtures successfully, so the
// extent lines decide how the data is read.
std::string Descriptor(const std::string& AExtentLines, const std::string& AExtra = "") {
  return "# Disk DescriptorFile\nversion=1\nCID=12345678\nparentCID=ffffffff\n"
         "createType=\"monolithicFlat\"\n" +
         AExtra + AExtentLines + "\n";
}

// Four grains of 0x42, the data of the small sparse disk below.
TBytes SmallSparseData() { return TBytes(4 * KiB64, 0x42); }

// qemu's monolithicSparse image of SmallSparseData as AFolder/good.vmdk, from AFolder/src.raw;
// empty, else qemu-img's output.
std::string MakeSmallSparse(const std::string& AFolder) {
  // The raw source stays in the folder after the conversion. The embedded descriptor test relies
  // on that and names src.raw as a flat extent of 512 sectors, which is 4 * 65536 / 512.
  WriteWholeFile(AFolder + "/src.raw", SmallSparseData());
  return QemuConvert(AFolder + "/src.raw", AFolder + "/good.vmdk", "monolithicSparse");
}

// AData as AFile, its all-zero 64 KiB blocks left as holes.
void WriteWithHoles(const std::string& AFile, const std::string& AData) {
  std::ofstream out(AFile, std::ios::binary | std::ios::trunc);
  // Walks the data in 64 KiB blocks. A zero block is skipped without writing, and the next block
  // with data seeks to its own offset, which leaves a hole between them on file systems that
  // support it.
  for (std::size_t at = 0; at < AData.size(); at += KiB64) {
    // The last block may be shorter than 64 KiB, so the length is cut to what remains.
    const std::size_t n = std::min<std::size_t>(KiB64, AData.size() - at);
    const char* block = AData.data() + at;
    if (std::all_of(block, block + n, [](char c) { return c == 0; })) continue;
    out.seekp(static_cast<std::streamoff>(at));
    out.write(AData.data() + at, static_cast<std::streamsize>(n));
  }
  // Closing flushes the buffered blocks before the length is set by path. The resize is needed
  // because zero blocks at the end were never written: without it the file would stop after its
  // last block with data.
  out.close();
  std::filesystem::resize_file(AFile, AData.size());
}

TSparseExtentHeader HeaderOf(const std::string& AFile) {
  TSparseExtentHeader h{};
  // Copies no more than the file holds. For a file shorter than the header the remaining fields
  // keep the zeros they were given above.
  std::memcpy(&h, AFile.data(), std::min(AFile.size(), sizeof h));
  return h;
}
}  // namespace

// Images qemu writes in each subformat read back byte for byte, at two cluster sizes, with a
// disk size that is a multiple of neither the grain nor the larger cluster.
TEST(VMDKReader, ReadsEverySubformatQemuWrites) {
  // 1,024,000 bytes are 250 clusters of 4096 bytes, but 15 clusters of 64 KiB and 40,960 bytes
  // over, so the larger cluster size also exercises a partial last cluster.
  const std::int64_t size = 1000 * 1024;
  for (const char* sub : QemuSubformats) {
    SCOPED_TRACE(sub);
    TTempFolder dir;
    const TBytes data = MakeDiskData(size, KiB64, 3);
    WriteWholeFile(dir / "src.raw", data);
    ASSERT_EQ(QemuConvert(dir / "src.raw", dir / "q.vmdk", sub), "");
    // The same image is opened afresh for both sizes. With 4096 a cluster is only a part of a 64
    // KiB grain; with 65536 the two have the same size.
    for (const std::int32_t cs : {4096, KiB64}) {
      TChain chain;
      ASSERT_TRUE(chain.Open(dir / "q.vmdk", cs)) << chain.Error;
      TReadVirtualDisk_VMDK& r = *chain.Readers[0];
      EXPECT_EQ(r.TotalSize_x64(), size);
      // The create type comes from the descriptor, so this also shows that the descriptor was
      // found, whether it is embedded in the image or a file of its own.
      EXPECT_EQ(r.CreateType, sub);
      EXPECT_FALSE(r.IsDifferential());
      TBytes back;
      std::string err;
      ASSERT_TRUE(ReadWholeDisk(r, back, err)) << err;
      EXPECT_TRUE(back == data);
    }
  }
}

// qemu's split images of more than one extent: data on both sides of the extent border and in
// the last, partial cluster reads back, and a sparse image's used areas are its writes.
TEST(VMDKReader, ReadsQemuSplitImagesAcrossTheirExtents) {
  // 2 GiB is where qemu ends the first extent of its split formats. In 64 KiB clusters the border
  // is the start of cluster 32768.
  const std::int64_t border = std::int64_t{2} << 30;
  // The disk reaches 512 bytes short of three clusters past the border: clusters 0 to 32770, the
  // last one holding 65,024 bytes.
  const std::int64_t size = border + 3 * KiB64 - 512;
  struct Write {
    std::int64_t Offset, Length;
    std::uint8_t Byte;
  };
  // The writes fall in clusters 32766 and 32767 before the border, 32768 right after it, and 32770
  // in the disk's last sector. Cluster 32769 stays untouched, which is why the sparse image should
  // report two runs, 32766+3 and 32770+1.
  const Write writes[] = {
      {border - 2 * KiB64, 2 * KiB64, 0x11}, {border, KiB64, 0x22}, {size - 512, 512, 0x33}};
  for (const char* sub : {"twoGbMaxExtentSparse", "twoGbMaxExtentFlat"}) {
    SCOPED_TRACE(sub);
    TTempFolder dir;
    std::string out;
    ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", "-o", "subformat=" + std::string(sub), dir / "q.vmdk",
                                 std::to_string(size)},
                      &out),
              0)
        << out;
    std::vector<std::string> io = {"qemu-io", "-f", "vmdk"};
    // One qemu-io process gets a -c command for each write, for example "write -P 17 2147352576
    // 131072" for the first. The image name has to follow the commands.
    for (const Write& w : writes)
      io.insert(io.end(), {"-c", "write -P " + std::to_string(w.Byte) + " " + std::to_string(w.Offset) + " " +
                                     std::to_string(w.Length)});
    io.push_back(dir / "q.vmdk");
    ASSERT_EQ(RunProcess(io, &out), 0) << out;
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "q.vmdk")) << chain.Error;
    TReadVirtualDisk_VMDK& r = *chain.Readers[0];
    EXPECT_EQ(r.TotalSize_x64(), size);
    EXPECT_GE(r.Extents.size(), 2u);
    // A flat extent has no allocation table, so its disk counts as used throughout: one run of
    // 32771 clusters. The sparse image gives just the clusters written.
    EXPECT_EQ(UsedAreas(r), std::string(sub) == "twoGbMaxExtentSparse"
                                ? "32766+3 32770+1 "
                                : "0+" + std::to_string(r.TotalClusters_x64()) + " ");
    TVirtualDiskThreadVars vars;
    TBytes cluster(KiB64), expected(KiB64);
    // Starts at cluster 32765, one untouched cluster ahead of the first write, and runs to the
    // end. Six clusters are enough to cross the border without reading 2 GiB.
    for (std::int64_t c = border / KiB64 - 3; c < r.TotalClusters_x64(); ++c) {
      // The expected cluster is built anew from the write list, with zeros wherever no write
      // reaches. In cluster 32770 this includes the 512 bytes past the end of the disk, which the
      // reader must hand back as zeros.
      std::fill(expected.begin(), expected.end(), 0);
      for (const Write& w : writes)
        for (std::int64_t i = 0; i < w.Length; ++i)
          if ((w.Offset + i) / KiB64 == c) expected[(w.Offset + i) % KiB64] = w.Byte;
      bool unused = false, zeroed = false;
      std::string err;
      ASSERT_TRUE(r.ReadCluster_x64(vars, c, cluster.data(), unused, zeroed, err)) << err;
      EXPECT_TRUE(cluster == expected) << "cluster " << c;
    }
  }
}

// A descriptor may list many extents with large grains: only the extent being read holds its
// tables and grain in memory. 64 extents of one 16 MiB grain each would take 1 GiB at once;
// the address space here allows half of that. Each extent is a file of its own (copies that
// keep the grain's zeros as holes), as a split disk has them.
TEST(VMDKReader, ManyExtentsCostTheMemoryOfTheOneBeingRead) {
  // 16 MiB is 256 clusters of 64 KiB, so the grain of extent i covers the clusters from i * 256
  // on.
  constexpr std::int32_t Grain = 16 << 20;
  constexpr int Count = 64;
  TTempFolder dir;
  {
    // The writer and its 16 MiB buffer live in a block of their own, so they are gone before the
    // address space in use is measured.
    TVirtualDisk_VMDK disk;
    std::string err;
    ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "one.vmdk", Grain, Grain, {}, vmdk_monolithicSparse,
                                       -1, "", nullptr, false, err))
        << err;
    TVirtualDiskThreadVars vars;
    TBytes data(Grain, 0);
    // Only cluster 7 of the grain is not zero. The copies made below therefore take little room on
    // the disk, while reading a grain still concerns its full 16 MiB.
    std::fill(data.begin() + 7 * KiB64, data.begin() + 8 * KiB64, 0x5C);
    TBackupFilesInfo files;
    ASSERT_TRUE(disk.WriteClusters_x64(vars, 0, data.data(), Grain, err)) << err;
    // The stream has to be closed before the file is read back as the template for the copies.
    ASSERT_TRUE(disk.CloseDiskStream(files, err)) << err;
  }
  const std::string one = ReadWholeFile(dir / "one.vmdk");
  std::string lines;
  for (int i = 0; i < Count; ++i) {
    const std::string name = "e" + std::to_string(i) + ".vmdk";
    // Each line needs a file of its own, since a descriptor that names one sparse file twice is
    // refused at the open.
    WriteWithHoles(dir / name, one);
    // The size is in sectors of 512 bytes: 16 MiB gives "RW 32768 SPARSE".
    lines += "RW " + std::to_string(Grain / 512) + " SPARSE \"" + name + "\"\n";
  }
  WriteWholeFile(dir / "many.vmdk", Descriptor(lines));
  // The outcome is kept outside the next block and checked after the limit is lifted. An ASSERT
  // that fails returns at once, and between the two setrlimit calls that would leave the lowered
  // limit on the tests that follow.
  std::string err;
  bool ok = true;
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    rlim_t used = 0;
    // VmSize is the address space in use, given in units of 1024 bytes. stoull skips the blanks
    // before the number and stops at the unit behind it.
    while (std::getline(status, line))
      if (line.starts_with("VmSize:")) used = std::stoull(line.substr(7)) * 1024;
    struct rlimit old {};
    getrlimit(RLIMIT_AS, &old);
    struct rlimit limit = old;
    // The limit is relative to what the process already uses, because the test program and its
    // libraries take an unknown share. Only the soft limit changes; as the hard one stays, the old
    // value can be set again without privileges.
    limit.rlim_cur = used + (std::uint64_t{512} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    TReadVirtualDisk_VMDK r(KiB64);
    std::string parent;
    ok = r.OpenDisk_x64(dir / "many.vmdk", "", parent, err) == ordOK;
    TVirtualDiskThreadVars vars;
    TBytes cluster(KiB64);
    // Stops at the first failure, so that err still holds its message when it is printed below.
    for (int i = 0; ok && i < Count; ++i) {
      // Both flags start with the value that would be wrong for a cluster with data, so the check
      // of unused proves that the reader has set it.
      bool unused = true, zeroed = true;
      // Asks for the one cluster with data in each extent: 7, 263, 519 and so on. Every step moves
      // to another extent, so a reader that kept the earlier grains would pass 512 MiB about
      // halfway through.
      ok = r.ReadCluster_x64(vars, std::int64_t{i} * (Grain / KiB64) + 7, cluster.data(), unused,
                             zeroed, err) &&
           cluster == TBytes(KiB64, 0x5C) && !unused;
    }
    // Gives the process its old limit back before anything is asserted.
    setrlimit(RLIMIT_AS, &old);
  }
  EXPECT_TRUE(ok) << err;
}

// Each extent's file is open only while it is read: a descriptor of more extents than the
// process may hold files open opens and reads, and an extent file replaced after the open is
// refused rather than read.
TEST(VMDKReader, ExtentFilesAreOpenOnlyWhileRead) {
  // Far more extents than the sixteen or so spare file descriptors granted below.
  constexpr int Count = 200;
  TTempFolder dir;
  std::string flat, lines;
  for (int i = 0; i < Count; ++i) {
    // Sector i is filled with the byte i, so a sector taken from the wrong extent shows in the
    // comparison.
    flat += std::string(512, static_cast<char>(i));
    // 200 extents of one sector each, at offsets 0 to 199 of one file. Flat extents may share a
    // file as long as their ranges do not overlap.
    lines += "RW 1 FLAT \"f.raw\" " + std::to_string(i) + "\n";
  }
  WriteWholeFile(dir / "f.raw", flat);
  WriteWholeFile(dir / "m.vmdk", Descriptor(lines));
  // Declared outside the limited block because the same open reader is used again after its extent
  // file has been replaced.
  TReadVirtualDisk_VMDK r(KiB64);
  std::string parent, err;
  bool opened = false, read = true;
  std::string back;
  {
    int inUse = 0;
    // Counts the descriptors in use, including the one that the directory scan itself holds open.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++inUse;
    struct rlimit old {};
    getrlimit(RLIMIT_NOFILE, &old);
    struct rlimit limit = old;
    // Leaves room for about sixteen more files, enough for the reader's own work but not for one
    // open file per extent.
    limit.rlim_cur = static_cast<rlim_t>(inUse + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    opened = r.OpenDisk_x64(dir / "m.vmdk", "", parent, err) == ordOK;
    TVirtualDiskThreadVars vars;
    std::uint8_t sector[512];
    // The results go into flags, not assertions, so that the old limit is restored on failure too.
    // Sector i of the disk is the whole of extent i.
    for (int i = 0; opened && read && i < Count; ++i) {
      bool unused = true, zeroed = true;
      read = r.ReadSector_x64(vars, i, sector, unused, zeroed, err);
      back.append(reinterpret_cast<const char*>(sector), 512);
    }
    setrlimit(RLIMIT_NOFILE, &old);
  }
  ASSERT_TRUE(opened) << err;
  ASSERT_TRUE(read) << err;
  EXPECT_TRUE(back == flat);

  // The new file has the same bytes and size, and is written while the old one still exists, so
  // the two are distinct files. Renaming it over f.raw changes which file the name stands for
  // without changing its contents, and the reader still has to notice.
  WriteWholeFile(dir / "g.raw", flat);
  std::filesystem::rename(dir / "g.raw", dir / "f.raw");
  TVirtualDiskThreadVars vars;
  std::uint8_t sector[512];
  bool unused = true, zeroed = true;
  EXPECT_FALSE(r.ReadSector_x64(vars, 0, sector, unused, zeroed, err));
  // The / binds tighter than the +, so the folder and name are joined into a path first and the
  // message is built around it. Other expected messages in this file rely on the same order.
  EXPECT_EQ(err, "Extent file \"" + dir / "f.raw" + "\" changed since the disk was opened");
}

// qemu's stream-optimized images keep their grain directory at the front and may carry
// all-zero grains; the used areas of a sparse image are its allocated grains.
TEST(VMDKReader, UsedAreasFollowAllocation) {
  TTempFolder dir;
  TBytes data(16 * KiB64, 0);
  // Fills clusters 3 and 4 completely, which gives the run 3+2.
  std::fill(data.begin() + 3 * KiB64, data.begin() + 5 * KiB64, 7);
  // A single byte at the end of the first sector of cluster 9. It must make the whole cluster
  // count as used, giving 9+1.
  data[9 * KiB64 + 511] = 1;
  WriteWholeFile(dir / "src.raw", data);
  for (const char* sub : {"monolithicSparse", "streamOptimized", "monolithicFlat"}) {
    SCOPED_TRACE(sub);
    ASSERT_EQ(QemuConvert(dir / "src.raw", dir / (std::string(sub) + ".vmdk"), sub), "");
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / (std::string(sub) + ".vmdk"))) << chain.Error;
    // Both sparse kinds leave out the zero clusters and report the same runs. The flat image has
    // no allocation to go by and reports its 16 clusters as one run.
    EXPECT_EQ(UsedAreas(*chain.Readers[0]),
              std::string(sub) == "monolithicFlat" ? "0+16 " : "3+2 9+1 ");
  }
}

// Chains qemu builds on a base of every subformat: the top holds what was written to it and
// the rest comes from the base.
TEST(VMDKReader, ReadsQemuParentChains) {
  const std::int64_t size = 2 * 1024 * 1024;
  for (const char* sub : QemuSubformats) {
    SCOPED_TRACE(sub);
    TTempFolder dir;
    // These bytes go into the base; the same buffer is later changed to what the top of the chain
    // should show.
    TBytes data = MakeDiskData(size, KiB64, 5);
    WriteWholeFile(dir / "src.raw", data);
    ASSERT_EQ(QemuConvert(dir / "src.raw", dir / "base.vmdk", sub), "");
    std::string out;
    // The backing name is relative, so qemu stores "base.vmdk" as the hint and looks for it beside
    // the child. No size is given, and the child takes the size of its base.
    ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk", dir / "top.vmdk"}, &out), 0)
        << out;
    // Writes the first 4 KiB of cluster 1. The remaining 60 KiB of that cluster must still read as
    // the base's data.
    ASSERT_EQ(RunProcess({"qemu-io", "-f", "vmdk", "-c", "write -P 0x55 65536 4096", dir / "top.vmdk"}, &out), 0)
        << out;
    // a write changes the CID: the next child comes after it
    ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", "-b", "top.vmdk", "-F", "vmdk", dir / "top2.vmdk"}, &out), 0)
        << out;
    // The second child zeroes cluster 0 and writes one sector at 1 MiB, the start of cluster 16.
    // The zeros have to hide the base's data and must not be taken for "not present here, ask the
    // parent".
    ASSERT_EQ(RunProcess({"qemu-io", "-f", "vmdk", "-c", "write -z 0 65536", "-c", "write -P 0x66 1048576 512",
                          dir / "top2.vmdk"},
                         &out),
              0)
        << out;
    // Applies the writes of both children to the expected data. The three ranges do not overlap,
    // so their order does not matter.
    std::fill(data.begin() + KiB64, data.begin() + KiB64 + 4096, 0x55);
    std::fill(data.begin(), data.begin() + KiB64, 0);
    std::fill(data.begin() + 1048576, data.begin() + 1048576 + 512, 0x66);
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "top2.vmdk")) << chain.Error;
    // The chain is ordered from the child to the base: top2, top, base.
    ASSERT_EQ(chain.Readers.size(), 3u);
    EXPECT_EQ(chain.Readers[0]->ParentFileName, "top.vmdk");
    TBytes back;
    std::string err;
    ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
    EXPECT_TRUE(back == data);
  }
}

// Links a child and possible parents by hand with SetParentDisk, so each refusal can be seen
// without a search for parents in between. The content ID and the size both have to agree.
TEST(VMDKReader, ParentMustMatchItsIdentity) {
  TTempFolder dir;
  const std::string raw = dir / "src.raw";
  WriteWholeFile(raw, std::string());
  // A file of 1 MiB of zeros. base.vmdk and other.vmdk are made from it and hold the same data, so
  // only the content ID tells them apart.
  std::filesystem::resize_file(raw, 1 << 20);
  ASSERT_EQ(QemuConvert(raw, dir / "base.vmdk", "monolithicFlat"), "");
  ASSERT_EQ(QemuConvert(raw, dir / "other.vmdk", "monolithicFlat"), "");
  QemuImg("create", {"-q", "-f", "vmdk", "-o", "size=2M", dir / "big.vmdk"});
  std::string out;
  // The child records the CID its base has at this moment. The base may afterwards be changed only
  // in ways that leave the CID equal.
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk", dir / "top.vmdk"}, &out), 0)
      << out;
  // The base's CID in capitals still matches; another disk's CID or size does not.
  std::string base = ReadWholeFile(dir / "base.vmdk");
  // The newline in the search text keeps "parentCID=" from matching. Adding 5 skips the newline
  // and "CID=", which leaves the first digit of the value.
  const std::size_t cid = base.find("\nCID=") + 5;
  // Only the hex letters change and the length stays the same, so nothing else in the file moves.
  for (std::size_t i = cid; base[i] != '\n'; ++i) base[i] = static_cast<char>(std::toupper(base[i]));
  WriteWholeFile(dir / "base.vmdk", base);
  struct Case {
    std::string Parent, Error;
  };
  // An empty Error means that the parent is accepted. Any text starts with an empty one, so for
  // that case the result of SetParentDisk is the real check.
  const Case cases[] = {
      {"base.vmdk", ""},
      {"other.vmdk", "Parent disk Content ID is other than wanted"},
      {"big.vmdk", "Size of parent disk is other than wanted"},
  };
  for (const Case& c : cases) {
    TReadVirtualDisk_VMDK top(KiB64), parent(KiB64);
    std::string hint, err;
    ASSERT_EQ(top.OpenDisk_x64(dir / "top.vmdk", "", hint, err), ordOK) << err;
    ASSERT_EQ(parent.OpenDisk_x64(dir / c.Parent, "", hint, err), ordOK) << err;
    // The larger disk is given the content ID the child wants. Otherwise the mismatch of the IDs
    // would be reported and the size check would not be reached.
    if (c.Parent == "big.vmdk") parent.ContentID = top.ParentContentID;
    err.clear();
    EXPECT_EQ(top.SetParentDisk(&parent, err), c.Error.empty()) << c.Parent;
    EXPECT_TRUE(err.starts_with(c.Error)) << err;
  }
  // A child without its parent reads absent sectors as unused zeros, but refuses whole
  // clusters and usage scans.
  {
    TReadVirtualDisk_VMDK orphan(KiB64);
    std::string hint, err;
    ASSERT_EQ(orphan.OpenDisk_x64(dir / "top.vmdk", "", hint, err), ordOK) << err;
    TVirtualDiskThreadVars vars;
    // The buffer starts with ones, so a zero after the read shows that the reader filled it and
    // did not merely set the flags.
    TBytes buf(KiB64, 1);
    bool unused = false, zeroed = false;
    // Nothing was written to the child, so sector 0 is absent from it. The single sector read
    // tolerates that, while the cluster read below refuses the same position.
    ASSERT_TRUE(orphan.ReadSector_x64(vars, 0, buf.data(), unused, zeroed, err)) << err;
    EXPECT_TRUE(unused && zeroed && buf[0] == 0);
    EXPECT_FALSE(orphan.ReadCluster_x64(vars, 0, buf.data(), unused, zeroed, err));
    EXPECT_EQ(err, "Disk parent is not specified");
    EXPECT_EQ(UsedAreas(orphan), "error: Disk parent is not specified");
  }
  TReadVirtualDisk_VMDK top(KiB64), base2(KiB64);
  std::string hint, err;
  ASSERT_EQ(base2.OpenDisk_x64(dir / "base.vmdk", "", hint, err), ordOK);
  // base2 is a complete disk, so it has no use for a parent and refuses whichever reader is
  // offered; this one was not even opened.
  EXPECT_FALSE(base2.SetParentDisk(&top, err));
  EXPECT_EQ(err, "Parent is not required (disk is not \"differencing disk\")");
}

TEST(VMDKReader, ParentHintIsAPathTriedAsStoredThenBesideTheChild) {
  struct Case {
    std::string Hint;
    std::vector<std::string> Candidates;  // "@" stands for the child's folder
  };
  // The "#" stands for the test's own folder, the one above the child's. Backslashes become
  // slashes and ".." is resolved, so "..\old\base.vmdk" seen from the child's folder gives
  // "#/old/base.vmdk". The bare name beside the child comes second, and when the hint is already a
  // bare name the two are the same and are listed once. A drive letter has no meaning here, so
  // that hint counts as a relative path.
  const Case cases[] = {
      {"base.vmdk", {"@/base.vmdk"}},
      {"sub/base.vmdk", {"@/sub/base.vmdk", "@/base.vmdk"}},
      {"..\\old\\base.vmdk", {"#/old/base.vmdk", "@/base.vmdk"}},
      {"/abs/base.vmdk", {"/abs/base.vmdk", "@/base.vmdk"}},
      {"C:\\vm\\base.vmdk", {"@/C:/vm/base.vmdk", "@/base.vmdk"}},
  };
  for (const Case& c : cases) {
    TTempFolder dir;
    std::filesystem::create_directory(dir / "child");
    WriteWholeFile(dir / "child/data.bin", std::string(512, '\0'));
    // A parentCID other than ffffffff makes this a child. None of the parents named exists, and
    // the open must still succeed: finding the parent is a later step for the caller.
    WriteWholeFile(dir / "child/c.vmdk",
            "# Disk DescriptorFile\nversion=1\nCID=1\nparentCID=2\ncreateType=\"monolithicFlat\"\n"
            "parentFileNameHint=\"" + c.Hint + "\"\nRW 1 FLAT \"data.bin\" 0\n");
    TReadVirtualDisk_VMDK r(512);
    std::string parent, err;
    ASSERT_EQ(r.OpenDisk_x64(dir / "child/c.vmdk", "", parent, err), ordOK) << err;
    std::string expectedHint = c.Hint;
    std::replace(expectedHint.begin(), expectedHint.end(), '\\', '/');
    // The open hands back the stored hint with its separators changed but its folders still
    // unresolved.
    EXPECT_EQ(parent, expectedHint);
    std::vector<std::string> expected;
    // Takes a copy of each candidate, since the marker at its start is replaced with the real
    // folder.
    for (std::string s : c.Candidates) {
      if (s[0] == '@') s = dir / "child" + s.substr(1);
      if (s[0] == '#') s = dir.Path() + s.substr(1);
      expected.push_back(s);
    }
    // The candidates are worked out from names alone, in the order they are to be tried.
    EXPECT_EQ(r.ParentFileNameCandidates(), expected) << c.Hint;
  }
}

// Extent names are bare names in the descriptor's folder; flat offsets are honoured.
TEST(VMDKReader, ExtentFilesStayInTheDescriptorsFolder) {
  TTempFolder dir;
  std::filesystem::create_directory(dir / "d");
  std::string data(24 * 512, '\0');
  // The first byte of sector s is 'A' + s, so one byte is enough to tell which sector of the file
  // was read.
  for (int s = 0; s < 24; ++s) data[s * 512] = static_cast<char>('A' + s);
  WriteWholeFile(dir / "d/data.bin", data);
  // The file outside the folder exists and is large enough, so the refusals below are due to its
  // name and not to a missing file.
  WriteWholeFile(dir / "outside.bin", data);
  struct Case {
    std::string Lines, Result;
  };
  // The file has 24 sectors. 16 sectors from offset 8 end exactly at 24 and are accepted; from
  // offset 9 they would end at 25 and are refused.
  const Case cases[] = {
      {"RW 16 FLAT \"data.bin\" 8", "ok"},
      {"RW 8 FLAT \"data.bin\" 0", "ok"},  // the file may hold more than the extent
      {"RW 16 FLAT \"data.bin\" 9", "Open extent file fail : Invalid extent size"},
      {"RW 16 FLAT \"../outside.bin\" 0",
       "Open extent file fail : Invalid extent file name \"../outside.bin\""},
      {"RW 16 FLAT \"" + dir / "outside.bin" + "\" 0",
       "Open extent file fail : Invalid extent file name \"" + dir / "outside.bin" + "\""},
      {"RW 16 FLAT \"sub\\data.bin\" 0",
       "Open extent file fail : Invalid extent file name \"sub\\data.bin\""},
      {"RW 16 FLAT \"..\" 0", "Open extent file fail : Invalid extent file name \"..\""},
      {"RW 16 FLAT \"missing.bin\" 0", "Open extent file fail : Open file fail : Cannot open file"},
  };
  for (const Case& c : cases) {
    WriteWholeFile(dir / "d/x.vmdk", Descriptor(c.Lines));
    // Compares only the start of the text, because for the missing file more detail may follow the
    // expected words.
    EXPECT_TRUE(OpenError(dir / "d/x.vmdk", 512).starts_with(c.Result)) << c.Lines;
  }
  WriteWholeFile(dir / "d/x.vmdk", Descriptor("RW 16 FLAT \"data.bin\" 8\nRW 8 ZERO"));
  TChain chain;
  ASSERT_TRUE(chain.Open(dir / "d/x.vmdk", 512)) << chain.Error;
  TBytes back;
  std::string err;
  ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
  ASSERT_EQ(back.size(), 24u * 512);
  // The extent starts at sector 8 of the file, so disk sector 0 begins with 'A' + 8 = 'I' and disk
  // sector 15 with 'A' + 23 = 'X'. Disk sector 16 belongs to the ZERO extent, which reads as zeros
  // and is not counted as used.
  EXPECT_EQ(back[0], 'I');
  EXPECT_EQ(back[15 * 512], 'X');
  EXPECT_EQ(back[16 * 512], 0);
  EXPECT_EQ(UsedAreas(*chain.Readers[0]), "0+16 ");
}

// A sparse extent file is one extent, and flat extents of one file hold bytes of their own: a
// descriptor that names a file again, by its name or by another name of it, is refused at the
// open, as a scan would walk the file once per line. Descriptors as hosts and qemu-img write
// them (split files, flat extents of one device at distinct offsets, zero extents between)
// read as qemu-img reads them (qemu-img passes over zero extents: those are read as zeros).
TEST(VMDKReader, ExtentFilesAreNamedOnce) {
  namespace fs = std::filesystem;
  TTempFolder dir;
  ASSERT_EQ(MakeSmallSparse(dir.Path()), "");
  // The extent lines take the size from the image's own header, because an extent whose size
  // differs from its header is refused for that alone.
  const std::string sectors = std::to_string(HeaderOf(ReadWholeFile(dir / "good.vmdk")).capacity_x64);
  fs::rename(dir / "good.vmdk", dir / "s.vmdk");
  // A copy is another file with the same bytes and may be listed beside the original. The two
  // links made next are further names of the same file, and those must be recognised.
  fs::copy_file(dir / "s.vmdk", dir / "t.vmdk");
  fs::create_hard_link(dir / "s.vmdk", dir / "link.vmdk");
  fs::create_symlink("s.vmdk", dir / "sym.vmdk");
  std::string flat(32 * 512, '\0');
  for (int s = 0; s < 32; ++s) flat[s * 512] = static_cast<char>('a' + s);
  WriteWholeFile(dir / "f.raw", flat);
  fs::create_hard_link(dir / "f.raw", dir / "flink.raw");
  {
    // An ESXi sparse file of one absent grain table.
    TCOWDisk_Header h{};
    h.magicNumber = VMDKCOWDMagic;
    h.version = 1;
    h.flags = 3;
    h.numSectors = 128;
    h.grainSize = 1;
    h.gdOffset = 4;
    h.numGDEntries = 1;
    // Five sectors: the header area in sectors 0 to 3 and the directory in sector 4, where
    // gdOffset points. Its single entry is zero, which means that the table is absent.
    std::string c(5 * 512, '\0');
    std::memcpy(c.data(), &h, sizeof h);
    WriteWholeFile(dir / "c.vmdk", c);
  }
  const auto sparse = [&](const std::string& AName) { return "RW " + sectors + " SPARSE \"" + AName + "\"\n"; };
  const auto refused = [&](const std::string& AWhy) {
    return "Invalid disk descriptor \"" + dir / "d.vmdk" + "\" : " + AWhy;
  };
  const std::string twice = " is named more than once";
  const TBytes small = SmallSparseData();
  const std::string data(small.begin(), small.end());
  // Overlaps are judged by sector range. 16 sectors at 15 and 16 at 0 share sector 15; 16 at 8 and
  // 9 at 0 share sector 8, where the VMFS line without an offset starts at 0. The accepted case
  // covers sectors 16 to 23, 0 to 15 and 24 to 31, so touching ranges are allowed. The lines are
  // out of offset order on purpose of the case: a comparison with just the preceding line's end
  // would not do.
  const struct {
    const char* What;
    std::string Lines, Result;
    std::string Read = "";  // when not as qemu-img reads it
  } cases[] = {
      {"split sparse files", sparse("s.vmdk") + sparse("t.vmdk"), "ok"},
      {"zero extents between them", sparse("s.vmdk") + "RW 128 ZERO\n" + sparse("t.vmdk") + "RW 8 ZERO\n", "ok",
       data + std::string(128 * 512, '\0') + data + std::string(8 * 512, '\0')},
      {"flat extents of one file apart, by two names",
       "RW 8 FLAT \"f.raw\" 16\nRW 16 FLAT \"f.raw\" 0\nRW 8 FLAT \"flink.raw\" 24\n", "ok"},
      {"a sparse file and a whole flat one", sparse("s.vmdk") + "RW 32 VMFS \"f.raw\"\n", "ok"},
      {"a sparse file also read flat", sparse("s.vmdk") + "RW 8 FLAT \"s.vmdk\" 0\n", "ok"},
      {"a sparse file twice", sparse("s.vmdk") + sparse("s.vmdk"),
       refused("sparse extent file \"s.vmdk\"" + twice)},
      {"a sparse file twice, zero extents between",
       sparse("s.vmdk") + "RW 128 ZERO\n" + sparse("t.vmdk") + "RW 128 ZERO\n" + sparse("s.vmdk"),
       refused("sparse extent file \"s.vmdk\"" + twice)},
      {"a sparse file and its hard link", sparse("s.vmdk") + sparse("link.vmdk"),
       refused("sparse extent file \"s.vmdk\" (also named \"link.vmdk\")" + twice)},
      {"a sparse file and a symbolic link to it", sparse("sym.vmdk") + sparse("s.vmdk"),
       refused("sparse extent file \"sym.vmdk\" (also named \"s.vmdk\")" + twice)},
      {"an ESXi sparse file twice", "RW 128 VMFSSPARSE \"c.vmdk\"\nRW 128 VMFSSPARSE \"c.vmdk\"\n",
       refused("sparse extent file \"c.vmdk\"" + twice)},
      {"one flat extent twice", "RW 8 FLAT \"f.raw\" 0\nRW 8 FLAT \"f.raw\" 0\n",
       refused("flat extents overlap in file \"f.raw\"")},
      {"flat extents overlapping by a sector", "RW 16 FLAT \"f.raw\" 15\nRW 16 FLAT \"f.raw\" 0\n",
       refused("flat extents overlap in file \"f.raw\"")},
      {"flat extents overlapping under two names", "RW 16 FLAT \"f.raw\" 8\nRW 9 VMFS \"flink.raw\"\n",
       refused("flat extents overlap in file \"flink.raw\" (also named \"f.raw\")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    WriteWholeFile(dir / "d.vmdk", Descriptor(c.Lines));
    // A cluster of 512 bytes fits the small extents, whose sizes of 8 or 16 sectors are less than
    // one 64 KiB cluster.
    EXPECT_EQ(OpenError(dir / "d.vmdk", 512), c.Result);
    if (c.Result != "ok") continue;
    std::string read = c.Read, out;
    if (read.empty()) {
      // Without a prepared answer qemu-img supplies it: its raw output of the same descriptor is
      // what the reader must match. The prepared one is used only where zero extents are involved.
      ASSERT_EQ(QemuImgConvert({"-f", "vmdk", "-O", "raw", dir / "d.vmdk", dir / "qemu.raw"}, &out), 0) << out;
      read = ReadWholeFile(dir / "qemu.raw");
    }
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "d.vmdk", 512)) << chain.Error;
    TBytes back;
    std::string err;
    ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
    EXPECT_TRUE(std::string(back.begin(), back.end()) == read);
  }
}

// Parses descriptor text directly, without opening a disk, so the extent files named in the lines
// need not exist.
TEST(VMDKReader, DescriptorGrammarAndKeys) {
  struct Case {
    std::string Text, Error;
  };
  // A complete set of required keys. A case that starts with it can fail only through the line
  // that follows.
  const std::string head = "version=1\nCID=1\nparentCID=ffffffff\ncreateType=\"x\"\n";
  // The number in an extent error tells how far the line was understood: 1 the access word, 2 the
  // space after the size, 3 the space after the type, 4 the closing quote, 5 the gap after the
  // name, 6 the offset, 7 text after it. Keywords match in either case, blanks and tabs may
  // separate fields, and quotes around a name are optional. The number with twenty digits is well
  // formed but does not fit in 64 bits.
  const Case cases[] = {
      {head + "ddb.adapterType = \"ide\"\nRW 8 SPARSE \"a.vmdk\"\n", ""},
      {head + "  rw\t8  flat a.vmdk 0  \n", ""},
      {head + "RW 8\n", "Invalid extent format (2)"},
      {head + "RWX 8 FLAT \"a\"\n", "Invalid extent format (1)"},
      {head + "RW x FLAT \"a\"\n", "Missing extent size"},
      {head + "RW 8 FLAT\n", "Invalid extent format (3)"},
      {head + "RW 8 FLAT \"a\n", "Invalid extent format (4)"},
      {head + "RW 8 FLAT \"\"\n", "Missing extent file name"},
      {head + "RW 8 FLAT \"a\"0\n", "Invalid extent format (5)"},
      {head + "RW 8 FLAT \"a\" 0x\n", "Invalid extent format (6)"},
      {head + "RW 8 FLAT \"a\" 0 junk\n", "Invalid extent format (7)"},
      {head + "RW 99999999999999999999 FLAT \"a\"\n", "Invalid extent size"},
      {"version=2\nCID=1\nparentCID=1\ncreateType=x\n", "Unsupported disk descriptor version \"2\""},
      {"CID=1\nparentCID=1\ncreateType=x\n", "Missing disk descriptor version"},
      {"version=1\nparentCID=1\ncreateType=x\n", "Missing disk descriptor content ID (CID)"},
      {"version=1\nCID=1\ncreateType=x\n", "Missing disk descriptor parent content ID (parentCID)"},
      {"version=1\nCID=1\nparentCID=1\n", "Missing disk descriptor create type"},
  };
  for (const Case& c : cases) {
    TVMDKDescriptor d;
    std::string err;
    EXPECT_EQ(ParseVMDKDescriptor(c.Text, d, err), c.Error.empty()) << c.Text;
    EXPECT_EQ(err, c.Error) << c.Text;
  }
  TVMDKDescriptor d;
  std::string err;
  // The head already has CID=1, so the second CID line shows that the last value wins. The
  // NOACCESS line shows that a ZERO extent needs no file name.
  ASSERT_TRUE(ParseVMDKDescriptor(head + "parentFileNameHint = \"a b.vmdk\"\nCID=2\n"
                                  "RDONLY 8 VMFS \"v.vmdk\"\nNOACCESS 4 ZERO\n",
                                  d, err));
  EXPECT_EQ(d.ContentID, "2");
  EXPECT_EQ(d.ParentFileNameHint, "a b.vmdk");
  ASSERT_EQ(d.Extents.size(), 2u);
  EXPECT_EQ(d.Extents[0].Access, vmdkeaRDONLY);
  EXPECT_EQ(d.Extents[1].Type, "ZERO");
}

// Descriptor bytes are turned into UTF-8 text by the encoding they declare. The declaring line
// itself is kept unchanged in the result.
TEST(VMDKReader, DescriptorEncodings) {
  struct Case {
    std::string Bytes, Text, Error;
  };
  // The byte 8A is S with caron in windows-1250 and becomes C5 A0; E9 is e with acute in
  // windows-1252 and becomes C3 A9. A lone E9 is not valid UTF-8, so text that declares UTF-8, or
  // declares nothing, falls back to a single-byte reading and gives C3 A9 as well. The codepage
  // 999999 is below the limit but unknown, so it fails with another message than 2000000.
  const Case cases[] = {
      {"encoding=\"windows-1250\"\nx=\x8A", "encoding=\"windows-1250\"\nx=\xC5\xA0", ""},
      {"encoding = windows-1252\nx=\xE9", "encoding = windows-1252\nx=\xC3\xA9", ""},
      {"Encoding=\"utf 8\"\nx=\xC3\xA9", "Encoding=\"utf 8\"\nx=\xC3\xA9", ""},
      {"encoding=\"UTF-8\"\nx=\xE9", "encoding=\"UTF-8\"\nx=\xC3\xA9", ""},
      {"x=\xE9", "x=\xC3\xA9", ""},
      {"encoding: x", "", "Unknown disk descriptor encoding format"},
      {"encoding=\"latin1\"", "", "Unsupported disk descriptor encoding"},
      {"encoding=\"UTF-16\"", "", "Unsupported disk descriptor encoding"},
      {"encoding=\"windows-\"", "", "Invalid disk descriptor encoding"},
      {"encoding=\"windows-2000000\"", "", "Invalid disk descriptor encoding codepage ( > 1000000 )"},
      {"encoding=\"windows-1250", "", "Invalid disk descriptor encoding codepage (missing \" at end)"},
      {"encoding=\"windows-999999\"", "", "Unsupported disk descriptor encoding"},
  };
  for (const Case& c : cases) {
    std::string text, err;
    EXPECT_EQ(DecodeVMDKDescriptor(c.Bytes, text, err), c.Error.empty()) << c.Bytes;
    // In the refused cases the expected text is empty, so a failed decoding must not leave partial
    // text behind.
    EXPECT_EQ(text, c.Text) << c.Bytes;
    EXPECT_EQ(err, c.Error) << c.Bytes;
  }
}

// Header values that size allocations or point into the file are checked before use.
TEST(VMDKReader, DamagedSparseHeadersAndTablesAreRefused) {
  TTempFolder dir;
  const TBytes data = SmallSparseData();
  ASSERT_EQ(MakeSmallSparse(dir.Path()), "");
  const std::string good = ReadWholeFile(dir / "good.vmdk");
  const TSparseExtentHeader h = HeaderOf(good);
  // Damage gets a copy of the file's bytes and a copy of its header. Header changes must be made
  // in the header copy, because it is written over the start of the file afterwards. An empty
  // ReadError means that the open already fails.
  struct Case {
    const char* What;
    std::function<void(std::string&, TSparseExtentHeader&)> Damage;
    std::string OpenResult, ReadError;
  };
  // Faults in the header are found at the open. Faults in the directory, in a table or at the end
  // of the file leave the open at "ok" and appear on reading, because the tables are loaded only
  // when needed. Without its magic number the file is no longer taken for a sparse one, hence the
  // message about a missing descriptor.
  const Case cases[] = {
      {"magic", [](std::string&, TSparseExtentHeader& x) { x.magicNumber = 0; },
       "Disk descriptor not found in file", ""},
      {"version", [](std::string&, TSparseExtentHeader& x) { x.version = 4; },
       "Open extent file fail : Unsupported version (4)", ""},
      {"zeroed flag in version 1",
       [](std::string&, TSparseExtentHeader& x) {
         // The version is lowered together with setting the flag, because it is the pair that is
         // refused: the flag is allowed from version 2 on.
         x.version = 1;
         x.flags |= VMDKFlagZeroedGrains;
       },
       "Open extent file fail : Unwanted flags : zeroed grains are supported in version >= 2", ""},
      {"huge grain", [](std::string&, TSparseExtentHeader& x) { x.grainSize_x64 = 1ll << 40; },
       "Open extent file fail : Invalid grain size", ""},
      {"table size", [](std::string&, TSparseExtentHeader& x) { x.numGTEsPerGT = 1 << 30; },
       "Open extent file fail : Unwanted grain table entries count", ""},
      {"directory past the end", [](std::string&, TSparseExtentHeader& x) { x.gdOffset_x64 = 1ll << 50; },
       "Open extent file fail : Invalid grain directory offset", ""},
      {"descriptor past the end",
       [](std::string&, TSparseExtentHeader& x) { x.descriptorOffset_x64 = 1ll << 40; },
       "Invalid disk descriptor offset", ""},
      {"descriptor too large",
       [](std::string&, TSparseExtentHeader& x) { x.descriptorSize_x64 = 1ll << 40; },
       "Disk descriptor size > 5MB", ""},
      {"table past the end",
       [&](std::string& f, TSparseExtentHeader& x) {
         // Replaces the first directory entry. Entries are sector numbers, and this one points
         // about 1 TiB into a small file.
         const std::uint32_t bad = 0x7FFFFFFF;
         std::memcpy(f.data() + x.gdOffset_x64 * 512, &bad, 4);
       },
       "ok", "Invalid grain table offset"},
      {"grain past the end",
       [&](std::string& f, TSparseExtentHeader& x) {
         std::uint32_t gt;
         // Follows the first directory entry to its table and replaces the entry of grain 0 there,
         // which is allocated because the disk is filled with 0x42.
         std::memcpy(&gt, f.data() + x.gdOffset_x64 * 512, 4);
         const std::uint32_t bad = 0x7FFFFFFF;
         std::memcpy(f.data() + std::size_t{gt} * 512, &bad, 4);
       },
       "ok", "Invalid grain offset"},
      {"file cut inside its last grain",
       [](std::string& f, TSparseExtentHeader&) { f.resize(f.size() - 512); }, "ok",
       "Invalid grain offset"},
  };
  for (const Case& c : cases) {
    std::string f = good;
    TSparseExtentHeader x = h;
    c.Damage(f, x);
    // Puts the header copy back after the damage, whether or not the case has changed it.
    std::memcpy(f.data(), &x, sizeof x);
    // The embedded descriptor names the file itself: the damaged copy keeps the name.
    TTempFolder bad;
    WriteWholeFile(bad / "good.vmdk", f);
    EXPECT_EQ(OpenError(bad / "good.vmdk"), c.OpenResult) << c.What;
    // Nothing more can be read where the open was meant to fail.
    if (c.ReadError.empty()) continue;
    TChain chain;
    ASSERT_TRUE(chain.Open(bad / "good.vmdk")) << chain.Error;
    TBytes back;
    std::string err;
    EXPECT_FALSE(ReadWholeDisk(*chain.Readers[0], back, err)) << c.What;
    EXPECT_EQ(err, c.ReadError) << c.What;
  }
  // Other files are told apart before anything else is read.
  WriteWholeFile(dir / "cowd.vmdk", "COWD" + std::string(4096, '\0'));
  EXPECT_EQ(OpenError(dir / "cowd.vmdk"), "File is COW disk (without embeded disk descriptor)");
  // Uses the undamaged image, so the cluster size is the only reason to refuse: 1000 is not a
  // multiple of 512.
  EXPECT_EQ(OpenError(dir / "good.vmdk", 1000), "Cluster size is not aligned to VMDK sector size");
  WriteWholeFile(dir / "noise.vmdk", std::string(1000, 'x'));
  EXPECT_EQ(OpenError(dir / "noise.vmdk"), "Disk descriptor not found in file");
}

// Every directory entry naming one table would let a small file declare terabytes of used
// grains: a table named twice, or overlapping another, is refused when the directory loads.
TEST(VMDKReader, GrainTablesNamedTwiceAreRefused) {
  TTempFolder dir;
  // Two grain tables of 512 grains of 64 KiB.
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", dir / "good.vmdk", "40M"}), 0);
  const std::string good = ReadWholeFile(dir / "good.vmdk");
  TSparseExtentHeader h;
  std::memcpy(&h, good.data(), sizeof h);
  // The directory offset is stored in sectors. At this byte lie the entries, four bytes each, that
  // say at which sector each grain table starts.
  const std::size_t gd = static_cast<std::size_t>(h.gdOffset_x64) * 512;
  std::uint32_t first = 0, second = 0;
  std::memcpy(&first, good.data() + gd, 4);
  std::memcpy(&second, good.data() + gd + 4, 4);
  // The test needs two tables that exist. With a zero entry there would be no second table to
  // redirect.
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  {
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "good.vmdk")) << chain.Error;
    // The intact image has both tables but no allocated grains, so its list is empty. Errors
    // further down therefore come from the changed entry.
    EXPECT_EQ(UsedAreas(*chain.Readers[0]), "");
  }
  // The first value names the first table a second time. The second starts one sector later: a
  // table of 512 entries of 4 bytes fills 4 sectors, so the two would share 3 of them.
  for (const std::uint32_t table : {first, first + 1}) {
    SCOPED_TRACE(table - first);
    std::string f = good;
    std::memcpy(f.data() + gd + 4, &table, 4);
    TTempFolder bad;
    WriteWholeFile(bad / "good.vmdk", f);
    TChain chain;
    // The open does not load the directory and still succeeds. The usage scan and the plain read
    // each have to find the overlap.
    ASSERT_TRUE(chain.Open(bad / "good.vmdk")) << chain.Error;
    EXPECT_EQ(UsedAreas(*chain.Readers[0]), "error: Invalid grain directory : grain tables overlap");
    TBytes back;
    std::string err;
    EXPECT_FALSE(ReadWholeDisk(*chain.Readers[0], back, err));
    EXPECT_EQ(err, "Invalid grain directory : grain tables overlap");
  }
}

// Our own stream-optimized file, damaged: a grain's marker must name its own sector.
TEST(VMDKReader, CompressedGrainMarkerMustNameItsSector) {
  TTempFolder dir;
  const TBytes data = MakeDiskData(4 * KiB64, KiB64, 9);
  TVirtualDisk_VMDK disk;
  std::string err;
  ASSERT_TRUE(disk.CreateNewDisk_x64(dir / "s.vmdk", 4 * KiB64, KiB64, {}, vmdk_streamOptimized, -1,
                                     "", nullptr, false, err));
  TBackupFilesInfo files;
  ASSERT_TRUE(WriteThroughWriter(disk, data, files, err)) << err;
  std::string f = ReadWholeFile(dir / "s.vmdk");
  TSparseExtentHeader h;
  std::memcpy(&h, f.data(), sizeof h);
  // overHead is the number of sectors taken by metadata ahead of the grains, so this is the byte
  // at which the first grain's marker begins.
  const std::size_t firstGrain = static_cast<std::size_t>(h.overHead_x64) * 512;
  // A read that starts at a grain's fifth sector still finds and inflates the grain.
  {
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "s.vmdk")) << chain.Error;
    TVirtualDiskThreadVars vars;
    std::uint8_t sector[512];
    bool unused, zeroed;
    // The marker names the sector at which its grain starts, here 0, while sector 4 is wanted. The
    // check must therefore use the start of the grain and not the sector asked for.
    ASSERT_TRUE(chain.Readers[0]->ReadSector_x64(vars, 4, sector, unused, zeroed, err)) << err;
    EXPECT_EQ(std::memcmp(sector, data.data() + 4 * 512, 512), 0);
  }
  // Flips the lowest bit of the sector number, so the marker claims sector 1 where 0 is expected.
  // The compressed data behind it is untouched.
  f[firstGrain] ^= 1;  // marker lba of grain 0
  WriteWholeFile(dir / "s.vmdk", f);
  TChain chain;
  ASSERT_TRUE(chain.Open(dir / "s.vmdk")) << chain.Error;
  TBytes back;
  EXPECT_FALSE(ReadWholeDisk(*chain.Readers[0], back, err));
  EXPECT_EQ(err, "Sector number in marker <> wanted sector number");
}

// The shared chain opener tries the hint, then the search folders, and takes only a parent
// whose identity matches: a same-named disk beside the child with another CID is passed over.
TEST(VMDKReader, ChainOpenerFindsTheParentInASearchFolder) {
  TTempFolder dir;
  for (const char* f : {"orig", "child", "moved", "decoy"})
    std::filesystem::create_directory(dir / f);
  const TBytes data = MakeDiskData(1 << 20, KiB64, 11);
  WriteWholeFile(dir / "src.raw", data);
  ASSERT_EQ(QemuConvert(dir / "src.raw", dir / "orig/base.vmdk", "monolithicSparse"), "");
  std::string out;
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk", dir / "orig/top.vmdk"}, &out), 0)
      << out;
  // The write comes before the files are moved, while qemu can still find base.vmdk beside the
  // child.
  ASSERT_EQ(RunProcess({"qemu-io", "-f", "vmdk", "-c", "write -P 0x77 0 512", dir / "orig/top.vmdk"}, &out), 0)
      << out;
  // The chain is moved apart; disks of the same name but another identity lie in its way.
  std::filesystem::rename(dir / "orig/top.vmdk", dir / "child/top.vmdk");
  std::filesystem::rename(dir / "orig/base.vmdk", dir / "moved/base.vmdk");
  ASSERT_EQ(QemuConvert(dir / "src.raw", dir / "child/base.vmdk", "monolithicSparse"), "");
  ASSERT_EQ(QemuConvert(dir / "src.raw", dir / "decoy/base.vmdk", "monolithicSparse"), "");
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  // The opener calls the factory for each disk it tries; here they are VMDK readers with 64 KiB
  // clusters, whatever the file name.
  const TReadVirtualDiskFactory factory = [](const std::string&) {
    return std::make_unique<TReadVirtualDisk_VMDK>(KiB64);
  };
  std::string err;
  // The opener meets the wrong disk beside the child first, then the one in decoy, and reaches the
  // right one in moved last.
  ASSERT_EQ(OpenReadDiskChain(dir / "child/top.vmdk", "", {dir / "decoy", dir / "moved"}, factory,
                              chain, err),
            ordOK)
      << err;
  ASSERT_EQ(chain.size(), 2u);
  // Checks which file was taken, by identity and not by the spelling of its path.
  EXPECT_TRUE(std::filesystem::equivalent(chain[1]->FileName, dir / "moved/base.vmdk"));
  TBytes back, expected = data;
  std::fill(expected.begin(), expected.begin() + 512, 0x77);
  ASSERT_TRUE(ReadWholeDisk(*chain[0], back, err)) << err;
  EXPECT_TRUE(back == expected);
}

// A descriptor embedded in a sparse file describes that file: renamed, each single-file kind
// (qemu's and our writer's, a child of a chain too) reads as itself, as qemu-img reads it,
// and never as a file of its old name beside it, which the reader does not even open.
TEST(VMDKReader, RenamedSingleFileDisksReadAsThemselves) {
  // 1,114,112 bytes, exactly 17 clusters of 64 KiB.
  const std::int64_t size = 1088 * 1024;
  using TMaker = std::function<std::string(const std::string& AFile, const TBytes& AData)>;
  const auto qemu = [](const char* ASub) -> TMaker {
    // The subformat is captured by value, since the maker is kept in the table of kinds and runs
    // after this call has returned.
    return [ASub](const std::string& AFile, const TBytes& AData) {
      const std::string raw = AFile + ".raw";
      WriteWholeFile(raw, AData);
      const std::string error = QemuConvert(raw, AFile, ASub);
      // The raw source is removed whether or not the conversion worked, leaving only the image in
      // the folder.
      std::filesystem::remove(raw);
      return error;
    };
  };
  const auto ours = [](TVMDKKind AKind) -> TMaker {
    return [AKind](const std::string& AFile, const TBytes& AData) {
      TVirtualDisk_VMDK disk;
      TBackupFilesInfo files;
      std::string err;
      if (!disk.CreateNewDisk_x64(AFile, static_cast<std::int64_t>(AData.size()), KiB64, {}, AKind, -1, "",
                                  nullptr, false, err))
        return err;
      return WriteThroughWriter(disk, AData, files, err) ? std::string() : err;
    };
  };
  // A child of "base.vmdk" (beside it) that holds the first 64 KiB of the data.
  const TMaker qemuChild = [](const std::string& AFile, const TBytes& AData) {
    const std::string folder = std::filesystem::path(AFile).parent_path();
    std::string out;
    // The base has to be in the folder already, which is why the check below converts it before it
    // calls the maker.
    if (QemuImg("create", {"-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk", AFile}, &out) != 0) return out;
    WriteWholeFile(folder + "/chunk.raw", TBytes(AData.begin(), AData.begin() + KiB64));
    const int rc = RunProcess({"qemu-io", "-f", "vmdk", "-c", "write -s " + folder + "/chunk.raw 0 65536", AFile},
                              &out);
    std::filesystem::remove(folder + "/chunk.raw");
    return rc == 0 ? std::string() : out;
  };
  // Child tells the check to prepare a base first and to expect a chain of two readers.
  const struct {
    const char* Name;
    TMaker Make;
    bool Child;
  } kinds[] = {
      {"qemu monolithicSparse", qemu("monolithicSparse"), false},
      {"qemu streamOptimized", qemu("streamOptimized"), false},
      {"qemu child", qemuChild, true},
      {"our monolithicSparse", ours(vmdk_monolithicSparse), false},
      {"our compressed sparse", ours(vmdk_SparseCompressed), false},
      {"our streamOptimized", ours(vmdk_streamOptimized), false},
  };
  // One kind, renamed, with or without a decoy; a failed assertion ends only this case.
  const auto check = [&](const auto& k, bool decoy) {
    SCOPED_TRACE(std::string(k.Name) + (decoy ? " beside a decoy" : ""));
    TTempFolder dir;
    // Base, disk and decoy come from the different seeds 21, 22 and 23, so the bytes read tell
    // which file they came from.
    const TBytes base = MakeDiskData(size, KiB64, 21);
    if (k.Child) {
      WriteWholeFile(dir / "base.raw", base);
      ASSERT_EQ(QemuConvert(dir / "base.raw", dir / "base.vmdk", "monolithicSparse"), "");
    }
    TBytes data = MakeDiskData(size, KiB64, 22);
    ASSERT_EQ(k.Make(dir / "orig.vmdk", data), "");
    // The child holds only cluster 0 of its data, so the other 16 clusters of the expected disk
    // are the base's.
    if (k.Child) std::copy(base.begin() + KiB64, base.end(), data.begin() + KiB64);
    // The embedded descriptor still names orig.vmdk. Without a decoy, following that name would
    // find nothing; with one, it would open a valid disk with the wrong data.
    std::filesystem::rename(dir / "orig.vmdk", dir / "renamed.vmdk");
    // The decoy is the same kind of disk, of the same size and parent, with other data.
    if (decoy) {
      ASSERT_EQ(k.Make(dir / "orig.vmdk", MakeDiskData(size, KiB64, 23)), "");
    }

    std::string out;
    ASSERT_EQ(QemuImgConvert({"-f", "vmdk", "-O", "raw", dir / "renamed.vmdk", dir / "qemu.raw"}, &out), 0) << out;
    const std::string qemuRead = ReadWholeFile(dir / "qemu.raw");
    // qemu's result is first held against the expected bytes, so the comparison with the reader's
    // result rests on a confirmed answer.
    EXPECT_TRUE(qemuRead == std::string(data.begin(), data.end()));
    TChain chain;
    ASSERT_TRUE(chain.Open(dir / "renamed.vmdk")) << chain.Error;
    ASSERT_EQ(chain.Readers.size(), k.Child ? 2u : 1u);
    TBytes back;
    std::string err;
    ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
    EXPECT_TRUE(std::string(back.begin(), back.end()) == qemuRead);
    // Only the child's reader is asked, so its base is not in question here. A decoy opened and
    // then dropped would still fail the test if it is listed.
    for (const std::string& f : chain.Readers[0]->OpenedFiles())
      EXPECT_TRUE(std::filesystem::equivalent(f, dir / "renamed.vmdk")) << f;
  };
  for (const auto& k : kinds)
    for (const bool decoy : {false, true}) check(k, decoy);
}

// What an embedded descriptor may list: a sparse file is its one SPARSE extent, an empty disk
// too; a header without capacity only carries a descriptor, whose extents are named files, as
// qemu-img reads them.
TEST(VMDKReader, EmbeddedDescriptorsListTheFileItselfOrNamedExtents) {
  TTempFolder dir;
  const TBytes data = SmallSparseData();
  ASSERT_EQ(MakeSmallSparse(dir.Path()), "");
  const std::string good = ReadWholeFile(dir / "good.vmdk");
  const TSparseExtentHeader h = HeaderOf(good);
  // The descriptor's place and size are stored in sectors; both are turned into bytes here.
  const std::size_t at = static_cast<std::size_t>(h.descriptorOffset_x64) * 512;
  const std::size_t room = static_cast<std::size_t>(h.descriptorSize_x64) * 512;
  // The good file with its descriptor's extent lines replaced, and its capacity.
  const auto withExtents = [&](const std::string& ALines, std::int64_t ACapacity) {
    std::string f = good;
    std::string d = Descriptor(ALines);
    // Pads the new text with zero bytes to the full space of the old one. The file keeps its
    // length, so the directory, tables and grains stay where the header says.
    d.resize(room, '\0');
    f.replace(at, room, d);
    TSparseExtentHeader x = h;
    x.capacity_x64 = ACapacity;
    std::memcpy(f.data(), &x, sizeof x);
    return f;
  };
  const std::string sectors = std::to_string(h.capacity_x64);
  // src.raw does exist in the folder, so the flat extent is refused for its type and not for a
  // missing file. With a capacity of 0 the rules change and several extents may be listed. In the
  // last case both SPARSE lines count as e.vmdk itself, the first one too despite its other name,
  // so the file is named twice.
  const struct {
    const char* What;
    std::string Lines;
    std::int64_t Capacity;
    std::string Result;
  } cases[] = {
      {"one sparse extent of any name", "RW " + sectors + " SPARSE \"any.vmdk\"", h.capacity_x64, "ok"},
      {"two extents", "RW " + sectors + " SPARSE \"x.vmdk\"\nRW 128 ZERO", h.capacity_x64,
       "Embedded disk descriptor must list one SPARSE extent"},
      {"a flat extent", "RW " + sectors + " FLAT \"src.raw\" 0", h.capacity_x64,
       "Embedded disk descriptor must list one SPARSE extent"},
      {"no extent", "", h.capacity_x64, "Embedded disk descriptor must list one SPARSE extent"},
      {"sizes differ", "RW 128 SPARSE \"x.vmdk\"", h.capacity_x64,
       "Open extent file fail : Extent size in descriptor <> size in header"},
      {"an empty disk", "RW 0 SPARSE \"x.vmdk\"", 0, "ok"},
      {"a carrier naming itself twice",
       "RW 0 SPARSE \"generated-stream.vmdk\"\nRW 0 SPARSE \"e.vmdk\"\nRW 512 FLAT \"src.raw\" 0", 0,
       "Invalid disk descriptor \"" + dir / "e.vmdk" +
           "\" : sparse extent file \"e.vmdk\" is named more than once"},
  };
  for (const auto& c : cases) {
    WriteWholeFile(dir / "e.vmdk", withExtents(c.Lines, c.Capacity));
    EXPECT_EQ(OpenError(dir / "e.vmdk"), c.Result) << c.What;
  }
  // A carrier without capacity names its extents: a flat file beside it.
  WriteWholeFile(dir / "carrier.vmdk", withExtents("RW 512 FLAT \"src.raw\" 0", 0));
  std::string out;
  ASSERT_EQ(QemuImgConvert({"-f", "vmdk", "-O", "raw", dir / "carrier.vmdk", dir / "qemu.raw"}, &out), 0) << out;
  // Confirms that qemu also takes the named flat file as the disk, before the reader is held to
  // the same result.
  EXPECT_TRUE(ReadWholeFile(dir / "qemu.raw") == ReadWholeFile(dir / "src.raw"));
  TChain chain;
  ASSERT_TRUE(chain.Open(dir / "carrier.vmdk")) << chain.Error;
  TBytes back;
  std::string err;
  ASSERT_TRUE(ReadWholeDisk(*chain.Readers[0], back, err)) << err;
  EXPECT_TRUE(back == data);
}
