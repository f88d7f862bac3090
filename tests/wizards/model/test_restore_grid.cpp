// The restore wizard's backup grid: the rows of a backup and its chain, the ticks, the pointer
// rules, and the selection the ticks make.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "wizards/model/RestoreGrid.h"

namespace {

std::unique_ptr<TRestoreBackupInfo> Backup(const std::string& AFolder, TBackupKind AKind, int ADay) {
  TFileForBackup d1, d2;
  d1.RootDiskFileName = "[LocalDS_0] web/web.vmdk";
  d1.CapacitykB_x64 = 20971520;
  d2.RootDiskFileName = "[ds] web/db.vmdk";
  d2.CapacitykB_x64 = 1024;
  TBackupDetails details;
  details.VMInfo.VMName = "web";
  details.VMInfo.VMPath = "[ds] web/web.vmx";
  details.VMInfo.GuestName = "Debian";
  details.BackupKind = AKind;
  details.BackupDateTime = TDateTime::Encode(2026, 1, ADay, 10, 30);
  details.ParentFolder = "/b/VMW_F_2026-01-01_0000_1";
  return std::make_unique<TRestoreBackupInfo>(AFolder, "Brontavex.bin", TFilesForBackup{d1, d2}, details, true, ADay);
}

int RowOf(const TRestoreDisplayList& Rows, const std::string& AText) {
  for (std::size_t i = 0; i < Rows.size(); ++i)
    if (Rows[i].Text == AText) return static_cast<int>(i);
  return -1;
}

}  // namespace

TEST(RestoreGrid, ChainStaircaseMissingParentAndNotBackedUpDisks) {
  auto full = Backup("/b/full", bckkFull, 1);
  auto diff = Backup("/b/diff", bckkDiff, 2);
  auto incr = Backup("/b/incr", bckkIncr, 3);
  diff->SetParent(full.get());
  incr->SetParent(diff.get());
  // The configuration's second disk was stored; a third, listed only, was not.
  incr->NotBackupedDisksValid = true;
  TVMDiskInfo nb;
  nb.RootFileName = "[ds] web/extra.vmdk";
  nb.CapacitykB_x64 = 2048;
  incr->NotBackupedDisks = {nb};
  const TRestoreDisplayList rows = FillBackupDetailsGrid(incr.get(), false);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0].Text, "web");
  EXPECT_EQ(rows[0].Style, 2);
  EXPECT_EQ(rows[1].Text, "2026.01.01 / 10:30, Full");
  EXPECT_EQ(rows[1].OffsetX, 4);
  EXPECT_EQ(rows[1].Style, 5);
  EXPECT_EQ(rows[2].OffsetX, 8);
  EXPECT_EQ(rows[3].Text, "2026.01.03 / 10:30, Incremental");
  EXPECT_EQ(rows[3].OffsetX, 12);
  EXPECT_EQ(rows[3].Style, 0);
  EXPECT_EQ(rows[3].ImageIndex, rgiBackupDiff);
  EXPECT_EQ(rows[3].Hint, "/b/incr");
  const int disk = RowOf(rows, "[LocalDS_0] web/web.vmdk (20.00 GB)");
  ASSERT_GE(disk, 0);
  EXPECT_EQ(rows[disk].Button, rbsCheckNormal);
  EXPECT_TRUE(rows[disk].Checked);
  const int extra = RowOf(rows, "[ds] web/extra.vmdk (2.00 MB)");
  ASSERT_GE(extra, 0);
  EXPECT_EQ(rows[extra].Button, rbsDisabled);
  EXPECT_EQ(rows[extra - 1].Text, "Not backuped virtual machine disks");
  EXPECT_EQ(CountCheckedDisks(rows), 2);

  // A differential whose full was not found: a red row for it above.
  auto lone = Backup("/b/diff", bckkDiff, 2);
  lone->BackupDetails.ParentFolder = "/elsewhere/VMW_F_2026-01-01_0000_1_WRONG";
  lone->NotBackupedDisksValid = true;
  const TRestoreDisplayList lr = FillBackupDetailsGrid(lone.get(), false);
  EXPECT_EQ(lr[1].Style, 6);
  EXPECT_EQ(lr[1].OffsetX, 4);
  EXPECT_EQ(lr[2].OffsetX, 8);
  EXPECT_NE(lr[1].Text.find(" - INVALID - not yet located"), std::string::npos) << lr[1].Text;
  EXPECT_EQ(lr[1].ImageIndex, rgiErrorSmall);
  EXPECT_NE(lr[1].Hint.find("Backup location is yet unknown"), std::string::npos);
}

