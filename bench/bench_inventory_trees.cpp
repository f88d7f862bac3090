// The trees made from the property collector's answer, on answers built in memory: the VM tree
// (settings wizard, backups of all VMs), one VM's host details (before each VM's backup) and
// the restore targets. Each shape runs in a child process of its own; the figures are the tree
// step alone (the answer's nodes are built before the measure starts).
//   bench_inventory_trees [ROUNDS]          every shape, medians of ROUNDS (3)
//   bench_inventory_trees SHAPE [ROUNDS]    one shape
//   bench_inventory_trees one SHAPE         a child's single round
// Shapes: loop0..loop3 (the looped answers of the tests, all three trees), chain2-D-V (D folders
// above a datacenter with V VMs of one host: VM tree), chain3-N (N folders above a datacenter:
// restore targets), listed6-V-L-C (V VM objects of one reference, listed L times by a host with
// C console NICs: VM tree), nics7-N (N VMs of one host with N console NICs: VM tree).
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "tests/support/InventoryNodes.h"
#include "vsphere/VMWServer.h"

namespace {

std::vector<int> Numbers(const std::string& AShape) {
  std::vector<int> n;
  std::stringstream s(AShape);
  std::string part;
  std::getline(s, part, '-');
  while (std::getline(s, part, '-')) n.push_back(std::atoi(part.c_str()));
  return n;
}

void Add(TObjContentInfoList& AList, const std::string& AType, const std::string& AValue, const std::string& AName,
         const std::string& AParentType, const std::string& AParentValue) {
  AList.push_back(MakeInventoryNode({AType.c_str(), AValue.c_str(), AName.c_str(),
                                     AParentType.empty() ? nullptr : AParentType.c_str(), AParentValue.c_str()}));
}

// The top folder, D folders in a chain, a datacenter in the last with its VM and host folders.
void Chain(TObjContentInfoList& AList, int ADepth) {
  Add(AList, "Folder", "group-d1", "Datacenters", "", "");
  std::string parent = "group-d1";
  for (int i = 1; i <= ADepth; ++i) {
    const std::string value = "f-" + std::to_string(i);
    Add(AList, "Folder", value, "folder" + std::to_string(i), "Folder", parent);
    parent = value;
  }
  Add(AList, "Datacenter", "dc-1", "DC", "Folder", parent);
  AddInventoryReference(*AList.back(), "vmFolder", "Folder", "group-v1");
  Add(AList, "Folder", "group-v1", "vm", "Datacenter", "dc-1");
  Add(AList, "Folder", "group-h1", "host", "Datacenter", "dc-1");
  Add(AList, "ComputeResource", "cr-1", "CR", "Folder", "group-h1");
  Add(AList, "ResourcePool", "rp-1", "Resources", "ComputeResource", "cr-1");
  MakeInventoryPool(*AList.back(), "cr-1");
}

std::string Run(const std::string& AShape) {
  TVMWServer server(nullptr);
  std::string error;
  TObjContentInfoList list;
  const std::vector<int> n = Numbers(AShape);
  if (AShape.rfind("loop", 0) == 0) {
    const TLoopedInventory& c = LoopedInventories().at(static_cast<std::size_t>(AShape[4] - '0'));
    TObjContentInfoList nodes = LoopedInventoryNodes(c), pools = LoopedInventoryNodes(c);
    list = LoopedInventoryNodes(c);
    const TReadPeak peak;
    TVMHostInfo info;
    const bool tree = server.VMTreeOfAnswer(list, error);
    const bool host = server.VMHostInfoOfAnswer(nodes, "vm-1", "VirtualMachine", info, error);
    server.ResourcePoolTreeOfAnswer("", pools);
    peak.Print(std::string(tree ? "tree" : "no-tree") + (host ? "+host" : "+no-host") + "+pools:" +
               std::to_string(list.size()) + "/" + std::to_string(pools.size()));
  } else if (AShape.rfind("chain2-", 0) == 0 && n.size() == 2) {
    Chain(list, n[0]);
    std::vector<std::string> vms;
    for (int i = 1; i <= n[1]; ++i) {
      vms.push_back("vm-" + std::to_string(i));
      Add(list, "VirtualMachine", vms.back(), "machine" + std::to_string(i), "Folder", "group-v1");
    }
    Add(list, "HostSystem", "host-1", "esx", "ComputeResource", "cr-1");
    MakeInventoryHost(*list.back(), "Model", vms, {"10.0.0.1"});
    const TReadPeak peak;
    const bool ok = server.VMTreeOfAnswer(list, error);
    peak.Print(ok ? "nodes:" + std::to_string(list.size()) : "failed");
  } else if (AShape.rfind("chain3-", 0) == 0 && n.size() == 1) {
    Chain(list, n[0]);
    Add(list, "VirtualMachine", "vm-1", "machine", "Folder", "group-v1");
    AddInventoryReference(*list.back(), "resourcePool", "ResourcePool", "rp-1");
    const TReadPeak peak;
    server.ResourcePoolTreeOfAnswer("", list);
    std::size_t longest = 0;
    for (auto& node : list) longest = std::max(longest, node->ParentFolders.size());
    peak.Print("nodes:" + std::to_string(list.size()) + ",longest-path:" + std::to_string(longest));
  } else if (AShape.rfind("listed6-", 0) == 0 && n.size() == 3) {
    Chain(list, 0);
    for (int i = 0; i < n[0]; ++i) Add(list, "VirtualMachine", "vm-1", "machine", "Folder", "group-v1");
    std::vector<std::string> ips;
    for (int i = 0; i < n[2]; ++i) ips.push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
    Add(list, "HostSystem", "host-1", "esx", "ComputeResource", "cr-1");
    MakeInventoryHost(*list.back(), "Model", std::vector<std::string>(static_cast<std::size_t>(n[1]), "vm-1"), ips);
    const TReadPeak peak;
    const bool ok = server.VMTreeOfAnswer(list, error);
    peak.Print(ok ? "nodes:" + std::to_string(list.size()) : "failed");
  } else if (AShape.rfind("nics7-", 0) == 0 && n.size() == 1) {
    Chain(list, 0);
    std::vector<std::string> vms, ips;
    for (int i = 0; i < n[0]; ++i) {
      vms.push_back("vm-" + std::to_string(i));
      Add(list, "VirtualMachine", vms.back(), "machine" + std::to_string(i), "Folder", "group-v1");
      ips.push_back("10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256));
    }
    Add(list, "HostSystem", "host-1", "esx", "ComputeResource", "cr-1");
    MakeInventoryHost(*list.back(), "Model", vms, ips);
    const TReadPeak peak;
    const bool ok = server.VMTreeOfAnswer(list, error);
    std::size_t addresses = 0;
    for (auto& node : list)
      if (node->PVMI) addresses += node->PVMI->VMHostInfo.HostIP.size();
    peak.Print(ok ? "nodes:" + std::to_string(list.size()) + ",address_bytes:" + std::to_string(addresses) : "failed");
  } else {
    return "unknown shape";
  }
  return {};
}

const std::vector<std::string> kShapes = {"loop0",       "loop1",        "loop2",       "loop3",
                                          "chain2-8000-8000", "chain3-4000", "chain3-8000", "listed6-4000-4000-4000"};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "one") {
    const std::string error = Run(argv[2]);
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return error.empty() ? 0 : 2;
  }
  std::vector<std::string> shapes = kShapes;
  int rounds = 3;
  if (argc > 1 && std::atoi(argv[1]) == 0) {
    shapes = {argv[1]};
    if (argc > 2) rounds = std::atoi(argv[2]);
  } else if (argc > 1) {
    rounds = std::atoi(argv[1]);
  }
  const std::string self = SelfPath();
  for (const std::string& shape : shapes) {
    const TChildRounds m = MeasureChildRounds({self, "one", shape}, rounds);
    std::printf("%-24s %9.3f s %9.1f MiB  %s\n", shape.c_str(), m.Seconds, m.PeakMiB, m.Result.c_str());
    std::fflush(stdout);
  }
  return 0;
}
