#pragma once
// Shared by the QCOW2 tests: qemu-img judgements, test data, and whole-image
// write and read helpers over our writer and reader. Header only, so that it links into no
// other test of this folder.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "BytesClusterSource.h"
#include "storage/crypto/LUKS1.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "storage/disks/VirtualDiskWriter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace qcow2test {

// Disk data in 4 KiB pieces of four kinds: random, text-like (compressible), zero, and a piece
// zero but for its last byte, so every cluster size sees all of them.
inline std::vector<uint8_t> MakeDiskData(std::size_t size, uint32_t seed) {
  std::vector<uint8_t> d(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (std::size_t piece = 0; piece * 4096 < size; ++piece) {
    uint8_t* p = d.data() + piece * 4096;
    const std::size_t n = std::min<std::size_t>(4096, size - piece * 4096);
    switch ((next() >> 16) % 4) {
      case 0:
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(next() >> 16);
        break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>("backup data "[(i + piece) % 12]);
        break;
      case 2:
        break;
      default:
        p[n - 1] = static_cast<uint8_t>(piece | 1);
    }
  }
  return d;
}

struct TImageSpec {
  int32_t clusterSize = 65536;
  bool compressed = false;
  int32_t level = 0;
  bool crypted = false;
  TDiskEncryption encryption;
  bool storeZeroed = false;
  std::string parentName, parentFormat;
  TGUID diskID, parentID;
  bool threaded = true;
};

// Writes Data as a whole disk image; clusters that are entirely zero are still handed over,
// as producers do. Returns the error text, empty on success.
inline std::string WriteImage(const std::string& file, const std::vector<uint8_t>& data, const TImageSpec& s,
                              TVirtualDisk_QCOW2* writerOut = nullptr) {
  TVirtualDisk_QCOW2 own;
  TVirtualDisk_QCOW2& w = writerOut ? *writerOut : own;
  std::string err;
  TGUID id = s.diskID;
  if (IsNullGUID(id)) CreateGUID(id);
  if (!w.CreateNewDisk_x64(file, static_cast<int64_t>(data.size()), s.clusterSize, s.storeZeroed,
                           TContainerOptions{dfmQCOW2, s.compressed, s.level, s.crypted, s.encryption}, id, 1000,
                           s.parentName, s.parentFormat, s.parentID, 999, nullptr, err))
    return "create: " + err;
  const int32_t clusters = static_cast<int32_t>((data.size() + s.clusterSize - 1) / s.clusterSize);
  std::vector<uint8_t> padded(data);
  padded.resize(static_cast<std::size_t>(clusters) * s.clusterSize, 0);
  if (s.threaded) {
    TBytesClusterSource source(padded, s.clusterSize);
    TClusterFeedSettings settings;
    settings.BuffersCount = 4;
    settings.ClustersInBuffer = 4;
    TBackupFilesInfo files;
    if (!FeedClusters(w, source, settings, files, err)) return "write: " + err;
    return {};
  } else {
    TVirtualDiskThreadVars vars;
    if (clusters > 0 && !w.WriteClusters_x64(vars, 0, padded.data(), clusters * s.clusterSize, err))
      return "write: " + err;
  }
  TBackupFilesInfo files;
  if (!w.CloseDiskStream(files, err)) return "close: " + err;
  return {};
}

// Every L2 entry of an image file in disk-cluster order (0 where no table is allocated).
inline std::vector<uint64_t> L2Entries(const std::vector<uint8_t>& file) {
  const uint32_t clusterBits = GetBE32(&file[20]);
  const std::size_t cluster = std::size_t{1} << clusterBits, perTable = cluster / 8;
  const uint32_t l1Entries = GetBE32(&file[36]);
  const uint64_t l1 = GetBE64(&file[40]);
  std::vector<uint64_t> entries;
  for (uint32_t i = 0; i < l1Entries; ++i) {
    const uint64_t table = GetBE64(&file[l1 + 8 * i]) & QCOW2OffsetMask;
    for (std::size_t j = 0; j < perTable; ++j) entries.push_back(table ? GetBE64(&file[table + 8 * j]) : 0);
  }
  return entries;
}

// Inflates one raw deflate stream the way a reader with a strict 4 KiB window must: zlib with 12
// window bits, handed one output byte a call, so every match is copied from the window alone
// and one reaching further back fails ("invalid distance too far back"). A one-shot inflate
// would serve such a match from its own output buffer and hide it. Empty when the stream ends
// having produced exactly AWant's bytes; else what went wrong.
inline std::string StrictInflate4K(const uint8_t* AIn, std::size_t AInSize, const std::vector<uint8_t>& AWant) {
  z_stream z{};
  if (inflateInit2(&z, -12) != Z_OK) return "inflateInit2 failed";
  z.next_in = const_cast<Bytef*>(AIn);
  z.avail_in = static_cast<uInt>(AInSize);
  std::vector<uint8_t> got(AWant.size() + 1);
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK && produced <= AWant.size()) {
    z.next_out = got.data() + produced;
    z.avail_out = 1;
    rc = inflate(&z, Z_NO_FLUSH);
    produced += 1 - z.avail_out;
  }
  const std::string msg = z.msg ? z.msg : "";
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return "inflate " + std::to_string(rc) + " after " + std::to_string(produced) + " bytes " + msg;
  if (produced != AWant.size()) return "stream of " + std::to_string(produced) + " bytes";
  got.resize(produced);
  return got == AWant ? std::string() : "different data";
}