// Parents read from disk are shared by every chain reaching them; each chain shows only the ones
// it takes and ends with the row of the parent not located, whatever the shared links go on to.
TEST(RestoreGrid, SharedParentsShowOnlyWhatEachChainTakes) {
  auto a = Backup("/b/a", bckkIncr, 4);
  auto b = Backup("/b/b", bckkIncr, 5);
  auto c = Backup("/b/c", bckkIncr, 6);
  a->SetParent(b.get());
  b->SetParent(c.get());
  c->SetParent(a.get());
  auto x = Backup("/b/x", bckkIncr, 7);
  auto y = Backup("/b/y", bckkIncr, 8);
  auto z = Backup("/b/z", bckkIncr, 9);
  x->SetSharedParents(a.get(), 2);
  y->SetParent(x.get());
  z->SetSharedParents(c.get(), 3);
  // The chain rows from the oldest down: the folder, or "?" for the parent not located.
  auto chain = [](TRestoreBackupInfo& B) {
    std::vector<std::string> folders;
    const TRestoreDisplayList rows = FillBackupDetailsGrid(&B, false);
    for (std::size_t i = 1; i < rows.size() && !rows[i].Text.empty(); ++i)
      folders.push_back(rows[i].Style == 6 ? "?" : rows[i].Hint);
    return folders;
  };
  EXPECT_EQ(chain(*y), (std::vector<std::string>{"?", "/b/b", "/b/a", "/b/x", "/b/y"}));
  EXPECT_EQ(chain(*z), (std::vector<std::string>{"?", "/b/b", "/b/a", "/b/c", "/b/z"}));
}

TEST(RestoreGrid, NotBackedUpDisksFromTheConfigurationIgnoreCase) {
  std::ifstream in(std::string(BG_TEST_SOURCE_DIR) + "/../../vsphere/data/vm_config.xml");
  std::stringstream xml;
  xml << in.rdbuf();
  auto b = Backup("/b/full", bckkFull, 1);
  b->BackupDetails.SnapshotVMConfigXML = xml.str();
  b->BackupFiles[0].RootDiskFileName = "[localds_0] WEB/web.VMDK";
  InitNotBackupedDisks(*b);
  ASSERT_FALSE(b->NotBackupedDisks.empty());
  for (const auto& d : b->NotBackupedDisks) EXPECT_NE(d.RootFileName, "[LocalDS_0] web/web.vmdk");
}

// Both lists come from one info file: each configured disk is looked up among the stored ones,
// never compared with all of them.
TEST(RestoreGrid, NotStoredDisksAreFoundByLookup) {
  const std::size_t n = 4000;
  TVMDisksInfo configured(n);
  TFilesForBackup stored(n);
  for (std::size_t i = 0; i < n; ++i) {
    configured[i].RootFileName = "[ds] vm/disk_" + std::to_string(i) + ".vmdk";
    // Every other one stored, in another case.
    stored[i].RootDiskFileName = "[DS] VM/DISK_" + std::to_string(2 * i) + ".VMDK";
  }
  std::uint64_t steps = 0;
  const TVMDisksInfo missing = DisksNotStored(configured, stored, steps);
  ASSERT_EQ(missing.size(), n / 2);
  for (std::size_t k = 0; k < missing.size(); ++k)
    EXPECT_EQ(missing[k].RootFileName, "[ds] vm/disk_" + std::to_string(2 * k + 1) + ".vmdk");
  // A few n log2 n comparisons; compared pairwise they would be some n * n / 2.
  EXPECT_LE(steps, 3 * n * 13);
}

