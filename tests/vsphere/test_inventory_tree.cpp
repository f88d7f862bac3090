/*
 * Checks how a flat list of inventory objects becomes a tree of folders, datacenters and VMs. Some
 * tests run the tree steps by hand: link parents, select, prune, chain children, splice folders,
 * set levels. The others hand a whole answer to TVMWServer, which turns the list into the tree in
 * place, and then look at host details, log lines, elapsed time or heap use. The two tests with a
 * time limit build their large trees in a child process and judge them by the one line it writes
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "foundation/AppLog.h"
#include "vsphere/InventoryTree.h"
#include "vsphere/VMWServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/InventoryNodes.h"
#include "tests/vsphere/InventoryChecks.h"

namespace {

using TNodeDef = TInventoryNodeDef;

// The list keeps the order of the definitions, so a test can address a node by its index.
TObjContentInfoList MakeList(std::initializer_list<TNodeDef> ADefs) {
  TObjContentInfoList list;
  for (const TNodeDef& d : ADefs) list.push_back(MakeInventoryNode(d));
  return list;
}

// Writes one line per node in list order, indented by one space per level, with its children's
// names in brackets. It reads Level, FirstChild and Sibling, so TreeChainChildren and
// TreeSetLevels must have run before it. Printing list order and child chains together shows when
// the two disagree.
std::string Shape(TObjContentInfoList& AList) {
  std::string s;
  for (auto& n : AList) {
    s += std::string(n->Level, ' ') + n->Name() + "(";
    for (TObjContentInfo* c = n->FirstChild; c; c = c->Sibling) s += c->Name() + (c->Sibling ? "," : "");
    s += ")\n";
  }
  return s;
}

std::vector<std::string> LogLines(const TAppLogList& ALog) {
  std::vector<std::string> lines;
  for (int i = 0; i < ALog.Count(); ++i) {
    std::string line;
    ALog.GetMessage(i, line);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// Ten objects go in and seven come out: pruning takes the folder without a VM, and splicing takes
// the root folder and the datacenter's own "vm" folder. VMs stay even when their parent is
// unknown.
TEST(InventoryTree, FoldersWithoutVMsAndTheDatacentersOwnFolderGo) {
  TObjContentInfoList list = MakeList({
      {"Folder", "group-d1", "Datacenters", nullptr, nullptr},
      {"Folder", "f-e", "E", "Folder", "group-d1"},
      {"Folder", "f-p", "P", "Folder", "f-e"},
      {"Datacenter", "dc-1", "DC", "Folder", "f-p"},
      {"Folder", "vm-folder-1", "vm", "Datacenter", "dc-1"},
      {"Folder", "f-sub", "sub", "Folder", "vm-folder-1"},
      {"Folder", "f-empty", "empty", "Folder", "vm-folder-1"},
      {"VirtualMachine", "vm-a", "a", "FOLDER", "VM-Folder-1"},  // references match without case
      {"VirtualMachine", "vm-b", "b", "Folder", "f-sub"},
      {"VirtualMachine", "vm-c", "c", "Folder", "f-gone"},  // parent not in the answer
  });
  TreeLinkParents(list);
  // Selection starts at the VMs and TreeSelectAncestors carries it up the parent links, which is
  // why linking comes first. "empty" has no VM below it, stays unselected and is dropped by
  // TreePrune.
  for (auto& n : list) n->Selected = n->PVMI != nullptr;
  TreeSelectAncestors(list);
  TreePrune(list);
  TreeChainChildren(list);
  // Index 3 is still the datacenter because the one pruned node stood behind it, at index 6. The
  // pointer is kept for later, since splicing out the root moves the datacenter to index 2.
  TObjContentInfo* dc = list[3].get();
  ASSERT_EQ(dc->Name(), "DC");
  // The path is read while the root folder is still in the tree: it names the folders between the
  // root and the datacenter, without "Datacenters" itself.
  EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(dc), "E/P");
  EXPECT_EQ(TVMWServer::GetDatacenterFolderPath(list[1].get()), "");  // not a datacenter
  TreeSpliceFolders(list);
  TreeSetLevels(list);
  // With the "vm" folder gone, its children "sub" and "a" hang directly under DC at level 3. The
  // list keeps its input order and is not sorted by depth first, so "b" of "sub" comes after "a".
  // "c" names a folder that was not answered and becomes a root at level 0.
  EXPECT_EQ(Shape(list),
            "E(P)\n"
            " P(DC)\n"
            "  DC(sub,a)\n"
            "   sub(b)\n"
            "   a()\n"
            "    b()\n"
            "c()\n");
  for (auto& n : list) EXPECT_FALSE(n->Selected);
  // After splicing, the list is E, P, DC, sub, a, b, c, so index 4 is the VM "a".
  EXPECT_EQ(TreeDatacenterOf(*list[4]), dc);
}

// Both entries carry the reference f-1. The first names f-1 as its parent, which can only be met
// by the second entry, as a node is never linked to itself.
TEST(InventoryTree, ANodeIsNotItsOwnParent) {
  TObjContentInfoList list = MakeList({
      {"Folder", "f-1", "self", "Folder", "f-1"},
      {"Folder", "f-1", "twin", nullptr, nullptr},
  });
  TreeLinkParents(list);
  EXPECT_EQ(list[0]->Parent, list[1].get());
  EXPECT_EQ(list[1]->Parent, nullptr);
}

// Each looped answer gives a tree: the loop's closing link is left out, one warning names the
// loop's objects, and every VM is in the tree with its host's details.
TEST(InventoryTree, LoopedParentLinksEndAndEveryVMStays) {
  for (const TLoopedInventory& c : LoopedInventories()) {
    SCOPED_TRACE(c.Case);
    TAppLogList log(nullptr, false, {});
    TVMWServer server(&log);
    TObjContentInfoList tree = LoopedInventoryNodes(c);
    // The names are collected before the call, because the call rebuilds this same list; comparing
    // them afterwards shows that no VM was lost with the cut link.
    const std::set<std::string> answered = VMNames(tree);
    std::string error;
    ASSERT_TRUE(server.VMTreeOfAnswer(tree, error)) << error;
    EXPECT_EQ(VMNames(tree), answered);
    ExpectLevelsOfATree(tree);
    for (auto& n : tree)
      if (n->PVMI && n->Text() != "vm-3") {
        EXPECT_EQ(n->PVMI->VMHostInfo.HostName, "esx");
        EXPECT_EQ(n->PVMI->VMHostInfo.DatacenterName, "DC");
        EXPECT_EQ(n->PVMI->VMHostInfo.DatacenterPath, c.TopParent ? "Datacenters" : "");
      }

    // The first call has already turned its list into a tree, so the second needs freshly made
    // nodes with the loop still in them.
    TObjContentInfoList nodes = LoopedInventoryNodes(c);
    TVMHostInfo info;
    EXPECT_TRUE(server.VMHostInfoOfAnswer(nodes, "vm-1", "VirtualMachine", info, error)) << error;
    EXPECT_EQ(info.HostName, "esx");
    EXPECT_EQ(info.DatacenterName, "DC");

    const std::vector<std::string> lines = LogLines(log);
    ASSERT_EQ(lines.size(), 2u);  // one per answer
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_NE(lines[0].find("parent links form a loop"), std::string::npos) << lines[0];
    // The spaces around the value keep a reference from being matched inside a longer one, as f-1
    // would be in f-10.
    for (const std::string& value : c.Loop) EXPECT_NE(lines[0].find(" " + value + " "), std::string::npos) << value;
  }
}

// The walk starts at A and goes up: A to C, C to B, B back to A. B's link is the one that reaches
// a node already on the walk, so it is dropped and B becomes the root of the three. D hangs on the
// loop without being part of it and keeps its parent.
TEST(InventoryTree, TheLinkThatClosesALoopIsLeftOut) {
  TObjContentInfoList list = MakeList({
      {"Folder", "f-a", "A", "Folder", "f-c"},
      {"Folder", "f-b", "B", "Folder", "f-a"},
      {"Folder", "f-c", "C", "Folder", "f-b"},
      {"Folder", "f-d", "D", "Folder", "f-b"},
      {"Folder", "f-e", "E", "Folder", "f-e"},  // its own parent, listed once: no link at all
  });
  const std::vector<std::string> loops = TreeLinkParents(list);
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_EQ(loops[0],
            "Inventory parent links form a loop of 3 objects: Folder f-a \"A\", Folder f-c \"C\", Folder f-b \"B\"; "
            "the parent link of Folder f-b \"B\" is left out");
  EXPECT_EQ(list[0]->Parent, list[2].get());
  EXPECT_EQ(list[1]->Parent, nullptr);
  EXPECT_EQ(list[2]->Parent, list[1].get());
  EXPECT_EQ(list[3]->Parent, list[1].get());
  EXPECT_EQ(list[4]->Parent, nullptr);
  TreeSetLevels(list);
  ExpectLevelsOfATree(list);
  // With B as the root at level 0, C is at level 1 and A at level 2.
  EXPECT_EQ(list[0]->Level, 2);
  // Once the closing link is gone, a second search finds nothing more to cut.
  EXPECT_TRUE(TreeCutParentLoops(list).empty());
}

// A datacenter below a chain of 150,000 folders, 1,000 VMs of its host in it. Each node's level,
// selection, datacenter and path follow from its parent's, and the VMs share their datacenter's
// path: the tree is made at once, where a walk to the top per node took minutes and a path per VM
// a gigabyte. Made in a child process, which must answer in time.
TEST(InventoryTree, DeepFolderChainIsWalkedOnce) {
  constexpr int kChain = 150000, kVMs = 1000;
  // Test assertions made in the child would not reach this process, so the child gathers its
  // finding in a string and writes it as one line.
  TChildProcess child([](int AOut) {
    TObjContentInfoList list;
    std::vector<std::string> values = {"group-d1"}, names = {"Datacenters"};
    list.push_back(MakeInventoryNode({"Folder", "group-d1", "Datacenters", nullptr, nullptr}));
    std::string path;
    for (int i = 1; i <= kChain; ++i) {
      values.push_back("f-" + std::to_string(i));
      names.push_back("F" + std::to_string(i));
      // The expected path leaves out "Datacenters" and runs from F1 to F150000. That is 1,088,894
      // bytes, which a copy for each of the 1,000 VMs would turn into about a gigabyte.
      path += (i > 1 ? "/" : "") + names.back();
      list.push_back(MakeInventoryNode({"Folder", values[i].c_str(), names[i].c_str(), "Folder", values[i - 1].c_str()}));
    }
    for (const TNodeDef& d : {TNodeDef{"Datacenter", "dc-1", "DC", "Folder", values.back().c_str()},
                              TNodeDef{"Folder", "group-v1", "vm", "Datacenter", "dc-1"},
                              TNodeDef{"Folder", "group-h1", "host", "Datacenter", "dc-1"},
                              TNodeDef{"HostSystem", "host-1", "esx", "Folder", "group-h1"}})
      list.push_back(MakeInventoryNode(d));
    std::vector<std::string> vms;
    for (int i = 0; i < kVMs; ++i) {
      vms.push_back("vm-" + std::to_string(i));
      list.push_back(MakeInventoryNode({"VirtualMachine", vms.back().c_str(), vms.back().c_str(), "Folder", "group-v1"}));
    }
    // The root is at index 0 and the folders at 1 to kChain; the datacenter, its two folders and
    // the host follow, which puts the host at kChain + 4.
    MakeInventoryHost(*list[kChain + 4], "Model", vms);
    TVMWServer server(nullptr);
    std::string error, report;
    if (!server.VMTreeOfAnswer(list, error)) report = "failed: " + error;
    const std::string* shared = nullptr;
    // The chain's folders, the datacenter, then its VMs one level further down.
    for (std::size_t i = 0; i < list.size() && report.empty(); ++i) {
      // In the finished tree F1 is at index 0, so a folder's level equals its index. The
      // datacenter is at index and level 150,000, and the VMs behind it stay at level 150,001,
      // where the minimum holds them.
      const int level = static_cast<int>(std::min<std::size_t>(i, kChain + 1));
      if (list[i]->Level != level) report = list[i]->Name() + " at level " + std::to_string(list[i]->Level);
      if (!list[i]->PVMI) continue;
      const TVMHostInfo& host = list[i]->PVMI->VMHostInfo;
      if (!(host.DatacenterPath == path) || host.HostName != "esx")
        report = list[i]->Name() + " has another datacenter or host";
      if (!shared) shared = &host.DatacenterPath.Text();
      // Equal text is not enough here: the addresses are compared, so a VM with its own copy of
      // the path is reported.
      if (&host.DatacenterPath.Text() != shared) report = list[i]->Name() + " holds a path of its own";
    }
    // What remains is the chain, the datacenter and the VMs; the root, the datacenter's two
    // folders and the host are not in the tree.
    if (report.empty() && list.size() != kChain + 1u + kVMs) report = std::to_string(list.size()) + " nodes";
    WriteLineTo(AOut, report.empty() ? "tree made" : report);
  });
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(20)), "tree made");
}

// Each VM object takes the details of the last host that lists it, once, however often hosts
// list it: 1,000 VM objects of one reference, listed 100,000 times by a host with 1,000 NICs,
// where a copy per listing took minutes (made in a child process, which must answer in time).
TEST(InventoryTree, EachVMTakesItsHostsDetailsOnce) {
  TObjContentInfoList list = MakeList({
      {"Datacenter", "dc-1", "DC", nullptr, nullptr},
      {"Folder", "group-v1", "vm", "Datacenter", "dc-1"},
      {"HostSystem", "host-1", "esx-1", "Datacenter", "dc-1"},
      {"HostSystem", "host-2", "esx-2", "Datacenter", "dc-1"},
      {"HostSystem", "host-3", "esx-3", "Datacenter", "dc-1"},
      {"VirtualMachine", "vm-1", "a", "Folder", "group-v1"},
      {"VirtualMachine", "vm-2", "b", "Folder", "group-v1"},
      {"VirtualMachine", "vm-2", "b2", "Folder", "group-v1"},
      {"VirtualMachine", "vm-3", "c", "Folder", "group-v1"},
  });
  MakeInventoryHost(*list[2], "One", {"vm-1", "vm-2", "vm-2"}, {"10.0.0.1"});
  MakeInventoryHost(*list[3], "Two", {"vm-2"}, {"10.0.0.2"});
  MakeInventoryHost(*list[4], "Three", {"VM-1"}, {"10.0.0.3"});  // references match without case
  TAppLogList log(nullptr, false, {});
  TVMWServer server(&log);
  std::string error;
  ASSERT_TRUE(server.VMTreeOfAnswer(list, error)) << error;
  // Keyed by name rather than reference, so that the two objects with reference vm-2 are checked
  // apart.
  std::map<std::string, std::string> hostOf;
  for (auto& n : list)
    if (n->PVMI) hostOf[n->PVMI->VMName] = n->PVMI->VMHostInfo.HostName + " " + n->PVMI->VMHostInfo.HostHW + " " +
                                           n->PVMI->VMHostInfo.HostIP + " " + n->PVMI->VMHostInfo.DatacenterName;
  // vm-1 is listed by host-1 and host-3 and takes esx-3; vm-2 is listed twice by host-1, then by
  // host-2, and both of its objects take esx-2. No host lists vm-3, so its three host texts are
  // empty and just the separating spaces stand before DC.
  EXPECT_EQ(hostOf, (std::map<std::string, std::string>{{"a", "esx-3 Vendor, Three 10.0.0.3 DC"},
                                                        {"b", "esx-2 Vendor, Two 10.0.0.2 DC"},
                                                        {"b2", "esx-2 Vendor, Two 10.0.0.2 DC"},
                                                        {"c", "   DC"}}));
  EXPECT_EQ(log.Count(), 0);

  constexpr int kObjects = 1000, kListed = 100000, kNics = 1000;
  TChildProcess child([](int AOut) {
    TObjContentInfoList list = MakeList({
        {"Datacenter", "dc-1", "DC", nullptr, nullptr},
        {"HostSystem", "host-1", "esx", "Datacenter", "dc-1"},
    });
    std::vector<std::string> nics;
    // Splitting the index over two octets keeps each of them below 256: the last one, 999, gives
    // 10.0.3.231.
    for (int i = 0; i < kNics; ++i) nics.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    MakeInventoryHost(*list[1], "Model", std::vector<std::string>(kListed, "vm-1"), nics);
    for (int i = 0; i < kObjects; ++i)
      list.push_back(MakeInventoryNode({"VirtualMachine", "vm-1", "a", "Datacenter", "dc-1"}));
    TVMWServer server(nullptr);
    std::string error;
    int taken = 0;
    if (server.VMTreeOfAnswer(list, error))
      for (auto& n : list) {
        if (!n->PVMI) continue;
        const std::string& ips = n->PVMI->VMHostInfo.HostIP;
        // 1,000 addresses are joined by 999 commas; together with the first two addresses this
        // shows the list is complete without building the whole text again.
        if (ips.rfind("10.0.0.0, 10.0.0.1, ", 0) == 0 && std::count(ips.begin(), ips.end(), ',') == kNics - 1) ++taken;
      }
    WriteLineTo(AOut, std::to_string(taken) + " taken " + error);
  });
  // The error text is written after the count, so a failed call also breaks this comparison.
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(20)), std::to_string(kObjects) + " taken ");
}

// The VMs of one host share each of its texts and its datacenter's, however long the host makes
// them (its addresses grow with its NICs): 2,000 VMs of a host with 2,000 NICs and names of
// 20,000 bytes, where a copy per VM held some 200 MB; making the tree holds less than its answer.
TEST(InventoryTree, VMsShareTheirHostsTexts) {
  constexpr int kVMs = 2000, kNics = 2000;
  const std::string dcName(20000, 'd'), hostName(20000, 'h'), model(20000, 'm');
  TObjContentInfoList list;
  std::int64_t answerHeap = 0;
  {
    // The two measures are taken in separate blocks, one around making the answer and one around
    // making the tree, so that their peaks can be compared. The list is declared outside, as it
    // must outlive the first block.
    const THeapPeak heap;
    list = MakeList({{"Datacenter", "dc-1", dcName.c_str(), nullptr, nullptr},
                     {"Folder", "group-v1", "vm", "Datacenter", "dc-1"},
                     {"HostSystem", "host-1", hostName.c_str(), "Datacenter", "dc-1"}});
    std::vector<std::string> vms, nics;
    for (int i = 0; i < kNics; ++i) nics.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    for (int i = 0; i < kVMs; ++i) {
      vms.push_back("vm-" + std::to_string(i));
      list.push_back(MakeInventoryNode({"VirtualMachine", vms.back().c_str(), vms.back().c_str(), "Folder", "group-v1"}));
    }
    MakeInventoryHost(*list[2], model, vms, nics);
    answerHeap = heap.Peak();
  }
  TVMWServer server(nullptr);
  std::string error;
  std::int64_t peak = 0;
  {
    const THeapPeak heap;
    ASSERT_TRUE(server.VMTreeOfAnswer(list, error)) << error;
    peak = heap.Peak();
  }
  EXPECT_LT(peak, answerHeap);

  using TField = decltype(&TVMHostInfo::HostIP);
  // The fields are reached through pointers to members of one type, so a field added here must
  // have the same type as HostIP.
  const std::vector<std::pair<const char*, TField>> fields = {
      {"HostName", &TVMHostInfo::HostName}, {"HostHW", &TVMHostInfo::HostHW},
      {"HostIP", &TVMHostInfo::HostIP},     {"DatacenterName", &TVMHostInfo::DatacenterName}};
  const TVMInfo* first = nullptr;
  int vms = 0;
  std::map<std::string, int> copies;  // by field: VMs holding a text of their own
  for (auto& n : list) {
    if (!n->PVMI) continue;
    ++vms;
    if (!first) first = n->PVMI.get();
    for (const auto& [name, field] : fields) {
      const std::string& text = n->PVMI->VMHostInfo.*field;
      // Compares the addresses of the strings, not their contents. The addition also creates the
      // entry when it adds 0, which is why the expected map below lists all four fields with a
      // zero.
      copies[name] += &text != &static_cast<const std::string&>(first->VMHostInfo.*field);
    }
  }
  EXPECT_EQ(vms, kVMs);
  EXPECT_EQ(copies, (std::map<std::string, int>{{"DatacenterName", 0}, {"HostHW", 0}, {"HostIP", 0}, {"HostName", 0}}));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->VMHostInfo.HostName, hostName);
  EXPECT_EQ(first->VMHostInfo.HostHW, "Vendor, " + model);
  EXPECT_EQ(first->VMHostInfo.DatacenterName, dcName);
  // The addresses are built afresh from the same index rule and joined with ", ", so the shared
  // text is also checked for being complete and in order.
  std::string addresses;
  for (int i = 0; i < kNics; ++i)
    addresses += (i ? ", 10.0." : "10.0.") + std::to_string(i / 256) + "." + std::to_string(i % 256);
  EXPECT_EQ(first->VMHostInfo.HostIP, addresses);
}
