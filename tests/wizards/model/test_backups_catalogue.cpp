// The restore wizard's catalogue over real backup folders and disk files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/BackupsCatalogue.h"

namespace fs = std::filesystem;

namespace {

const std::string Full1 = "VMW2024_05_01_10_00F%1";
const std::string Diff2 = "VMW2024_05_02_10_00D%2#1";
const std::string Incr3 = "VMW2024_05_03_10_00I%3#2";

// ARoot/AName holding an info file; AParent is the recorded parent folder (full path).
std::string MakeBackup(const std::string& ARoot, const std::string& AName, TBackupKind AKind,
                       const std::string& AParent = "", const TVMInfo& AVM = SampleVM()) {
  const std::string folder = ARoot + "/" + AName;
  fs::create_directories(folder);
  SaveSampleBackupInfo(folder, "", AKind, AParent, AVM);
  return folder;
}

// Full, differential and incremental of the sample VM in ARoot.
void MakeRotatedChain(const std::string& ARoot) {
  MakeBackup(ARoot, Full1, bckkFull);
  MakeBackup(ARoot, Diff2, bckkDiff, ARoot + "/" + Full1);
  MakeBackup(ARoot, Incr3, bckkIncr, ARoot + "/" + Diff2);
}

std::vector<std::string> ChainFolders(const TRestoreBackupInfo& B) {
  std::vector<std::string> names;
  for (const TRestoreBackupInfo* p = B.Parent(); p && names.size() < 300; p = p->Parent())
    names.push_back(fs::path(p->Folder).filename().string());
  return names;
}

std::vector<std::string> ChildTexts(const TBackupsTreeNode& N) {
  std::vector<std::string> t;
  for (const auto& c : N.Children) t.push_back(c.Text);
  return t;
}

}  // namespace

TEST(BackupsCatalogue, RotatedVMSubFoldersAreFoundTwoLevelsDownAndLinkedAmongThemselves) {
  TTempFolder tmp("catalogue");
  MakeRotatedChain(tmp / "web");
  // A third level is not searched.
  MakeBackup(tmp / "web/deeper/still", Full1, bckkFull);
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path() + "/", true, c, error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_FALSE(c.ConvertStandAloneDisk);
  ASSERT_EQ(c.BackupsObjects.size(), 3u);
  ASSERT_EQ(c.Tree.size(), 1u);
  const TBackupsTreeNode& vm = c.Tree[0];
  EXPECT_EQ(vm.Text, "web");
  EXPECT_EQ(vm.ImageIndex, btiVM);
  EXPECT_EQ(ChildTexts(vm), (std::vector<std::string>{"2024.05.01 / 10:00, Full, 512 B",
                                                       "2024.05.02 / 10:00, Diff., 512 B",
                                                       "2024.05.03 / 10:00, Incr., 512 B"}));
  EXPECT_EQ(vm.Children[0].ImageIndex, btiFull);
  EXPECT_EQ(vm.Children[2].ImageIndex, btiDiffIncr);
  const TRestoreBackupInfo& incr = *vm.Children[2].Data;
  EXPECT_EQ(incr.BackupNumber, 3);
  EXPECT_EQ(incr.FileName, "Brontavex.bin");
  // Parents are the listed objects themselves, not copies read again.
  EXPECT_EQ(incr.Parent(), vm.Children[1].Data);
  EXPECT_EQ(incr.Parent()->Parent(), vm.Children[0].Data);
  EXPECT_EQ(c.BackupsObjects[0]->Parent(), nullptr);
}

TEST(BackupsCatalogue, SimpleFolderAndWrongFolder) {
  TTempFolder tmp("catalogue");
  SaveSampleBackupInfo(tmp.Path(), "", bckkFull);
  MakeBackup(tmp.Path(), "VMW2024_05_04_10_00F%4_WRONG", bckkFull);
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path(), true, c, error)) << error;
  ASSERT_EQ(c.Tree.size(), 1u);
  ASSERT_EQ(c.Tree[0].Children.size(), 2u);
  const auto& simple = c.Tree[0].Children[0];
  EXPECT_EQ(simple.Data->BackupNumber, 0);
  EXPECT_EQ(simple.Data->Folder, tmp.Path());
  EXPECT_EQ(simple.Text, "<unknown datetime>, Full, 512 B");
  const auto& wrong = c.Tree[0].Children[1];
  EXPECT_EQ(wrong.Text, "2024.05.04 / 10:00, Full - INVALID");
  EXPECT_EQ(wrong.ImageIndex, btiInvalid);
  EXPECT_FALSE(wrong.Data->BackupIsValid);
}

