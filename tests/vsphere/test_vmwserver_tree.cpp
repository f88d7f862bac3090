#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"

namespace {

// The VM names the host holds, by a query that knows nothing of the tree.
std::multiset<std::string> HostVMNames(TVMWServer& AServer) {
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
    int depth = 0;
    for (TObjContentInfo* p = n->Parent; p; p = p->Parent) ++depth;
    EXPECT_EQ(n->Level, depth);
    EXPECT_FALSE(n->Selected);
    if (!n->Parent) {
      EXPECT_EQ(n->ObjType(), "Datacenter") << n->Name();
      EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(n.get()), "");
    }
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

    TVMHostInfo direct;
    ASSERT_TRUE(FServer.GetVMHostInfo(n->Text(), n->ObjType(), direct, error)) << error;
    EXPECT_EQ(direct.HostText, h.HostText);
    EXPECT_EQ(direct.HostIP, h.HostIP);
    EXPECT_EQ(direct.DatacenterName, h.DatacenterName);
    EXPECT_EQ(direct.HostHW, h.HostHW);
  }
  EXPECT_EQ(names, HostVMNames(FServer));

  // Children follow each other in list order.
  for (auto& n : tree)
    for (TObjContentInfo* c = n->FirstChild; c; c = c->Sibling) EXPECT_EQ(c->Parent, n.get());

  TObjContentInfoList vms;
  ASSERT_TRUE(FServer.GetVirtualMachines(vms, error)) << error;
  EXPECT_EQ(vms.size(), names.size());
  for (auto& n : vms) {
    EXPECT_TRUE(n->PVMI && !n->Parent && !n->FirstChild && !n->Sibling);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, VMWServerTree, ::testing::Values(TTestHostModel::Esx, TTestHostModel::VCenter));

TEST(VMWServerTreeOffline, HostInfoNeedsASession) {
  TVMWServer server(nullptr);
  TVMHostInfo info;
  std::string error;
  EXPECT_FALSE(server.GetVMHostInfo("vm-1", "VirtualMachine", info, error));
  EXPECT_EQ(error, "Not connected");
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
  TestHostControl(host, "hostnics?console=10.0.0.7,10.0.0.8&management=10.0.0.5", true);
  EXPECT_EQ(hostIP(), "10.0.0.7, 10.0.0.8");
  TObjContentInfoList tree;
  ASSERT_TRUE(server.GetVMTree(tree, error)) << error;
  for (auto& n : tree) {
    if (n->PVMI) {
      EXPECT_EQ(n->PVMI->VMHostInfo.HostIP, "10.0.0.7, 10.0.0.8");
    }
  }
  TestHostControl(host, "hostnics", true);
  EXPECT_EQ(hostIP(), portGroupIP);
}
