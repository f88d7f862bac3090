#include "DiskTestSupport.h"

#include <algorithm>

#include "storage/disks/VirtualDiskThreadVars.h"
#include "storage/disks/VirtualDiskWriter.h"

TBytes Pattern(std::int64_t size, std::int32_t clusterSize, std::uint32_t seed, int zeroEvery) {
  TBytes d(static_cast<std::size_t>(size));
  std::uint32_t x = seed * 2654435761U + 1;
  for (std::int64_t i = 0; i < size; ++i) {
    const std::int64_t c = i / clusterSize;
    if (zeroEvery > 0 && c % zeroEvery == 0) continue;
    x = x * 1103515245U + 12345U;
    d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((x >> 16) | 1);
  }
  return d;
}

std::string WriteThroughWriter(TVirtualDisk& disk, const TBytes& data,
                               const std::vector<std::int64_t>& clusters, int clustersInBuffer,
                               int workers) {
  const std::int32_t cs = disk.ClusterSizeB;
  std::vector<std::int64_t> list = clusters;
  if (list.empty() && clusters.empty())
    for (std::int64_t c = 0; c * cs < static_cast<std::int64_t>(data.size()); ++c) list.push_back(c);
  std::string err;
  {
    TVirtualDiskWriter writer(disk, 3, clustersInBuffer, workers);
    std::size_t i = 0;
    while (i < list.size()) {
      while (!writer.WaitForFreeBuffer(TVirtualDiskWriter::WaitSliceMs)) {
        if (writer.IsFailed(err)) break;
      }
      if (writer.IsFailed(err)) break;
      if (writer.IsNotRunning()) {
        err = writer.ClassName() + " not running";
        break;
      }
      TWriterBuffer* b = writer.GetFreeBuffer();
      if (!b) return "no free buffer";
      // A run of consecutive clusters, at most clustersInBuffer.
      std::int64_t first = list[i], n = 0;
      while (i < list.size() && list[i] == first + n && n < clustersInBuffer) {
        const std::int64_t off = list[i] * cs;
        const std::int64_t avail = std::min<std::int64_t>(cs, static_cast<std::int64_t>(data.size()) - off);
        std::fill(b->Data.begin() + n * cs, b->Data.begin() + (n + 1) * cs, 0);
        if (avail > 0)
          std::copy(data.begin() + off, data.begin() + off + avail, b->Data.begin() + n * cs);
        ++n;
        ++i;
      }
      b->ClusterIndex_x64 = first;
      b->Count = static_cast<std::int32_t>(n * cs);
      writer.AddWriteBuffer(b);
    }
    if (err.empty()) {
      writer.AddEOFWriteBuffer();
      writer.WaitFor();
      writer.IsFailed(err);
    } else {
      writer.Abort();
      writer.WaitFor();
    }
  }
  if (!err.empty()) {
    disk.DeleteDiskFiles();
    return err;
  }
  TBackupFilesInfo files;
  if (!disk.CloseDiskStream(files, err)) return err;
  return {};
}

std::string ReadAllClusters(TReadVirtualDisk& reader, TBytes& out) {
  TVirtualDiskThreadVars tv;
  const std::int64_t size = reader.TotalSize_x64();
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
