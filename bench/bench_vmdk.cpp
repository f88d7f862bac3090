// VMDK containers written from the generated input, one format per disk kind; each is measured
// against the qemu-img subformat closest to it (qemu writes no compressed-sparse, ESXi-sparse
// or VMFS-flat kind). See BenchSupport.h for the commands.
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "storage/disks/Disk_VMDK.h"

namespace {
struct TBenchKind {
  const char* Format;
  TVMDKKind Kind;
  std::int32_t ClusterSize;
};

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
