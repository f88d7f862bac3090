// The restore wizard's catalogue over real backup folders and disk files.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "engine/backupinfo/BackupInfo.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/BackupsCatalogue.h"
#include "wizards/model/RestoreGrid.h"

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
  TParentWalk walk(B);
  for (const TRestoreBackupInfo* p = walk.Next(); p && names.size() < 300; p = walk.Next())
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

// An info file states each disk's used size: two of the largest a stored header may state
// (2^62 B) pass 2^63 together, and the node shows the sum held at the top, not below zero.
TEST(BackupsCatalogue, UsedSizesPastTheByteRangeTogetherShowAtTheTop) {
  TTempFolder tmp("catalogue");
  TFilesForBackup disks = SampleDisks();
  disks.push_back(disks[0]);
  disks[1].DiskFileName = disks[1].RootDiskFileName = "[ds1] web/web_1.vmdk";
  disks[1].DeviceKey = 2001;
  disks[1].BackupFileName = "web_1.vmdk";
  disks[1].Files = {{"web_1.vmdk", 512}};
  for (TFileForBackup& d : disks) d.UsedSizeB_x64 = std::int64_t{1} << 62;
  const std::string folder = tmp / Full1;
  fs::create_directories(folder);
  SaveBackupInfoOf(folder, "", bckkFull, disks, TDateTime::Encode(2024, 5, 1, 10, 0));
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(folder, true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  EXPECT_EQ(BackupNodeText(*c.BackupsObjects[0]), "2024.05.01 / 10:00, Full, 8388608 TB");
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
    d.SnapshotVMConfigXML = "<snap/>";
    d.BackupKind = bckkFull;
    WriteBackupInfoAsIs(tmp / "escape/Brontavex.bin", files, d);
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

// Links leading back to a folder walked already (a copy with relative links, a share mounted
// inside itself) made each walk list it again at every level: here 205 backups of 4 and 41
// folders of loose disks of 1; 200 links of each kind took 110 s. Each folder is walked once,
// where it is first reached, a linked one included.
TEST(BackupsCatalogue, FoldersReachedAgainThroughLinksAreWalkedOnce) {
  constexpr int Links = 40;
  TTempFolder tmp("catalogue");
  const std::string root = tmp / "backups";
  MakeRotatedChain(root);
  const std::string elsewhere = MakeBackup(tmp.Path(), "VMW2024_05_09_10_00F%9", bckkFull, "", OtherSampleVM());
  fs::create_directory_symlink(elsewhere, root + "/linked");
  fs::create_directory_symlink(root + "/" + Full1, root + "/same as full");
  for (int i = 0; i < Links; ++i) fs::create_directory_symlink("..", root + "/" + Full1 + "/up" + std::to_string(i));
  for (int i = 0; i < Links; ++i) fs::create_directory_symlink(".", root + "/here" + std::to_string(i));

  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(root, true, c, error)) << error;
  EXPECT_EQ(c.Work.InfoReads, 4u);
  ASSERT_EQ(c.BackupsObjects.size(), 4u);
  std::vector<std::string> folders;
  for (const auto& b : c.BackupsObjects) folders.push_back(fs::path(b->Folder).filename().string());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{Full1, Diff2, Incr3, "linked"}));

  const std::string disks = tmp / "disks";
  fs::create_directories(disks + "/sub");
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "qcow2", disks + "/sub/a.qcow2", "4M"}), 0);
  for (int i = 0; i < Links; ++i) fs::create_directory_symlink("..", disks + "/sub/up" + std::to_string(i));
  for (int i = 0; i < Links; ++i) fs::create_directory_symlink(".", disks + "/here" + std::to_string(i));
  ASSERT_TRUE(ScanBackupsFolder(disks, false, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 1u);
  EXPECT_EQ(c.BackupsObjects[0]->Folder, disks + "/sub");
  ASSERT_EQ(c.Tree.size(), 1u);
  EXPECT_EQ(ChildTexts(c.Tree[0]), std::vector<std::string>{"sub"});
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

namespace {

// Hostile catalogues whose info files name parents so that a scan could do far more work than
// there are files: each builds its shape at size N below ARoot (sizes may share ARoot) and
// returns the folder to scan.
struct THostileShape {
  const char* Name;
  std::function<std::string(const std::string& ARoot, int N)> Make;
  // At both sizes: the number of parents of the backup whose folder and file name sort first,
  // and of all backups together (as the walk rules give them; the figures of the plain walk).
  std::size_t FirstChain[2], AllChains[2];
};

// N info files in one folder, copies of one incremental's that names that folder as parent.
std::string SelfParentCopies(const std::string& ARoot, int N) {
  const std::string folder = ARoot + "/n" + std::to_string(N) + "/VMW2024_05_08_10_00I%8#7";
  fs::create_directories(folder);
  SaveSampleBackupInfo(folder, "00000", bckkIncr, folder);
  for (int i = 1; i < N; ++i) {
    char id[12];
    std::snprintf(id, sizeof id, "%05d", i);
    fs::copy_file(folder + "/Brontavex00000.bin", folder + "/Brontavex" + id + ".bin");
  }
  return ARoot + "/n" + std::to_string(N);
}

// N backups in sub-folders, all resting on one chain of 100 incrementals outside the scanned
// folder (a full at its far end).
std::string SharedOutsideChain(const std::string& ARoot, int N) {
  std::string parent = ARoot + "/chain/c100";
  if (!fs::exists(parent)) {
    parent.clear();
    for (int k = 1; k <= 100; ++k)
      parent = MakeBackup(ARoot + "/chain", "c" + std::to_string(k), k == 1 ? bckkFull : bckkIncr, parent);
  }
  const std::string scan = ARoot + "/scan" + std::to_string(N);
  for (int i = 0; i < N; ++i) MakeBackup(scan, "b" + std::to_string(i), bckkIncr, parent);
  return scan;
}

// N scanned folders of equal number, each naming the next as parent, the last the first.
std::string RingInside(const std::string& ARoot, int N) {
  const std::string scan = ARoot + "/scan" + std::to_string(N);
  for (int i = 0; i < N; ++i) MakeBackup(scan, "r" + std::to_string(i), bckkIncr, scan + "/r" + std::to_string((i + 1) % N));
  return scan;
}

// N scanned backups each entering a ring of 2N folders outside at its own place.
std::string EntriesIntoOutsideRing(const std::string& ARoot, int N) {
  const int ring = 2 * N;
  const std::string out = ARoot + "/ring" + std::to_string(N), scan = ARoot + "/scan" + std::to_string(N);
  for (int k = 0; k < ring; ++k)
    MakeBackup(out, "o" + std::to_string(k), bckkIncr, out + "/o" + std::to_string((k + 1) % ring));
  for (int i = 0; i < N; ++i) MakeBackup(scan, "e" + std::to_string(i), bckkIncr, out + "/o" + std::to_string(2 * i));
  return scan;
}

std::size_t ChainLength(const TRestoreBackupInfo& B) { return ChainFolders(B).size(); }

}  // namespace

// The scan's work follows the files and folders there are: four times the input gives about
// four times the work (counted, not timed), whatever the parents named, and every backup still
// gets the chain of parents the walk rules give it (at most 100, never a folder twice).
TEST(BackupsCatalogue, HostileParentNamesCostWorkInProportionToTheInput) {
  const THostileShape shapes[] = {
      // Each copy rests on the next; the last one would close the ring and reads nothing.
      {"self-parent copies", SelfParentCopies, {39, 159}, {780, 12720}},
      {"shared outside chain", SharedOutsideChain, {100, 100}, {4000, 16000}},
      // Scanned links as far as they close no ring, then the parents read from disk.
      {"ring inside", RingInside, {48, 199}, {2340, 28720}},
      // Each entry walks the ring outside until its start comes round or the limit.
      {"entries into an outside ring", EntriesIntoOutsideRing, {80, 100}, {3200, 16000}},
  };
  for (const auto& shape : shapes) {
    std::uint64_t work[2] = {};
    const int sizes[2] = {40, 160};
    TTempFolder tmp("catalogue");
    for (int s = 0; s < 2; ++s) {
      const std::string folder = shape.Make(tmp.Path(), sizes[s]);
      TBackupsCatalogue c;
      std::string error;
      ASSERT_TRUE(ScanBackupsFolder(folder, true, c, error)) << shape.Name << ": " << error;
      ASSERT_EQ(c.BackupsObjects.size(), static_cast<std::size_t>(sizes[s])) << shape.Name;
      // Folder names sort the list; the first one's chain is known.
      const TRestoreBackupInfo* first = nullptr;
      for (const auto& b : c.BackupsObjects)
        if (!first || b->Folder + b->FileName < first->Folder + first->FileName) first = b.get();
      EXPECT_EQ(ChainLength(*first), shape.FirstChain[s]) << shape.Name << " n=" << sizes[s];
      std::size_t all = 0;
      for (const auto& b : c.BackupsObjects) all += ChainLength(*b);
      EXPECT_EQ(all, shape.AllChains[s]) << shape.Name << " n=" << sizes[s];
      // Every info file at most once, the scanned ones and the outside ones alike.
      EXPECT_LE(c.Work.InfoReads, static_cast<std::uint64_t>(3 * sizes[s] + 100)) << shape.Name;
      work[s] = c.Work.InfoReads + c.Work.LinkSteps + c.Work.ChainSteps;
      // A second scan starts afresh.
      ASSERT_TRUE(ScanBackupsFolder(folder, true, c, error));
      EXPECT_EQ(c.Work.InfoReads + c.Work.LinkSteps + c.Work.ChainSteps, work[s]) << shape.Name;
    }
    EXPECT_LE(work[1], 5 * work[0]) << shape.Name << ": " << work[0] << " -> " << work[1];
  }
}

TEST(BackupsCatalogue, BackupsOnOneOutsideChainShareItsParentsReadOnce) {
  TTempFolder tmp("catalogue");
  const std::string folder = SharedOutsideChain(tmp.Path(), 30);
  TBackupsCatalogue c;
  std::string error;
  ASSERT_TRUE(ScanBackupsFolder(folder, true, c, error)) << error;
  ASSERT_EQ(c.BackupsObjects.size(), 30u);
  EXPECT_EQ(c.Work.InfoReads, 30u + 100u);
  EXPECT_EQ(c.ReadParents.size(), 100u);
  std::vector<std::string> expected;
  for (int k = 100; k >= 1; --k) expected.push_back("c" + std::to_string(k));
  for (const auto& b : c.BackupsObjects) {
    EXPECT_EQ(b->Parent(), c.BackupsObjects[0]->Parent());
    EXPECT_EQ(ChainFolders(*b), expected);
  }
}

namespace {

// N backups in a ring, each naming the next as "<folder>/.", a name no scanned folder has: each
// walks the ring from disk until its own folder comes round or the limit stops it. Each info
// file carries AFiller bytes of configuration.
std::string RingReadFromDisk(const std::string& ARoot, int N, std::size_t AFiller) {
  const std::string scan = ARoot + "/ring" + std::to_string(N);
  for (int i = 0; i < N; ++i) {
    const std::string folder = scan + "/r" + std::to_string(i);
    fs::create_directories(folder);
    SaveSampleBackupInfo(folder, "", bckkIncr, scan + "/r" + std::to_string((i + 1) % N) + "/.", SampleVM(), AFiller);
  }
  return scan;
}

}  // namespace

// Wherever a chain starts, it shares the parents read from disk: one object per folder, so the
// memory follows the info files there are, while every chain stays as the walk rules give it.
TEST(BackupsCatalogue, ParentsReadFromDiskAreOneObjectPerFolderWhereverChainsStart) {
  TTempFolder tmp("catalogue");
  const struct {
    int N;
    int Chain;  // the own folder comes round, or the limit
  } cases[] = {{40, 39}, {130, TRestoreBackupInfo::MaxParents}};
  for (const auto& t : cases) {
    const std::string folder = RingReadFromDisk(tmp.Path(), t.N, 16384);
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) bytes += e.file_size();
    TBackupsCatalogue c;
    std::string error;
    THeapPeak heap;
    ASSERT_TRUE(ScanBackupsFolder(folder, true, c, error)) << error;
    const std::int64_t peak = heap.Peak();
    ASSERT_EQ(c.BackupsObjects.size(), static_cast<std::size_t>(t.N));
    for (const auto& b : c.BackupsObjects) {
      const int own = std::stoi(fs::path(b->Folder).filename().string().substr(1));
      std::vector<std::string> expected, chain;
      for (int k = 1; k <= t.Chain; ++k) expected.push_back(folder + "/r" + std::to_string((own + k) % t.N) + "/.");
      TParentWalk walk(*b);
      for (const TRestoreBackupInfo* p = walk.Next(); p && chain.size() < 300; p = walk.Next())
        chain.push_back(p->Folder);
      ASSERT_EQ(chain, expected) << b->Folder;
    }
    EXPECT_EQ(c.ReadParents.size(), static_cast<std::size_t>(t.N));
    EXPECT_EQ(c.Work.InfoReads, 2u * t.N);
    // The scanned backups and their parents each hold their info once, beside what one read needs.
    EXPECT_LE(peak, static_cast<std::int64_t>(3 * bytes)) << "n=" << t.N << ", info files " << bytes << " B";
    // At most one walk of the limit per backup.
    EXPECT_LE(c.Work.ChainSteps, static_cast<std::uint64_t>(t.N) * TRestoreBackupInfo::MaxParents);
  }
}

