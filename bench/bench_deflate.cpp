// The measurement behind the deflate table of storage/disks/ClusterDeflater.cpp: every library
// and level that may write each target, on the benchmark's data, one core.
//   bench_deflate [BYTES [ROUNDS]]   (64 MiB of the generated input, the start of what the
//                                     container benchmarks write; 3 rounds)
// Like the writer, it deflates only the clusters that are neither zero nor judged
// incompressible (the text-like ones of the input); sizes are over those clusters, a cluster
// whose output does not fit counted as stored. Speeds are MB of input per second of this
// thread's processor time, the median of the rounds (the libraries take turns within a round).
// For each zlib level it prints the fastest other library whose output is at most 1% larger
// (the rule of the table) beside the choice compiled into the program; "image" is the size of
// the whole container's data (deflated, stored and zero clusters) relative to zlib's, and
// "if by image" what the rule would pick were the 1% taken of that size instead, which the
// stored clusters dilute.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "storage/disks/ClusterDeflater.h"
#include "storage/disks/VirtualDisk.h"

namespace {
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TResult {
  TDeflateChoice Choice;
  std::int64_t Bytes = 0;
  std::vector<double> Seconds;
  double MBs(std::int64_t AInput) const {
    std::vector<double> s = Seconds;
    std::sort(s.begin(), s.end());
    return MBPerSecond(AInput, s[s.size() / 2]);
  }
};

const char* TargetName(TDeflateTarget t) {
  return t == TDeflateTarget::QCOW2Cluster ? "QCOW2 clusters (raw deflate, 4 KiB window)"
                                           : "VMDK grains (zlib format, 32 KiB window)";
}
}  // namespace

