#pragma once
// Shared pieces of the benchmarks: the generated input, timing, peak memory and a child-process
// runner that measures a peer tool the same way.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVirtualDisk;

inline constexpr std::int32_t BenchClusterSize = 65536;

// Deterministic disk image of Size bytes in 64 KiB clusters: 40% random, 30% text-like
// (compressible), 30% zero, mixed by a fixed sequence. False with a message on failure.
bool GenerateBenchInput(const std::string& FileName, std::int64_t Size, std::string& ErrorDesc);

double NowSeconds();
// Peak resident memory of this process (RUSAGE_SELF), or of waited-for children, in KiB.
long PeakRssKiB(bool Children = false);

// Runs argv through the tests' process runner (no shell) and waits; returns the exit status,
// -1 when it could not start or did not exit.
// PeakThreads, when given, receives the most threads the child ran at once (sampled);
// MedianCores the child's median cores used (see TThreadPeak).
int RunChild(const std::vector<std::string>& Argv, int* PeakThreads = nullptr,
             double* MedianCores = nullptr);

// Samples a process (from /proc) every 10 ms from construction until Stop: its thread count,
// and the processor time (user and system, all threads) it used in each 100 ms window. Stop
// answers the most threads seen (for this process the sampling thread is not counted);
// MedianCores then answers the median over the windows of processor time / wall time, the
// cores the process kept busy (0 when it ran under one window).
class TThreadPeak {
 public:
  explicit TThreadPeak(int APid);
  TThreadPeak(const TThreadPeak&) = delete;
  TThreadPeak& operator=(const TThreadPeak&) = delete;
  ~TThreadPeak();
  int Stop();
  double MedianCores() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// Peak memory of one read measured in a process of its own: the child marks the start
// (TReadPeak), does its read and prints "PEAK_KIB SECONDS RESULT" (Print), the resident memory
// the read added (the high-water mark over the resident size before it); the parent runs it
// ARounds times and answers the medians (MeasureChildRounds).
class TReadPeak {
 public:
  TReadPeak();
  void Print(std::string AResult) const;

 private:
  long FBefore;
  double FStart;
};
struct TChildRounds {
  double PeakMiB = 0;
  double Seconds = 0;
  std::string Result;  // the last round's
};
TChildRounds MeasureChildRounds(const std::vector<std::string>& Argv, int ARounds);
// This program's own path, for running it again as a child; empty when it cannot be read.
std::string SelfPath();

double MBPerSecond(std::int64_t Bytes, double Seconds);
// The line every benchmark prints, read by the compare scripts:
//   NAME MB/s PEAK_KiB SYNCED_MB/s THREADS WORKERS SETUP_S DATA_MB/s CORES
// Our outputs are on their medium when the line is printed, so SYNCED_MB/s is MB/s. THREADS is
// the most threads the process ran at once, WORKERS the writer's transform workers, SETUP_S the
// seconds the container's creation took (key derivation included), DATA_MB/s the speed
// without them and CORES the median cores used (TThreadPeak).
struct TBenchCounts {
  int Threads = 1;
  int Workers = 0;
  double SetupSeconds = 0;
  double Cores = 0;
};
void PrintResult(const std::string& Name, std::int64_t Bytes, double Seconds, long PeakKiB,
                 const TBenchCounts& Counts = {});
// fsync of an output file and of the extents named after it (STEM-*), errors ignored.
void SyncOutputFiles(const std::string& Output);

// Creates the container of one format for a disk of Size bytes with 64 KiB clusters; nullptr
// with ErrorDesc when it cannot (or the format is unknown).
using TBenchContainerFactory = std::function<std::unique_ptr<TVirtualDisk>(
    const std::string& Format, const std::string& Output, std::int64_t Size,
    std::string& ErrorDesc)>;

// The main of a container benchmark:
//   formats                   prints AFormats (FORMAT|qemu-img convert options, one a line)
//   write FORMAT INPUT OUTPUT writes INPUT through the threaded writer the way a backup does
//                             (16 buffers of 32 clusters) and prints its line (see PrintResult)
//   generate FILE BYTES       the generated input
//   peer NAME -- COMMAND...   runs a peer tool and prints "NAME MB/s PEAK_KiB SYNCED_MB/s
//                             THREADS CORES", measured the same way; SYNCED_MB/s counts the
//                             time to fsync its output (the last argument) too, as our
//                             containers sync on Close
int BenchMain(int argc, char** argv, const std::string& AFormats,
              const TBenchContainerFactory& AFactory);
