/*
 * Supplies what the benchmark programs share: a repeatable input image, measuring of speed,
 * memory, threads and processor use, and a command line over them. BenchMain either writes the
 * input through a container made by the caller's factory or runs another program as a child, and
 * prints a line of figures for each. A sampler thread polls /proc while the work runs, and its
 * figures are read after it has been joined. TReadPeak and MeasureChildRounds are two ends of one
 * exchange: the child prints a line that the parent parses.
 */
#include "BenchSupport.h"

#include "storage/disks/ClusterFeed.h"
#include "storage/disks/VirtualDisk.h"
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {
// The state must not start at zero: shifts and xors would keep it there and every value would be
// zero.
std::uint64_t Next(std::uint64_t& s) {
  // xorshift64*: fast and fixed, so every run writes the same image.
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  return s * 2685821657736338717ULL;
}

// Picks the content from the cluster's index alone, roughly three tenths zeros, three tenths text
// and the rest random. Index 0 gives kind 0, zeros; index 1 gives 20737779 % 10 = 9, random; index
// 7 gives 145164455 % 10 = 5, text.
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
      // The bound is tested for each character too, so a word is cut at the cluster's end instead
      // of running past it.
      for (; *w && i < BenchClusterSize; ++w) p[i++] = static_cast<std::uint8_t>(*w);
    }
  } else {
    // Copies eight bytes a step without a check for a shorter rest, so BenchClusterSize has to be
    // a multiple of 8.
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
    // The loop rounds up: with one and a half clusters left, c takes 0 and 1. The last cluster is
    // filled whole, which the buffer has room for, and only n bytes are written. The index passed
    // is the cluster's place in the file, so its kind does not depend on the batch size.
    for (std::int64_t c = 0; c * BenchClusterSize < n; ++c)
      FillCluster(buf.data() + c * BenchClusterSize, off / BenchClusterSize + c, rng);
    // A short write counts as a failure and ends the loop; it is not continued.
    ok = ::pwrite(fd, buf.data(), static_cast<std::size_t>(n), off) == n;
    off += n;
  }
  if (!ok) ErrorDesc = FileName + ": write failed";
  if (::close(fd) != 0) ok = false;
  return ok;
}