int main(int argc, char** argv) {
  const std::int64_t bytes = argc > 1 ? std::atoll(argv[1]) : std::int64_t{64} << 20;
  const int rounds = std::max(argc > 2 ? std::atoi(argv[2]) : 3, 1);
  char path[] = "/var/tmp/bench_deflate.XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 1;
  ::close(fd);
  std::string err;
  const bool made = GenerateBenchInput(path, bytes, err);
  std::vector<char> input(static_cast<std::size_t>(bytes));
  if (made) std::ifstream(path, std::ios::binary).read(input.data(), bytes);
  ::unlink(path);
  if (!made) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  TZlibStreams zlib;
  TClusterDeflater deflater(zlib);
  // The clusters the writer deflates: not zero, and not judged incompressible by the samples
  // (the same set for every library, so the sizes compare like with like).
  std::vector<const std::uint8_t*> clusters;
  std::int64_t zero = 0, stored = 0;
  for (std::int64_t off = 0; off + BenchClusterSize <= bytes; off += BenchClusterSize) {
    const auto* c = reinterpret_cast<const std::uint8_t*>(input.data() + off);
    if (TVirtualDisk::BufferIsZeroed(c, BenchClusterSize))
      ++zero;
    else if (deflater.LooksIncompressible(TDeflateTarget::QCOW2Cluster, {TDeflateLibrary::Zlib, 1},
                                          c, BenchClusterSize))
      ++stored;
    else
      clusters.push_back(c);
  }
  const std::int64_t in = static_cast<std::int64_t>(clusters.size()) * BenchClusterSize;
  std::printf("input: %lld bytes; %zu clusters deflated, %lld stored, %lld zero; rounds: %d; "
              "load: %s",
              static_cast<long long>(bytes), clusters.size(), static_cast<long long>(stored),
              static_cast<long long>(zero), rounds,
              [] {
                static char l[64] = "?\n";
                if (FILE* f = std::fopen("/proc/loadavg", "r")) {
                  if (!std::fgets(l, sizeof l, f)) l[0] = 0;
                  std::fclose(f);
                }
                return l;
              }());

  std::vector<std::uint8_t> out(2 * BenchClusterSize);
  for (const TDeflateTarget target : {TDeflateTarget::QCOW2Cluster, TDeflateTarget::VMDKGrain}) {
    // zlib 1..9 first, then whatever else may write the target.
    std::vector<TResult> results;
    const auto add = [&](TDeflateLibrary library, int from, int to) {
      for (int l = from; l <= to; ++l) {
        TResult r;
        r.Choice = {library, l};
        if (DeflateChoiceAllowed(target, r.Choice)) results.push_back(r);
      }
    };
    add(TDeflateLibrary::Zlib, 1, 9);
    add(TDeflateLibrary::ISAL, 0, 3);
    add(TDeflateLibrary::Libdeflate, 1, 12);
    for (int round = 0; round < rounds; ++round) {
      for (TResult& r : results) {
        std::int64_t total = 0;
        const double start = ThreadSeconds();
        for (const std::uint8_t* c : clusters) {
          std::size_t n = 0;
          if (!deflater.Compress(target, r.Choice, c, BenchClusterSize, out.data(), BenchClusterSize - 1,
                                 n, err)) {
            if (!err.empty()) {
              std::fprintf(stderr, "%s: %s\n", DeflateChoiceText(r.Choice).c_str(), err.c_str());
              return 1;
            }
            n = BenchClusterSize;  // stored
          }
          total += static_cast<std::int64_t>(n);
        }
        r.Seconds.push_back(ThreadSeconds() - start);
        r.Bytes = total;
      }
    }
    const auto ratio = [&](const TResult& r) { return static_cast<double>(r.Bytes) / static_cast<double>(in); };
    // The container's data: deflated clusters, stored ones whole, zero ones nothing.
    const auto image = [&](const TResult& r) {
      return static_cast<double>(r.Bytes + stored * BenchClusterSize);
    };
    std::printf("\n%s\n%-15s %9s %7s\n", TargetName(target), "library", "MB/s", "size");
    for (const TResult& r : results)
      std::printf("%-15s %9.1f %7.4f\n", DeflateChoiceText(r.Choice).c_str(), r.MBs(in), ratio(r));
    std::printf("%-5s %9s %7s  %-15s %9s %7s %7s  %-15s %-15s %s\n", "level", "zlib MB/s", "size",
                "within 1%", "MB/s", "size", "image", "rule", "in the program", "if by image");
    // The fastest library other than zlib, faster than zlib at ALevel, whose size is at most
    // 1% above zlib's by ASize; nullptr when none.
    const auto fastest = [&](const TResult& z, const auto& size) {
      const TResult* best = nullptr;
      for (const TResult& r : results) {
        if (r.Choice.Library == TDeflateLibrary::Zlib) continue;
        if (size(r) > 1.01 * size(z)) continue;
        if (r.MBs(in) <= z.MBs(in)) continue;
        if (!best || r.MBs(in) > best->MBs(in)) best = &r;
      }
      return best;
    };
    for (int l = 1; l <= 9; ++l) {
      const TResult& z = results[static_cast<std::size_t>(l - 1)];
      const TResult* best = fastest(z, ratio);
      const TResult* byImage = fastest(z, image);
      const TDeflateChoice rule = best ? best->Choice : z.Choice;
      const TDeflateChoice program = ChooseDeflate(target, l);
      char faster[64] = "-               -       -       -";
      if (best)
        std::snprintf(faster, sizeof faster, "%-15s %9.1f %7.4f %7.4f",
                      DeflateChoiceText(best->Choice).c_str(), best->MBs(in), ratio(*best),
                      image(*best) / image(z));
      std::printf("%-5d %9.1f %7.4f  %s  %-15s %-15s %s%s\n", l, z.MBs(in), ratio(z), faster,
                  DeflateChoiceText(rule).c_str(), DeflateChoiceText(program).c_str(),
                  DeflateChoiceText(byImage ? byImage->Choice : z.Choice).c_str(),
                  rule == program ? "" : "  (differs)");
    }
  }
  return 0;
}
