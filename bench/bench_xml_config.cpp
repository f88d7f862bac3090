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
  const TReadPeak peak;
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
  peak.Print(result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "make") {
    const TShape* shape = FindShape(argv[3]);
    return shape ? Make(argv[2], *shape, std::atoll(argv[4])) : 2;
  }
  if (argc == 3 && std::string(argv[1]) == "read") return Read(argv[2]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string self = SelfPath();
  if (self.empty()) return 1;
  const std::string file = (std::filesystem::temp_directory_path() / ("bench_xml_config." + std::to_string(getpid()))).string();
  std::printf("# shape config_MB peak_MB bytes_per_byte seconds result (medians of %d)\n", rounds);
  for (const TShape& shape : Shapes) {
    if (RunChild({self, "make", file, shape.Name, std::to_string(shape.Count)}) != 0) return 1;
    const double bytes = static_cast<double>(std::string(shape.Unit).size()) * static_cast<double>(shape.Count);
    const TChildRounds m = MeasureChildRounds({self, "read", file}, rounds);
    std::printf("%-10s %9.1f %9.1f %8.1f %8.3f %s\n", shape.Name, bytes / 1048576.0, m.PeakMiB,
                m.PeakMiB * 1048576.0 / bytes, m.Seconds, m.Result.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove(file);
  return 0;
}
