// Containers whose tables name one thing many times, made from what qemu-img writes, and what
// opening them and scanning their used areas (the restore wizard's used-space measure, and the
// first step of every restore and conversion) costs. Making and measuring are separate runs, so
// that an outside timer (/usr/bin/time -v) sees only the measured work.
//   bench_disk_references make SHAPE FOLDER COUNT [SIZE]
//       makes the container of a shape in FOLDER and prints "FILE BYTES" (the file to open and
//       the bytes of every file made)
//   bench_disk_references scan FILE
//       opens FILE with its chain and scans its used areas: "scan SECONDS USED_CLUSTERS PEAK_KiB",
//       or the open's error text and exit status 3 when the container is refused
//   bench_disk_references read FILE [CLUSTERS]
//       the scan, then the used clusters (at most CLUSTERS) read as a restore reads them:
//       "read SECONDS CLUSTERS_READ PEAK_KiB"
// Shapes (COUNT, SIZE):
//   vmdk-sparse-lines   a descriptor of COUNT SPARSE lines naming one sparse file whose grain
//                       directory has SIZE entries (grains of one sector)
//   vmdk-sparse-files   the same disk split as hosts split it: COUNT files of SIZE entries each
//   vmdk-flat-lines     a descriptor of COUNT FLAT lines naming the same SIZE sectors of one file
//   vmdk-chain          a chain of COUNT descriptors, each naming the one sparse file of SIZE
//                       directory entries
//   vmdk-shared-grain   a sparse VMDK of COUNT grain tables whose every entry names one grain
//   vmdk-zeroed-grains  qemu-img's own VMDK of as many zeroed grains (no data stored)
//   vhd-shared-block    a dynamic VHD of COUNT 2 MiB blocks whose every table entry names one
//                       stored block, each byte of its bitmap SIZE (0: no sector marked; 85:
//                       every other sector)
//   qcow2-shared-cluster  a QCOW2 of COUNT 64 KiB clusters whose every L2 entry names one cluster
//   qcow2-shared-compressed  the same, the one cluster stored compressed
//   qcow2-zero-clusters qemu-img's own QCOW2 of as many zero clusters (no data stored)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "foundation/BigEndian.h"
#include "storage/disks/ChangedDiskAreasList.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VMDK_Types.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
constexpr std::int64_t KiB64 = 65536;
constexpr std::int64_t MiB2 = 2 << 20;

int Fail(const std::string& AText, int ACode = 1) {
  std::fprintf(stderr, "%s\n", AText.c_str());
  return ACode;
}

std::int64_t FolderBytes(const std::string& AFolder) {
  std::int64_t n = 0;
  for (const auto& e : fs::directory_iterator(AFolder))
    if (e.is_regular_file()) n += static_cast<std::int64_t>(e.file_size());
  return n;
}

// qemu-io writing zeros over ABytes from 0, a GiB a command.
int WriteZeros(const std::string& AFormat, const std::string& AFile, std::int64_t ABytes, std::string& AOutput) {
  std::vector<std::string> args{"qemu-io", "-f", AFormat};
  for (std::int64_t at = 0; at < ABytes; at += std::int64_t{1} << 30)
    args.insert(args.end(), {"-c", "write -z " + std::to_string(at) + " " +
                                       std::to_string(std::min(ABytes - at, std::int64_t{1} << 30))});
  args.push_back(AFile);
  return RunProcess(args, &AOutput);
}

std::string DescriptorHead(const std::string& ACID, const std::string& AParentCID) {
  return "# Disk DescriptorFile\nversion=1\nCID=" + ACID + "\nparentCID=" + AParentCID +
         "\ncreateType=\"monolithicSparse\"\n";
}

// qemu-img's sparse header alone, made to describe a directory of AEntries absent tables of
// one-sector grains right behind it; returns the extent's sectors.
std::int64_t MakeSparseOfDirectory(const std::string& AFile, std::int64_t AEntries, std::string& AError) {
  const std::string q = AFile + ".qemu";
  if (QemuImg("create", {"-q", "-f", "vmdk", q, "64K"}) != 0) {
    AError = "qemu-img create failed";
    return 0;
  }
  std::string f = ReadWholeFile(q).substr(0, 512);
  fs::remove(q);
  TSparseExtentHeader h;
  std::memcpy(&h, f.data(), sizeof h);
  h.capacity_x64 = AEntries * VMDKGTEsPerGT;
  h.grainSize_x64 = 1;
  h.descriptorOffset_x64 = h.descriptorSize_x64 = 0;
  h.rgdOffset_x64 = 0;
  h.flags &= ~VMDKFlagRedundantGT;
  h.gdOffset_x64 = 1;
  h.overHead_x64 = 1 + (AEntries * 4 + 511) / 512;
  std::memcpy(f.data(), &h, sizeof h);
  f.resize(static_cast<std::size_t>(512 + AEntries * 4), '\0');
  WriteWholeFile(AFile, f);
  return h.capacity_x64;
}

