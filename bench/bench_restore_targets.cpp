// Time and peak memory of the host session's calls that turn cross-references into records, on
// answers the test host gives from text (Connect, then the call; each run a child process of
// its own, so no run inherits another's heap):
//   tree N      the restore targets (GetResoucePoolTree) of one cluster that names its host N
//               times, the host naming one datastore N times, and N pools of the cluster
//   hostip KIB  a VM's host information (GetVMHostInfo), whose management NICs QueryNetConfig
//               answers in about KIB KiB: one candidate NIC listed many times, its key
//               selected many times
//   keys C      the restore targets of C clusters, each with a browser and a host of its own,
//               whose browsers list C keys none of which has the asked version (every key's
//               option is of another one); the result counts the host calls
//   bench_restore_targets [ROUNDS]      every shape (default 3 rounds): "SHAPE ANSWER_KB PEAK_MB
//                                       SECONDS RESULT", medians of the rounds
//   bench_restore_targets SHAPE N [ROUNDS]  one shape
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

std::string ClustersAnswer(long long AClusters) {
  const auto ref = [](const char* AElement, const std::string& AType, const std::string& AValue) {
    return std::string("<") + AElement + " type=\"" + AType + "\" xsi:type=\"ManagedObjectReference\">" + AValue + "</" +
           AElement + ">";
  };
  const auto prop = [](const std::string& AName, const std::string& AVal) {
    return "<propSet><name>" + AName + "</name>" + AVal + "</propSet>";
  };
  const auto name = [&](const std::string& AName) { return prop("name", "<val xsi:type=\"xsd:string\">" + AName + "</val>"); };
  const auto object = [](const std::string& AType, const std::string& AValue, const std::string& AProps) {
    return "<objects><obj type=\"" + AType + "\">" + AValue + "</obj>" + AProps + "</objects>";
  };
  std::string r = "<RetrievePropertiesExResponse xmlns=\"urn:vim25\"><returnval>";
  r += object("Folder", "group-d1", name("Datacenters"));
  r += object("Datacenter", "datacenter-2",
              name("DC0") + prop("parent", ref("val", "Folder", "group-d1")) + prop("vmFolder", ref("val", "Folder", "group-v3")));
  r += object("Folder", "group-v3", name("vm") + prop("parent", ref("val", "Datacenter", "datacenter-2")));
  r += object("Folder", "group-h4", name("host") + prop("parent", ref("val", "Datacenter", "datacenter-2")));
  for (long long c = 0; c < AClusters; ++c) {
    const std::string id = std::to_string(c);
    r += object("ClusterComputeResource", "domain-c" + id,
                name("Cluster" + id) + prop("parent", ref("val", "Folder", "group-h4")) +
                    prop("host", "<val xsi:type=\"ArrayOfManagedObjectReference\">" +
                                     ref("ManagedObjectReference", "HostSystem", "host-" + id) + "</val>") +
                    prop("environmentBrowser", ref("val", "EnvironmentBrowser", "envbrowser-" + id)));
    r += object("ResourcePool", "resgroup-" + id,
                name("Resources") + prop("parent", ref("val", "ClusterComputeResource", "domain-c" + id)) +
                    prop("owner", ref("val", "ClusterComputeResource", "domain-c" + id)) +
                    prop("summary", "<val xsi:type=\"ResourcePoolSummary\"><name>Resources</name></val>"));
  }
  return r + "</returnval></RetrievePropertiesExResponse>";
}

std::string DescriptorsAnswer(long long AKeys) {
  std::string r = "<QueryConfigOptionDescriptorResponse xmlns=\"urn:vim25\">";
  for (long long k = 0; k < AKeys; ++k) {
    const std::string key = "vmx-" + std::to_string(1000 + k);
    r += "<returnval><key>" + key + "</key><description>" + key +
         "</description><createSupported>true</createSupported><defaultConfigOption>false</defaultConfigOption>"
         "<runSupported>true</runSupported><upgradeSupported>true</upgradeSupported></returnval>";
  }
  return r + "</QueryConfigOptionDescriptorResponse>";
}