// The compressed clusters of an image file: disk cluster, host offset and the bytes the entry
// spans (the stream may end before them).
struct TCompressedCluster {
  int64_t Cluster;
  uint64_t Offset;
  std::size_t Size;
};
inline std::vector<TCompressedCluster> CompressedClusters(const std::vector<uint8_t>& file) {
  const uint32_t clusterBits = GetBE32(&file[20]);
  const int sizeShift = 62 - static_cast<int>(clusterBits - 8);
  const std::vector<uint64_t> entries = L2Entries(file);
  std::vector<TCompressedCluster> found;
  for (std::size_t c = 0; c < entries.size(); ++c) {
    if (!(entries[c] & QCOW2OflagCompressed)) continue;
    const uint64_t offset = entries[c] & ((uint64_t{1} << sizeShift) - 1);
    const uint64_t sectors = ((entries[c] >> sizeShift) & ((uint64_t{1} << (clusterBits - 8)) - 1)) + 1;
    found.push_back({static_cast<int64_t>(c), offset, static_cast<std::size_t>(sectors * 512 - offset % 512)});
  }
  return found;
}

// qemu-img check; empty when clean, else its output.
inline std::string QemuCheck(const std::string& file, const std::vector<std::string>& passwords = {}) {
  std::string out;
  return QemuImgCheck(QemuQcow2ImageOpts(file, passwords), &out) == 0 ? std::string() : "check failed: " + out;
}

// qemu-img compare against a raw file; empty when equal.
inline std::string QemuCompare(const std::string& file, const std::string& raw,
                               const std::vector<std::string>& passwords = {}) {
  std::vector<std::string> args = QemuQcow2ImageOpts(file, passwords);
  args.push_back("driver=raw,file.filename=" + raw);
  std::string out;
  return QemuImgCompare(args, &out) == 0 ? std::string() : "compare failed: " + out;
}

// Opens a chain (top first) and reads the whole disk; error text or empty.
inline std::string ReadImage(const std::vector<std::string>& chain, const std::vector<std::string>& passwords,
                             int32_t readerCluster, std::vector<uint8_t>& data) {
  std::vector<std::unique_ptr<TReadVirtualDisk_QCOW2>> readers;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    auto r = std::make_unique<TReadVirtualDisk_QCOW2>(readerCluster);
    std::string parent, err;
    const TOpenReadDiskResult res = r->OpenDisk_x64(chain[i], i < passwords.size() ? passwords[i] : "", parent, err);
    if (res != ordOK) return "open " + chain[i] + ": " + err;
    if (!readers.empty() && !readers.back()->SetParentDisk(r.get(), err)) return "parent: " + err;
    readers.push_back(std::move(r));
  }
  TReadVirtualDisk_QCOW2& top = *readers.front();
  // Whole clusters, a trailing partial one included; cut to the disk size after.
  data.assign(static_cast<std::size_t>(top.TotalClusters_x64() * readerCluster), 0);
  TVirtualDiskThreadVars vars;
  std::string err;
  for (int64_t c = 0; c < top.TotalClusters_x64(); ++c) {
    bool unused = false, zeroed = false;
    if (!top.ReadCluster_x64(vars, c, data.data() + c * readerCluster, unused, zeroed, err)) return "read: " + err;
  }
  if (!std::all_of(data.begin() + top.TotalSize_x64(), data.end(), [](uint8_t b) { return b == 0; }))
    return "data past the disk end";
  data.resize(static_cast<std::size_t>(top.TotalSize_x64()));
  return {};
}

}  // namespace qcow2test
