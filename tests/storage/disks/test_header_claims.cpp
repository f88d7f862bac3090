// Opening a container costs what its file holds: a header may claim blocks, grains or clusters
// of many MiB, or a descriptor thousands of extents, but a reader takes memory for a unit only
// when it reads one the file holds. Memory is counted (operator new), never timed.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "DiskTestSupport.h"
#include "foundation/BigEndian.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VMDK_Types.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "tests/support/ClaimingDisks.h"
#include "tests/support/HeapPeak.h"

namespace fs = std::filesystem;

namespace {
constexpr std::int32_t KiB64 = 65536;
constexpr std::uint32_t MiB256 = 256u << 20;
constexpr std::int64_t GrainSectors16MiB = 32768;

// What opening and one read may take: a small multiple of the files plus the reader's own
// cluster-sized buffers.
std::int64_t HeapBound(std::int64_t AFileBytes) { return 8 * AFileBytes + 4 * KiB64; }

std::int64_t FolderBytes(const std::string& AFolder) {
  std::int64_t n = 0;
  for (const auto& e : fs::directory_iterator(AFolder)) n += static_cast<std::int64_t>(e.file_size());
  return n;
}

using TReaderMaker = std::function<std::unique_ptr<TReadVirtualDisk>()>;
template <class TReader>
TReaderMaker Reader() {
  return [] { return std::make_unique<TReader>(KiB64); };
}

// A qemu-img VMDK of a 2 MiB disk whose header declares 16 MiB grains, the first grain stored
// in one sector appended to the file; a stream-optimized one has a grain marker there that
// claims 1 MiB of compressed data.
std::string VmdkClaimingGrains(const std::string& ADir, bool AStream) {
  const std::string file = ADir + "/g.vmdk";
  std::vector<std::string> args{"-q", "-f", "vmdk"};
  if (AStream) args.insert(args.end(), {"-o", "subformat=streamOptimized"});
  args.insert(args.end(), {file, "2M"});
  if (QemuImg("create", args) != 0) return "";
  std::string f = ReadWholeFile(file);
  TSparseExtentHeader h;
  std::memcpy(&h, f.data(), sizeof h);
  h.grainSize_x64 = GrainSectors16MiB;
  std::memcpy(f.data(), &h, sizeof h);
  const auto grain = static_cast<std::uint32_t>(f.size() / 512);
  f.append(512, '\0');
  std::uint32_t table = 0;
  std::memcpy(&table, f.data() + h.gdOffset_x64 * 512, 4);
  std::memcpy(f.data() + std::size_t{table} * 512, &grain, 4);
  if (AStream) {
    const TVMDKGrainMarker marker{0, 1u << 20};
    std::memcpy(f.data() + std::size_t{grain} * 512, &marker, sizeof marker);
  }
  WriteWholeFile(file, f);
  return file;
}

// An ESXi sparse extent with 16 MiB grains behind its descriptor; grain 0 named at sector 1.
std::string CowdClaimingGrains(const std::string& ADir) {
  TCOWDisk_Header h{};
  h.magicNumber = VMDKCOWDMagic;
  h.version = 1;
  h.flags = 3;
  h.numSectors = GrainSectors16MiB;
  h.grainSize = GrainSectors16MiB;
  h.gdOffset = 4;
  h.numGDEntries = 1;
  std::string f(std::size_t{5 + 32} * 512, '\0');  // header, directory, one table
  std::memcpy(f.data(), &h, sizeof h);
  const std::uint32_t table = 5, grain = 1;
  std::memcpy(f.data() + 4 * 512, &table, 4);
  std::memcpy(f.data() + 5 * 512, &grain, 4);
  WriteWholeFile(ADir + "/c-delta.vmdk", f);
  WriteWholeFile(ADir + "/c.vmdk",
                 "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                 "createType=\"vmfsSparse\"\nRW 32768 VMFSSPARSE \"c-delta.vmdk\"\n");
  return ADir + "/c.vmdk";
}

// A qemu-img QCOW2 made to declare 2 MiB clusters: only a disk of no size fits in so small a
// file with them.
std::string Qcow2ClaimingClusters(const std::string& ADir) {
  const std::string file = ADir + "/q.qcow2";
  if (QemuImg("create", {"-q", "-f", "qcow2", file, "2M"}) != 0) return "";
  TBytes b = ReadWholeBytes(file);
  PutBE32(b.data() + 20, 21);  // cluster_bits
  PutBE64(b.data() + 24, 0);   // size
  PutBE32(b.data() + 36, 0);   // l1_size
  PutBE64(b.data() + 40, 0);   // l1_table_offset
  WriteWholeFile(file, b);
  return file;
}
}  // namespace

