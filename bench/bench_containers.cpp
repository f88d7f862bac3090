// Raw images and VHDs (dynamic, fixed) written from the generated input; see BenchSupport.h
// for the commands and compare.sh for the comparison with qemu-img.
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"

namespace {
std::unique_ptr<TVirtualDisk> Create(const std::string& format, const std::string& out,
                                     std::int64_t size, std::string& err) {
  TGUID id;
  CreateGUID(id);
  if (format == "raw") {
    auto d = std::make_unique<TVirtualDisk_RAW>();
    if (d->CreateNewDisk_x64(out, size, BenchClusterSize, err)) return d;
  } else if (format == "vhd") {
    auto d = std::make_unique<TVirtualDisk_VHD>();
    if (d->CreateNewDisk_x64(out, size, BenchClusterSize, id, 0, "", TGUID{}, 0, nullptr, err))
      return d;
  } else if (format == "vhd-fixed") {
    auto d = std::make_unique<TVirtualDisk_VHDFlat>();
    if (d->CreateNewDisk_x64(out, size, BenchClusterSize, id, 0, err)) return d;
  }
  return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
  return BenchMain(argc, argv,
                   "raw|-O raw\n"
                   "vhd|-O vpc -o subformat=dynamic,force_size=on\n"
                   "vhd-fixed|-O vpc -o subformat=fixed,force_size=on\n",
                   Create);
}