// Many children may name one parent directory each in their own way (a path through its own
// sub-folders and back, links of other names): its info file is read and kept once, while each
// chain still shows the parent as its child names it, with what that name says of it.
TEST(BackupsCatalogue, OneParentNamedManyWaysIsReadOnceAndShownAsEachChildNamesIt) {
  TTempFolder tmp("catalogue");
  const std::string full = tmp / ("out/" + Full1);
  fs::create_directories(full);
  SaveSampleBackupInfo(full, "", bckkFull, "", SampleVM(), 1 << 20);
  struct TSpelling {
    std::string Folder;
    std::string Row;  // the parent's row in the child's grid
  };
  std::vector<TSpelling> spellings = {
      {full, "2024.05.01 / 10:00, Full"},
      {full + "/", "2024.05.01 / 10:00, Full"},
      {tmp / "out/VMW2024_05_09_10_00F%9", "2024.05.09 / 10:00, Full"},
      {tmp / ("out/" + Full1 + "_WRONG"), "2024.05.01 / 10:00, Full - INVALID"},
  };
  fs::create_directory_symlink(full, spellings[2].Folder);
  fs::create_directory_symlink(full, spellings[3].Folder);
  for (int i = 0; i < 64; ++i) {
    const std::string sub = "s/" + std::to_string(i);
    fs::create_directories(full + "/" + sub);
    spellings.push_back({full + "/" + sub + "/../..", "<unknown datetime>, Full"});
  }
  for (std::size_t i = 0; i < spellings.size(); ++i)
    MakeBackup(tmp / "scan", "i" + std::to_string(i), bckkIncr, spellings[i].Folder);
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.Path()))
    if (e.is_regular_file()) bytes += e.file_size();

  TBackupsCatalogue c;
  std::string error;
  THeapPeak heap;
  ASSERT_TRUE(ScanBackupsFolder(tmp / "scan", true, c, error)) << error;
  const std::int64_t peak = heap.Peak();
  ASSERT_EQ(c.BackupsObjects.size(), spellings.size());
  EXPECT_EQ(c.Work.InfoReads, spellings.size() + 1);
  // Reading the parent costs a few times its size, once; kept once per name it would cost that
  // size 68 times over.
  EXPECT_LE(peak, static_cast<std::int64_t>(8 * bytes)) << "info files " << bytes << " B";
  for (const auto& scanned : c.BackupsObjects) {
    const TRestoreBackupInfo& b = *scanned;
    const std::size_t i = std::stoul(fs::path(b.Folder).filename().string().substr(1));
    ASSERT_LT(i, spellings.size());
    ASSERT_NE(b.Parent(), nullptr) << spellings[i].Folder;
    const TRestoreBackupInfo& p = *b.Parent();
    EXPECT_EQ(p.Folder, WithoutTrailingDelimiter(spellings[i].Folder));
    EXPECT_EQ(ChainFolders(b).size(), 1u) << p.Folder;
    EXPECT_EQ(p.Content().BackupFiles.size(), SampleDisks().size()) << p.Folder;
    EXPECT_EQ(p.Content().BackupDetails.VMInfo.VMName, SampleVM().VMName) << p.Folder;
    const TRestoreDisplayList rows = FillBackupDetailsGrid(scanned.get(), false);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1].Text, spellings[i].Row) << p.Folder;
    EXPECT_EQ(rows[1].Hint, p.Folder);
    EXPECT_EQ(rows[2].Text.substr(rows[2].Text.find(',')), ", Incremental") << p.Folder;
  }
}
