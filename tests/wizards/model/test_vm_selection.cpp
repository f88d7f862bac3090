/*
 * Checks how a vSphere inventory becomes the trees, check states and job entries of a backup
 * selection, and how one VM is shown as rows of a clickable grid. MakeTree and Sample build an
 * inventory in memory, TVMSelection takes it over and makes the display objects, and the tree
 * builders, ToggleVMNode, Check and WriteTo then work on those same objects. An earlier job's
 * choice has to be in the Initial fields before TakeInventory, which applies it. The grid tests
 * feed one display object to FillVMInfoGrid and send mouse and key events to the rows. The large
 * cases run in child processes that answer with one line of text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

#include "tests/support/ChildProcess.h"
#include "tests/support/InventoryNodes.h"
#include "vsphere/InventoryTree.h"
#include "vsphere/VMWServer.h"
#include "wizards/model/VMInfoGrid.h"
#include "wizards/model/VMSelection.h"

namespace {

// One inventory object as plain literals. The pointers are only read while MakeTree runs; a null
// ParentType and ParentValue make the object a root.
struct TObj {
  const char* Type;
  const char* Value;
  const char* Name;
  const char* ParentType;
  const char* ParentValue;
  const char* Host = "";  // VMs: host reference value
};

// Turns the definitions into linked nodes. The identity fields derive from Value and Name, so
// tests can spell them out: "vm-1" named "Mid" gets the SMBIOS id "bios-vm-1", the path "[ds]
// Mid/Mid.vmx" and disks with the ids "vm-1-d0" to "vm-1-d2".
TObjContentInfoList MakeTree(std::initializer_list<TObj> Defs) {
  TObjContentInfoList list;
  for (const TObj& d : Defs) {
    auto node = MakeInventoryNode({d.Type, d.Value, d.Name, d.ParentType, d.ParentValue});
    // Only VM nodes carry a PVMI; datacenters and folders skip this part, and their Host stays
    // unused.
    if (node->PVMI) {
      TVMInfo& v = *node->PVMI;
      v.Text = d.Value;
      v.Type_ = "VirtualMachine";
      v.VMPath = std::string("[ds] ") + d.Name + "/" + d.Name + ".vmx";
      v.VMSMBIOSID = std::string("bios-") + d.Value;
      v.changeTrackingSupported = true;
      v.VMHostInfo.DatacenterText = "dc-1";
      v.VMHostInfo.DatacenterType = "Datacenter";
      v.VMHostInfo.DatacenterName = "DC";
      v.VMHostInfo.HostText = d.Host;
      v.VMHostInfo.HostType = "HostSystem";
      v.VMHostInfo.HostName = std::string("esx-") + d.Host;
      for (int k = 0; k < 3; ++k) {
        TVMDiskInfo disk;
        // Cutting the four characters of ".vmx" leaves the stem: "[ds] Mid/Mid.vmx" becomes "[ds]
        // Mid/Mid_0.vmdk" for the first disk.
        disk.RootFileName = disk.FileName = v.VMPath.substr(0, v.VMPath.size() - 4) + "_" + std::to_string(k) + ".vmdk";
        disk.DiskUUID = std::string(d.Value) + "-d" + std::to_string(k);
        // Counted in kB: 1024 * 1024 kB is the "1.00 GB" that the grid rows show.
        disk.CapacitykB_x64 = 1024 * 1024;
        disk.CanBackup = k != 2;  // the third disk is a raw mapping
        // Only the first disk has change ids, so checking the second one is what takes
        // differential support away in the tests below.
        disk.ChangeIDAvail = k == 0;
        v.DisksInfo.push_back(disk);
      }
    }
    list.push_back(std::move(node));
  }
  // Links are made once every node is in the list, so a definition may name a parent that comes
  // later.
  TreeLinkParents(list);
  TreeChainChildren(list);
  TreeSetLevels(list);
  return list;
}

// Names are given out of order and in mixed case on purpose. Under host h1 a plain byte order
// would put "Mid" before "apple", since capitals come first in ASCII; the trees expect "apple"
// first.
TObjContentInfoList Sample() {
  return MakeTree({
      {"Datacenter", "dc-1", "DC", nullptr, nullptr},
      {"Folder", "f-b", "beta", "Datacenter", "dc-1"},
      {"Folder", "f-a", "Alpha", "Datacenter", "dc-1"},
      {"VirtualMachine", "vm-3", "zeta", "Folder", "f-a", "h2"},
      {"VirtualMachine", "vm-1", "Mid", "Folder", "f-a", "h1"},
      {"VirtualMachine", "vm-2", "apple", "Folder", "f-b", "h1"},
  });
}

// Writes the tree as text, one node a line, indented by two spaces a level, so that a single
// comparison covers texts, nesting and order.
std::string Shape(const TVMTreeNode& n, int Depth = 0) {
  std::string s = std::string(Depth * 2, ' ') + n.Text + "\n";
  for (const TVMTreeNode& c : n.Children) s += Shape(c, Depth + 1);
  return s;
}

// The pointer belongs to the selection and lives no longer than it. An unknown name gives null,
// and most callers dereference at once, so they have to use a name that Sample holds.
TDisplayVMObj* ByName(TVMSelection& sel, const std::string& Name) {
  for (auto& vm : sel.VMObjects)
    if (vm->PVM->VMName == Name) return vm.get();
  return nullptr;
}

}  // namespace

TEST(VMSelection, TreesByFoldersAndByHostsSortedAtEveryLevel) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  TVMTree tree;
  std::string error;
  ASSERT_TRUE(sel.BuildTreeByFolders("vc", tree, error)) << error;
  EXPECT_EQ(Shape(tree.Root),
            "vc\n  DC\n    Alpha\n      Mid\n      zeta\n    beta\n      apple\n  All other Virtual Machines\n");
  EXPECT_EQ(tree.SelectVM, ByName(sel, "apple"));  // nothing selected: the first VM node added
  ASSERT_TRUE(sel.BuildTreeByHosts("vc", tree, error));
  EXPECT_EQ(Shape(tree.Root),
            "vc\n  DC\n    esx-h1\n      apple\n      Mid\n    esx-h2\n      zeta\n  All other Virtual Machines\n");
  // The order of the job's list follows the host tree.
  EXPECT_EQ(sel.VMObjects[0]->PVM->VMName, "apple");
  EXPECT_EQ(sel.VMObjects[2]->PVM->VMName, "zeta");

  sel.VMObjects[0]->PVM->VMName = "x";  // a VM without display object breaks the build
  // TagObj ties an inventory node to its display object. With the tie cut, the build has to return
  // false and set the error text.
  sel.TreeObjects.back()->TagObj = nullptr;
  EXPECT_FALSE(sel.BuildTreeByFolders("vc", tree, error));
  EXPECT_EQ(error, "VMObj not found - internal error");
}

// 5,000 VMs of two hosts whose references are 4 MB long: each host's texts are ordered once,
// where a case-folded copy of them per comparison took minutes (made in a child process, which
// must answer in time).
TEST(VMSelection, TreeByHostsOrdersEachHostsTextsOnce) {
  constexpr int kVMs = 5000;
  TChildProcess child([](int AOut) {
    TObjContentInfoList list = MakeTree({{"Datacenter", "dc-1", "DC", nullptr, nullptr}});
    // The two references differ in their last character alone, so telling them apart means reading
    // all 4 MB. The one ending in "2" comes first, which leaves the ordering to the tree.
    const TSharedText hosts[] = {std::string(4 << 20, 'h') + "2", std::string(4 << 20, 'h') + "1"};
    for (int i = 0; i < kVMs; ++i) {
      const std::string value = "vm-" + std::to_string(i);
      auto node = MakeInventoryNode({"VirtualMachine", value.c_str(), value.c_str(), "Datacenter", "dc-1"});
      TVMInfo& v = *node->PVMI;
      v.Text = value;
      v.Type_ = "VirtualMachine";
      v.VMHostInfo.DatacenterText = "dc-1";
      v.VMHostInfo.DatacenterType = "Datacenter";
      v.VMHostInfo.DatacenterName = "DC";
      v.VMHostInfo.HostText = hosts[i % 2];
      v.VMHostInfo.HostType = "HostSystem";
      // Odd numbers take hosts[1] and "esx-1", even ones hosts[0] and "esx-2", which gives each
      // host 2500 of the 5000 VMs.
      v.VMHostInfo.HostName = i % 2 ? "esx-1" : "esx-2";
      list.push_back(std::move(node));
    }
    TreeLinkParents(list);
    TreeChainChildren(list);
    TreeSetLevels(list);
    TVMSelection sel;
    sel.TakeInventory(std::move(list));
    TVMTree tree;
    std::string error, shape;
    // A failed build sends its error text in place of the shape, so the comparison in the parent
    // shows the reason.
    if (!sel.BuildTreeByHosts("vc", tree, error)) shape = error;
    for (const TVMTreeNode& dc : tree.Root.Children) {
      shape += dc.Text + "(";
      for (const TVMTreeNode& host : dc.Children) shape += host.Text + ":" + std::to_string(host.Children.size()) + " ";
      shape += ")";
    }
    WriteLineTo(AOut, shape);
  });
  // The node for all other VMs has no children and therefore ends in empty brackets. The time
  // limit is part of the check: a child that has not answered within 60 seconds fails it.
  EXPECT_EQ(child.ReadLine(std::chrono::seconds(60)), "DC(esx-1:2500 esx-2:2500 )All other Virtual Machines()");
}

TEST(VMSelection, NodeClicksAndCheckStates) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  TDisplayVMObj& vm = *ByName(sel, "Mid");
  EXPECT_EQ(VMCheckState(vm), ncsUnchecked);
  // A toggle from unchecked selects the whole VM, including disks added later (BackupAllDisks).
  // The state counts as checked although the third disk stays out.
  ToggleVMNode(vm);
  EXPECT_EQ(VMCheckState(vm), ncsChecked);
  EXPECT_TRUE(vm.BackupAllDisks);
  EXPECT_FALSE(vm.PVM->DisksInfo[2].DoBackup);  // never a disk that cannot be backed up
  // One of the two disks that can be backed up is now off, which makes the state mixed; a toggle
  // from mixed clears the VM instead of completing it.
  vm.SetChecked(dotDisk, 1, false);
  EXPECT_EQ(VMCheckState(vm), ncsMixed);
  ToggleVMNode(vm);
  EXPECT_EQ(VMCheckState(vm), ncsUnchecked);
  // Checking the raw mapping has no effect, and asking for disk 7 of a VM with three disks answers
  // false instead of reading past the list.
  vm.SetChecked(dotDisk, 2, true);
  EXPECT_FALSE(vm.GetChecked(dotDisk, 2));
  EXPECT_FALSE(vm.GetChecked(dotDisk, 7));

  TVMTree tree;
  std::string error;
  // One checked disk is enough for the tree to open on this VM rather than on the first VM node
  // added.
  vm.SetChecked(dotDisk, 0, true);
  ASSERT_TRUE(sel.BuildTreeByFolders("vc", tree, error));
  EXPECT_EQ(tree.SelectVM, &vm);
  ASSERT_TRUE(sel.BuildTreeByHosts("vc", tree, error));
  EXPECT_TRUE(vm.GetChecked(dotDisk, 0));  // switching the tree keeps the checks
}

TEST(VMSelection, CheckCountsAndDifferentialSupport) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  EXPECT_EQ(sel.Check().Count, 0);
  TDisplayVMObj& vm = *ByName(sel, "Mid");
  vm.SetChecked(dotDisk, 0, true);
  EXPECT_EQ(sel.Check().Count, 1);
  EXPECT_TRUE(sel.Check().DiffIncrSupported);
  // Differential support holds only while every checked disk has change ids, so this second disk
  // turns it off for the whole selection.
  vm.SetChecked(dotDisk, 1, true);  // no change ids
  EXPECT_FALSE(sel.Check().DiffIncrSupported);
  // A checked VM without its SMBIOS id makes the selection invalid: Count turns to -1, and Error
  // names the VM and the way out.
  vm.PVM->VMSMBIOSID.clear();
  const TVMSelectionCheck c = sel.Check();
  EXPECT_EQ(c.Count, -1);
  EXPECT_EQ(c.Error, "Virtual Machine \"Mid\" is invalid : Missing VM smbios uuid\r\n\r\nPlease, uncheck this virtual "
                     "machine.");
  vm.SetChecked(dotDisk, 0, false);
  vm.SetChecked(dotDisk, 1, false);
  // Mid is no longer checked itself, but all-VM mode still takes it in. The advice therefore has
  // to name the item for all other VMs, as unchecking Mid would not help.
  sel.BackupAllVM = true;
  EXPECT_NE(sel.Check().Error.find("Please, uncheck \"All other Virtual Machines\""), std::string::npos);
}

TEST(VMSelection, EarlierSelectionIsAppliedByIdentity) {
  TVMSelection sel;
  sel.InitialBackupAllVM = true;
  TBackupVM mid;
  mid.Text = "VM-1";  // letter case does not matter
  mid.Type_ = "VirtualMachine";
  mid.VMName = "mid";
  // The path names another datastore than the inventory's "[ds] Mid/Mid.vmx", yet the entry still
  // finds its VM, so a moved VM keeps its stored choice.
  mid.VMPath = "[other] Mid/Mid.vmx";
  mid.VMSMBIOSID = "BIOS-VM-1";
  mid.BackupAllDisks = true;
  TBackupVMDisk d1;
  // The id that MakeTree gives the second disk of vm-1, so this entry switches off disk index 1
  // and nothing else.
  d1.DiskUUID = "vm-1-d1";
  d1.RootFileName = "[ds] Mid/Mid_1.vmdk";
  d1.DoBackup = false;
  mid.Disks.push_back(d1);
  sel.InitialBackupVM.push_back(mid);
  TDisabledVM apple;
  apple.Text = "vm-2";
  apple.Type_ = "VirtualMachine";
  apple.VMName = "apple";
  apple.VMPath = "[ds] apple/apple.vmx";
  apple.VMSMBIOSID = "bios-vm-2";
  sel.InitialDisabledVM.push_back(apple);
  sel.TakeInventory(Sample());

  TDisplayVMObj& m = *ByName(sel, "Mid");
  EXPECT_TRUE(m.BackupAllDisks);
  EXPECT_TRUE(m.GetChecked(dotDisk, 0));   // not in the stored list: all disks
  EXPECT_FALSE(m.GetChecked(dotDisk, 1));  // stored unselected
  EXPECT_EQ(VMCheckState(*ByName(sel, "apple")), ncsUnchecked);
  // Zeta stands in neither list; InitialBackupAllVM alone checks it.
  EXPECT_EQ(VMCheckState(*ByName(sel, "zeta")), ncsChecked);

  TBackupConfig out;
  // In all-VM mode an unchecked VM has to be written as an exclusion. Apple goes to DisabledVM,
  // while Mid and zeta make the two entries of BackupVM.
  sel.BackupAllVM = true;
  sel.WriteTo(out);
  ASSERT_EQ(out.BackupVM.size(), 2u);
  ASSERT_EQ(out.DisabledVM.size(), 1u);
  EXPECT_EQ(out.DisabledVM[0].VMName, "apple");
  EXPECT_EQ(out.BackupVM[0].Disks.size(), 3u);  // every disk, selected or not
}

// A job may list a VM, or exclude one, many times over: each inventory VM finds the first entry
// naming it by lookup, so the work follows the job's and the inventory's sizes, not their product.
TEST(VMSelection, LongJobsAreAppliedByLookup) {
  constexpr std::size_t Entries = 20000, VMs = 500;
  TObjContentInfoList inventory;
  for (std::size_t i = 0; i < VMs; ++i) {
    const std::string value = "vm-" + std::to_string(i), name = "v" + std::to_string(i);
    inventory.push_back(MakeInventoryNode({"VirtualMachine", value.c_str(), name.c_str(), nullptr, nullptr}));
    TVMInfo& v = *inventory.back()->PVMI;
    v.Text = value;
    v.Type_ = "VirtualMachine";
    v.VMPath = "[ds] " + name + "/" + name + ".vmx";
    v.VMSMBIOSID = "bios-" + value;
  }
  const TVMInfo named = *inventory.front()->PVMI;  // listed and excluded many times
  const auto cases = {true, false};
  for (const bool listed : cases) {
    TVMSelection sel;
    sel.InitialBackupAllVM = true;
    TBackupVM entry;
    // Copies just the identity part of the VM into the entry; the entry's own fields, such as
    // BackupAllDisks, keep their values.
    static_cast<TVMIdentity&>(entry) = named;
    entry.BackupAllDisks = false;
    if (listed) {
      sel.InitialBackupVM.assign(Entries, entry);
      // The other 19,999 entries say false, so a lookup that let a later duplicate win would show
      // up as false below.
      sel.InitialBackupVM.front().BackupAllDisks = true;  // the first entry counts
    } else {
      sel.InitialDisabledVM.assign(Entries, entry);
    }
    // TakeInventory consumes the list it is given, so each round gets fresh nodes and the
    // inventory stays whole for the second one.
    TObjContentInfoList copy;
    for (const auto& n : inventory) {
      copy.push_back(MakeInventoryNode({"VirtualMachine", n->PVMI->Text.c_str(), n->PVMI->VMName.c_str(), nullptr,
                                        nullptr}));
      *copy.back()->PVMI = *n->PVMI;
    }
    sel.TakeInventory(std::move(copy));
    ASSERT_EQ(sel.VMObjects.size(), VMs);
    // The first VM follows its entry: true when listed, by the first duplicate, and false when
    // excluded.
    EXPECT_EQ(sel.VMObjects.front()->BackupAllDisks, listed);
    EXPECT_TRUE(sel.VMObjects.back()->BackupAllDisks);  // every other VM, in all-VM mode
    // For 20,500 items log2 is about 14.3, so the bound is near 881,000 steps. Comparing each VM
    // with each entry could take 20,000 * 500 = 10,000,000.
    const double log2 = std::log2(static_cast<double>(Entries + VMs));
    EXPECT_LT(static_cast<double>(sel.EntrySteps), 3 * (Entries + VMs) * log2) << listed;
  }
}

// Folders as deep as a host nests them, VMs at the top, around the shown depth, in the middle and
// at the bottom: the folder tree shows objects down to kMaxVMTreeDepth levels, the VMs of deeper
// folders under the deepest shown one, sorted with it; every VM once, the last one (checked)
// selected; a chain of ordinary depth is shown whole. Made, sorted and freed in a child process,
// which must answer in time (the walk once per level overflowed the stack at 76,000 folders).
TEST(VMSelection, DeepFolderChainsShowEveryVMWithinTheStatedDepth) {
  const int shown = kMaxVMTreeDepth - 1;  // the deepest folder shown: the datacenter is level 1
  struct TCase {
    int Folders;
    std::vector<int> VMsAt;
  };
  const TCase cases[] = {
      {5, {0, 3, 5, 5}},
      {100000, {0, shown - 1, shown, shown + 1, 50000, 100000, 100000}},
  };
  for (const TCase& c : cases) {
    // Each VM's line: its parent's text, its own and its depth, in the tree's order: a folder sorts
    // before the VMs beside it, so deeper VMs come first.
    struct TLine {
      int Depth;
      std::string Parent, Text;
    };
    std::vector<TLine> lines;
    for (std::size_t k = 0; k < c.VMsAt.size(); ++k) {
      const int level = c.VMsAt[k];
      // The root is depth 0, the datacenter 1 and folder F3 is 4, so a VM in F3 has depth 5 and
      // one directly in the datacenter 2. Levels below the deepest shown folder are cut to it, in
      // the depth as in the parent's name.
      lines.push_back({level == 0 ? 2 : std::min(level, shown) + 2,
                       level == 0 ? "DC" : "F" + std::to_string(std::min(level, shown)),
                       "VM " + std::to_string(k + 1) + " at " + std::to_string(level)});
    }
    // In a single chain, VMs of equal depth share a parent, so the text decides among them, by the
    // same comparison the tree uses.
    std::sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
      return a.Depth != b.Depth ? a.Depth > b.Depth : TreeTextLess(a.Text, b.Text);
    });
    std::string expected;
    for (const TLine& l : lines) expected += l.Parent + "/" + l.Text + " " + std::to_string(l.Depth) + ";";
    const std::string last = "VM " + std::to_string(c.VMsAt.size()) + " at " + std::to_string(c.VMsAt.back());
    expected += "deepest " + std::to_string(std::min(c.Folders, shown) + 2) + ";selected " + last +
                ";by hosts " + std::to_string(c.VMsAt.size()) + " VMs in 3 levels";

    TChildProcess child([&c](int AOut) {
      TObjContentInfoList list = FolderChainInventory(c.Folders, c.VMsAt);
      TVMWServer server(nullptr);
      std::string error, report;
      // Each early return still writes a line, so the parent sees which step failed instead of
      // waiting for its time limit.
      if (!server.VMTreeOfAnswer(list, error)) return WriteLineTo(AOut, "inventory: " + error);
      TVMSelection sel;
      sel.TakeInventory(std::move(list));
      // Toggled before a tree is built, because building by hosts reorders VMObjects and the last
      // element could then be another VM.
      ToggleVMNode(*sel.VMObjects.back());
      TVMTree tree;
      if (!sel.BuildTreeByFolders("vc", tree, error)) return WriteLineTo(AOut, "by folders: " + error);
      // Depth first, children in order, without recursion.
      struct TAt {
        const TVMTreeNode* Node;
        const TVMTreeNode* Parent;
        int Depth;
      };
      std::vector<TAt> stack = {{&tree.Root, nullptr, 0}};
      std::set<const TDisplayVMObj*> seen;
      int deepest = 0;
      while (!stack.empty()) {
        const TAt at = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, at.Depth);
        if (at.Node->Kind == TVMTreeNodeKind::VM) {
          // A VM met a second time adds a "twice" entry, which the expected text never holds, so
          // duplicates fail the comparison.
          if (!seen.insert(at.Node->VM).second) report += "twice " + at.Node->Text + ";";
          report += at.Parent->Text + "/" + at.Node->Text + " " + std::to_string(at.Depth) + ";";
        }
        // Pushed from last to first, so that the first child is on top of the stack and is visited
        // next. The node pointers stay good because the tree is not changed during the walk.
        for (std::size_t i = at.Node->Children.size(); i-- > 0;)
          stack.push_back({&at.Node->Children[i], at.Node, at.Depth + 1});
      }
      // Without a selected VM the name stays empty, which shows as a difference instead of a null
      // access.
      report += "deepest " + std::to_string(deepest) + ";selected " + (tree.SelectVM ? tree.SelectVM->PVM->VMName : "");
      if (!sel.BuildTreeByHosts("vc", tree, error)) return WriteLineTo(AOut, "by hosts: " + error);
      std::size_t byHosts = 0;
      for (const TVMTreeNode& dc : tree.Root.Children)
        for (const TVMTreeNode& host : dc.Children) byHosts += host.Children.size();
      WriteLineTo(AOut, report + ";by hosts " + std::to_string(byHosts) + " VMs in 3 levels");
    });
    EXPECT_EQ(child.ReadLine(std::chrono::minutes(5)), expected) << c.Folders;
  }
}

TEST(VMInfoGrid, RowsOfAVM) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  TDisplayVMObj& vm = *ByName(sel, "Mid");
  vm.PVM->VMHostInfo.HostHW = "Vendor, Model";
  vm.PVM->VMPowerState = vmpsSuspended;
  // Rows 5 to 7 are the three disks, row 8 stands for disks connected later and row 17 is the
  // power state; the checks below use these positions.
  const std::vector<TDisplayInfo> rows = FillVMInfoGrid(&vm);
  std::vector<std::string> texts;
  for (const auto& r : rows) texts.push_back(r.Text);
  const std::vector<std::string> expected = {"Mid", "DC", "esx-h1 (Vendor, Model)", "", "Disks for backup",
                                             "[ds] Mid/Mid_0.vmdk (1.00 GB)", "[ds] Mid/Mid_1.vmdk (1.00 GB)",
                                             "[ds] Mid/Mid_2.vmdk (1.00 GB)",
                                             "All other disks (connected to VM in the future)", "",
                                             "Virtual machine details", "[ds] Mid/Mid.vmx", "",
                                             "Diff. / Incr. backup supported", "Quiesced Snapshots supported", "",
                                             "Overall Status: Unknown", "Power State: Suspended"};
  EXPECT_EQ(texts, expected);
  // Row 6 is the disk without change ids: it can still be chosen but carries a warning. Row 7 is
  // the raw mapping, whose button is disabled.
  EXPECT_EQ(rows[6].Hint, "This disk type don't support differential backups");
  EXPECT_EQ(rows[6].ImageIndex, wiDiskWarning);
  EXPECT_EQ(rows[7].Button, bbsDisabled);
  EXPECT_EQ(rows[7].Hint, "This disk can't be backuped");
  EXPECT_EQ(rows[17].ImageIndex, wiVMPaused);
  EXPECT_TRUE(FillVMInfoGrid(nullptr).empty());

  // With no host name there is nothing to show for the host, so no row may carry its hint.
  vm.PVM->VMHostInfo.HostName.clear();
  for (const auto& r : FillVMInfoGrid(&vm)) EXPECT_NE(r.Hint, "Host system");
}

TEST(VMInfoGrid, BoxesSitAtTheirLevelAndEachNewRowReplacesTheHint) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  TGridRows<TDisplayInfo> grid;
  grid.Rows = FillVMInfoGrid(ByName(sel, "Mid"));
  // With rows of 22 pixels and a 13 pixel box, the box starts (22 - 13) / 2 = 4 pixels down in
  // whole numbers. For row 5 that gives a top of 5 * 22 + 4 = 114.
  grid.LayOutBoxes(22, 13, 13);
  const int disk0 = 5, raw = 7;
  EXPECT_EQ(grid.BoxRectOf(disk0).Left, 16 + 8);
  EXPECT_EQ(grid.BoxRectOf(disk0).Top, disk0 * 22 + 4);
  EXPECT_EQ(grid.BoxRectOf(disk0).Right, 16 + 8 + 13);
  EXPECT_TRUE(grid.BoxRectOf(raw).Empty());  // a crossed-out box takes no clicks
  EXPECT_TRUE(grid.BoxRectOf(0).Empty());
  EXPECT_FALSE(grid.IsBoxRow(raw));

  // Rows without a hint still replace a shown one, so no stale hint stays up.
  grid.MouseMove(raw, 0, raw * 22);
  const TGridEffect blank = grid.MouseMove(4, 0, 4 * 22);
  EXPECT_TRUE(blank.HintChanged);
  EXPECT_TRUE(blank.Hint.empty());
  EXPECT_TRUE(grid.MouseMove(3, 0, 3 * 22).HintChanged);
  EXPECT_TRUE(grid.MouseMove(-1, 0, -5).HintChanged);
  // Row -1 means outside the rows. Entering it replaced the hint once; a further move out there is
  // no new row and changes nothing.
  EXPECT_FALSE(grid.MouseMove(-1, 0, -6).HintChanged);
}

TEST(VMInfoGrid, PressMoveAndReleaseToggleOnlyOnTheSameRow) {
  TVMSelection sel;
  sel.TakeInventory(Sample());
  TDisplayVMObj& vm = *ByName(sel, "Mid");
  std::vector<TDisplayInfo> rows = FillVMInfoGrid(&vm);
  // The rectangles are relative to their cell, so all rows can share one, and the y values below
  // do not depend on the row.
  for (auto& r : rows) r.ButtonRect = {10, 2, 23, 15};
  TGridInteraction g;
  const int disk0 = 5, disk1 = 6, raw = 7;

  GridMouseDown(g, rows, disk0, 12, 8);
  // Look 1 is a pressed box the mouse has not yet moved over, look 2 a pressed box that is also
  // hot.
  EXPECT_EQ(GridBoxLook(g, disk0), 1);
  GridMouseMove(g, rows, disk0, 12, 8);
  EXPECT_EQ(GridBoxLook(g, disk0), 2);
  GridMouseMove(g, rows, disk0, 200, 8);  // off the box, same cell: still pressed and hot
  EXPECT_EQ(GridBoxLook(g, disk0), 2);
  EXPECT_TRUE(GridMouseUp(g, rows, disk0).Toggled);
  EXPECT_TRUE(vm.GetChecked(dotDisk, 0));

  GridMouseDown(g, rows, disk0, 12, 8);
  EXPECT_FALSE(GridMouseUp(g, rows, disk1).Toggled);  // released over another cell
  EXPECT_TRUE(vm.GetChecked(dotDisk, 0));

  GridMouseDown(g, rows, disk1, 100, 8);  // outside the grown box: nothing pressed
  EXPECT_EQ(g.DownRow, -1);
  // Grown by 4 pixels, the box reaches from 6 to 27 across and from -2 to 19 down, so the point 7,
  // 17 is a hit although it lies outside the drawn box.
  GridMouseDown(g, rows, disk1, 7, 17);  // inside the 4-pixel margin
  EXPECT_EQ(g.DownRow, disk1);
  GridMouseUp(g, rows, disk1);

  // The key obeys the same rule as the mouse: a disabled box neither toggles nor takes a press.
  EXPECT_FALSE(GridToggleKey(rows, raw).Toggled);
  GridMouseDown(g, rows, raw, 12, 8);
  EXPECT_EQ(g.DownRow, -1);
  EXPECT_TRUE(GridToggleKey(rows, 8).Toggled);  // all other disks
  EXPECT_TRUE(vm.BackupAllDisks);

  const TGridEffect hint = GridMouseMove(g, rows, raw, 0, 0);
  EXPECT_TRUE(hint.HintChanged);
  EXPECT_EQ(hint.Hint, "This disk can't be backuped");
  EXPECT_FALSE(GridMouseMove(g, rows, raw, 1, 1).HintChanged);
  GridMouseMove(g, rows, disk0, 12, 8);
  EXPECT_EQ(g.HotRow, disk0);
  // Leaving asks for a repaint of the row that was hot, so its box loses the hot look, and then
  // forgets that row.
  EXPECT_EQ(GridMouseLeave(g).Repaint, std::vector<int>{disk0});
  EXPECT_EQ(g.HotRow, -1);
}