std::string MakeVmdkLines(const std::string& AFolder, std::int64_t ALines, std::int64_t AEntries,
                          bool AFiles, std::string& AError) {
  std::string d = DescriptorHead("fffffffe", "ffffffff");
  for (std::int64_t i = 0; i < ALines; ++i) {
    const std::string name = AFiles ? "s" + std::to_string(i) + ".vmdk" : "s.vmdk";
    if (AFiles || i == 0) {
      if (AFiles && i > 0)
        fs::copy_file(AFolder + "/s0.vmdk", AFolder + "/" + name);
      else if (MakeSparseOfDirectory(AFolder + "/" + name, AEntries, AError) == 0)
        return "";
    }
    d += "RW " + std::to_string(AEntries * VMDKGTEsPerGT) + " SPARSE \"" + name + "\"\n";
  }
  WriteWholeFile(AFolder + "/d.vmdk", d);
  return AFolder + "/d.vmdk";
}

std::string MakeVmdkFlatLines(const std::string& AFolder, std::int64_t ALines, std::int64_t ASectors) {
  std::string flat(static_cast<std::size_t>(ASectors * 512), '\0');
  for (std::size_t i = 0; i < flat.size(); i += 512) flat[i] = static_cast<char>(1 + i / 512 % 255);
  WriteWholeFile(AFolder + "/f.raw", flat);
  std::string d = DescriptorHead("fffffffe", "ffffffff");
  for (std::int64_t i = 0; i < ALines; ++i) d += "RW " + std::to_string(ASectors) + " FLAT \"f.raw\" 0\n";
  WriteWholeFile(AFolder + "/d.vmdk", d);
  return AFolder + "/d.vmdk";
}

std::string MakeVmdkChain(const std::string& AFolder, std::int64_t ALinks, std::int64_t AEntries,
                          std::string& AError) {
  const std::int64_t sectors = MakeSparseOfDirectory(AFolder + "/s.vmdk", AEntries, AError);
  if (sectors == 0) return "";
  std::string name;
  for (std::int64_t i = 0; i < ALinks; ++i) {
    std::string d = DescriptorHead(std::to_string(i + 1), i == 0 ? "ffffffff" : std::to_string(i));
    if (i > 0) d += "parentFileNameHint=\"" + name + "\"\n";
    d += "RW " + std::to_string(sectors) + " SPARSE \"s.vmdk\"\n";
    name = "l" + std::to_string(i) + ".vmdk";
    WriteWholeFile(AFolder + "/" + name, d);
  }
  return AFolder + "/" + name;
}

// qemu-img's sparse VMDK of ATables grain tables (512 grains of 64 KiB each), grain 0 written;
// AShare: every table entry then names grain 0.
std::string MakeVmdkGrains(const std::string& AFolder, std::int64_t ATables, bool AShare, std::string& AError) {
  const std::string file = AFolder + "/g.vmdk";
  const std::string size = std::to_string(ATables * VMDKGTEsPerGT * KiB64);
  if (!AShare) {
    std::string out;
    if (QemuImg("create", {"-q", "-f", "vmdk", "-o", "zeroed_grain=on", file, size}, &out) != 0 ||
        WriteZeros("vmdk", file, ATables * VMDKGTEsPerGT * KiB64, out) != 0) {
      AError = out;
      return "";
    }
    return file;
  }
  std::string out;
  if (QemuImg("create", {"-q", "-f", "vmdk", file, size}, &out) != 0 ||
      RunProcess({"qemu-io", "-f", "vmdk", "-c", "write -P 0x5a 0 64k", file}, &out) != 0) {
    AError = out;
    return "";
  }
  std::string f = ReadWholeFile(file);
  TSparseExtentHeader h;
  std::memcpy(&h, f.data(), sizeof h);
  const auto* gd = reinterpret_cast<const std::uint32_t*>(f.data() + h.gdOffset_x64 * 512);
  std::uint32_t grain = 0;
  std::memcpy(&grain, f.data() + std::size_t{gd[0]} * 512, 4);
  for (std::int64_t t = 0; t < ATables; ++t)
    for (std::int64_t e = 0; e < VMDKGTEsPerGT; ++e)
      std::memcpy(f.data() + std::size_t{gd[t]} * 512 + e * 4, &grain, 4);
  WriteWholeFile(file, f);
  return file;
}

