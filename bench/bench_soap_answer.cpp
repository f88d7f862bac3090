// Peak memory and time of reading one large host answer. The test host pads its answer to a
// property query of every VM's configuration with elements (or attributes) of one shape, and
// the program reads it the way a backup reads a configuration (RetrieveProperties into data
// objects). Each read runs in a child process of its own, so no read inherits another's heap.
//   bench_soap_answer [ROUNDS]         every shape (default 3 rounds); prints "SHAPE ANSWER_MB
//                                      PEAK_MB BYTES_PER_BYTE SECONDS RESULT", medians of the rounds
//   bench_soap_answer one SHAPE BYTES  one read; prints "PEAK_KIB SECONDS RESULT"
//   bench_soap_answer areas COUNT      one changed-area answer of COUNT areas of some 75 bytes
//                                      (QueryChangedDiskAreas, as a backup asks it); as "one"
//   bench_soap_answer document BYTES   one kept-document parse (as an OVF descriptor is read)
//                                      of BYTES in all: a declaration ended before its "?>",
//                                      then "<e/>x" repeated in the root; as "one"
//   bench_soap_answer [ROUNDS] SUBJECT ARG   medians of ROUNDS runs of one of the above
// PEAK is the resident memory the read added (the high-water mark during the read over the
// resident size before it); BYTES_PER_BYTE is that peak per byte of the answer.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/XmlText.h"

namespace {

struct TShape {
  const char* Name;
  const char* After;  // where the padding goes in the answer
  std::string Unit;   // repeated; "{n}" numbered
  long long Bytes;    // of padding
};

// Inside the configuration, among its fields.
constexpr const char* ConfigStart = "</changeVersion>";

// Units of as many attributes on one element as an element may carry; AName's "{k}" numbered.
std::string AttributeUnit(const std::string& AName) {
  std::string unit = "<e";
  for (int k = 0; k < 256; ++k) {
    std::string name = AName;
    name.replace(name.find("{k}"), 3, std::to_string(k));
    unit += " " + name + "=\"\"";
  }
  return unit + "/>";
}

// Nodes just under the node limit, padding and answer together.
const long long UnderTheBound = static_cast<long long>(TXmlLimits{}.MaxNodes) - 5000;

const std::vector<TShape>& Shapes() {
  static const std::vector<TShape> shapes = {
      {"elements30", ConfigStart, "<ele>abcdefghijklmnopqrs</ele>", 30 << 20},  // one million small elements
      {"elements4", ConfigStart, "<e/>", 4 * UnderTheBound},  // the most elements a byte can hold
      {"textnodes", ConfigStart, "<e/>x", 5 * UnderTheBound / 2},  // a text between every two elements
      {"elemtexts", ConfigStart, "<e>x</e>", 8 * UnderTheBound / 2},  // the smallest element with a text
      {"cdata", "<changeVersion>", "<![CDATA[]]>", 12 * UnderTheBound},  // empty CDATA sections in one text
      {"text", "<changeVersion>", "abcdefghijklmnopqrstuvwxyz012345", 30 << 20},  // one long text
      {"typeattrs", "<val", " p{n}:type=\"x\"", 600000},  // 40,000 prefixed type attributes on one element
      {"attrs", ConfigStart, AttributeUnit("a{k}"), 62 << 20},  // elements of 256 attributes
      {"declarations", ConfigStart, AttributeUnit("xmlns:p{k}x{n}"), 56 << 20},  // 256 new prefixes each
  };
  return shapes;
}

const TShape* FindShape(const std::string& AName) {
  for (const TShape& s : Shapes())
    if (AName == s.Name) return &s;
  return nullptr;
}

int RunOne(const TShape& AShape, long long ABytes) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const long long count = ABytes / static_cast<long long>(AShape.Unit.size());
  TestHostPadAnswer(host, "RetrievePropertiesEx", AShape.After, AShape.Unit, count);
  const TDataObject filter = AllVMsFilter(server, {"config"});
  const TReadPeak peak;
  TObjectContents objects;
  std::string error;
  const bool ok = server.RetrieveProperties(filter, objects, error);
  peak.Print(ok ? "read" : "refused:" + error.substr(0, 80));
  return 0;
}

// The host's changed areas of a snapshot's first disk, ACount areas of 75 bytes (an 11-digit
// start, a 5-digit length) put before the areas it found itself.
int RunAreas(long long ACount) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  TManagedObjectReference snapshot;
  bool canRetry = false;
  std::string error;
  TFilesForBackup files;
  TDataObject config;
  if (!server.CreateSnapshot(vm, "bench", "", false, false, {}, snapshot, canRetry, error) ||
      !server.GetSnapshotFilesForBackup(&snapshot, files, config, error) || files.empty()) {
    std::fprintf(stderr, "snapshot: %s\n", error.c_str());
    return 1;
  }
  TestHostPadAnswer(host, "QueryChangedDiskAreas", "</length>",
                    "<changedArea><start>{n}00000</start><length>65536</length></changedArea>", ACount);
  TChangedDiskAreasList areas(65536);
  const TReadPeak peak;
  const bool ok = server.GetDiskChangedArea(vm, &snapshot, files[0], "*", areas, error);
  peak.Print(ok ? "read" : "refused:" + error.substr(0, 80));
  return 0;
}

int RunDocument(long long ABytes) {
  std::string text = "<?xml /> <a?>x<?xml version=\"1.0\"?><r>";
  text.reserve(static_cast<std::size_t>(ABytes));
  while (static_cast<long long>(text.size()) + 5 + 4 <= ABytes) text += "<e/>x";
  text += "</r>";
  const TReadPeak peak;
  pugi::xml_document doc;
  std::string error;
  const bool ok = ParseXmlText(text, doc, error, {}, TXmlKeep::Document);
  peak.Print(ok ? "read" : "refused:" + error.substr(0, 80));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "one") {
    const TShape* shape = FindShape(argv[2]);
    if (!shape) return 2;
    return RunOne(*shape, std::atoll(argv[3]));
  }
  if (argc == 3 && std::string(argv[1]) == "areas") return RunAreas(std::atoll(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "document") return RunDocument(std::atoll(argv[2]));
  if (argc == 4) {
    const TChildRounds m = MeasureChildRounds({SelfPath(), argv[2], argv[3]}, std::atoi(argv[1]));
    std::printf("%s %s: peak %.1f MiB, %.3f s, %s (medians of %s)\n", argv[2], argv[3], m.PeakMiB, m.Seconds,
                m.Result.c_str(), argv[1]);
    return 0;
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string self = SelfPath();
  if (self.empty()) return 1;
  std::printf("# shape answer_MB peak_MB bytes_per_byte seconds result (medians of %d)\n", rounds);
  for (const TShape& shape : Shapes()) {
    const long long bytes = shape.Bytes;
    const TChildRounds m = MeasureChildRounds({self, "one", shape.Name, std::to_string(bytes)}, rounds);
    std::printf("%-10s %9.1f %9.1f %8.1f %8.3f %s\n", shape.Name, bytes / 1048576.0, m.PeakMiB,
                m.PeakMiB * 1048576.0 / static_cast<double>(bytes), m.Seconds, m.Result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
