/*
 * Turns a stored disk container and its parents into a flat raw image through the engine's own
 * readers. The file name's ending picks the reader for a container, and the first entry of the
 * opened chain is then read cluster by cluster and written out in order.
 */
#include "tests/engine/StoredDiskImage.h"

#include <fstream>
#include <memory>
#include <vector>

#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/ReadDiskChain.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/ReadDisk_RAW.h"
#include "storage/disks/ReadDisk_VHD.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {

constexpr std::int32_t ClusterSizeB = 65536;

bool EndsWith(const std::string& s, const std::string& e) {
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// Endings match in lower case only; an unknown one gives a null reader.
std::unique_ptr<TReadVirtualDisk> ReaderFor(const std::string& AFileName) {
  if (EndsWith(AFileName, ".vmdk")) return std::make_unique<TReadVirtualDisk_VMDK>(ClusterSizeB);
  if (EndsWith(AFileName, ".vhd")) return std::make_unique<TReadVirtualDisk_VHD>(ClusterSizeB);
  if (EndsWith(AFileName, ".qcow2")) return std::make_unique<TReadVirtualDisk_QCOW2>(ClusterSizeB);
  if (EndsWith(AFileName, ".img")) return std::make_unique<TReadVirtualDisk_RAW>(ClusterSizeB);
  return nullptr;
}

}  // namespace

bool StoredChainToRaw(const std::string& AFile, const std::string& APassword,
                      const std::string& ARawFile, std::string& AErrorDesc) {
  std::vector<std::shared_ptr<TReadVirtualDisk>> chain;
  if (OpenReadDiskChain(AFile, APassword, {}, ReaderFor, chain, AErrorDesc) != ordOK) return false;
  TReadVirtualDisk& top = *chain.front();
  TVirtualDiskThreadVars vars;
  std::vector<std::uint8_t> cluster(ClusterSizeB);
  std::ofstream out(ARawFile, std::ios::binary | std::ios::trunc);
  std::int64_t left = top.TotalSize_x64();
  for (std::int64_t c = 0; left > 0; ++c) {
    bool unused = false, zeroed = false;
    if (!top.ReadCluster_x64(vars, c, cluster.data(), unused, zeroed, AErrorDesc)) return false;
    // The last write is cut to the disk's size: 100000 bytes become 65536 and then 34464.
    const std::int64_t n = std::min<std::int64_t>(left, ClusterSizeB);
    out.write(reinterpret_cast<const char*>(cluster.data()), n);
    left -= n;
  }
  out.close();
  // A failed write leaves its mark on the stream, so one test after close covers all writes and
  // the final flush.
  if (!out) {
    AErrorDesc = "Cannot write " + ARawFile;
    return false;
  }
  return true;
}
