// Writes a raw input image into one container format through the threaded writer, the way a
// backup does (16 buffers of 32 clusters), and prints "FORMAT MB/s PEAK_KiB".
//
//   bench_containers formats                    (FORMAT|qemu-img convert options, one a line)
//   bench_containers write FORMAT INPUT OUTPUT
//   bench_containers generate FILE BYTES
//   bench_containers peer NAME -- COMMAND...    (runs a peer tool, measured the same way)
//
// compare.sh runs every bench_* program of this folder with "formats" and "write", so another
// benchmark only needs those two commands.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "storage/disks/Disk_RAW.h"
#include "storage/disks/Disk_VHD.h"
#include "storage/disks/VirtualDiskWriter.h"

namespace {
int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::unique_ptr<TVirtualDisk> CreateContainer(const std::string& format, const std::string& out,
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
  } else {
    err = "unknown format " + format;
  }
  return nullptr;
}

int Write(const std::string& format, const std::string& input, const std::string& output) {
  const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(input + ": " + std::strerror(errno));
  const std::int64_t size = ::lseek(fd, 0, SEEK_END);
  const double start = NowSeconds();
  std::string err;
  std::unique_ptr<TVirtualDisk> disk = CreateContainer(format, output, size, err);
  if (!disk) return Fail(err);
  {
    TVirtualDiskWriter writer(*disk, 16, 32);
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
  if (!err.empty() || !disk->CloseDiskStream(files, err)) {
    disk->DeleteDiskFiles();
    return Fail(err);
  }
  PrintResult(format, size, NowSeconds() - start, PeakRssKiB());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "generate") {
    std::string err;
    return GenerateBenchInput(a[1], std::stoll(a[2]), err) ? 0 : Fail(err);
  }
  if (a.size() == 1 && a[0] == "formats") {
    std::printf("raw|-O raw\n"
                "vhd|-O vpc -o subformat=dynamic,force_size=on\n"
                "vhd-fixed|-O vpc -o subformat=fixed,force_size=on\n");
    return 0;
  }
  if (a.size() == 4 && a[0] == "write") return Write(a[1], a[2], a[3]);
  if (a.size() >= 4 && a[0] == "peer" && a[2] == "--") {
    const std::string input = a.size() > 3 ? a[a.size() - 2] : "";
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const std::int64_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : 0;
    if (fd >= 0) ::close(fd);
    const double start = NowSeconds();
    const int rc = RunChild(std::vector<std::string>(a.begin() + 3, a.end()));
    if (rc != 0) return Fail(a[3] + " failed with status " + std::to_string(rc));
    PrintResult(a[1], size, NowSeconds() - start, PeakRssKiB(true));
    return 0;
  }
  return Fail("usage: bench_containers formats | write FORMAT INPUT OUTPUT | "
              "generate FILE BYTES | peer NAME -- COMMAND... INPUT OUTPUT");
}