// qemu-img's dynamic VHD of ABlocks blocks; one block stored before the footer, every table
// entry naming it, each byte of its bitmap ABitmapByte.
std::string MakeVhdSharedBlock(const std::string& AFolder, std::int64_t ABlocks, std::uint8_t ABitmapByte,
                               std::string& AError) {
  const std::string file = AFolder + "/v.vhd";
  std::string out;
  const std::string size = std::to_string(ABlocks * MiB2);
  if (QemuImg("create", {"-q", "-f", "vpc", "-o", "force_size=on", file, size}, &out) != 0) {
    AError = out;
    return "";
  }
  TBytes b = ReadWholeBytes(file);
  const std::size_t footerAt = b.size() - 512;
  const std::uint64_t bat = GetBE64(b.data() + 512 + 16);
  const auto block = static_cast<std::uint32_t>(footerAt / 512);
  TBytes stored(512, ABitmapByte);
  stored.resize(512 + MiB2, 0x33);
  b.insert(b.begin() + static_cast<std::ptrdiff_t>(footerAt), stored.begin(), stored.end());
  for (std::int64_t i = 0; i < ABlocks; ++i) PutBE32(b.data() + bat + i * 4, block);
  WriteWholeFile(file, b);
  return file;
}

// qemu-img's QCOW2 of AClusters 64 KiB clusters. AShare: cluster 0 written (compressed when
// ACompress) and every L2 entry (in tables appended as needed) naming it; else all written as
// zero clusters.
std::string MakeQcow2(const std::string& AFolder, std::int64_t AClusters, bool AShare, bool ACompress,
                      std::string& AError) {
  const std::string file = AFolder + "/q.qcow2";
  const std::string size = std::to_string(AClusters * KiB64);
  const std::string write = ACompress ? "write -c -P 0x5a 0 64k" : "write -P 0x5a 0 64k";
  std::string out;
  if (QemuImg("create", {"-q", "-f", "qcow2", file, size}, &out) != 0 ||
      (AShare ? RunProcess({"qemu-io", "-f", "qcow2", "-c", write, file}, &out)
              : WriteZeros("qcow2", file, AClusters * KiB64, out)) != 0) {
    AError = out;
    return "";
  }
  if (!AShare) return file;
  TBytes b = ReadWholeBytes(file);
  const std::uint64_t copied = std::uint64_t{1} << 63;
  const std::uint64_t l1 = GetBE64(b.data() + 40);
  const std::uint64_t l2 = GetBE64(b.data() + l1) & ~copied;
  const std::uint64_t entry = GetBE64(b.data() + l2);
  constexpr std::int64_t PerTable = KiB64 / 8;
  const std::int64_t tables = (AClusters + PerTable - 1) / PerTable;
  for (std::int64_t t = 0; t < tables; ++t) {
    std::uint64_t at = l2;
    if (t > 0) {
      at = (b.size() + KiB64 - 1) / KiB64 * KiB64;
      b.resize(at + KiB64, 0);
      PutBE64(b.data() + l1 + t * 8, at | copied);
    }
    for (std::int64_t e = 0; e < PerTable && t * PerTable + e < AClusters; ++e)
      PutBE64(b.data() + at + e * 8, entry);
  }
  WriteWholeFile(file, b);
  return file;
}