TEST(RestoreGrid, PointerTogglesOnlyWhenReleasedInThePressedCell) {
  auto b = Backup("/b/full", bckkFull, 1);
  TRestoreDisplayList rows = FillBackupDetailsGrid(b.get(), true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Text, "Found disks in folder");
  EXPECT_EQ(rows[1].Text, "web.vmdk (20.00 GB)");
  rows[1].ButtonRect = {10, 25, 23, 38};
  rows[2].ButtonRect = {10, 47, 23, 60};
  TRestoreGridState g;
  // Pressed within the grown box, dragged away, released elsewhere: no toggle.
  EXPECT_EQ(RestoreGridMouseDown(g, rows, 1, 6, 30).Repaint.size(), 1u);
  EXPECT_FALSE(RestoreGridMouseUp(g, rows, 2).Toggled);
  EXPECT_TRUE(rows[1].Checked);
  // Released in the same cell outside the box: toggles.
  RestoreGridMouseDown(g, rows, 1, 26, 41);  // the grown box's corner, edge included
  EXPECT_EQ(g.DownRow, 1);
  EXPECT_TRUE(RestoreGridMouseUp(g, rows, 1).Toggled);
  EXPECT_FALSE(rows[1].Checked);
  // Outside the grown box a press does nothing.
  RestoreGridMouseDown(g, rows, 1, 27, 30);
  EXPECT_EQ(g.DownRow, -1);
  // Keys toggle only box rows.
  EXPECT_FALSE(RestoreGridToggleKey(rows, 0).Toggled);
  EXPECT_TRUE(RestoreGridToggleKey(rows, 1).Toggled);
  EXPECT_EQ(CountCheckedDisks(rows), 2);
  // Hot follows the box; the hint follows the row.
  EXPECT_EQ(RestoreGridMouseMove(g, rows, 2, 12, 50).Repaint.size(), 1u);
  EXPECT_EQ(g.HotRow, 2);
  RestoreGridMouseLeave(g);
  EXPECT_EQ(g.HotRow, -1);
}

TEST(RestoreGrid, SelectionFollowsTicksInRowOrder) {
  auto b = Backup("/b/full", bckkFull, 1);
  b->NotBackupedDisksValid = true;
  TVMDiskInfo nb;
  nb.RootFileName = "[ds] web/extra.vmdk";
  b->NotBackupedDisks = {nb};
  TRestoreDisplayList rows = FillBackupDetailsGrid(b.get(), false);
  const int second = RowOf(rows, "[ds] web/db.vmdk (1.00 MB)");
  ASSERT_GE(second, 0);
  rows[second].Checked = false;
  TRestoreSelection s;
  std::string error;
  ASSERT_TRUE(InitSelectedBackupDetails(rows, true, s, error));
  EXPECT_EQ(s.Backup, b.get());
  ASSERT_EQ(s.Disks.size(), 1u);
  EXPECT_EQ(s.Disks[0].BackupInfo.RootDiskFileName, "[LocalDS_0] web/web.vmdk");
  EXPECT_EQ(s.Disks[0].ConversionSettings.DlgFormatID, -1);
  ASSERT_EQ(s.NotRestored.size(), 2u);
  EXPECT_EQ(s.NotRestored[0].RootFileName, "[ds] web/db.vmdk");  // unticked stored disks first
  EXPECT_EQ(s.NotRestored[1].RootFileName, "[ds] web/extra.vmdk");

  EXPECT_FALSE(InitSelectedBackupDetails({}, true, s, error));
  EXPECT_EQ(error, "Nothing selected to restore");
  EXPECT_FALSE(InitSelectedBackupDetails({}, false, s, error));
  EXPECT_EQ(error, "Nothing selected for conversion");
}
