/*
 * Checks the tree of restore targets: datacenters, compute resources, resource pools and their
 * VMs, with the hosts and datastores behind each pool. The parameterized tests run against a test
 * host in an ESX and a vCenter model, change its behaviour through TestHostControl, then ask for
 * the tree or a config option and compare. The others give a prepared reply to the test host, or
 * pass handmade nodes straight to ResourcePoolTreeOfAnswer, to look at parent loops, path length
 * and sharing. Sharing is shown by comparing addresses and heap peaks, as equal values alone would
 * not reveal a copy.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "foundation/AppLog.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/InventoryAnswer.h"
#include "tests/support/InventoryNodes.h"
#include "tests/vsphere/InventoryChecks.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"
#include "vsphere/VMWServer.h"

namespace {

// Gives each test a test host of the model under test and a server already connected to it. FHost
// is declared before FServer, so it is constructed first and destroyed last, and the host outlives
// the server that is connected to it.
class ResourcePoolTree : public ::testing::TestWithParam<TTestHostModel> {
 protected:
  ResourcePoolTree() : FHost(GetParam()), FServer(nullptr) { ConnectToTestHost(FServer, FHost); }
  // Takes the server as a parameter because some tests connect one of their own. A failure is
  // recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the
  // caller then goes on with whatever the list holds.
  TObjContentInfoList Tree(TVMWServer& AServer, const std::string& AVersion) {
    TObjContentInfoList tree;
    std::string error;
    EXPECT_TRUE(AServer.GetResoucePoolTree(AVersion, tree, error)) << error;
    return tree;
  }
  TTestHost FHost;
  TVMWServer FServer;
};

// Every host of every pool's compute resource, by host reference.
std::map<std::string, THostSystemInfo> PoolHosts(const TObjContentInfoList& ATree) {
  // The records are copied into the map, so it stays usable when the tree passed in was a
  // temporary. A host that appears under several pools ends up as one entry.
  std::map<std::string, THostSystemInfo> hosts;
  for (auto& n : ATree)
    if (n->PRPI)
      for (const THostSystemInfo& h : n->PRPI->CompRes->Hosts) hosts[h.Text] = h;
  return hosts;
}

}  // namespace

// Walks the whole tree once and checks the rules that hold for its nodes: the level equals the
// number of parents, hosts and datastores are not nodes, a root is a datacenter, and a VM hangs
// under the pool it names.
TEST_P(ResourcePoolTree, PoolsCarryTheirComputeResourceAndHoldTheirVMs) {
  TObjContentInfoList tree = Tree(FServer, "");
  ASSERT_FALSE(tree.empty());
  // Holds pointers into records owned by the tree, so the tree must stay alive and unchanged while
  // the map is used.
  std::map<std::string, const TComputeResourceInfo*> byCompRes;
  int pools = 0, vms = 0;
  for (auto& n : tree) {
    int depth = 0;
    // Counts the links up to the root, independently of how the level was worked out.
    for (TObjContentInfo* p = n->Parent; p; p = p->Parent) ++depth;
    EXPECT_EQ(n->Level, depth);
    EXPECT_NE(n->ObjType(), "HostSystem");
    EXPECT_NE(n->ObjType(), "Datastore");
    if (!n->Parent) {
      EXPECT_EQ(n->ObjType(), "Datacenter");
    }
    if (n->PVMI) {
      ++vms;
      // These two are ASSERTs because the lines after them dereference the parent and its pool
      // data.
      ASSERT_NE(n->Parent, nullptr);
      ASSERT_NE(n->Parent->PRPI, nullptr) << n->PVMI->VMName << " hangs under " << n->Parent->ObjType();
      EXPECT_EQ(n->ResourcePoolText(), n->Parent->Text());
    }
    if (!n->PRPI) continue;
    ++pools;
    const TComputeResourceInfo& cr = *n->PRPI->CompRes;
    // A pool without hosts would pass the loop below without a single check, so the emptiness is
    // tested first.
    ASSERT_FALSE(cr.Hosts.empty()) << n->Name() << " of " << cr.Type_ << " " << cr.Text;
    EXPECT_FALSE(cr.Name.empty());
    EXPECT_FALSE(cr.EnvBrowserText.empty());
    for (const THostSystemInfo& h : cr.Hosts) {
      EXPECT_FALSE(h.Name.empty());
      ASSERT_FALSE(h.DataStores.empty()) << h.Name;
      for (const TDataStoreInfo& ds : h.DataStores) {
        EXPECT_FALSE(ds.Name.empty());
        EXPECT_TRUE(ds.Accessible);
        EXPECT_GT(ds.Capacity_x64, 0);
        EXPECT_FALSE(ds.Url.empty());
      }
    }
    // Pools of one compute resource carry equal records.
    auto [it, first] = byCompRes.emplace(cr.Text, &cr);
    if (!first) {
      EXPECT_EQ(it->second->Hosts.size(), cr.Hosts.size());
      // Bounded by both sizes, as a mismatch reported by the EXPECT above does not stop the test.
      for (std::size_t i = 0; i < cr.Hosts.size() && i < it->second->Hosts.size(); ++i) {
        EXPECT_EQ(it->second->Hosts[i].Name, cr.Hosts[i].Name);
        EXPECT_EQ(it->second->Hosts[i].DataStores.size(), cr.Hosts[i].DataStores.size());
      }
    }
  }
  EXPECT_GT(pools, 0);
  EXPECT_GT(vms, 0);
  if (GetParam() == TTestHostModel::VCenter) {
    // The cluster's pools are restore targets too.
    bool cluster = false;
    // The && binds tighter than |=, so one cluster with more than one host is enough to set the
    // flag.
    for (auto& [text, cr] : byCompRes) cluster |= cr->Type_ == "ClusterComputeResource" && cr->Hosts.size() > 1;
    EXPECT_TRUE(cluster);
  }
}

// Adds an NFS, a VMFS and an inaccessible datastore to the hosts and reads their descriptions
// under two API versions. Whether a disk is an SSD is part of the description with 5.0 and missing
// with 4.1.
TEST_P(ResourcePoolTree, DatastoresAreDescribedByKindAndAPIVersion) {
  TestHostControl(FHost, "datastores", true);
  for (const char* api : {"4.1", "5.0"}) {
    SCOPED_TRACE(api);
    TestHostControl(FHost, std::string("apiversion?v=") + api, true);
    // The API version is switched after the fixture's server has connected, so a new server
    // connects here and meets the host under the version being tested.
    TVMWServer server(nullptr);
    ConnectToTestHost(server, FHost);
    const bool ssd = std::string(api) == "5.0";
    int seen = 0;
    for (auto& [text, host] : PoolHosts(Tree(server, ""))) {
      for (const TDataStoreInfo& ds : host.DataStores) {
        if (ds.Name.rfind("nfs-", 0) == 0) {
          EXPECT_EQ(ds.Desc, "Host: nas.example.test, Path: /export/vms");
          EXPECT_TRUE(ds.perFileThinProvisioningSupported);
          EXPECT_EQ(ds.FSType, "NFS");
          // 2 TiB, that is 2,199,023,255,552 bytes. The shift needs the LL suffix, as the result
          // does not fit in 32 bits.
          EXPECT_EQ(ds.MaxFileSize, 2LL << 40);
          ++seen;
        } else if (ds.Name.rfind("vmfs-", 0) == 0) {
          EXPECT_EQ(ds.Desc, ssd ? "SSD, Version: 5.61" : "Version: 5.61");
          EXPECT_EQ(ds.Capacity_x64, 100LL << 30);
          EXPECT_EQ(ds.FreeSpace_x64, 40LL << 30);
          EXPECT_FALSE(ds.multipleHostAccess);
          ++seen;
        } else if (ds.Name.rfind("gone-", 0) == 0) {
          // An inaccessible datastore stays in the list with sizes of 0 and no URL, and its type
          // is the plain "Datastore".
          EXPECT_FALSE(ds.Accessible);
          EXPECT_EQ(ds.Capacity_x64, 0);
          EXPECT_EQ(ds.FreeSpace_x64, 0);
          EXPECT_EQ(ds.Url, "");
          EXPECT_EQ(ds.Type_, "Datastore");
          EXPECT_EQ(ds.Desc, "/vmfs/volumes/gone");
          ++seen;
        } else {
          // The model's own: VMFS 6 volumes, as ESXi keeps its VMs on.
          EXPECT_TRUE(ds.Accessible) << ds.Name;
          EXPECT_EQ(ds.FSType, "VMFS") << ds.Name;
          EXPECT_EQ(ds.Desc, ssd ? "Non-SSD, Version: 6.81" : "Version: 6.81") << ds.Name;
          // 62 TiB, against the 2 TiB of the NFS datastore above.
          EXPECT_EQ(ds.MaxFileSize, 62LL << 40) << ds.Name;
        }
      }
    }
    EXPECT_GT(seen, 0);
    // Each of the three added kinds counts once per host, so the total is a multiple of three;
    // with a kind missing on one host it would not be.
    EXPECT_EQ(seen % 3, 0);
  }
}

TEST_P(ResourcePoolTree, HostsReportTheDiskKindsOfTheAskedVersion) {
  struct TCase {
    // The flags are the expected support for flat version 2 disks, thin provisioning and eager
    // zeroing, in the order in which the loop compares them. "VMX-10" is in capitals to show that
    // versions match without case.
    const char* Version;
    bool Flat2, Thin, Scrub;
  };
  // The host's default option (an unlisted or no version) offers flat disks thin or eagerly
  // zeroed, as a current host does; vmx-07 has no eagerly-zeroed option at all.
  for (const TCase& c : {TCase{"vmx-07", true, true, false}, TCase{"vmx-08", true, false, true},
                         TCase{"VMX-10", true, true, true}, TCase{"vmx-04", false, false, false},
                         TCase{"vmx-99", true, true, true}, TCase{"", true, true, true}}) {
    SCOPED_TRACE(c.Version);
    const auto hosts = PoolHosts(Tree(FServer, c.Version));
    ASSERT_FALSE(hosts.empty());
    for (auto& [text, h] : hosts) {
      EXPECT_EQ(h.SupportsVDFlatVer2, c.Flat2) << h.Name;
      EXPECT_EQ(h.SupportsThinProv, c.Thin) << h.Name;
      EXPECT_EQ(h.SupportsEagerlyScrub, c.Scrub) << h.Name;
    }
  }
}

// Browsers listing 300 versions before their own: a version's own key is asked first and a
// browser is asked at most MaxConfigOptionKeys keys, then its hosts' defaults, where every
// listed key was asked before; the disk kinds found are those of the version, wherever listed.
TEST_P(ResourcePoolTree, ManyListedVersionsAreAskedWithinABound) {
  // 300 keys from 100 on end at 100 + 300 - 1 = 399.
  constexpr int kMore = 300;  // "vmx-100" to "vmx-399", offering no disk
  TestHostControl(FHost, "configkeys?count=" + std::to_string(kMore), true);
  struct TCase {
    const char* Version;
    bool Flat2, Thin, Scrub;
    bool Found;  // else every host's default is asked
  };
  // vmx-100 and vmx-250 are among the added keys and offer no disk, so finding them must give
  // three false flags and not fall back to the default. vmx-99 is listed nowhere and must get the
  // hosts' defaults.
  for (const TCase& c : {TCase{"vmx-10", true, true, true, true}, TCase{"VMX-07", true, true, false, true},
                         TCase{"vmx-100", false, false, false, true}, TCase{"vmx-250", false, false, false, true},
                         TCase{"vmx-99", true, true, true, false}}) {
    SCOPED_TRACE(c.Version);
    // The host's counter keeps running over the cases, so the requests of one call are the
    // difference between two readings.
    const int before = TestHostRequestCount(FHost, "QueryConfigOption");
    const TObjContentInfoList tree = Tree(FServer, c.Version);
    const int asked = TestHostRequestCount(FHost, "QueryConfigOption") - before;
    // Pools of one compute resource name the same browser and hosts. The sets count each browser,
    // and each pair of browser and host, once, as the bound is per browser and not per pool.
    std::set<std::string> browsers, browserHosts;
    for (auto& n : tree) {
      if (!n->PRPI) continue;
      const TComputeResourceInfo& cr = *n->PRPI->CompRes;
      browsers.insert(cr.EnvBrowserText);
      for (const THostSystemInfo& h : cr.Hosts) {
        browserHosts.insert(cr.EnvBrowserText + " " + h.Text);
        EXPECT_EQ(h.SupportsVDFlatVer2, c.Flat2) << h.Name;
        EXPECT_EQ(h.SupportsThinProv, c.Thin) << h.Name;
        EXPECT_EQ(h.SupportsEagerlyScrub, c.Scrub) << h.Name;
      }
    }
    ASSERT_FALSE(browsers.empty());
    // A version found costs at most one request per browser. One not found may cost
    // MaxConfigOptionKeys requests per browser, plus one default request for each host of that
    // browser.
    const int bound = c.Found ? static_cast<int>(browsers.size())
                              : static_cast<int>(browsers.size() * TVMWServer::MaxConfigOptionKeys + browserHosts.size());
    EXPECT_LE(asked, bound);
    // The lower bound shows that the browsers really were asked and that the upper bound is not
    // met by doing nothing.
    EXPECT_GE(asked, static_cast<int>(browsers.size()));
  }
}

// Goes through the choices of GetVMConfigOption: the named version, matched without case, then the
// host's default. Without a browser, or without both a matching version and a host, it returns
// false.
TEST_P(ResourcePoolTree, ConfigOptionPicksTheVersionElseTheHostDefault) {
  const auto tree = Tree(FServer, "");
  const TComputeResourceInfo* cr = nullptr;
  for (auto& n : tree)
    if (n->PRPI && !n->PRPI->CompRes->Hosts.empty()) cr = n->PRPI->CompRes.get();
  ASSERT_NE(cr, nullptr);
  const TManagedObjectReference browser{cr->EnvBrowserType, cr->EnvBrowserText};
  const TManagedObjectReference host{cr->Hosts[0].Type_, cr->Hosts[0].Text};
  // The option starts with a type name so that the first failing call can be seen to clear it,
  // rather than leave old contents for the caller to read.
  TDataObject option("stale");
  EXPECT_FALSE(FServer.GetVMConfigOption("vmx-07", nullptr, &host, option));
  EXPECT_EQ(option.TypeName(), "");
  ASSERT_TRUE(FServer.GetVMConfigOption("Vmx-07", &browser, &host, option));
  EXPECT_EQ(option.GetText("version"), "vmx-07");
  ASSERT_TRUE(FServer.GetVMConfigOption("vmx-99", &browser, &host, option));
  // The host's default option is vmx-13, which shows the answer came from the fallback and not
  // from the version asked for.
  EXPECT_EQ(option.GetText("version"), "vmx-13");
  // The same unlisted version as above, but with no host there is no default to fall back to.
  EXPECT_FALSE(FServer.GetVMConfigOption("vmx-99", &browser, nullptr, option));
  // A browser the host does not know is a fault, swallowed.
  const TManagedObjectReference unknown{"EnvironmentBrowser", "envbrowser-none"};
  EXPECT_FALSE(FServer.GetVMConfigOption("vmx-07", &unknown, &host, option));
}

// A cluster naming its host many times, the host naming its datastores many times and many
// pools of the cluster: each pool's targets are what the answer names, and every entry shares
// the one record of what it names, so building the tree holds about what the answer does.
TEST(ResourcePoolTreeReferences, EachNamedRecordIsHeldOnce) {
  TTestHost host;
  TVMWServer server(nullptr);
  ConnectToTestHost(server, host);
  // 3 datastores, and 60 each of pools, host references and datastore references. A record per
  // reference would make 60 * 60 * 60 = 216,000 datastore records, where 3 are enough.
  const TReferencesInventory shape{3, 60, 60, 60};
  const std::string answer = ReferencesInventoryAnswer(shape);
  // Set after connecting, so the connection was made with the host's own replies and the prepared
  // one serves the tree request.
  TestHostAnswer(host, "RetrievePropertiesEx", answer);
  TObjContentInfoList tree;
  std::string error;
  std::int64_t peak = 0;
  {
    const THeapPeak heap;
    ASSERT_TRUE(server.GetResoucePoolTree("", tree, error)) << error;
    peak = heap.Peak();
  }
  // Copies per reference held 216,000 datastore records (some 60 MB) here.
  EXPECT_LT(peak, 100 * static_cast<std::int64_t>(answer.size()));

  const TComputeResourceInfo* cluster = nullptr;
  int pools = 0;
  for (auto& n : tree) {
    if (!n->PRPI) continue;
    ++pools;
    if (!cluster) cluster = n->PRPI->CompRes.get();
    // Compares pointers: the pools must hold the very same compute resource record, not equal
    // ones.
    EXPECT_EQ(n->PRPI->CompRes.get(), cluster) << n->Name();
  }
  EXPECT_EQ(pools, shape.Pools);
  ASSERT_NE(cluster, nullptr);
  EXPECT_EQ(cluster->Text, "domain-c7");
  EXPECT_EQ(cluster->Type_, "ClusterComputeResource");
  EXPECT_EQ(cluster->Name, "Cluster");
  EXPECT_EQ(cluster->EnvBrowserText, "envbrowser-7");
  EXPECT_EQ(cluster->EnvBrowserType, "EnvironmentBrowser");
  // Repeated references are kept as entries of their own; it is the record behind them that is
  // shared.
  ASSERT_EQ(cluster->Hosts.size(), static_cast<std::size_t>(shape.HostRefs));
  for (std::size_t h = 0; h < cluster->Hosts.size(); ++h) {
    const THostSystemInfo& entry = cluster->Hosts[h];
    EXPECT_EQ(cluster->Hosts.Shared(h), cluster->Hosts.Shared(0));
    EXPECT_EQ(entry.Text, "host-10");
    EXPECT_EQ(entry.Type_, "HostSystem");
    EXPECT_EQ(entry.Name, "esx-10");
    // The browser is unknown to the host: no disk kind is offered.
    EXPECT_FALSE(entry.SupportsVDFlatVer2 || entry.SupportsThinProv || entry.SupportsEagerlyScrub);
  }
  const TSharedList<TDataStoreInfo>& datastores = cluster->Hosts[0].DataStores;
  ASSERT_EQ(datastores.size(), static_cast<std::size_t>(shape.DatastoreRefs));
  for (std::size_t d = 0; d < datastores.size(); ++d) {
    const TDataStoreInfo& ds = datastores[d];
    const std::string id = std::to_string(20 + d % shape.Datastores);
    // The references go round the three datastores: entry 7 has 7 % 3 = 1, so it shares the record
    // of entry 1 and has the id 21.
    EXPECT_EQ(datastores.Shared(d), datastores.Shared(d % shape.Datastores));
    EXPECT_EQ(ds.Text, "datastore-" + id);
    EXPECT_EQ(ds.Type_, "Datastore");
    EXPECT_EQ(ds.Name, "ds-" + id);
    EXPECT_EQ(ds.Url, "ds:///vmfs/volumes/" + id + "/");
    EXPECT_TRUE(ds.Accessible);
    EXPECT_EQ(ds.Capacity_x64, 100LL << 30);
    EXPECT_EQ(ds.FreeSpace_x64, 40LL << 30);
    EXPECT_EQ(ds.FSType, "VMFS");
  }
}

// The TEST_P tests above run once for each value given here. The function turns the value into the
// test's name suffix, which would otherwise be an index.
INSTANTIATE_TEST_SUITE_P(Models, ResourcePoolTree, ::testing::Values(TTestHostModel::Esx, TTestHostModel::VCenter),
                         [](const auto& info) { return info.param == TTestHostModel::Esx ? "Esx" : "VCenter"; });

// The restore targets of a looped answer: every VM under its pool, one warning for the loop.
TEST(ResourcePoolTreeOfAnswer, LoopedParentLinksEndAndEveryVMStays) {
  for (const TLoopedInventory& c : LoopedInventories()) {
    SCOPED_TRACE(c.Case);
    TAppLogList log(nullptr, false, {});
    TVMWServer server(&log);
    TObjContentInfoList tree = LoopedInventoryNodes(c);
    const std::set<std::string> answered = VMNames(tree);
    server.ResourcePoolTreeOfAnswer("", tree);
    EXPECT_EQ(VMNames(tree), answered);
    ExpectLevelsOfATree(tree);
    for (auto& n : tree)
      if (n->PVMI) {
        ASSERT_NE(n->Parent, nullptr);
        EXPECT_EQ(n->Parent->Text(), "rp-1");
      }
    ASSERT_EQ(log.Count(), 1);
    std::string line;
    log.GetMessage(0, line);
    EXPECT_NE(line.find("parent links form a loop"), std::string::npos) << line;
    for (const std::string& value : c.Loop) EXPECT_NE(line.find(" " + value + " "), std::string::npos) << value;
  }
}

// A datacenter below a chain of folders: each path follows from its parent's and keeps the
// outermost 64 names (the wizard's tree shows no deeper datacenter), so the chain holds no path
// of thousands of names.
TEST(ResourcePoolTreeOfAnswer, FolderPathsOfADeepChainAreBounded) {
  constexpr int kChain = 3000;
  std::vector<std::string> values = {"group-d1"}, names = {"Datacenters"};
  for (int i = 1; i <= kChain; ++i) {
    values.push_back("f-" + std::to_string(i));
    names.push_back("F" + std::to_string(i));
  }
  TObjContentInfoList list;
  list.push_back(MakeInventoryNode({"Folder", "group-d1", "Datacenters", nullptr, nullptr}));
  for (int i = 1; i <= kChain; ++i)
    list.push_back(MakeInventoryNode({"Folder", values[i].c_str(), names[i].c_str(), "Folder", values[i - 1].c_str()}));
  // One datacenter three folders down, one at the bottom, each with a pool and a VM.
  for (const int at : {3, kChain}) {
    const std::string dc = "dc-" + std::to_string(at), cr = "cr-" + std::to_string(at),
                      rp = "rp-" + std::to_string(at), vm = "vm-" + std::to_string(at);
    list.push_back(MakeInventoryNode({"Datacenter", dc.c_str(), dc.c_str(), "Folder", values[at].c_str()}));
    AddInventoryReference(*list.back(), "vmFolder", "Folder", ("group-v" + dc).c_str());
    list.push_back(MakeInventoryNode({"ComputeResource", cr.c_str(), cr.c_str(), "Datacenter", dc.c_str()}));
    list.push_back(MakeInventoryNode({"ResourcePool", rp.c_str(), "Resources", "ComputeResource", cr.c_str()}));
    MakeInventoryPool(*list.back(), cr.c_str());
    // Its parent folder group-v1 is not in the list, so the VM gets its place from the
    // resourcePool reference added next.
    list.push_back(MakeInventoryNode({"VirtualMachine", vm.c_str(), vm.c_str(), "Folder", "group-v1"}));
    AddInventoryReference(*list.back(), "resourcePool", "ResourcePool", rp.c_str());
  }
  TVMWServer server(nullptr);
  server.ResourcePoolTreeOfAnswer("", list);
  ExpectLevelsOfATree(list);
  std::string outermost;
  // Runs from F1 to F64, with the root "Datacenters" left out.
  for (int i = 1; i <= 64; ++i) outermost += (i > 1 ? "/" : "") + names[i];
  int datacenters = 0;
  for (auto& n : list) {
    const std::string& path = n->ParentFolders;
    // 64 names are joined by 63 slashes, so this holds the limit for the folders of the chain as
    // well as for the datacenters.
    EXPECT_LE(std::count(path.begin(), path.end(), '/'), 63) << n->Name();
    if (n->ObjType() != "Datacenter") continue;
    ++datacenters;
    EXPECT_EQ(n->ParentFolders, n->Name() == "dc-3" ? "F1/F2/F3" : outermost);
    ASSERT_NE(n->FirstChild, nullptr);
    // The three steps down are the compute resource, its pool and the VM, which shows that a cut
    // path does not change the tree itself.
    EXPECT_EQ(n->FirstChild->FirstChild->FirstChild->Name(), n->Name() == "dc-3" ? "vm-3" : "vm-3000");
  }
  EXPECT_EQ(datacenters, 2);
}

// 2,000 datacenters in one folder 64 levels down, below names of 1,000 bytes, each with a pool
// and a VM: they share the folder's path, where a copy each held 128 MB, and making the tree
// holds less than its answer does.
TEST(ResourcePoolTreeOfAnswer, DatacentersOfOneFolderShareItsPath) {
  // With exactly 64 folders below the root, the path is as long as the limit allows and nothing is
  // cut from it.
  constexpr int kChain = 64, kWide = 2000;
  TObjContentInfoList list;
  std::int64_t answerHeap = 0;
  {
    const THeapPeak heap;
    list.push_back(MakeInventoryNode({"Folder", "f-0", "Datacenters", nullptr, nullptr}));
    for (int i = 1; i <= kChain; ++i) {
      const std::string value = "f-" + std::to_string(i), parent = "f-" + std::to_string(i - 1);
      // The number in front keeps the names apart, so a path with folders missing or in the wrong
      // order would differ.
      const std::string name = std::to_string(i) + std::string(1000, 'n');
      list.push_back(MakeInventoryNode({"Folder", value.c_str(), name.c_str(), "Folder", parent.c_str()}));
    }
    for (int i = 0; i < kWide; ++i) {
      const std::string n = std::to_string(i), dc = "dc-" + n, cr = "cr-" + n, rp = "rp-" + n, vm = "vm-" + n;
      list.push_back(MakeInventoryNode({"Datacenter", dc.c_str(), dc.c_str(), "Folder", ("f-" + std::to_string(kChain)).c_str()}));
      list.push_back(MakeInventoryNode({"ComputeResource", cr.c_str(), cr.c_str(), "Datacenter", dc.c_str()}));
      list.push_back(MakeInventoryNode({"ResourcePool", rp.c_str(), "Resources", "ComputeResource", cr.c_str()}));
      MakeInventoryPool(*list.back(), cr.c_str());
      // The VM names the datacenter as its parent and its pool by reference, unlike the test
      // above, where its folder is unknown.
      list.push_back(MakeInventoryNode({"VirtualMachine", vm.c_str(), vm.c_str(), "Datacenter", dc.c_str()}));
      AddInventoryReference(*list.back(), "resourcePool", "ResourcePool", rp.c_str());
    }
    answerHeap = heap.Peak();
  }
  TVMWServer server(nullptr);
  std::int64_t peak = 0;
  {
    const THeapPeak heap;
    server.ResourcePoolTreeOfAnswer("", list);
    peak = heap.Peak();
  }
  // A path is 64 * 1,000 letters, 119 digits and 63 slashes, or 64,182 bytes; 2,000 copies would
  // take about 128 MB and exceed what the answer itself needs.
  EXPECT_LT(peak, answerHeap);
  std::string path;
  for (int i = 1; i <= kChain; ++i) path += (i > 1 ? "/" : "") + std::to_string(i) + std::string(1000, 'n');
  const std::string* shared = nullptr;
  int datacenters = 0, otherPaths = 0, copies = 0;
  for (auto& n : list) {
    if (n->ObjType() != "Datacenter") continue;
    ++datacenters;
    const std::string& own = n->ParentFolders;
    otherPaths += own != path;
    // The first datacenter's string is the reference for the rest; a datacenter whose string lies
    // at another address counts as a copy, even if its text is equal.
    if (!shared) shared = &own;
    copies += &own != shared;
  }
  // Without this count, a tree that had lost its datacenters would pass the two checks for zero.
  EXPECT_EQ(datacenters, kWide);
  EXPECT_EQ(otherPaths, 0);
  EXPECT_EQ(copies, 0);
}