int Make(const std::string& AShape, const std::string& AFolder, std::int64_t ACount, std::int64_t ASize) {
  fs::create_directories(AFolder);
  std::string err, file;
  if (AShape == "vmdk-sparse-lines" || AShape == "vmdk-sparse-files")
    file = MakeVmdkLines(AFolder, ACount, ASize, AShape == "vmdk-sparse-files", err);
  else if (AShape == "vmdk-flat-lines")
    file = MakeVmdkFlatLines(AFolder, ACount, ASize);
  else if (AShape == "vmdk-chain")
    file = MakeVmdkChain(AFolder, ACount, ASize, err);
  else if (AShape == "vmdk-shared-grain" || AShape == "vmdk-zeroed-grains")
    file = MakeVmdkGrains(AFolder, ACount, AShape == "vmdk-shared-grain", err);
  else if (AShape == "vhd-shared-block")
    file = MakeVhdSharedBlock(AFolder, ACount, static_cast<std::uint8_t>(ASize), err);
  else if (AShape == "qcow2-shared-cluster" || AShape == "qcow2-shared-compressed" ||
           AShape == "qcow2-zero-clusters")
    file = MakeQcow2(AFolder, ACount, AShape != "qcow2-zero-clusters", AShape == "qcow2-shared-compressed", err);
  else
    return Fail("unknown shape " + AShape);
  if (file.empty()) return Fail(AShape + ": " + err);
  std::printf("%s %lld\n", file.c_str(), static_cast<long long>(FolderBytes(AFolder)));
  return 0;
}

std::unique_ptr<TReadVirtualDisk> ReaderFor(const std::string& AFile) {
  const std::string ext = fs::path(AFile).extension().string();
  if (ext == ".vmdk") return std::make_unique<TReadVirtualDisk_VMDK>(BenchClusterSize);
  if (ext == ".vhd") return std::make_unique<TReadVirtualDisk_VHD>(BenchClusterSize);
  if (ext == ".qcow2") return std::make_unique<TReadVirtualDisk_QCOW2>(BenchClusterSize);
  return nullptr;
}

// The chain opened and its used areas scanned; 0, else the exit status (3: refused at the open).
int OpenAndScan(const std::string& AFile, std::vector<std::shared_ptr<TReadVirtualDisk>>& AChain,
                TChangedDiskAreasList& AUsed) {
  std::string err;
  if (OpenReadDiskChain(AFile, "", {}, ReaderFor, AChain, err) != ordOK) return Fail(err, 3);
  if (!AChain.front()->GetUsedAreas(&AUsed, nullptr, err)) return Fail(err);
  return 0;
}

std::int64_t UsedClusters(const TChangedDiskAreasList& AUsed) {
  std::int64_t n = 0;
  for (std::int64_t i = 0; i < AUsed.Count(); ++i) n += AUsed.GetClustersCount_x64(i);
  return n;
}

int Scan(const std::string& AFile) {
  const double start = NowSeconds();
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  TChangedDiskAreasList used(BenchClusterSize);
  if (const int rc = OpenAndScan(AFile, chain, used)) return rc;
  std::printf("scan %.3f %lld %ld\n", NowSeconds() - start, static_cast<long long>(UsedClusters(used)),
              PeakRssKiB());
  return 0;
}

int Read(const std::string& AFile, std::int64_t ALimit) {
  const double start = NowSeconds();
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  TChangedDiskAreasList used(BenchClusterSize);
  if (const int rc = OpenAndScan(AFile, chain, used)) return rc;
  TReadVirtualDisk& r = *chain.front();
  TVirtualDiskThreadVars vars;
  std::vector<std::uint8_t> cluster(BenchClusterSize);
  std::int64_t done = 0;
  std::string err;
  for (std::int64_t i = 0; i < used.Count() && done < ALimit; ++i)
    for (std::int64_t c = used.GetFromCluster_x64(i);
         c < used.GetFromCluster_x64(i) + used.GetClustersCount_x64(i) && done < ALimit; ++c, ++done) {
      bool unused = false, zeroed = false;
      if (!r.ReadCluster_x64(vars, c, cluster.data(), unused, zeroed, err)) return Fail(err);
    }
  std::printf("read %.3f %lld %ld\n", NowSeconds() - start, static_cast<long long>(done), PeakRssKiB());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 4 && a[0] == "make")
    return Make(a[1], a[2], std::stoll(a[3]), a.size() > 4 ? std::stoll(a[4]) : 0);
  if (a.size() == 2 && a[0] == "scan") return Scan(a[1]);
  if ((a.size() == 2 || a.size() == 3) && a[0] == "read")
    return Read(a[1], a.size() == 3 ? std::stoll(a[2]) : INT64_MAX);
  return Fail("usage: bench_disk_references make SHAPE FOLDER COUNT [SIZE] | scan FILE | read FILE [CLUSTERS]", 2);
}
