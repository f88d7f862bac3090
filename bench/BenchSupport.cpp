#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {
std::uint64_t Next(std::uint64_t& s) {
  // xorshift64*: fast and fixed, so every run writes the same image.
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 2685821657736338717ULL;
}

void FillCluster(std::uint8_t* p, std::int64_t index, std::uint64_t& rng) {
  const std::uint64_t kind = (static_cast<std::uint64_t>(index) * 2654435761ULL >> 7) % 10;
  if (kind < 3) {
    std::memset(p, 0, BenchClusterSize);
  } else if (kind < 6) {
    static const char* const words[] = {"backup ", "virtual ", "machine ", "disk ", "cluster ",
                                        "sector ", "the ", "of ", "and ", "log\n"};
    int i = 0;
    while (i < BenchClusterSize) {
      const char* w = words[Next(rng) % 10];
      for (; *w && i < BenchClusterSize; ++w) p[i++] = static_cast<std::uint8_t>(*w);
    }
  } else {
    for (int i = 0; i < BenchClusterSize; i += 8) {
      const std::uint64_t v = Next(rng);
      std::memcpy(p + i, &v, 8);
    }
  }
}
}  // namespace

bool GenerateBenchInput(const std::string& FileName, std::int64_t Size, std::string& ErrorDesc) {
  const int fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ErrorDesc = FileName + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> buf(32 * BenchClusterSize);
  std::uint64_t rng = 0x9E3779B97F4A7C15ULL;
  bool ok = true;
  for (std::int64_t off = 0; ok && off < Size;) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), Size - off);
    for (std::int64_t c = 0; c * BenchClusterSize < n; ++c)
      FillCluster(buf.data() + c * BenchClusterSize, off / BenchClusterSize + c, rng);
    ok = ::pwrite(fd, buf.data(), static_cast<std::size_t>(n), off) == n;
    off += n;
  }
  if (!ok) ErrorDesc = FileName + ": write failed";
  if (::close(fd) != 0) ok = false;
  return ok;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakRssKiB(bool Children) {
  struct rusage ru {};
  getrusage(Children ? RUSAGE_CHILDREN : RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

int RunChild(const std::vector<std::string>& Argv) {
  std::vector<char*> args;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PrintResult(const std::string& Name, std::int64_t Bytes, double Seconds, long PeakKiB) {
  std::printf("%s %.1f %ld\n", Name.c_str(), Seconds > 0 ? Bytes / 1e6 / Seconds : 0.0, PeakKiB);
  std::fflush(stdout);
}