TEST(HeaderClaims, SmallFilesClaimingMuchOpenAtTheCostOfTheirBytes) {
  struct Case {
    const char* Name;
    std::function<std::string(const std::string&)> Make;  // the file to open
    TReaderMaker MakeReader;
    std::string OpenError;                 // empty: opens
    std::optional<std::string> ReadError;  // of cluster 0; empty: reads zeros; none: not read
  };
  const Case cases[] = {
      {"VHD of 256 MiB blocks, none stored",
       [](const std::string& d) {
         const std::string f = d + "/v.vhd";
         return MakeVhdClaimingBlockSize(f, MiB256).empty() ? f : "";
       },
       Reader<TReadVirtualDisk_VHD>(), "", ""},
      {"VHD of 256 MiB blocks, one named inside the file",
       [](const std::string& d) {
         const std::string f = d + "/v.vhd";
         return MakeVhdClaimingBlockSize(f, MiB256, 3).empty() ? f : "";
       },
       Reader<TReadVirtualDisk_VHD>(), "", "Invalid block offset"},
      {"QCOW2 of 2 MiB clusters", Qcow2ClaimingClusters, Reader<TReadVirtualDisk_QCOW2>(), "",
       std::nullopt},
      {"sparse VMDK of 16 MiB grains", [](const std::string& d) { return VmdkClaimingGrains(d, false); },
       Reader<TReadVirtualDisk_VMDK>(), "", "Invalid grain offset"},
      {"stream-optimized VMDK of 16 MiB grains",
       [](const std::string& d) { return VmdkClaimingGrains(d, true); }, Reader<TReadVirtualDisk_VMDK>(), "",
       "Invalid grain offset"},
      {"ESXi sparse VMDK of 16 MiB grains", CowdClaimingGrains, Reader<TReadVirtualDisk_VMDK>(), "",
       "Invalid grain offset"},
      {"VMDK descriptor of 10000 zero extents",
       [](const std::string& d) {
         std::string lines;
         for (int i = 0; i < 10000; ++i) lines += "RW 1 ZERO\n";
         WriteWholeFile(d + "/z.vmdk", "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
                                       "createType=\"monolithicFlat\"\n" + lines);
         return d + "/z.vmdk";
       },
       Reader<TReadVirtualDisk_VMDK>(), "", ""},
      {"raw",
       [](const std::string& d) {
         WriteWholeFile(d + "/r.raw", std::string(4096, '\0'));
         return d + "/r.raw";
       },
       Reader<TReadVirtualDisk_RAW>(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder dir;
    const std::string file = c.Make(dir.Path());
    ASSERT_FALSE(file.empty());
    const std::int64_t bytes = FolderBytes(dir.Path());
    std::unique_ptr<TReadVirtualDisk> reader = c.MakeReader();
    TVirtualDiskThreadVars vars;
    TBytes cluster(KiB64, 0xEE);
    std::string parent, err;
    bool unused = false, zeroed = false, read = false;
    std::int64_t peak = 0;
    TOpenReadDiskResult opened;
    {
      THeapPeak heap;
      opened = reader->OpenDisk_x64(file, "", parent, err);
      if (opened == ordOK && c.ReadError) {
        err.clear();
        read = reader->ReadCluster_x64(vars, 0, cluster.data(), unused, zeroed, err);
      }
      peak = heap.Peak();
    }
    EXPECT_LE(peak, HeapBound(bytes)) << "file of " << bytes << " bytes";
    if (!c.OpenError.empty()) {
      EXPECT_EQ(opened, ordError);
      EXPECT_EQ(err, c.OpenError);
      continue;
    }
    ASSERT_EQ(opened, ordOK) << err;
    if (!c.ReadError) continue;
    EXPECT_EQ(read, c.ReadError->empty()) << err;
    EXPECT_EQ(err, *c.ReadError);
    if (read) {
      EXPECT_EQ(cluster, TBytes(KiB64, 0));
    }
  }
}

// Images qemu-img wrote: opening an empty one takes no block or cluster buffer, and one full of
// data still reads back exactly, the buffers taken as blocks are read.
TEST(HeaderClaims, QemuImagesOpenCheaplyAndReadBackExactly) {
  struct Case {
    const char* Name;
    std::vector<std::string> Options;  // of qemu-img create and convert
    TReaderMaker MakeReader;
  };
  const Case cases[] = {
      {"dynamic VHD", {"-f", "vpc", "-o", "force_size=on"}, Reader<TReadVirtualDisk_VHD>()},
      {"fixed VHD", {"-f", "vpc", "-o", "subformat=fixed,force_size=on"}, Reader<TReadVirtualDisk_VHD>()},
      {"QCOW2 of 2 MiB clusters", {"-f", "qcow2", "-o", "cluster_size=2M"}, Reader<TReadVirtualDisk_QCOW2>()},
      {"compressed QCOW2", {"-f", "qcow2", "-c"}, Reader<TReadVirtualDisk_QCOW2>()},
      {"sparse VMDK", {"-f", "vmdk"}, Reader<TReadVirtualDisk_VMDK>()},
      {"stream-optimized VMDK", {"-f", "vmdk", "-o", "subformat=streamOptimized"},
       Reader<TReadVirtualDisk_VMDK>()},
  };
  TTempFolder dir;
  const std::int64_t size = 5 * (1 << 20) + 3 * KiB64;  // blocks and clusters, the last partial
  const TBytes data = Pattern(size, KiB64, 5, 3);
  WriteWholeFile(dir / "data.raw", data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string err, parent;
    {
      std::vector<std::string> args{"-q"};
      for (const std::string& o : c.Options)
        if (o != "-c") args.push_back(o);
      args.insert(args.end(), {dir / "empty", std::to_string(size)});
      ASSERT_EQ(QemuImg("create", args), 0);
      std::unique_ptr<TReadVirtualDisk> reader = c.MakeReader();
      THeapPeak heap;
      ASSERT_EQ(reader->OpenDisk_x64(dir / "empty", "", parent, err), ordOK) << err;
      EXPECT_LE(heap.Peak(), HeapBound(static_cast<std::int64_t>(fs::file_size(dir / "empty"))));
      fs::remove(dir / "empty");
    }
    std::vector<std::string> args{"-q", "-f", "raw", "-O"};
    args.insert(args.end(), c.Options.begin() + 1, c.Options.end());
    args.insert(args.end(), {dir / "data.raw", dir / "image"});
    ASSERT_EQ(QemuImgConvert(args), 0);
    std::unique_ptr<TReadVirtualDisk> reader = c.MakeReader();
    ASSERT_EQ(reader->OpenDisk_x64(dir / "image", "", parent, err), ordOK) << err;
    ASSERT_EQ(reader->TotalSize_x64(), size);
    TBytes back;
    ASSERT_EQ(ReadAllClusters(*reader, back), "");
    EXPECT_TRUE(back == data);
    fs::remove(dir / "image");
  }
}
