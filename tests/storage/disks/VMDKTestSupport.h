#pragma once
// Shared helpers of the VMDK tests: disk contents, and writing and reading whole disks
// through the threaded writer and the reader.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "BytesClusterSource.h"
#include "storage/disks/Disk_VMDK.h"
#include "storage/disks/ReadDisk_VMDK.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "storage/disks/VirtualDiskWriter.h"
#include "foundation/Bytes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace vmdktest {

// Disk contents with every kind of cluster: random, compressible text, all-zero, and a cluster
// whose only data is its last byte.
inline TBytes MakeDiskData(std::int64_t ASize, std::int32_t AClusterSize, unsigned ASeed = 7) {
  TBytes d(static_cast<std::size_t>(ASize), 0);
  std::mt19937 rnd(ASeed);
  const std::int64_t clusters = (ASize + AClusterSize - 1) / AClusterSize;
  for (std::int64_t c = 0; c < clusters; ++c) {
    const std::int64_t from = c * AClusterSize;
    const std::int64_t to = std::min<std::int64_t>(ASize, from + AClusterSize);
    switch (c % 5) {
      case 0:
        for (std::int64_t i = from; i < to; ++i) d[i] = static_cast<std::uint8_t>(rnd());
        break;
      case 1:
        for (std::int64_t i = from; i < to; ++i) d[i] = "backup data "[i % 12];
        break;
      case 3:
        d[to - 1] = 0x5A;
        break;
      default:
        break;  // zeros
    }
  }
  return d;
}

// Feeds every cluster of AData (zero ones too, as a backup does) through the threaded writer
// and closes the disk. AData may end inside its last cluster.
inline bool WriteThroughWriter(TVirtualDisk_VMDK& ADisk, const TBytes& AData,
                               TBackupFilesInfo& AFiles, std::string& AError,
                               std::int32_t AClustersInBuffer = 4) {
  TBytesClusterSource source(AData, ADisk.ClusterSizeB);
  TClusterFeedSettings settings;
  settings.BuffersCount = 4;
  settings.ClustersInBuffer = AClustersInBuffer;
  return FeedClusters(ADisk, source, settings, AFiles, AError);
}

// Opens a disk and, through ParentFileNameCandidates, its whole chain. Readers[0] is the disk.
struct TChain {
  std::vector<std::unique_ptr<TReadVirtualDisk_VMDK>> Readers;
  std::string Error;

  bool Open(const std::string& AFileName, std::int32_t AClusterSize = 65536) {
    std::string name = AFileName;
    while (Readers.size() < 100) {
      auto r = std::make_unique<TReadVirtualDisk_VMDK>(AClusterSize);
      std::string parent;
      if (r->OpenDisk_x64(name, "", parent, Error) != ordOK) return false;
      const std::vector<std::string> candidates = r->ParentFileNameCandidates();
      if (!Readers.empty() && !Readers.back()->SetParentDisk(r.get(), Error)) return false;
      Readers.push_back(std::move(r));
      if (parent.empty()) return true;
      name.clear();
      for (const std::string& c : candidates)
        if (std::filesystem::exists(c)) {
          name = c;
          break;
        }
      if (name.empty()) {
        Error = "parent not found: " + parent;
        return false;
      }
    }
    return false;
  }
};

// Every byte of a disk through ReadCluster_x64.
inline bool ReadWholeDisk(TReadVirtualDisk& AReader, TBytes& AData, std::string& AError) {
  TVirtualDiskThreadVars vars;
  const std::int64_t size = AReader.TotalSize_x64();
  AData.assign(static_cast<std::size_t>(size), 0);
  TBytes cluster(static_cast<std::size_t>(AReader.ClusterSizeB));
  for (std::int64_t c = 0; c < AReader.TotalClusters_x64(); ++c) {
    bool unused = false, zeroed = false;
    if (!AReader.ReadCluster_x64(vars, c, cluster.data(), unused, zeroed, AError)) return false;
    const std::int64_t from = c * AReader.ClusterSizeB;
    const std::int64_t n = std::min<std::int64_t>(AReader.ClusterSizeB, size - from);
    std::copy(cluster.begin(), cluster.begin() + n, AData.begin() + from);
  }
  return true;
}

}  // namespace vmdktest
