/*
 * Exercises a grid of datastores and a tree of inventory nodes against a small made-up inventory,
 * without a window or a server. A fixture builds the node list, Filled fills a grid from its pool,
 * LayOut places the boxes, and mouse or key calls then move the choice that GetSelectedStorage
 * reports. The boxes must be placed before the first pointer call, because hits are judged against
 * them. Rows point at the fixture's pool node, so the fixture has to outlive the grid. Tests
 * address rows by fixed number, so another host or datastore in the fixture shifts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/InventoryNodes.h"
#include "wizards/model/ResourcePoolTree.h"
#include "wizards/model/StorageGrid.h"

namespace {

TDataStoreInfo Datastore(const char* Name, bool Accessible, bool Thin, bool Multi) {
  TDataStoreInfo d;
  d.Text = std::string("ds-") + Name;
  d.Type_ = "Datastore";
  d.Name = Name;
  d.FSType = "VMFS";
  d.Accessible = Accessible;
  // The LL suffix keeps the shift in 64 bits, as 100 << 30 would overflow an int. An inaccessible
  // datastore gets zero sizes, which the grid shows as "0 B".
  d.Capacity_x64 = Accessible ? 100LL << 30 : 0;
  d.FreeSpace_x64 = Accessible ? 40LL << 30 : 0;
  d.perFileThinProvisioningSupported = Thin;
  d.multipleHostAccess = Multi;
  d.Desc = "Version: 6";
  return d;
}

// A datacenter (in a folder, with its VM folder) holding a compute resource whose pool spans two
// hosts: host A with an accessible and an inaccessible datastore, host B with one; the pool
// holds three VMs and a child pool.
struct TPoolFixture {
  TObjContentInfoList List;
  // Both pointers are borrowed from List, which owns the nodes, so they last only as long as the
  // fixture.
  TObjContentInfo* Datacenter = nullptr;
  TObjContentInfo* Pool = nullptr;

  explicit TPoolFixture(bool WithVMFolder = true) {
    const TInventoryNodeDef defs[] = {
        {"Folder", "group-d1", "Datacenters", nullptr, nullptr},
        {"Folder", "f-sub", "Sub", "Folder", "group-d1"},
        {"Datacenter", "dc-1", "DC", "Folder", "f-sub"},
        {"ComputeResource", "cr-1", "Cluster", "Datacenter", "dc-1"},
        {"ResourcePool", "rp-1", "Resources", "ComputeResource", "cr-1"},
        {"VirtualMachine", "vm-1", "web", "ResourcePool", "rp-1"},
        {"ResourcePool", "rp-2", "Child", "ResourcePool", "rp-1"},
        {"VirtualMachine", "vm-2", "db", "ResourcePool", "rp-1"},
        {"VirtualMachine", "vm-3", "old", "ResourcePool", "rp-1"},
    };
    for (const TInventoryNodeDef& d : defs) List.push_back(MakeInventoryNode(d));
    // Positions follow defs: 2 is the datacenter, 4 the pool, 5, 7 and 8 its VMs and 6 the child
    // pool. A definition inserted in between would shift these and the indexes used in the tests.
    Datacenter = List[2].get();
    Pool = List[4].get();
    // Left out on request, to test a datacenter that cannot say where its VMs go.
    if (WithVMFolder) {
      TDynamicProperty vmFolder;
      vmFolder.name = "vmFolder";
      vmFolder.Class = TDynamicPropertyClass::ManagedObjectReference;
      vmFolder.val = TDataValue(TManagedObjectReference{"Folder", "group-v3"});
      Datacenter->ObjCont.propSet.push_back(vmFolder);
    }
    Datacenter->ParentFolders = "Sub";
    List[5]->PVMI->VMPowerState = vmpsPoweredOn;
    // The red status goes to a VM without a power state set here, so its picture can only come
    // from the status.
    List[7]->PVMI->VMStatus = mesRed;
    List[8]->PVMI->VMPowerState = vmpsSuspended;
    // Both pools get their own info, but only the parent is given a compute resource below. The
    // child therefore stands for a pool without hosts.
    for (TObjContentInfo* rp : {List[4].get(), List[6].get()}) {
      rp->PRPI = std::make_unique<TRPInfo>();
      rp->PRPI->Text = rp->Text();
      rp->PRPI->Type_ = "ResourcePool";
      rp->PRPI->Name = rp->Name();
    }
    TComputeResourceInfo cr;
    cr.Text = "cr-1";
    cr.Type_ = "ComputeResource";
    cr.EnvBrowserText = "envbrowser-1";
    cr.EnvBrowserType = "EnvironmentBrowser";
    THostSystemInfo a;
    a.Text = "host-a";
    a.Type_ = "HostSystem";
    a.Name = "esx-a";
    a.SupportsVDFlatVer2 = a.SupportsThinProv = a.SupportsEagerlyScrub = true;
    a.DataStores = {Datastore("Local-A", true, true, false), Datastore("nfs-a", false, true, true)};
    // Host B starts as a copy of A and so keeps thin provisioning support. Its datastore lacks it,
    // which lets a test tell the host's answer from the combined one.
    THostSystemInfo b = a;
    b.Text = "host-b";
    b.Name = "esx-b";
    b.SupportsEagerlyScrub = false;
    b.DataStores = {Datastore("Shared", true, false, true)};
    cr.Hosts = {a, b};
    // The compute resource is held as const, so a test that needs other hosts copies it, changes
    // the copy and replaces this pointer.
    Pool->PRPI->CompRes = std::make_shared<const TComputeResourceInfo>(std::move(cr));
    TreeLinkParents(List);
    TreeChainChildren(List);
    TreeSetLevels(List);
  }
};

// Every text 10 pixels per character, bold ones 12.
int Width(const std::string& Text, bool Bold) { return static_cast<int>(Text.size()) * (Bold ? 12 : 10); }

TStorageGrid Filled(TObjContentInfo* Pool, const std::string& Wanted = {}, bool Preselect = false) {
  TStorageGrid g;
  // Has to be set before Fill, which works out the column widths with it.
  g.TextWidth = Width;
  g.Fill(Pool, Wanted, Preselect);
  return g;
}

// Lays out the boxes as the widget does: 20-pixel rows, 13-pixel boxes at OffsetX + 8.
void LayOut(TStorageGrid& G) {
  for (std::size_t r = 0; r < G.Rows.size(); ++r) {
    TStorageRow& row = G.Rows[r];
    // Row 4 has OffsetX 16, so its box starts at x = 24 and y = 4 * 20 + 3 = 83 and ends at 37 and
    // 96. Rows without a usable radio or check box get an empty rectangle.
    const int x = row.OffsetX + 8, top = static_cast<int>(r) * 20 + 3;
    row.ButtonRect = row.Button == bbsRadioNormal || row.Button == bbsCheckNormal ? TGridRect{x, top, x + 13, top + 13}
                                                                                  : TGridRect{};
  }
}

// Press and release land on the same row, 5 pixels inside the 13-pixel box, which is what counts
// as a click. LayOut must have run first.
void Click(TStorageGrid& G, int Row) {
  const TGridRect& b = G.Rows[Row].ButtonRect;
  G.MouseDown(Row, b.Left + 5, b.Top + 5);
  G.MouseUp(Row);
}

TEST(StorageGrid, RowsListHostsTheirDatastoresAndThePoolsVMs) {
  TPoolFixture f;
  const TStorageGrid g = Filled(f.Pool);
  struct TExpect {
    std::string Text;
    int Style, OffsetX, Image;
    TButtonBoxStyle Button;
    int Tab;
  };
  const std::string header = TStorageGrid::kTableHeader;
  // By number: 0 pool, 2 host A, 3 its header, 4 and 5 its datastores, 7 host B, 8 its header, 9
  // its datastore, 11 the note, 12 to 14 the VMs; 1, 6 and 10 are blank. The child pool gets no
  // row. The last value is the row's entry in TabInfo, one per host, or -1 for a row without
  // columns.
  const std::vector<TExpect> expected = {
      {"Resources", 2, 0, wiResourcePool, bbsNone, -1},
      {"", 0, 0, -1, bbsNone, -1},
      {"esx-a", 1, 0, wiHost, bbsNone, -1},
      {header, 2, 16, 1000, bbsOnlySpace, 0},
      {"Local-A\tVMFS\t100.00 GB\t40.00 GB\tSupported\tSingle host\tVersion: 6", 0, 16, rwiDatastore, bbsRadioNormal, 0},
      {"nfs-a\tVMFS\t0 B\t0 B\tSupported\tMultiple host\tVersion: 6", 0, 16, rwiDatastore, bbsDisabled, 0},
      {"", 0, 0, -1, bbsNone, -1},
      {"esx-b", 1, 0, wiHost, bbsNone, -1},
      {header, 2, 16, 1000, bbsOnlySpace, 1},
      {"Shared\tVMFS\t100.00 GB\t40.00 GB\tNot Supported\tMultiple host\tVersion: 6", 0, 16, rwiDatastore, bbsRadioNormal,
       1},
      {"", 0, 0, -1, bbsNone, -1},
      {"Note: Virtual machines existing in this resource pool", 4, 0, -1, bbsNone, -1},
      {"web", 5, 16, wiVMOn, bbsNone, -1},
      {"db", 5, 16, wiVMRed, bbsNone, -1},
      {"old", 5, 16, wiVMPaused, bbsNone, -1},
  };
  ASSERT_EQ(g.Rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    SCOPED_TRACE(r);
    const TStorageRow& row = g.Rows[r];
    EXPECT_EQ(row.Text, expected[r].Text);
    EXPECT_EQ(row.Style, expected[r].Style);
    EXPECT_EQ(row.OffsetX, expected[r].OffsetX);
    EXPECT_EQ(row.ImageIndex, expected[r].Image);
    EXPECT_EQ(row.Button, expected[r].Button);
    EXPECT_EQ(row.TabInfoIndex, expected[r].Tab);
    EXPECT_FALSE(row.Checked);
    // Only datastore rows carry the pool and a group. Group 1 is the same under both hosts, which
    // makes their radios exclude each other across the whole pool.
    const bool datastore = row.ImageIndex == rwiDatastore;
    EXPECT_EQ(row.ResourcePool, datastore ? f.Pool : nullptr);
    EXPECT_EQ(row.GroupIndex, datastore ? 1 : 0);
  }
  EXPECT_EQ(g.Rows[5].Hint, "Datastore not accessible");
  // The datastore index counts within its host, so the first one of host B is 1 and 0, not 1 and
  // 2.
  EXPECT_EQ(g.Rows[9].HostIndex, 1);
  EXPECT_EQ(g.Rows[9].DatastoreIndex, 0);
  EXPECT_EQ(g.Rows[5].HostIndex, 0);
  EXPECT_EQ(g.Rows[5].DatastoreIndex, 1);
  // Column widths: the widest of header (bold) and rows, +16; the last field is not measured.
  ASSERT_EQ(g.TabInfo.size(), 2u);
  // The third column shows why bold matters: its 8-character header takes 96 pixels and beats the
  // 9 characters of "100.00 GB" at 90, giving 112 with the margin. In the sixth, the 13 plain
  // characters of "Multiple host" win with 130, giving 146. Seven fields thus need six widths.
  EXPECT_EQ(g.TabInfo[0], (TStorageTabInfo{12 * 12 + 16, 4 * 12 + 16, 8 * 12 + 16, 10 * 12 + 16, 17 * 12 + 16, 13 * 10 + 16}));
  EXPECT_EQ(g.TabInfo[1][0], 12 * 12 + 16);
  EXPECT_EQ(g.TabInfo[1][4], 17 * 12 + 16);
}

// A compute resource naming its host 1,000 times in two spellings, the host listing 1,000
// datastores: one section of 1,000 datastore rows, where a section per naming made a million.
TEST(StorageGrid, AHostNamedAgainGetsOneSection) {
  TPoolFixture f;
  constexpr int kTimes = 1000;
  THostSystemInfo host = f.Pool->PRPI->CompRes->Hosts[0];
  const auto datastore = std::make_shared<const TDataStoreInfo>(Datastore("Local-A", true, true, false));
  // The same datastore repeated is kept: only hosts are merged, so all 1,000 entries must come out
  // as rows.
  host.DataStores = TSharedList<TDataStoreInfo>(TSharedList<TDataStoreInfo>::TItems(kTimes, datastore));
  THostSystemInfo upper = host;
  upper.Text = "HOST-A";
  const auto lower = std::make_shared<const THostSystemInfo>(host);
  const auto other = std::make_shared<const THostSystemInfo>(upper);
  TSharedList<THostSystemInfo>::TItems hosts;
  // The lower-case spelling comes first, so the section that stays should be the one with host
  // index 0.
  for (int i = 0; i < kTimes; ++i) hosts.push_back(i % 2 ? other : lower);
  TComputeResourceInfo cr = *f.Pool->PRPI->CompRes;
  cr.Hosts = TSharedList<THostSystemInfo>(std::move(hosts));
  f.Pool->PRPI->CompRes = std::make_shared<const TComputeResourceInfo>(std::move(cr));
  const TStorageGrid g = Filled(f.Pool);
  int hostRows = 0, datastoreRows = 0, firstHost = 0;
  for (const TStorageRow& row : g.Rows) {
    hostRows += row.ImageIndex == wiHost;
    datastoreRows += row.ImageIndex == rwiDatastore;
    // The comparison adds 0 or 1, so the sum equals kTimes only if every datastore row names the
    // first host.
    firstHost += row.ImageIndex == rwiDatastore && row.HostIndex == 0;
  }
  EXPECT_EQ(hostRows, 1);
  EXPECT_EQ(datastoreRows, kTimes);
  EXPECT_EQ(firstHost, kTimes);
}

TEST(StorageGrid, NothingButAPoolFillsIt) {
  TPoolFixture f;
  EXPECT_TRUE(Filled(nullptr).Rows.empty());
  EXPECT_TRUE(Filled(f.Datacenter).Rows.empty());
  TStorageGrid g = Filled(f.Pool);
  // Set by hand to show that Clear also forgets a press in progress; a kept row number would point
  // into rows that are gone.
  g.Interaction.DownRow = 4;
  g.Clear();
  EXPECT_TRUE(g.Rows.empty() && g.TabInfo.empty());
  EXPECT_EQ(g.Interaction.DownRow, -1);
  // A pool without hosts or VMs: its name and a blank row.
  EXPECT_EQ(Filled(f.List[6].get()).Rows.size(), 2u);
}

TEST(StorageGrid, PreselectionTakesTheFirstAccessibleNameIgnoringCase) {
  TPoolFixture f;
  // Returns all checked rows, so comparing the whole list also proves that no second row was
  // checked.
  auto checked = [](const TStorageGrid& G) {
    std::vector<int> rows;
    for (std::size_t r = 0; r < G.Rows.size(); ++r)
      if (G.Rows[r].Checked) rows.push_back(static_cast<int>(r));
    return rows;
  };
  EXPECT_EQ(checked(Filled(f.Pool, "shared", true)), std::vector<int>{9});
  EXPECT_EQ(checked(Filled(f.Pool, "NFS-A", true)), std::vector<int>{});  // not accessible
  EXPECT_EQ(checked(Filled(f.Pool, "", true)), std::vector<int>{});
  EXPECT_EQ(checked(Filled(f.Pool, "Shared", false)), std::vector<int>{});  // the page preselects nothing
  // Two hosts seeing one datastore: only its first row.
  TComputeResourceInfo cr = *f.Pool->PRPI->CompRes;
  THostSystemInfo a = cr.Hosts[0];
  // A third datastore on host A becomes row 6 and pushes host B's "Shared" from row 9 to row 10.
  // The expected 6 alone shows that the search stops at the first match.
  a.DataStores = {a.DataStores[0], a.DataStores[1], Datastore("Shared", true, true, true)};
  cr.Hosts = {a, cr.Hosts[1]};
  f.Pool->PRPI->CompRes = std::make_shared<const TComputeResourceInfo>(std::move(cr));
  EXPECT_EQ(checked(Filled(f.Pool, "SHARED", true)), std::vector<int>{6});
}

TEST(StorageGrid, TheCheckedDatastoreGivesTheStorage) {
  TPoolFixture f;
  TStorageGrid g = Filled(f.Pool);
  LayOut(g);
  TRestoreStorage s;
  // Filled beforehand to show that a failed call still empties the result, so a caller cannot go
  // on with an earlier choice.
  s.DSName = "stale";
  EXPECT_FALSE(g.GetSelectedStorage(s));
  EXPECT_TRUE(s.DSName.empty());

  Click(g, 4);
  ASSERT_TRUE(g.GetSelectedStorage(s));
  EXPECT_EQ(s.DataCenterPathName, "Sub/DC");
  EXPECT_EQ(s.DataCenterText, "dc-1");
  EXPECT_EQ(s.DataCenterType, "Datacenter");
  EXPECT_EQ(s.VMFolderText, "group-v3");
  EXPECT_EQ(s.VMFolderType, "Folder");
  EXPECT_EQ(s.RPName, "Resources");
  EXPECT_EQ(s.RPText, "rp-1");
  EXPECT_EQ(s.EnvBrowserText, "envbrowser-1");
  EXPECT_EQ(s.HostName, "esx-a");
  EXPECT_EQ(s.HostText, "host-a");
  EXPECT_EQ(s.DSName, "Local-A");
  EXPECT_EQ(s.DSText, "ds-Local-A");
  EXPECT_TRUE(s.VDFlatVer2Supported && s.ThinProvSupported && s.EagerlyScrubSupported);
  EXPECT_EQ(s.TotalSize_x64, 100LL << 30);
  EXPECT_EQ(s.FreeSize_x64, 40LL << 30);

  // The second host's datastore: one choice in the whole pool; thin needs the datastore too.
  Click(g, 9);
  EXPECT_FALSE(g.Rows[4].Checked);
  ASSERT_TRUE(g.GetSelectedStorage(s));
  EXPECT_EQ(s.DSName, "Shared");
  EXPECT_FALSE(s.ThinProvSupported);
  EXPECT_FALSE(s.EagerlyScrubSupported);

  // Changed after Fill, yet the next call sees it: the path is read from the nodes when asked for,
  // not stored in the rows. Without parent folders there is no leading slash.
  f.Datacenter->ParentFolders.clear();
  ASSERT_TRUE(g.GetSelectedStorage(s));
  EXPECT_EQ(s.DataCenterPathName, "DC");
}

TEST(StorageGrid, NoVMFolderMakesEveryChoiceInvalid) {
  TPoolFixture f(false);
  // The preselection checks row 4, so the refusal below comes from the missing folder and not from
  // a missing choice.
  TStorageGrid g = Filled(f.Pool, "Local-A", true);
  TRestoreStorage s;
  EXPECT_FALSE(g.GetSelectedStorage(s));
  EXPECT_TRUE(s.VMFolderText.empty());
}

TEST(StorageGrid, BoxesFollowThePointerAndKeys) {
  TPoolFixture f;
  TStorageGrid g = Filled(f.Pool);
  LayOut(g);
  const TGridRect b = g.Rows[4].ButtonRect;
  // Pressed on the radio, moved off, released over another row: nothing changes.
  EXPECT_EQ(g.MouseDown(4, b.Left + 2, b.Top + 2).Repaint, std::vector<int>{4});
  EXPECT_EQ(g.BoxLook(4), 1);  // down, not yet hot
  g.MouseMove(4, b.Left + 2, b.Top + 2);
  EXPECT_EQ(g.BoxLook(4), 2);
  // While the button is held, the pressed row keeps its down look even with the pointer elsewhere;
  // only the hot part goes.
  g.MouseMove(9, 300, 9 * 20 + 5);
  EXPECT_EQ(g.BoxLook(4), 1);  // down only
  // Back over its row (anywhere, as the down row): hot again.
  g.MouseMove(4, 300, 4 * 20 + 5);
  EXPECT_EQ(g.BoxLook(4), 2);
  // The row given at release decides, although the last move was over row 4. Neither the pressed
  // row nor the one released on may change.
  const TGridEffect up = g.MouseUp(9);
  EXPECT_FALSE(up.Toggled);
  EXPECT_FALSE(g.Rows[4].Checked);
  EXPECT_FALSE(g.Rows[9].Checked);

  // Hit area: the box grown by 4 pixels.
  g.MouseDown(4, b.Left - 5, b.Top);
  EXPECT_EQ(g.Interaction.DownRow, -1);
  g.MouseDown(4, b.Left - 4, b.Bottom + 3);
  EXPECT_TRUE(g.MouseUp(4).Toggled);
  EXPECT_TRUE(g.Rows[4].Checked);

  // The inaccessible datastore takes neither clicks nor keys; its hint shows.
  g.MouseDown(5, b.Left + 2, 5 * 20 + 5);
  EXPECT_FALSE(g.MouseUp(5).Toggled);
  EXPECT_FALSE(g.ToggleKey(5).Toggled);
  EXPECT_FALSE(g.Rows[5].Checked);
  const TGridEffect hint = g.MouseMove(5, 100, 5 * 20 + 5);
  EXPECT_TRUE(hint.HintChanged);
  EXPECT_EQ(hint.Hint, "Datastore not accessible");
  // A change is reported only when the hint text differs: moving along the same row is silent, and
  // going to row 4, which has no hint, reports once more.
  EXPECT_FALSE(g.MouseMove(5, 120, 5 * 20 + 5).HintChanged);
  EXPECT_TRUE(g.MouseMove(4, 120, 4 * 20 + 5).HintChanged);

  // Space on the second host's radio moves the choice, repainting the old row.
  const TGridEffect key = g.ToggleKey(9);
  EXPECT_TRUE(key.Toggled);
  // The old row must be in the repaint list, or its radio would still look checked on screen. The
  // list may hold other rows, so it is searched rather than compared.
  EXPECT_NE(std::find(key.Repaint.begin(), key.Repaint.end(), 4), key.Repaint.end());
  EXPECT_FALSE(g.Rows[4].Checked);
  EXPECT_TRUE(g.Rows[9].Checked);
  EXPECT_FALSE(g.ToggleKey(3).Toggled);  // the header

  g.MouseMove(9, g.Rows[9].ButtonRect.Left + 1, g.Rows[9].ButtonRect.Top + 1);
  EXPECT_EQ(g.MouseLeave().Repaint, std::vector<int>{9});
  EXPECT_EQ(g.BoxLook(9), 0);
}

TEST(StorageGrid, VMPicturesFollowStatusThenPowerState) {
  struct TCase {
    TManagedEntityStatus Status;
    TVirtualMachinePowerState Power;
    int Image;
  };
  // Yellow and red win over any power state, as the suspended VM with the red picture shows.
  // Green, gray and unknown leave the choice to the power state, where off and unknown share the
  // plain picture.
  for (const TCase& c : {TCase{mesYellow, vmpsPoweredOn, wiVMYellow}, TCase{mesRed, vmpsSuspended, wiVMRed},
                         TCase{mesGreen, vmpsPoweredOn, wiVMOn}, TCase{mesGray, vmpsSuspended, wiVMPaused},
                         TCase{mesGreen, vmpsPoweredOff, wiVirtualMachine}, TCase{mesUnknown, vmpsUnknown, wiVirtualMachine}}) {
    TVMInfo v;
    v.VMStatus = c.Status;
    v.VMPowerState = c.Power;
    EXPECT_EQ(StorageGridVMImage(v), c.Image);
  }
  EXPECT_EQ(RestoreWizardImageNames().size(), 26u);
  // Picture constants serve as indexes into the name list, so both must keep the same order; one
  // early and one late entry would reveal a shift.
  EXPECT_EQ(RestoreWizardImageNames()[rwiDatastore], "X_DATASTORE");
  EXPECT_EQ(RestoreWizardImageNames()[wiNotCheck2], "X_NOTCHECK2");
}

// The page's tree: pools and folders, never VMs (nor what hangs under them); links that loop end.
TEST(ResourcePoolTree, ShowsEverythingButVMs) {
  TPoolFixture f;
  const TRPTreeNode root = BuildResourcePoolTree("vc.example", f.List);
  EXPECT_EQ(root.Text, "vc.example");
  EXPECT_EQ(root.Image, wiHost);
  std::vector<std::string> walk;
  // A std::function, because the lambda calls itself. Each node becomes one string: two spaces per
  // level, text, picture and expanded picture, so "  Datacenters:2/3" is a level 1 folder that
  // changes its picture when opened.
  std::function<void(const TRPTreeNode&, int)> visit = [&](const TRPTreeNode& N, int Depth) {
    walk.push_back(std::string(Depth * 2, ' ') + N.Text + ":" + std::to_string(N.Image) + "/" +
                   std::to_string(N.ExpandedImage));
    for (const TRPTreeNode& c : N.Children) visit(c, Depth + 1);
  };
  visit(root, 0);
  EXPECT_EQ(walk, (std::vector<std::string>{"vc.example:1/1", "  Datacenters:2/3", "    Sub:2/3", "      DC:4/4",
                                             "        Cluster:6/6", "          Resources:5/5", "            Child:5/5"}));
  int image = -1, expanded = -1;
  // Type names match regardless of case, as the lower-case pool below shows, but this one is not
  // among the known types and falls back to the unknown picture.
  ResourcePoolNodeImages("clustercomputeresource", image, expanded);
  EXPECT_EQ(image, wiUnknownType);
  ResourcePoolNodeImages("resourcepool", image, expanded);
  EXPECT_EQ(image, wiResourcePool);

  // The two pools now name each other as sibling, so following the links without remembering
  // visited nodes would never end. The checks below mainly prove that both walks return.
  f.List[6]->Sibling = f.List[4].get();  // the child pool names its parent as its sibling
  f.List[4]->Sibling = f.List[6].get();
  EXPECT_EQ(BuildResourcePoolTree("x", f.List).Children.size(), 1u);
  TStorageGrid g = Filled(f.Pool);  // the VM rows end too
  EXPECT_FALSE(g.Rows.empty());
}

}  // namespace
