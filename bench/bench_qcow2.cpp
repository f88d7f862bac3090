// QCOW2 images from the generated input (plain, compressed with zlib's default level, LUKS),
// written through BenchMain (see BenchSupport.h), and the reader converting an image back to a
// raw file:
//   bench_qcow2 read IMAGE OUTPUT [PASSWORD]   prints "qcow2-read MB/s PEAK_KiB"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "storage/disks/Disk_QCOW2.h"
#include "storage/disks/ReadDisk_QCOW2.h"
#include "storage/disks/VirtualDiskThreadVars.h"

namespace {

// The LUKS image's password; the qemu-img options below give qemu the same.
constexpr const char* BenchPassword = "bench";

int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

std::unique_ptr<TVirtualDisk> Create(const std::string& format, const std::string& out, std::int64_t size,
                                     std::string& err) {
  const bool compressed = format == "qcow2-compressed", luks = format == "qcow2-luks";
  if (!compressed && !luks && format != "qcow2") return nullptr;
  TDiskEncryption encryption;
  if (luks) encryption = {BenchPassword, "aes-xts-plain64", "sha256"};
  TGUID id;
  CreateGUID(id);
  auto d = std::make_unique<TVirtualDisk_QCOW2>();
  if (!d->CreateNewDisk_x64(out, size, BenchClusterSize, false,
                            TContainerOptions{dfmQCOW2, compressed, compressed ? -1 : 0, luks, encryption}, id, 0, "",
                            "", TGUID{}, 0, nullptr, err))
    return nullptr;
  return d;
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
  if ((a.size() == 3 || a.size() == 4) && a[0] == "read") return Read(a[1], a[2], a.size() == 4 ? a[3] : "");
  // Both sides derive their keys as for a real image: qemu for one second per key slot, ours
  // for about a second per derivation but at most 1,000,000 iterations (under half a second on
  // a current core), once for the master-key digest and once for the slot. The counts differ,
  // so the line's setup seconds let compare_qcow2.sh compare the writing without them.
  return BenchMain(argc, argv,
                   "qcow2|-O qcow2\n"
                   "qcow2-compressed|-O qcow2 -c -m 16 -W\n"
                   "qcow2-luks|-O qcow2 --object secret,id=s0,data=bench "
                   "-o encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=1000\n",
                   Create);
}
