// Peak memory and time of reading a stored VM configuration back at restore: the backup-info
// file is loaded as the restore wizard's catalogue loads it, and its snapshot configuration is
// turned into data objects (VMConfigInfoFromXML). The configuration is padded with one unit
// repeated among its fields. Each read runs in a child process of its own.
//   bench_xml_config [ROUNDS]              every shape (default 3 rounds); prints "SHAPE CONFIG_MB
//                                          PEAK_MB BYTES_PER_BYTE SECONDS RESULT", medians
//   bench_xml_config make FILE SHAPE COUNT writes a backup-info file with COUNT units
//   bench_xml_config read FILE             one read; prints "PEAK_KIB SECONDS RESULT"
// PEAK is the resident memory the read added (high-water mark over the resident size before).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/RestoreVM.h"
#include "engine/backupinfo/BackupInfo.h"
#include "engine/backupinfo/BackupInfoWriter.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/ChildProcess.h"

namespace {

struct TShape {
  const char* Name;
  const char* Unit;
  long long Count;
};

// Just under 4194304 "<" that open something, the element bound as it first stood.
constexpr long long kUnderTheOldBound = 4190000;

const TShape Shapes[] = {
    {"elements4", "<e/>", kUnderTheOldBound},   // the most elements a byte can hold
    {"textnodes", "<e/>x", kUnderTheOldBound},  // a text between every two elements
    {"elements30", "<ele>abcdefghijklmnopqrs</ele>", 1000000},  // small elements as real ones
};

const TShape* FindShape(const std::string& AName) {
  for (const TShape& s : Shapes)
    if (AName == s.Name) return &s;
  return nullptr;
}

long StatusKiB(const char* AField) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(AField) + ":";
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return std::atol(line.c_str() + want.size());
  return -1;
}

// The stored form RemotableToXML writes, with the padding among the fields.
std::string PaddedConfig(const TShape& AShape, long long ACount) {
  std::string text =
      "<?xml version=\"1.0\"?><Root><VirtualMachineConfigInfo><_this xmlns=\"urn:vim25\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xsi:type=\"VirtualMachineConfigInfo\"><changeVersion>1</changeVersion><name>vm</name>";
  const std::string unit = AShape.Unit;
  text.reserve(text.size() + unit.size() * static_cast<std::size_t>(ACount) + 64);
  for (long long i = 0; i < ACount; ++i) text += unit;
  return text + "<guestId>otherGuest</guestId></_this></VirtualMachineConfigInfo></Root>";
}

int Make(const std::string& AFile, const TShape& AShape, long long ACount) {
  TBackupDetails details;
  details.VMInfo = SampleVM();
  details.BackupKind = bckkFull;
  details.SnapshotVMConfigXML = PaddedConfig(AShape, ACount);
  std::string bytes;
  if (!BackupInfoContent(SampleDisks(), details, bytes)) return 1;
  std::ofstream(AFile, std::ios::binary) << bytes;
  return 0;
}

int Read(const std::string& AFile) {
  const long before = StatusKiB("VmRSS");
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the high-water mark
  const double start = NowSeconds();
  TFilesForBackup files;
  TBackupDetails details;
  std::string error;
  std::string result;
  if (!TBackupInfo::LoadBackupInfo("", AFile, files, details, error)) {
    result = "unloaded:" + error.substr(0, 80);
  } else {
    TDataObject config;
    result = VMConfigInfoFromXML(details.SnapshotVMConfigXML, config) ? "read" : "refused";
  }
  const double seconds = NowSeconds() - start;
  const long peak = StatusKiB("VmHWM");
  for (char& c : result)
    if (c == ' ') c = '_';
  std::printf("%ld %.3f %s\n", peak - before, seconds, result.c_str());
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "make") {
    const TShape* shape = FindShape(argv[3]);
    return shape ? Make(argv[2], *shape, std::atoll(argv[4])) : 2;
  }
  if (argc == 3 && std::string(argv[1]) == "read") return Read(argv[2]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  char selfPath[4096] = {};
  if (readlink("/proc/self/exe", selfPath, sizeof selfPath - 1) <= 0) return 1;
  const std::string self = selfPath;
  const std::string file = (std::filesystem::temp_directory_path() / ("bench_xml_config." + std::to_string(getpid()))).string();
  std::printf("# shape config_MB peak_MB bytes_per_byte seconds result (medians of %d)\n", rounds);
  for (const TShape& shape : Shapes) {
    if (RunChild({self, "make", file, shape.Name, std::to_string(shape.Count)}) != 0) return 1;
    const double bytes = static_cast<double>(std::string(shape.Unit).size()) * static_cast<double>(shape.Count);
    std::vector<double> peaks, times;
    std::string result;
    for (int r = 0; r < rounds; ++r) {
      TSpawnOptions options;
      options.CaptureStdout = true;
      TChildProcess child({self, "read", file}, options);
      std::istringstream line(child.ReadLine(std::chrono::minutes(10)));
      long peak = 0;
      double seconds = 0;
      line >> peak >> seconds >> result;
      child.Wait(std::chrono::minutes(1));
      peaks.push_back(peak / 1024.0);
      times.push_back(seconds);
    }
    const double peakMB = Median(peaks);
    std::printf("%-10s %9.1f %9.1f %8.1f %8.3f %s\n", shape.Name, bytes / 1048576.0, peakMB,
                peakMB * 1048576.0 / bytes, Median(times), result.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove(file);
  return 0;
}
