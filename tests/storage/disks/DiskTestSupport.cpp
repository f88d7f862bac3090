#include "DiskTestSupport.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "BytesClusterSource.h"
#include "storage/disks/VirtualDiskThreadVars.h"

TTempDir::TTempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bgdisksXXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

int RunCommand(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TBytes8 Pattern(std::int64_t size, std::int32_t clusterSize, std::uint32_t seed, int zeroEvery) {
  TBytes8 d(static_cast<std::size_t>(size));
  std::uint32_t x = seed * 2654435761U + 1;
  for (std::int64_t i = 0; i < size; ++i) {
    const std::int64_t c = i / clusterSize;
    if (zeroEvery > 0 && c % zeroEvery == 0) continue;
    x = x * 1103515245U + 12345U;
    d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((x >> 16) | 1);
  }
  return d;
}

bool WriteWholeFile(const std::string& path, const TBytes8& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

TBytes8 ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return TBytes8((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string WriteThroughWriter(TVirtualDisk& disk, const TBytes8& data,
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

std::string ReadAllClusters(TReadVirtualDisk& reader, TBytes8& out) {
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
  const int rc = RunCommand("qemu-img compare --image-opts driver=vpc,force_size_calc=current_size,"
                     "file.filename=" + vhd + " driver=raw,file.filename=" + raw, &out);
  return rc == 0 ? std::string() : out;
}
