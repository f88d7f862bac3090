// QCOW2 throughput: writes a raw input into a compressed, LUKS-encrypted or plain image through
// the threaded writer (16 buffers of 32 clusters, as a backup does), or converts an image back
// to a raw file through the reader; prints "NAME MB/s PEAK_KiB".
//
//   bench_qcow2 write plain|compressed|luks INPUT OUTPUT
//   bench_qcow2 read IMAGE OUTPUT [PASSWORD]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "storage/crypto/LUKS1.h"
#include "storage/disks/QCOW2Reader.h"
#include "storage/disks/QCOW2Writer.h"
#include "storage/disks/VirtualDiskThreadVars.h"
#include "storage/disks/VirtualDiskWriter.h"

namespace {

// The password of the LUKS image; compare_qcow2.sh gives qemu-img the same.
constexpr const char* BenchPassword = "bench password";

int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int Write(const std::string& kind, const std::string& input, const std::string& output) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(input + ": " + std::strerror(errno));
  const std::int64_t size = ::lseek(fd, 0, SEEK_END);
  const bool compressed = kind == "compressed", luks = kind == "luks";
  if (!compressed && !luks && kind != "plain") return Fail("unknown kind " + kind);
  TDiskEncryption encryption;
  if (luks) encryption = {BenchPassword, "aes-xts-plain64", "sha256"};
  TGUID id;
  CreateGUID(id);
  const double start = NowSeconds();
  std::string err;
  TVirtualDisk_QCOW2 disk;
  if (!disk.CreateNewDisk_x64(output, size, BenchClusterSize, false, compressed, compressed ? -1 : 0, luks, encryption,
                              id, 0, "", "", TGUID{}, 0, nullptr, err))
    return Fail(err);
  {
    TVirtualDiskWriter writer(disk, 16, 32);
    const std::int64_t clusters = (size + BenchClusterSize - 1) / BenchClusterSize;
    for (std::int64_t c = 0; c < clusters && err.empty();) {
      TWriterBuffer* b = nullptr;
      while (!b) {
        if (writer.IsFailed(err)) break;
        if (writer.IsNotRunning()) {
          err = writer.ClassName() + " not running";
          break;
        }
        if (writer.WaitForFreeBuffer(TVirtualDiskWriter::WaitSliceMs)) b = writer.GetFreeBuffer();
      }
      if (!b) break;
      const std::int64_t n = std::min<std::int64_t>(32, clusters - c);
      const std::int64_t bytes = std::min<std::int64_t>(n * BenchClusterSize, size - c * BenchClusterSize);
      if (::pread(fd, b->Data.data(), static_cast<std::size_t>(bytes), c * BenchClusterSize) != bytes) {
        err = input + ": read failed";
        break;
      }
      std::memset(b->Data.data() + bytes, 0, static_cast<std::size_t>(n * BenchClusterSize - bytes));
      b->ClusterIndex_x64 = c;
      b->Count = static_cast<std::int32_t>(n * BenchClusterSize);
      writer.AddWriteBuffer(b);
      c += n;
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
  ::close(fd);
  TBackupFilesInfo files;
  if (!err.empty() || !disk.CloseDiskStream(files, err)) {
    disk.DeleteDiskFiles();
    return Fail(err);
  }
  PrintResult("qcow2-" + kind, size, NowSeconds() - start, PeakRssKiB());
  return 0;
}

int Read(const std::string& image, const std::string& output, const std::string& password) {
  const double start = NowSeconds();
  TReadVirtualDisk_QCOW2 reader(BenchClusterSize);
  std::string parent, err;
  if (reader.OpenDisk_x64(image, password, parent, err) != ordOK) return Fail(err);
  if (!parent.empty()) return Fail("differencing images are not measured");
  const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(output + ": " + std::strerror(errno));
  TVirtualDiskThreadVars vars;
  std::vector<std::uint8_t> buf(32 * static_cast<std::size_t>(BenchClusterSize));
  const std::int64_t clusters = reader.TotalClusters_x64();
  bool ok = ::ftruncate(fd, reader.TotalSize_x64()) == 0;
  for (std::int64_t c = 0; ok && c < clusters; c += 32) {
    const std::int64_t n = std::min<std::int64_t>(32, clusters - c);
    // Unused runs stay holes, as qemu-img leaves them.
    std::int64_t runStart = -1;
    auto flush = [&](std::int64_t end) {
      if (runStart < 0) return true;
      const std::size_t bytes = static_cast<std::size_t>(end - runStart) * BenchClusterSize;
      const bool written = ::pwrite(fd, buf.data() + (runStart - c) * BenchClusterSize, bytes,
                                    runStart * BenchClusterSize) == static_cast<ssize_t>(bytes);
      runStart = -1;
      return written;
    };
    for (std::int64_t i = 0; ok && i < n; ++i) {
      bool unused = false, zeroed = false;
      if (!reader.ReadCluster_x64(vars, c + i, buf.data() + i * BenchClusterSize, unused, zeroed, err)) return Fail(err);
      if (unused || zeroed)
        ok = flush(c + i);
      else if (runStart < 0)
        runStart = c + i;
    }
    ok = ok && flush(c + n);
  }
  if (::close(fd) != 0 || !ok) return Fail(output + ": write failed");
  PrintResult("qcow2-read", reader.TotalSize_x64(), NowSeconds() - start, PeakRssKiB());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "write") return Write(a[1], a[2], a[3]);
  if ((a.size() == 3 || a.size() == 4) && a[0] == "read") return Read(a[1], a[2], a.size() == 4 ? a[3] : "");
  return Fail("usage: bench_qcow2 write plain|compressed|luks INPUT OUTPUT | read IMAGE OUTPUT [PASSWORD]");
}