TEST(BackupsCatalogue, MovedParentIsFoundByItsFolderName) {
  TTempFolder tmp("catalogue");
  MakeBackup(tmp / "web", Full1, bckkFull);
  MakeBackup(tmp / "web", Diff2, bckkDiff, "D:\\old\\place\\" + Full1 + "\\");
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path(), true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 2u);
  EXPECT_EQ(c.BackupsObjects[1]->Parent(), c.BackupsObjects[0].get());
}

TEST(BackupsCatalogue, ParentsOutsideTheFolderAreReadFromDiskEachOnce) {
  TTempFolder tmp("catalogue");
  MakeRotatedChain(tmp / "rot");
  MakeBackup(tmp / "rot", "VMW2024_05_04_10_00I%4#3", bckkIncr, tmp / ("rot/" + Incr3));
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp / "rot/VMW2024_05_04_10_00I%4#3", true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  const TRestoreBackupInfo& b = *c.BackupsObjects[0];
  EXPECT_EQ(ChainFolders(b), (std::vector<std::string>{Incr3, Diff2, Full1}));
  EXPECT_EQ(b.Parent()->BackupNumber, 3);
  EXPECT_EQ(b.Parent()->Parent()->Parent()->BackupDetails.BackupKind, bckkFull);
  EXPECT_TRUE(b.Parent()->BackupIsValid);
  // The read parents carry the date their folder names give.
  EXPECT_EQ(BackupNodeText(*b.Parent()), "2024.05.03 / 10:00, Incr., 512 B");
}

TEST(BackupsCatalogue, BrokenChainsEndCleanly) {
  TTempFolder tmp("catalogue");
  // A missing parent, another VM's parent, parents naming each other and one naming itself.
  MakeBackup(tmp / "a", Diff2, bckkDiff, tmp / "gone/" + Full1);
  MakeBackup(tmp / "other", Full1, bckkFull, "", OtherSampleVM());
  MakeBackup(tmp / "b", Diff2, bckkDiff, tmp / ("other/" + Full1));
  MakeBackup(tmp / "loop", "VMW2024_05_07_10_00I%7#6", bckkIncr, tmp / "loop/VMW2024_05_06_10_00I%6#7");
  MakeBackup(tmp / "loop", "VMW2024_05_06_10_00I%6#7", bckkIncr, tmp / "loop/VMW2024_05_07_10_00I%7#6");
  MakeBackup(tmp / "self", "VMW2024_05_08_10_00I%8#8", bckkIncr, tmp / "self/VMW2024_05_08_10_00I%8#8");

  struct TCase {
    std::string Folder;
    std::vector<std::string> Chain;
  };
  const TCase cases[] = {
      {tmp / ("a/" + Diff2), {}},
      {tmp / ("b/" + Diff2), {Full1}},
      {tmp / "loop/VMW2024_05_07_10_00I%7#6", {"VMW2024_05_06_10_00I%6#7"}},
      {tmp / "self/VMW2024_05_08_10_00I%8#8", {}},
  };
  for (const auto& t : cases) {
    TBackupsCatalogue c;
    std::string error;
    ASSERT_TRUE(ScanBackupsFolder(t.Folder, true, c, error)) << t.Folder << ": " << error;
    ASSERT_EQ(c.BackupsObjects.size(), 1u);
    EXPECT_EQ(ChainFolders(*c.BackupsObjects[0]), t.Chain) << t.Folder;
  }
  // Another VM's backup stays an empty parent of unknown kind.
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp / ("b/" + Diff2), true, c, error));
  const TRestoreBackupInfo* p = c.BackupsObjects[0]->Parent();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->BackupFiles.empty());
  EXPECT_EQ(p->BackupDetails.BackupKind, bckkUnknown);

  // Scanned together, the pair naming each other links one way only (higher numbers rest on
  // lower ones); the lower one reads its named parent from disk and stops where it came from.
  ASSERT_TRUE(ScanBackupsFolder(tmp / "loop", true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 2u);
  EXPECT_EQ(c.BackupsObjects[1]->Parent(), c.BackupsObjects[0].get());
  EXPECT_EQ(ChainFolders(*c.BackupsObjects[0]), std::vector<std::string>{"VMW2024_05_07_10_00I%7#6"});
}

