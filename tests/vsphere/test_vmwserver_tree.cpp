/*
 * Checks how a host's inventory answer becomes a tree of datacenters, folders and VMs, and how a
 * VM gets the name, address and datacenter of its host. The nodes live in a flat list and point to
 * one another through Parent, FirstChild and Sibling. The tree is compared with results reached
 * another way: a plain query for VM names and a direct host query for a single VM. Further tests
 * replace the host's network answers to fix which addresses are chosen, in what order, and how
 * often the host is asked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/InventoryNodes.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

namespace {

// The VM names the host holds, by a query that knows nothing of the tree.
std::multiset<std::string> HostVMNames(TVMWServer& AServer) {
  // A multiset, as VMs in different folders may share a name and a set would hide a lost one.
  // Reading with at(0) throws if a VM comes without its name.
  TDataObject filter = TVMWServer::CreateSearchVMFilterSpec(
      *AServer.ServiceContent()->GetReference("rootFolder"),
      {vim25::PropertySpec::CreateEx3("VirtualMachine", false, {"name"})});
  TObjectContents vms;
  std::string error;
  EXPECT_TRUE(AServer.RetrieveProperties(filter, vms, error)) << error;
  std::multiset<std::string> names;
  for (const TObjectContent& vm : vms) names.insert(vm.propSet.at(0).val.Text());
  return names;
}

// Runs with a host of the model given as parameter. FHost is declared first, so it is there before
// the server connects and until the server is gone.
class VMWServerTree : public ::testing::TestWithParam<TTestHostModel> {
 protected:
  VMWServerTree() : FHost(GetParam()), FServer(nullptr) { ConnectToTestHost(FServer, FHost); }
  TTestHost FHost;
  TVMWServer FServer;
};

}  // namespace

TEST_P(VMWServerTree, TreeHoldsDatacentersFoldersAndEveryVM) {
  TObjContentInfoList tree;
  std::string error;
  ASSERT_TRUE(FServer.GetVMTree(tree, error)) << error;
  std::multiset<std::string> names;
  for (auto& n : tree) {
    // Level has to equal the number of parents: 0 for a datacenter, 1 for a VM or folder directly
    // under it.
    int depth = 0;
    for (TObjContentInfo* p = n->Parent; p; p = p->Parent) ++depth;
    EXPECT_EQ(n->Level, depth);
    EXPECT_FALSE(n->Selected);
    // Only datacenters may stand at the top, so the root folder is not part of the tree. A
    // datacenter's own folder path is empty.
    if (!n->Parent) {
      EXPECT_EQ(n->ObjType(), "Datacenter") << n->Name();
      EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(n.get()), "");
    }
    // A node without VM data is a datacenter or folder. It must have a child, so branches that
    // lead to no VM may not remain.
    if (!n->PVMI) {
      EXPECT_NE(n->FirstChild, nullptr) << n->Name() << " holds no VM";
      continue;
    }
    names.insert(n->PVMI->VMName);
    EXPECT_EQ(n->FirstChild, nullptr);
    const TVMHostInfo& h = n->PVMI->VMHostInfo;
    EXPECT_FALSE(h.HostName.empty()) << n->PVMI->VMName;
    EXPECT_FALSE(h.HostIP.empty()) << n->PVMI->VMName;
    ASSERT_NE(n->Parent, nullptr);
    // The datacenter's own VM folder is gone: VMs hang under the datacenter or a folder of it.
    EXPECT_EQ(h.DatacenterName, TreeDatacenterOf(*n)->Name());

    // Asks for the same host by the single-VM call. Both ways have to agree, or the data shown
    // would depend on how it was fetched.
    TVMHostInfo direct;
    ASSERT_TRUE(FServer.GetVMHostInfo(n->Text(), n->ObjType(), direct, error)) << error;
    EXPECT_EQ(direct.HostText, h.HostText);
    EXPECT_EQ(direct.HostIP, h.HostIP);
    EXPECT_EQ(direct.DatacenterName, h.DatacenterName);
    EXPECT_EQ(direct.HostHW, h.HostHW);
  }
  // Fails for a VM that is missing as well as for one that is listed twice.
  EXPECT_EQ(names, HostVMNames(FServer));

  // Children follow each other in list order.
  for (auto& n : tree)
    for (TObjContentInfo* c = n->FirstChild; c; c = c->Sibling) EXPECT_EQ(c->Parent, n.get());

  TObjContentInfoList vms;
  // The flat list has the same number of VMs, but its nodes carry no links, so code that walks
  // Parent or Sibling can't be used on it.
  ASSERT_TRUE(FServer.GetVirtualMachines(vms, error)) << error;
  EXPECT_EQ(vms.size(), names.size());
  for (auto& n : vms) {
    EXPECT_TRUE(n->PVMI && !n->Parent && !n->FirstChild && !n->Sibling);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, VMWServerTree, ::testing::Values(TTestHostModel::Esx, TTestHostModel::VCenter));

// A host's address may take a query of its own and a vCenter lists thousands of hosts: a stop
// is acted on between them.
TEST(VMWServerTreeStop, AStopEndsTheTreeBetweenHosts) {
  TTestHost host(TTestHostModel::VCenter);
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  int asks = 0;
  // Says yes on the third question only. The first is used up by the retrieval and the second by
  // the first host.
  const TVMWServer::TStopScope stop(server, [&asks] { return ++asks == 3; });
  TObjContentInfoList tree;
  std::string error;
  // The retrieval asks once, then the first host; the second host is not reached.
  EXPECT_FALSE(server.GetVMTree(tree, error));
  EXPECT_EQ(error, "Aborted");
  // A tree stopped halfway is not handed out in part.
  EXPECT_TRUE(tree.empty());
  // Once the stop is taken the question is not asked again.
  EXPECT_EQ(asks, 3);
}

TEST(VMWServerTreeOffline, HostInfoNeedsASession) {
  TVMWServer server(nullptr);
  TVMHostInfo info;
  std::string error;
  EXPECT_FALSE(server.GetVMHostInfo("vm-1", "VirtualMachine", info, error));
  EXPECT_EQ(error, "Not connected");
  // The empty id is reported although there is no session either, so the argument is checked
  // before the connection.
  EXPECT_FALSE(server.GetVMHostInfo("", "VirtualMachine", info, error));
  EXPECT_EQ(error, "VM undefined");
  TObjContentInfoList tree;
  EXPECT_FALSE(server.GetVMTree(tree, error));
  EXPECT_EQ(error, "Not connected");
}

TEST(VMWServerHostIP, EachSourceInTurn) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  const std::string text = vm.Text, type = vm.Type_;
  std::string error;
  // Queries the host anew on each call, so a change made by a control request shows in the next
  // result.
  const auto hostIP = [&] {
    TVMHostInfo info;
    EXPECT_TRUE(server.GetVMHostInfo(text, type, info, error)) << error;
    return info.HostIP;
  };
  // The simulator's host has only its management port group's NIC.
  const std::string portGroupIP = hostIP();
  EXPECT_FALSE(portGroupIP.empty());

  TestHostControl(host, "hostnics?management=10.0.0.5", true);
  EXPECT_EQ(hostIP(), "10.0.0.5");
  // Console addresses win over the management one, and several are joined with a comma and a
  // space.
  TestHostControl(host, "hostnics?console=10.0.0.7,10.0.0.8&management=10.0.0.5", true);
  EXPECT_EQ(hostIP(), "10.0.0.7, 10.0.0.8");
  // The tree has to choose its addresses by the same rule as the single query above.
  TObjContentInfoList tree;
  ASSERT_TRUE(server.GetVMTree(tree, error)) << error;
  for (auto& n : tree) {
    if (n->PVMI) {
      EXPECT_EQ(n->PVMI->VMHostInfo.HostIP, "10.0.0.7, 10.0.0.8");
    }
  }
  // Sent without values, this takes the set NICs away again, and the port group's address returns.
  TestHostControl(host, "hostnics", true);
  EXPECT_EQ(hostIP(), portGroupIP);
}

// Management NICs as QueryNetConfig answers them, keys named again, candidates listed again and
// keys of no candidate: each selected NIC gives its address once, in the order first selected.
TEST(VMWServerHostIP, EachSelectedNicOnce) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  const TVMInfo vm = FirstTestHostVM(server);
  std::string error;
  const auto hostIP = [&] {
    TVMHostInfo info;
    EXPECT_TRUE(server.GetVMHostInfo(vm.Text, vm.Type_, info, error)) << error;
    return info.HostIP;
  };
  const std::string portGroupIP = hostIP();
  ASSERT_FALSE(portGroupIP.empty());
  struct TNic {
    std::string Key, Address;  // no address: a candidate without ip
  };
  struct TCase {
    const char* Name;
    std::vector<TNic> Candidates;
    std::vector<std::string> Selected;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"one of two", {{"vmk0", "10.0.0.1"}, {"vmk1", "10.0.0.2"}}, {"vmk1"}, "10.0.0.2"},
      {"selected order", {{"vmk0", "10.0.0.1"}, {"vmk1", "10.0.0.2"}}, {"vmk1", "vmk0"}, "10.0.0.2, 10.0.0.1"},
      {"keys again", {{"vmk0", "10.0.0.1"}, {"vmk1", "10.0.0.2"}}, {"vmk0", "vmk1", "vmk0", "vmk1", "vmk0"},
       "10.0.0.1, 10.0.0.2"},
      {"candidates again", {{"vmk0", "10.0.0.1"}, {"vmk1", "10.0.0.2"}, {"vmk0", "10.0.0.1"}, {"vmk1", "10.0.0.2"}},
       {"vmk1", "vmk0"}, "10.0.0.2, 10.0.0.1"},
      {"a key's first address", {{"vmk0", ""}, {"vmk0", "10.0.0.3"}, {"vmk0", "10.0.0.4"}}, {"vmk0", "vmk0"},
       "10.0.0.3"},
      {"unknown keys", {{"vmk0", "10.0.0.1"}}, {"vmk7", "vmk0", "vmk8", "VMK0"}, "10.0.0.1"},
      {"none known: the port group's", {{"vmk0", "10.0.0.1"}}, {"vmk7"}, portGroupIP},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string body = "<QueryNetConfigResponse xmlns=\"urn:vim25\"><returnval><nicType>management</nicType>"
                       "<multiSelectAllowed>true</multiSelectAllowed>";
    for (const TNic& n : c.Candidates) {
      body += "<candidateVnic><device>" + n.Key + "</device><key>" + n.Key + "</key><portgroup>Management</portgroup>";
      // An empty address leaves out the whole spec element, not just its text.
      if (!n.Address.empty())
        body += "<spec><ip><dhcp>false</dhcp><ipAddress>" + n.Address + "</ipAddress></ip></spec>";
      body += "</candidateVnic>";
    }
    for (const std::string& k : c.Selected) body += "<selectedVnic>" + k + "</selectedVnic>";
    // Replaces the answer set in the round before, so the cases don't add up.
    TestHostAnswer(host, "QueryNetConfig", body + "</returnval></QueryNetConfigResponse>");
    EXPECT_EQ(hostIP(), c.Expected);
  }
  // A thousand candidates of one NIC, its key selected a thousand times: one address.
  std::string body = "<QueryNetConfigResponse xmlns=\"urn:vim25\"><returnval><nicType>management</nicType>";
  // That is a million pairs of matching key and candidate, which must still give the address only
  // once.
  for (int i = 0; i < 1000; ++i)
    body += "<candidateVnic><device>vmk0</device><key>vmk0</key><spec><ip><dhcp>false</dhcp>"
            "<ipAddress>10.0.0.1</ipAddress></ip></spec></candidateVnic>";
  for (int i = 0; i < 1000; ++i) body += "<selectedVnic>vmk0</selectedVnic>";
  TestHostAnswer(host, "QueryNetConfig", body + "</returnval></QueryNetConfigResponse>");
  EXPECT_EQ(hostIP(), "10.0.0.1");
  // Ends the replaced answer; the last check shows that the host's own one is back in use.
  TestHostAnswerBack(host, "QueryNetConfig");
  EXPECT_EQ(hostIP(), portGroupIP);
}

// Hosts the answer lists again ask their NIC manager once between them and share its addresses:
// 200 listings of one host, each listing a VM of its own, then a host of another manager.
TEST(VMWServerHostIP, EachManagerAskedOncePerTree) {
  constexpr int kListings = 200;
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  TestHostAnswer(host, "QueryNetConfig",
                 "<QueryNetConfigResponse xmlns=\"urn:vim25\"><returnval><nicType>management</nicType>"
                 "<candidateVnic><device>vmk0</device><key>vmk0</key><spec><ip><dhcp>false</dhcp>"
                 "<ipAddress>10.0.0.9</ipAddress></ip></spec></candidateVnic><selectedVnic>vmk0</selectedVnic>"
                 "</returnval></QueryNetConfigResponse>");
  // The answer is built by hand, since it needs the same host listed many times. VMTreeOfAnswer
  // then turns this list itself into the tree.
  TObjContentInfoList list;
  list.push_back(MakeInventoryNode({"Datacenter", "dc-1", "DC", nullptr, nullptr}));
  list.push_back(MakeInventoryNode({"Folder", "group-v1", "vm", "Datacenter", "dc-1"}));
  // Runs one step past kListings: VMs 0 to 199 belong to host-1 and vnicmgr-1, VM 200 to host-2
  // and vnicmgr-2.
  for (int i = 0; i <= kListings; ++i) {
    const std::string vm = "vm-" + std::to_string(i), hostValue = i < kListings ? "host-1" : "host-2";
    list.push_back(MakeInventoryNode({"VirtualMachine", vm.c_str(), vm.c_str(), "Folder", "group-v1"}));
    list.push_back(MakeInventoryNode({"HostSystem", hostValue.c_str(), hostValue.c_str(), "Datacenter", "dc-1"}));
    // Each listing names one VM, so no listing of host-1 can be skipped as a repeat without losing
    // its VM.
    MakeInventoryHost(*list.back(), "Model", {vm});
    AddInventoryReference(*list.back(), "configManager.virtualNicManager", "HostVirtualNicManager",
                          i < kListings ? "vnicmgr-1" : "vnicmgr-2");
  }
  // Counted as a difference, so requests made before the tree is built don't matter.
  const int before = TestHostRequestCount(host, "QueryNetConfig");
  std::string error;
  ASSERT_TRUE(server.VMTreeOfAnswer(list, error)) << error;
  EXPECT_EQ(TestHostRequestCount(host, "QueryNetConfig") - before, 2);
  std::set<const std::string*> texts;
  int vms = 0;
  for (auto& n : list) {
    // The datacenter and the folder have no host data to check.
    if (!n->PVMI) continue;
    ++vms;
    EXPECT_EQ(n->PVMI->VMHostInfo.HostIP, "10.0.0.9") << n->Name();
    texts.insert(&static_cast<const std::string&>(n->PVMI->VMHostInfo.HostIP));
  }
  EXPECT_EQ(vms, kListings + 1);
  EXPECT_EQ(texts.size(), 2u);  // one per manager
}