const char* const kOtherVersionOption =
    "<QueryConfigOptionResponse xmlns=\"urn:vim25\"><returnval><version>vmx-04</version><description>vmx-04</description>"
    "<guestOSDescriptor><id>otherGuest</id><family>otherGuestFamily</family><fullName>Other</fullName>"
    "<supportedMaxCPUs>1</supportedMaxCPUs><supportedMinMemMB>4</supportedMinMemMB><supportedMaxMemMB>4096</supportedMaxMemMB>"
    "<recommendedMemMB>256</recommendedMemMB><recommendedColorDepth>8</recommendedColorDepth>"
    "<supportedDiskControllerList>ide</supportedDiskControllerList><recommendedDiskController>ide</recommendedDiskController>"
    "<supportedEthernetCard>VirtualPCNet32</supportedEthernetCard><recommendedEthernetCard>VirtualPCNet32</recommendedEthernetCard>"
    "<supportsWakeOnLan>true</supportsWakeOnLan></guestOSDescriptor><guestOSDefaultIndex>0</guestOSDefaultIndex>"
    "<hardwareOptions><hwVersion>4</hwVersion></hardwareOptions><capabilities><snapshotOperationsSupported>true"
    "</snapshotOperationsSupported><multipleSnapshotsSupported>true</multipleSnapshotsSupported>"
    "<snapshotConfigSupported>true</snapshotConfigSupported><poweredOffSnapshotsSupported>true</poweredOffSnapshotsSupported>"
    "<memorySnapshotsSupported>true</memorySnapshotsSupported><revertToSnapshotSupported>true</revertToSnapshotSupported>"
    "<quiescedSnapshotsSupported>true</quiescedSnapshotsSupported><disableSnapshotsSupported>false</disableSnapshotsSupported>"
    "<lockSnapshotsSupported>false</lockSnapshotsSupported><consolePreferencesSupported>false</consolePreferencesSupported>"
    "<cpuFeatureMaskSupported>true</cpuFeatureMaskSupported><s1AcpiManagementSupported>true</s1AcpiManagementSupported>"
    "<settingScreenResolutionSupported>false</settingScreenResolutionSupported><toolsAutoUpdateSupported>false"
    "</toolsAutoUpdateSupported><vmNpivWwnSupported>true</vmNpivWwnSupported><npivWwnOnNonRdmVmSupported>true"
    "</npivWwnOnNonRdmVmSupported><swapPlacementSupported>true</swapPlacementSupported><toolsSyncTimeSupported>true"
    "</toolsSyncTimeSupported><virtualMmuUsageSupported>true</virtualMmuUsageSupported><diskSharesSupported>true"
    "</diskSharesSupported><bootOptionsSupported>true</bootOptionsSupported><settingVideoRamSizeSupported>true"
    "</settingVideoRamSizeSupported></capabilities><datastore/><defaultDevice/><supportedMonitorType/></returnval>"
    "</QueryConfigOptionResponse>";

std::string Answer(const std::string& AShape, long long AN) {
  if (AShape == "tree") return ReferencesInventoryAnswer({1, static_cast<int>(AN), static_cast<int>(AN), static_cast<int>(AN)});
  if (AShape == "keys") return ClustersAnswer(AN);
  return NetConfigAnswer(AN);
}

int RunOne(const std::string& AShape, long long AN) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  std::string error;
  if (AShape == "keys") {
    TestHostAnswer(host, "RetrievePropertiesEx", Answer(AShape, AN));
    TestHostAnswer(host, "QueryConfigOptionDescriptor", DescriptorsAnswer(AN));
    TestHostAnswer(host, "QueryConfigOption", kOtherVersionOption);
    const int before = TestHostRequestCount(host);
    const TReadPeak peak;
    TObjContentInfoList tree;
    const bool ok = server.GetResoucePoolTree("vmx-10", tree, error);
    int pools = 0, thin = 0;
    for (auto& n : tree)
      if (n->PRPI) {
        ++pools;
        for (const THostSystemInfo& h : n->PRPI->CompRes->Hosts) thin += h.SupportsThinProv;
      }
    const int calls = TestHostRequestCount(host) - before - 1;  // the count's own call aside
    peak.Print(ok ? "pools:" + std::to_string(pools) + ",thin:" + std::to_string(thin) + ",calls:" + std::to_string(calls)
                  : "failed:" + error.substr(0, 80));
  } else if (AShape == "tree") {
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
  std::vector<std::pair<std::string, long long>> shapes = {{"tree", 80}, {"tree", 100}, {"hostip", 1946}, {"keys", 1000}};
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (argc > 2 && std::atoi(argv[1]) == 0) {
    shapes = {{argv[1], std::atoll(argv[2])}};
    rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  }
  const std::string self = SelfPath();
  if (self.empty()) return 1;
  std::printf("# shape answer_KB peak_MB seconds result (medians of %d)\n", rounds);
  for (const auto& [shape, n] : shapes) {
    const TChildRounds m = MeasureChildRounds({self, "one", shape, std::to_string(n)}, rounds);
    std::printf("%s-%lld %9.1f %9.1f %8.3f %s\n", shape.c_str(), n, Answer(shape, n).size() / 1024.0, m.PeakMiB,
                m.Seconds, m.Result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
