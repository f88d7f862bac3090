// VMDK containers written from the generated input: a sparse disk, a compressed stream and a
// flat disk; see BenchSupport.h for the commands.
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "storage/disks/Disk_VMDK.h"

namespace {
std::unique_ptr<TVirtualDisk> Create(const std::string& format, const std::string& out,
                                     std::int64_t size, std::string& err) {
  TVMDKKind kind = vmdk_Invalid;
  if (format == "vmdk-sparse") kind = vmdk_monolithicSparse;
  if (format == "vmdk-stream") kind = vmdk_streamOptimized;
  if (format == "vmdk-flat") kind = vmdk_monolithicFlat;
  if (kind == vmdk_Invalid) return nullptr;
  auto d = std::make_unique<TVirtualDisk_VMDK>();
  if (!d->CreateNewDisk_x64(out, size, BenchClusterSize, {}, kind, -1, "", nullptr, false, err))
    return nullptr;
  return d;
}
}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv,
                   "vmdk-sparse|-O vmdk -o subformat=monolithicSparse\n"
                   "vmdk-stream|-O vmdk -o subformat=streamOptimized\n"
                   "vmdk-flat|-O vmdk -o subformat=monolithicFlat\n",
                   Create);
}
