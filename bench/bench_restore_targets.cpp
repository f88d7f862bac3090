// Time and peak memory of the host session's calls that turn cross-references into records, on
// answers the test host gives from text (Connect, then the call; each run a child process of
// its own, so no run inherits another's heap):
//   tree N      the restore targets (GetResoucePoolTree) of one cluster that names its host N
//               times, the host naming one datastore N times, and N pools of the cluster
//   hostip KIB  a VM's host information (GetVMHostInfo), whose management NICs QueryNetConfig
//               answers in about KIB KiB: one candidate NIC listed many times, its key
//               selected many times
//   bench_restore_targets [ROUNDS]      every shape (default 3 rounds): "SHAPE ANSWER_KB PEAK_MB
//                                       SECONDS RESULT", medians of the rounds
//   bench_restore_targets one SHAPE N   one run: "PEAK_KIB SECONDS RESULT"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "tests/support/InventoryAnswer.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace {

std::string NetConfigAnswer(long long AKiB) {
  const std::string candidate =
      "<candidateVnic><device>vmk0</device><key>vmk0</key><portgroup>Management</portgroup><spec><ip>"
      "<dhcp>false</dhcp><ipAddress>10.0.0.1</ipAddress></ip></spec></candidateVnic>";
  const std::string selected = "<selectedVnic>vmk0</selectedVnic>";
  // One byte in twelve for candidates: some 58 million matches, a 580 MB address text before the fix.
  const long long bytes = AKiB * 1024, candidates = bytes / 12 / static_cast<long long>(candidate.size());
  std::string r = "<QueryNetConfigResponse xmlns=\"urn:vim25\"><returnval><nicType>management</nicType>";
  for (long long i = 0; i < candidates; ++i) r += candidate;
  while (static_cast<long long>(r.size()) < bytes) r += selected;
  return r + "</returnval></QueryNetConfigResponse>";
}

std::string Answer(const std::string& AShape, long long AN) {
  if (AShape == "tree") return ReferencesInventoryAnswer({1, static_cast<int>(AN), static_cast<int>(AN), static_cast<int>(AN)});
  return NetConfigAnswer(AN);
}

int RunOne(const std::string& AShape, long long AN) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  std::string error;
  if (AShape == "tree") {
    TestHostAnswer(host, "RetrievePropertiesEx", Answer(AShape, AN));
    const TReadPeak peak;
    TObjContentInfoList tree;
    const bool ok = server.GetResoucePoolTree("", tree, error);
    int pools = 0;
    for (auto& n : tree) pools += n->PRPI != nullptr;
    peak.Print(ok ? "pools:" + std::to_string(pools) : "failed:" + error.substr(0, 80));
  } else {
    TestHostAnswer(host, "QueryNetConfig", Answer(AShape, AN));
    const TReadPeak peak;
    TVMHostInfo info;
    const bool ok = server.GetVMHostInfo(vm.Text, vm.Type_, info, error);
    peak.Print(ok ? "address_bytes:" + std::to_string(info.HostIP.size()) : "failed:" + error.substr(0, 80));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "one") return RunOne(argv[2], std::atoll(argv[3]));
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::string self = SelfPath();
  if (self.empty()) return 1;
  std::printf("# shape answer_KB peak_MB seconds result (medians of %d)\n", rounds);
  const std::vector<std::pair<std::string, long long>> shapes = {{"tree", 80}, {"tree", 100}, {"hostip", 1946}};
  for (const auto& [shape, n] : shapes) {
    const TChildRounds m = MeasureChildRounds({self, "one", shape, std::to_string(n)}, rounds);
    std::printf("%s-%lld %9.1f %9.1f %8.3f %s\n", shape.c_str(), n, Answer(shape, n).size() / 1024.0, m.PeakMiB,
                m.Seconds, m.Result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
