/*
 * Builds reproducible disk contents and moves them through containers, so that tests can compare
 * what was written with what is read back. Contents come from a seeded linear congruential
 * generator, so equal arguments give equal bytes. Writing and reading report through a returned
 * string, where empty means success.
 */
#include "DiskTestSupport.h"

#include <algorithm>

#include "BytesClusterSource.h"
#include "storage/disks/VirtualDiskThreadVars.h"

TBytes Pattern(std::int64_t size, std::int32_t clusterSize, std::uint32_t seed, int zeroEvery) {
  TBytes d(static_cast<std::size_t>(size));
  std::uint32_t x = seed * 2654435761U + 1;
  for (std::int64_t i = 0; i < size; ++i) {
    const std::int64_t c = i / clusterSize;
    // Skipped clusters keep the zeros of the vector's construction and do not advance x. With
    // zeroEvery 3, clusters 0, 3 and 6 are zero.
    if (zeroEvery > 0 && c % zeroEvery == 0) continue;
    x = x * 1103515245U + 12345U;
    // The low bit is forced on, so no byte of a data cluster is ever zero.
    d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((x >> 16) | 1);
  }
  return d;
}

TBytes FarRepeats(std::size_t size, std::uint32_t seed) {
  TBytes d(size);
  std::uint32_t x = seed * 2654435761U + 1;
  for (auto& b : d) b = static_cast<std::uint8_t>(((x = x * 1103515245U + 12345U) >> 16) & 63);
  constexpr std::size_t Block = 65536, Run = 300;
  const std::size_t distances[] = {4095, 4096, 4097, 6000, 30000};
  std::size_t k = 0;
  for (std::size_t block = 0; block < size; block += Block)
    for (std::size_t at = block + 31000; at + Run <= std::min(size, block + Block); at += 1500)
      std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(at - distances[k++ % 5]), Run,
                  d.begin() + static_cast<std::ptrdiff_t>(at));
  return d;
}

std::string WriteThroughWriter(TVirtualDisk& disk, const TBytes& data,
                               const std::vector<std::int64_t>& clusters, int clustersInBuffer,
                               int workers) {
  TBytesClusterSource source(data, disk.ClusterSizeB, clusters);
  TClusterFeedSettings settings;
  settings.BuffersCount = 3;
  settings.ClustersInBuffer = clustersInBuffer;
  settings.WorkersCount = workers;
  TBackupFilesInfo files;
  std::string err;
  FeedClusters(disk, source, settings, files, err);
  return err;
}

std::string ReadAllClusters(TReadVirtualDisk& reader, TBytes& out) {
  TVirtualDiskThreadVars tv;
  const std::int64_t size = reader.TotalSize_x64();
  // Clusters are read whole, so the buffer is rounded up to them and cut to the disk size at the
  // end.
  out.assign(static_cast<std::size_t>(reader.TotalClusters_x64() * reader.ClusterSizeB), 0);
  for (std::int64_t c = 0; c < reader.TotalClusters_x64(); ++c) {
    bool unused = false, zeroed = false;
    std::string err;
    if (!reader.ReadCluster_x64(tv, c, out.data() + c * reader.ClusterSizeB, unused, zeroed, err))
      return "cluster " + std::to_string(c) + ": " + err;
  }
  out.resize(static_cast<std::size_t>(size));
  return {};
}

std::string QemuCompareVhd(const std::string& vhd, const std::string& raw) {
  std::string out;
  const int rc = QemuImgCompare({"--image-opts", "driver=vpc,force_size_calc=current_size,file.filename=" + vhd,
                                  "driver=raw,file.filename=" + raw},
                                 &out);
  return rc == 0 ? std::string() : out;
}