TEST(BackupsCatalogue, EqualNumbersNamingEachOtherDoNotCloseACycle) {
  TTempFolder tmp("catalogue");
  // Two simple folders (number 0 both) each naming the other as its parent.
  MakeBackup(tmp.Path(), "x", bckkIncr, tmp / "y");
  MakeBackup(tmp.Path(), "y", bckkIncr, tmp / "x");
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path(), true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 2u);
  // One scanned link; the other would close a cycle and is refused, so that backup reads its
  // parent from disk, which ends at the folder it started from.
  EXPECT_EQ(c.BackupsObjects[0]->Parent(), c.BackupsObjects[1].get());
  EXPECT_EQ(ChainFolders(*c.BackupsObjects[1]), std::vector<std::string>{"x"});
  EXPECT_EQ(ChainFolders(*c.BackupsObjects[0]), (std::vector<std::string>{"y", "x"}));
}

TEST(BackupsCatalogue, OrderByVMPathNumberAndDateWithAGroupPerChangeOfVM) {
  TTempFolder tmp("catalogue");
  // Same number twice: the later date sorts last.
  MakeBackup(tmp / "web", "VMW2024_05_09_10_00F%5", bckkFull);
  MakeBackup(tmp / "web2", "VMW2024_05_01_10_00F%5", bckkFull);
  // Same path, another instance id: sorted in by number, each change of VM a new group.
  TVMInfo twin = SampleVM();
  twin.VMInstanceID = "5011ffff";
  MakeBackup(tmp / "twin", "VMW2024_05_01_10_00F%6", bckkFull, "", twin);
  MakeBackup(tmp / "web", "VMW2024_05_01_10_00F%7", bckkFull);
  // Another path sorts by path, ahead of "[ds1] web/web.vmx".
  MakeBackup(tmp / "db", Full1, bckkFull, "", OtherSampleVM());
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path(), true, c, error)) << error;
  std::vector<std::string> groups;
  std::vector<std::int32_t> numbers;
  for (const auto& g : c.Tree) {
    groups.push_back(g.Text + "/" + std::to_string(g.Children.size()));
    for (const auto& n : g.Children) numbers.push_back(n.Data->BackupNumber);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"db/1", "web/2", "web/1", "web/1"}));
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 5, 5, 6, 7}));
  EXPECT_EQ(c.Tree[1].Children[0].Text.substr(0, 10), "2024.05.01");
  EXPECT_EQ(c.Tree[2].Children[0].Data->BackupDetails.VMInfo.VMInstanceID, "5011ffff");
}

TEST(BackupsCatalogue, DamagedInfoFilesAreLeftOut) {
  TTempFolder tmp("catalogue");
  MakeBackup(tmp.Path(), "good", bckkFull);
  WriteWholeFile(tmp / "bad/Brontavex.bin", "DRAV Brontavex Info #1.00;\x01\x02 truncated");
  WriteWholeFile(tmp / "empty/Brontavex_X.bin", "");
  // A container name reaching out of the folder is refused by the reader, so the scan skips it.
  {
    TFilesForBackup files = SampleDisks();
    files[0].BackupFileName = "../web.vmdk";
    TBackupDetails d;
    d.VMInfo = SampleVM();
    d.BackupKind = bckkFull;
    std::string e;
    fs::create_directories(tmp / "escape");
    TBackupInfo::SaveBackupInfo("", tmp / "escape/Brontavex.bin", files, d, e);
  }
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp.Path(), true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  EXPECT_EQ(fs::path(c.BackupsObjects[0]->Folder).filename(), "good");

  fs::remove_all(tmp / "good");
  EXPECT_FALSE(ScanBackupsFolder(tmp.Path(), true, c, error));
  EXPECT_EQ(error, "None backup found in specified folder \"" + tmp.Path() + "\"");
  EXPECT_TRUE(c.BackupsObjects.empty());
  EXPECT_TRUE(c.Tree.empty());
}

TEST(BackupsCatalogue, MissingFolderOrPlainFile) {
  TTempFolder tmp("catalogue");
  WriteWholeFile(tmp / "file", "x");
  TBackupsCatalogue c;
  std::string error;
  for (const std::string& f : {tmp / "none", tmp / "file"}) {
    EXPECT_FALSE(ScanBackupsFolder(f, false, c, error));
    EXPECT_EQ(error, "Folder \"" + f + "\" not exists");
  }
}