// The steady clock has no fixed origin, so only differences between two calls mean anything.
double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Linux gives ru_maxrss in KiB. For children it is the largest single one among those already
// waited for, so it has to be asked after the child has ended and been reaped.
long PeakRssKiB(bool Children) {
  struct rusage ru {};
  getrusage(Children ? RUSAGE_CHILDREN : RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Shared by the sampler and its owner without a lock. Only Stop is atomic; Peak and Cores belong
// to the sampler until it is joined, so read them after TThreadPeak::Stop.
struct TThreadPeak::TState {
  int Pid = 0;
  bool Self = false;
  std::atomic<bool> Stop{false};
  int Peak = 0;
  std::vector<double> Cores;  // one a window
  std::thread Sampler;
};

namespace {
// Answers 0 once the process is gone, which cannot lower the peak already seen.
int ThreadsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// Processor seconds (user and system, all threads) a process has used; -1 when it is gone.
double ProcessorSecondsOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return -1;
  // The command name may hold spaces: fields count from its closing parenthesis, utime and
  // stime being the 14th and 15th of the line.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Skipping the parenthesis and the blank after it makes the first field read the third of the
  // line, hence the count from 3.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
}  // namespace

// The thread gets the address of the heap state, not of this object. The destructor joins it
// before that state is freed.
TThreadPeak::TThreadPeak(int APid) : FState(std::make_unique<TState>()) {
  FState->Pid = APid;
  FState->Self = APid == ::getpid();
  TState* st = FState.get();
  st->Sampler = std::thread([st] {
    double windowStart = NowSeconds(), windowCpu = ProcessorSecondsOf(st->Pid);
    while (!st->Stop.load()) {
      // When a process watches itself, the sampler is one of its threads and is taken off again.
      st->Peak = std::max(st->Peak, ThreadsOf(st->Pid) - (st->Self ? 1 : 0));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const double now = NowSeconds();
      // Threads are sampled about every 10 ms, but processor time is counted in coarse clock ticks
      // and needs a longer window. At 100 ticks a second, 25 ticks in 0.1 s are 0.25 s of work, or
      // 2.5 cores.
      if (now - windowStart < 0.1) continue;
      const double cpu = ProcessorSecondsOf(st->Pid);
      // A reading of -1 at either end drops the window, so a process that has just ended adds no
      // false figure.
      if (cpu >= 0 && windowCpu >= 0) st->Cores.push_back((cpu - windowCpu) / (now - windowStart));
      windowStart = now;
      windowCpu = cpu;
    }
  });
}

TThreadPeak::~TThreadPeak() { Stop(); }

// Can be called again: the destructor does so after an explicit call, and the joinable test makes
// the repeat harmless.
int TThreadPeak::Stop() {
  FState->Stop = true;
  if (FState->Sampler.joinable()) FState->Sampler.join();
  return FState->Peak;
}

double TThreadPeak::MedianCores() const {
  std::vector<double> c = FState->Cores;
  if (c.empty()) return 0;
  std::sort(c.begin(), c.end());
  const std::size_t n = c.size();
  // An even count takes the mean of the middle two: 1, 2, 4, 8 gives 3.
  return n % 2 ? c[n / 2] : (c[n / 2 - 1] + c[n / 2]) / 2;
}

// Gives the child's exit code, or -1 when it could not be run, did not exit by itself or its
// status is negative. The sampler is started only when a caller wants one of its figures.
int RunChild(const std::vector<std::string>& Argv, int* PeakThreads, double* MedianCores) {
  try {
    TChildProcess child(Argv);
    std::optional<TThreadPeak> peak;
    if (PeakThreads || MedianCores) peak.emplace(child.Pid());
    // No benchmark run comes near an hour; a hung peer is killed rather than waited for.
    const int status = child.Wait(std::chrono::hours(1));
    if (peak) {
      const int threads = peak->Stop();
      if (PeakThreads) *PeakThreads = threads;
      if (MedianCores) *MedianCores = peak->MedianCores();
    }
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

// Uses decimal megabytes: 500000000 bytes in 2 s give 250. A time of zero or less gives 0 instead
// of a division by zero.
double MBPerSecond(std::int64_t Bytes, double Seconds) {
  return Seconds > 0 ? static_cast<double>(Bytes) / 1e6 / Seconds : 0.0;
}

void PrintResult(const std::string& Name, std::int64_t Bytes, double Seconds, long PeakKiB,
                 const TBenchCounts& Counts) {
  const double mbs = MBPerSecond(Bytes, Seconds);
  // The speed is printed twice on purpose of layout: the first five fields then line up with a
  // peer's line, whose fourth is the speed including the sync. The second-last speed leaves the
  // setup time out.
  std::printf("%s %.1f %ld %.1f %d %d %.3f %.1f %.2f\n", Name.c_str(), mbs, PeakKiB, mbs,
              Counts.Threads, Counts.Workers, Counts.SetupSeconds,
              MBPerSecond(Bytes, Seconds - Counts.SetupSeconds), Counts.Cores);
  std::fflush(stdout);
}

// On Linux fsync flushes a file's dirty pages whichever process wrote them, so a new read-only
// descriptor is enough. A directory that cannot be listed leaves just the output itself, and files
// that do not open are passed over.
void SyncOutputFiles(const std::string& Output) {
  namespace fs = std::filesystem;
  const fs::path out(Output);
  const std::string stem = out.stem().string();
  std::error_code ec;
  std::vector<std::string> files{Output};
  // Extents of a split image are named after the output's stem ("d-s001.vmdk").
  for (const fs::directory_entry& e : fs::directory_iterator(out.parent_path(), ec))
    if (e.path() != out && e.path().filename().string().rfind(stem + "-", 0) == 0)
      files.push_back(e.path().string());
  for (const std::string& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

namespace {
// Returns 1 so that callers can report an error and give the exit code in one statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return 1;
}

int Write(const std::string& format, const std::string& input, const std::string& output,
          const TBenchContainerFactory& factory) {
  std::string err;
  TRawFileClusterSource source(BenchClusterSize);
  if (!source.Open(input, err)) return Fail(err);
  const std::int64_t size = source.SizeB();
  TThreadPeak threads(::getpid());
  TBenchCounts counts;
  // The clock starts once the input is open and the sampler runs, but before the factory, so
  // creating the container counts in the total and is also reported by itself.
  const double start = NowSeconds();
  std::unique_ptr<TVirtualDisk> disk = factory(format, output, size, err);
  counts.SetupSeconds = NowSeconds() - start;
  // A null disk without a text is taken to mean that the factory does not know the format.
  if (!disk) return Fail(err.empty() ? "unknown format " + format : err);
  TBackupFilesInfo files;
  if (!FeedClusters(*disk, source, {}, files, err, &counts.Workers)) return Fail(err);
  const double seconds = NowSeconds() - start;
  counts.Threads = threads.Stop();
  counts.Cores = threads.MedianCores();
  PrintResult(format, size, seconds, PeakRssKiB(), counts);
  return 0;
}
}  // namespace

int BenchMain(int argc, char** argv, const std::string& AFormats,
              const TBenchContainerFactory& AFactory) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && a[0] == "formats") {
    std::fputs(AFormats.c_str(), stdout);
    return 0;
  }
  if (a.size() == 4 && a[0] == "write") return Write(a[1], a[2], a[3], AFactory);
  if (a.size() == 3 && a[0] == "generate") {
    std::string err;
    return GenerateBenchInput(a[1], std::stoll(a[2]), err) ? 0 : Fail(err);
  }
  // Six is the least that works: "peer", the name, "--", a command, the input and the output.
  if (a.size() >= 6 && a[0] == "peer" && a[2] == "--") {
    // The peer's input is its second-to-last argument, as in "convert ... INPUT OUTPUT".
    const std::string& input = a[a.size() - 2];
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    // The peer's speed is based on the input's size; an input that does not open counts as 0 bytes
    // and prints a speed of 0.
    const std::int64_t size = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : 0;
    if (fd >= 0) ::close(fd);
    const double start = NowSeconds();
    int threads = 0;
    double cores = 0;
    const int rc = RunChild(std::vector<std::string>(a.begin() + 3, a.end()), &threads, &cores);
    if (rc != 0) return Fail(a[3] + " failed with status " + std::to_string(rc));
    // Taken before the sync, so the same run yields a speed without and one with the flush to
    // disk.
    const double done = NowSeconds();
    // Our containers reach their medium before Close succeeds; a peer that leaves its output in
    // the page cache is measured both ways.
    SyncOutputFiles(a.back());
    const double synced = NowSeconds();
    std::printf("%s %.1f %ld %.1f %d %.2f\n", a[1].c_str(), MBPerSecond(size, done - start),
                PeakRssKiB(true), MBPerSecond(size, synced - start), threads, cores);
    std::fflush(stdout);
    return 0;
  }
  return Fail("usage: formats | write FORMAT INPUT OUTPUT | generate FILE BYTES | "
              "peer NAME -- COMMAND... INPUT OUTPUT");
}

namespace {

// The number is read up to the unit: "VmRSS:  1234 kB" gives 1234. A field that is not there gives
// -1.
long StatusKiB(const char* AField) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(AField) + ":";
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
  return -1;
}

// For an even count this takes the upper of the middle two, so 1, 2, 3, 4 gives 3, unlike
// MedianCores, which averages them.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

TReadPeak::TReadPeak() : FBefore(StatusKiB("VmRSS")) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the high-water mark
  // Set last, so that reading the status and resetting the mark are not part of the measured time.
  FStart = NowSeconds();
}

void TReadPeak::Print(std::string AResult) const {
  const double seconds = NowSeconds() - FStart;
  const long peak = StatusKiB("VmHWM");
  // MeasureChildRounds reads the result with >>, which stops at a blank; underscores keep it one
  // word.
  for (char& c : AResult)
    if (c == ' ') c = '_';
  std::printf("%ld %.3f %s\n", peak - FBefore, seconds, AResult.c_str());
}

// Each round is a new process, so memory kept from an earlier round cannot hide the growth of the
// next. Peak and time are medians over the rounds, while Result is the one read last.
TChildRounds MeasureChildRounds(const std::vector<std::string>& Argv, int ARounds) {
  std::vector<double> peaks, times;
  TChildRounds r;
  for (int i = 0; i < ARounds; ++i) {
    TSpawnOptions options;
    options.CaptureStdout = true;
    TChildProcess child(Argv, options);
    std::istringstream line(child.ReadLine(std::chrono::minutes(10)));
    long peak = 0;
    double seconds = 0;
    line >> peak >> seconds >> r.Result;
    child.Wait(std::chrono::minutes(1));
    peaks.push_back(peak / 1024.0);
    times.push_back(seconds);
  }
  r.PeakMiB = Median(peaks);
  r.Seconds = Median(times);
  return r;
}

std::string SelfPath() {
  // readlink adds no terminator; the zeroed buffer and the byte held back supply it.
  char path[4096] = {};
  return readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? std::string(path) : std::string();
}
