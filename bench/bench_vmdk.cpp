// VMDK containers written from the generated input, one format per disk kind; each is measured
// against the qemu-img subformat closest to it (qemu writes no compressed-sparse, ESXi-sparse
// or VMFS-flat kind). See BenchSupport.h for the commands; besides them, the reader converting
// an image back to a raw file:
//   bench_vmdk read IMAGE OUTPUT    prints "vmdk-read MB/s PEAK_KiB"
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "storage/disks/Disk_VMDK.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {
// Returns 1 so that a caller can print the reason and leave with a failing exit status in one
// statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

// Whole clusters through ReadCluster_x64, the way a conversion reads; unused and zero runs stay
// holes, as qemu-img leaves them.
int Read(const std::string& image, const std::string& output) {
  // The clock starts before the image is opened, so the printed rate includes opening it and
  // closing the output.
  const double start = NowSeconds();
  TReadVirtualDisk_VMDK reader(BenchClusterSize);
  std::string parent, err;
  if (reader.OpenDisk_x64(image, "", parent, err) != ordOK) return Fail(err);
  // This check and the open above come before the output is created with O_TRUNC, so a refused
  // image leaves an existing output file untouched.
  if (!parent.empty()) return Fail("differencing images are not measured");
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(output + ": " + std::strerror(errno));
  TVirtualDiskThreadVars vars;
  constexpr std::int64_t Batch = 32;
  std::vector<std::uint8_t> buf(Batch * static_cast<std::size_t>(BenchClusterSize));
  const std::int64_t clusters = reader.TotalClusters_x64();
  // Setting the full size first makes every range that is never written read back as zeros,
  // including a hole at the very end. If it fails, the loop is skipped and the failure is reported
  // after the close.
  bool ok = ::ftruncate(fd, reader.TotalSize_x64()) == 0;
  for (std::int64_t c = 0; ok && c < clusters; c += Batch) {
    const std::int64_t n = std::min(Batch, clusters - c);
    std::int64_t runStart = -1;
    // Writes the pending run of data clusters, from runStart up to but not including end, with one
    // pwrite; with no run pending it does nothing and succeeds. The buffer holds only this batch,
    // so its offset is relative to c while the file offset is absolute: with c = 32, data in
    // clusters 33 to 35 and a hole at 36, flush(36) writes three clusters from buffer slot 1 to
    // file cluster 33.
    auto flush = [&](std::int64_t end) {
      if (runStart < 0) return true;
      const std::int64_t from = runStart * BenchClusterSize;
      // The last cluster may reach past the end of the disk; the length is cut there so the output
      // keeps its exact size.
      const auto bytes = static_cast<std::size_t>(
          std::min<std::int64_t>((end - runStart) * BenchClusterSize, reader.TotalSize_x64() - from));
      // A short write counts as a failure; it is not resumed.
      const bool written =
          ::pwrite(fd, buf.data() + (runStart - c) * BenchClusterSize, bytes, from) ==
          static_cast<ssize_t>(bytes);
      runStart = -1;
      return written;
    };
    for (std::int64_t i = 0; ok && i < n; ++i) {
      bool unused = false, zeroed = false;
      if (!reader.ReadCluster_x64(vars, c + i, buf.data() + i * BenchClusterSize, unused, zeroed,
                                  err))
        return Fail(err);
      if (unused || zeroed)
        ok = flush(c + i);
      else if (runStart < 0)
        runStart = c + i;
    }
    // A run must not outlive its batch, because the next batch overwrites the buffer.
    ok = ok && flush(c + n);
  }
  // The close comes first in the condition so that it also happens after a failed write.
  if (::close(fd) != 0 || !ok) return Fail(output + ": write failed");
  PrintResult("vmdk-read", reader.TotalSize_x64(), NowSeconds() - start, PeakRssKiB());
  return 0;
}

struct TBenchKind {
  const char* Format;
  TVMDKKind Kind;
  std::int32_t ClusterSize;
};

// The names must match those before the bars in main's table, since Create looks formats up here.
constexpr TBenchKind Kinds[] = {
    {"vmdk-sparse", vmdk_monolithicSparse, BenchClusterSize},
    {"vmdk-split-sparse", vmdk_2GbMaxExtentSparse, BenchClusterSize},
    {"vmdk-compressed", vmdk_SparseCompressed, BenchClusterSize},
    {"vmdk-stream", vmdk_streamOptimized, BenchClusterSize},
    {"vmdk-esx-sparse", vmdk_vmfsSparse, BenchClusterSize},
    {"vmdk-vmfs", vmdk_vmfs, BenchClusterSize},
    {"vmdk-flat", vmdk_monolithicFlat, BenchClusterSize},
    {"vmdk-split-flat", vmdk_2GbMaxExtentFlat, BenchClusterSize},
};

// Handed to BenchMain as its factory; a null result comes with the reason in err.
std::unique_ptr<TVirtualDisk> Create(const std::string& format, const std::string& out,
                                     std::int64_t size, std::string& err) {
  for (const TBenchKind& k : Kinds) {
    if (format != k.Format) continue;
    auto d = std::make_unique<TVirtualDisk_VMDK>();
    if (!d->CreateNewDisk_x64(out, size, k.ClusterSize, {}, k.Kind, -1, "", nullptr, false, err))
      return nullptr;
    return d;
  }
  err = "Unknown format " + format;
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  // Any other argument count after "read" falls through to BenchMain.
  if (a.size() == 3 && a[0] == "read") return Read(a[1], a[2]);
  return BenchMain(argc, argv,
                   "vmdk-sparse|-O vmdk -o subformat=monolithicSparse\n"
                   "vmdk-split-sparse|-O vmdk -o subformat=twoGbMaxExtentSparse\n"
                   "vmdk-compressed|-O vmdk -o subformat=streamOptimized\n"
                   "vmdk-stream|-O vmdk -o subformat=streamOptimized\n"
                   "vmdk-esx-sparse|-O vmdk -o subformat=monolithicSparse\n"
                   "vmdk-vmfs|-O vmdk -o subformat=monolithicFlat\n"
                   "vmdk-flat|-O vmdk -o subformat=monolithicFlat\n"
                   "vmdk-split-flat|-O vmdk -o subformat=twoGbMaxExtentFlat\n",
                   Create);
}