TEST(BackupsCatalogue, StandAloneDisksOfEveryFormatInConversionModeOnly) {
  TTempFolder tmp("catalogue");
  const std::string root = tmp / "disks";
  fs::create_directories(root + "/sub");
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", root + "/disk1.VMDK", "3M"}), 0);
  WriteWholeFile(root + "/notes.txt", "hello");
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vpc", "-o", "subformat=fixed,force_size=on", root + "/sub/b.vhd", "2M"}), 0);
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "qcow2", root + "/sub/a.qcow2", "4M"}), 0);
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "qcow2", "-F", "qcow2", "-b", "a.qcow2", root + "/sub/C.qcow2"}), 0);
  WriteWholeFile(root + "/sub/d.raw", std::string(8192, '\0'));
  WriteWholeFile(root + "/sub/e.img", std::string(4096, '\0'));
  // A folder without disks leads nowhere and gets no node.
  fs::create_directories(root + "/nothing/deeper");
  WriteWholeFile(root + "/nothing/readme.txt", "x");

  TBackupsCatalogue c;
  std::string error;
  EXPECT_FALSE(ScanBackupsFolder(root, true, c, error));
  EXPECT_EQ(error, "None backup found in specified folder \"" + root + "\"");

  ASSERT_TRUE(ScanBackupsFolder(root, false, c, error)) << error;
  EXPECT_TRUE(c.ConvertStandAloneDisk);
  ASSERT_EQ(c.Tree.size(), 1u);
  const TBackupsTreeNode& top = c.Tree[0];
  EXPECT_EQ(top.Text, root);
  EXPECT_EQ(top.ImageIndex, btiFolder);
  EXPECT_EQ(top.SelectedIndex, btiFolderOpen);
  EXPECT_TRUE(top.Expanded);
  EXPECT_EQ(ChildTexts(top), std::vector<std::string>{"sub"});
  EXPECT_EQ(c.SelectedNode(), &top);

  const TRestoreBackupInfo& d1 = *top.Data;
  EXPECT_EQ(d1.FileName, "X");
  EXPECT_FALSE(d1.BackupIsValid);
  EXPECT_EQ(d1.BackupDetails.VMInfo.VMName, root);
  ASSERT_EQ(d1.BackupFiles.size(), 1u);
  EXPECT_EQ(d1.BackupFiles[0].DiskFileName, "disk1");
  EXPECT_EQ(d1.BackupFiles[0].BackupFileName, "disk1.VMDK");
  EXPECT_EQ(d1.BackupFiles[0].RootDiskFileName, root + "/disk1.VMDK");
  EXPECT_EQ(d1.BackupFiles[0].CapacitykB_x64, 3072);

  const TRestoreBackupInfo& sub = *top.Children[0].Data;
  std::vector<std::string> names;
  std::vector<std::int64_t> capacities;
  for (const auto& f : sub.BackupFiles) {
    names.push_back(f.BackupFileName);
    capacities.push_back(f.CapacitykB_x64);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a.qcow2", "b.vhd", "C.qcow2", "d.raw", "e.img"}));
  EXPECT_EQ(capacities, (std::vector<std::int64_t>{4096, 2048, 4096, 8, 4}));
  EXPECT_NE(sub.BackupFiles[2].ParentFileName.find("a.qcow2"), std::string::npos);
  EXPECT_EQ(sub.BackupFiles[0].ParentFileName, "");
}

TEST(BackupsCatalogue, DamagedDiskFileKeepsItsRowWithoutCapacityAndEmptyFolderFails) {
  TTempFolder tmp("catalogue");
  WriteWholeFile(tmp / "x/broken.qcow2", "QFI\xfb not really");
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(tmp / "x", false, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  ASSERT_EQ(c.BackupsObjects[0]->BackupFiles.size(), 1u);
  EXPECT_EQ(c.BackupsObjects[0]->BackupFiles[0].CapacitykB_x64, 0);

  fs::create_directories(tmp / "empty/sub");
  EXPECT_FALSE(ScanBackupsFolder(tmp / "empty", false, c, error));
  EXPECT_EQ(error, "None backup / virtual disks found in specified folder \"" + tmp / "empty" + "\"");
  EXPECT_TRUE(c.Tree.empty());
  EXPECT_TRUE(c.BackupsObjects.empty());
}
