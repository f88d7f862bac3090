// Opening stored disk chains made by qemu-img, the way the restore wizard selects them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/support/HeapPeak.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/StoredDiskChain.h"

namespace fs = std::filesystem;

namespace {

struct TScriptedPrompts : TChainOpenPrompts {
  std::vector<std::string> Passwords;  // answers, in order; none left: cancel
  bool Locate = false;
  std::string Chosen;
  int PasswordQuestions = 0;
  std::vector<std::string> LocateQuestions;
  std::vector<std::string> Shown;
  void ShowOpening(const std::string& AText) override { Shown.push_back(AText); }
  bool AskPassword(const std::string&, const std::string&, std::string& APassword) override {
    if (PasswordQuestions >= static_cast<int>(Passwords.size())) return false;
    APassword = Passwords[PasswordQuestions++];
    return true;
  }
  bool AskLocate(const std::string& AQuestion) override {
    LocateQuestions.push_back(AQuestion);
    return Locate;
  }
  bool ChooseFile(const std::string&, const std::string&, std::string& AChosen) override {
    AChosen = Chosen;
    return !Chosen.empty();
  }
};

TRestoreBackupInfo Backup(const std::string& AFolder) {
  return TRestoreBackupInfo(AFolder, "Brontavex.bin", {}, {}, true, 1);
}

TRestoreDisksArray Selected(const std::vector<std::string>& ANames) {
  TRestoreDisksArray disks;
  for (const auto& n : ANames) {
    TRestoreDiskInfo d;
    d.BackupInfo.BackupFileName = n;
    disks.push_back(std::move(d));
  }
  return disks;
}

void Qcow2(const std::string& AFile, const std::string& ABacking = "", const std::string& ASize = "1M") {
  std::vector<std::string> args{"-q", "-f", "qcow2"};
  if (!ABacking.empty()) args.insert(args.end(), {"-F", "qcow2", "-b", ABacking});
  args.push_back(AFile);
  if (ABacking.empty()) args.push_back(ASize);
  ASSERT_EQ(QemuImg("create", args), 0) << AFile;
}

// ARoot/full/d.qcow2 <- ARoot/incr/d.qcow2 (relative backing "../full/d.qcow2").
void MakeTwoFolderChain(const std::string& ARoot) {
  fs::create_directories(ARoot + "/full");
  fs::create_directories(ARoot + "/incr");
  // 128 KiB of data at the start of a 1 MiB disk.
  WriteWholeFile(ARoot + "/full/d.raw", std::string(128 * 1024, '\x07') + std::string(896 * 1024, '\0'));
  ASSERT_EQ(QemuImgConvert({"-q", "-f", "raw", "-O", "qcow2", ARoot + "/full/d.raw", ARoot + "/full/d.qcow2"}), 0);
  fs::remove(ARoot + "/full/d.raw");
  Qcow2(ARoot + "/incr/d.qcow2", "../full/d.qcow2");
}

}  // namespace

TEST(StoredDiskChain, RelativeParentResolvesFromTheChildAndIsMeasured) {
  TTempFolder tmp("chain");
  MakeTwoFolderChain(tmp.Path());
  TScriptedPrompts prompts;
  TRestoreDisksArray disks = Selected({"d.qcow2"});
  std::string error;
  // Opened from elsewhere: the working folder must play no part.
  const fs::path cwd = fs::current_path();
  fs::current_path("/");
  const bool ok = OpenSelectedDiskChains(Backup(tmp / "incr"), disks, prompts, error);
  fs::current_path(cwd);
  ASSERT_TRUE(ok) << error;
  ASSERT_EQ(disks[0].Disk.size(), 2u);
  EXPECT_EQ(disks[0].Disk[1]->FileName, tmp / "full/d.qcow2");
  EXPECT_EQ(disks[0].Disk[0]->Parent, disks[0].Disk[1].get());
  EXPECT_EQ(prompts.Shown, (std::vector<std::string>{"d.qcow2", "[2] : d.qcow2"}));

  std::atomic<bool> abort{false};
  std::int64_t used = 0;
  bool aborted = true;
  ASSERT_TRUE(MeasureDiskUsedSpace(*disks[0].Disk[0], abort, {}, used, aborted, error)) << error;
  EXPECT_FALSE(aborted);
  EXPECT_EQ(used, 128 * 1024);
  abort = true;
  EXPECT_FALSE(MeasureDiskUsedSpace(*disks[0].Disk[0], abort, {}, used, aborted, error));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(error, "Aborted");
  EXPECT_EQ(used, -1);

  ClearSelectedBackupDisks(disks);
  EXPECT_TRUE(disks.empty());
}

TEST(StoredDiskChain, MovedParentIsFoundThroughTheSearchFolders) {
  TTempFolder tmp("chain");
  MakeTwoFolderChain(tmp / "old");
  // The child's recorded parent no longer exists where it points; the backup folders moved
  // together into another root, which is the folder above the selected backup.
  fs::create_directories(tmp / "new");
  fs::rename(tmp / "old/full", tmp / "new/full");
  fs::rename(tmp / "old/incr", tmp / "new/incr");
  fs::create_directories(tmp / "old/full");  // the old place stays, empty
  TScriptedPrompts prompts;
  TRestoreDisksArray disks = Selected({"d.qcow2"});
  std::string error;
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(tmp / "new/incr"), disks, prompts, error)) << error;
  ASSERT_EQ(disks[0].Disk.size(), 2u);
  EXPECT_TRUE(prompts.LocateQuestions.empty());
}

TEST(StoredDiskChain, MissingFileAsksToLocateItAndDecliningLeavesNothing) {
  TTempFolder tmp("chain");
  MakeTwoFolderChain(tmp / "a");
  fs::create_directories(tmp / "elsewhere");
  fs::rename(tmp / "a/full/d.qcow2", tmp / "elsewhere/d.qcow2");
  TScriptedPrompts prompts;
  TRestoreDisksArray disks = Selected({"d.qcow2"});
  std::string error = "x";
  EXPECT_FALSE(OpenSelectedDiskChains(Backup(tmp / "a/incr"), disks, prompts, error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(disks[0].Disk.empty());
  ASSERT_EQ(prompts.LocateQuestions.size(), 1u);
  EXPECT_NE(prompts.LocateQuestions[0].find("Parent disk file not exists \""), std::string::npos);
  EXPECT_NE(prompts.LocateQuestions[0].find("\r\n\r\nDo you want open required disk file by dialog?"),
            std::string::npos);

  prompts.Locate = true;
  prompts.Chosen = tmp / "elsewhere/whatever.qcow2";  // only its folder counts
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(tmp / "a/incr"), disks, prompts, error)) << error;
  EXPECT_EQ(disks[0].Disk.back()->FileName, tmp / "elsewhere/d.qcow2");
}

TEST(StoredDiskChain, ExtensionsAndUnsupportedFiles) {
  TTempFolder tmp("chain");
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", tmp / "disk1.VMDK", "1M"}), 0);
  ASSERT_EQ(QemuImg("create", {"-q", "-f", "raw", tmp / "r.img", "64k"}), 0);
  WriteWholeFile(tmp / "notes.txt", "x");
  TScriptedPrompts prompts;
  std::string error;
  TRestoreDisksArray disks = Selected({"disk1.VMDK", "r.img"});
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error)) << error;
  EXPECT_EQ(disks[0].Disk[0]->ClassName(), "TReadVirtualDisk_VMDK");
  EXPECT_EQ(disks[1].Disk[0]->ClassName(), "TReadVirtualDisk_RAW");
  EXPECT_EQ(prompts.Shown, (std::vector<std::string>{"1 of 2 : disk1.VMDK", "2 of 2 : r.img"}));

  disks = Selected({"disk1.VMDK", "notes.txt"});
  EXPECT_FALSE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error));
  EXPECT_EQ(error, "Unsupported type of virtual disk file \".txt\"");
  EXPECT_TRUE(disks[0].Disk.empty());
}

TEST(StoredDiskChain, OnePasswordServesEveryFile) {
  TTempFolder tmp("chain");
  ASSERT_EQ(QemuImg("create", {"-q", "--object", "secret,id=s0,data=p\xc3\xa4sswort", "-f", "qcow2", "-o",
                               "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10", tmp / "base.qcow2", "1M"}),
            0);
  ASSERT_EQ(QemuImg("create", {"-q", "--object", "secret,id=s0,data=p\xc3\xa4sswort", "-f", "qcow2", "-o",
                               "encrypt.format=luks,encrypt.key-secret=s0,encrypt.iter-time=10", "-F", "qcow2", "-b", "base.qcow2",
                               tmp / "top.qcow2"}),
            0);
  TScriptedPrompts prompts;
  prompts.Passwords = {"wrong", "p\xc3\xa4sswort"};
  TRestoreDisksArray disks = Selected({"top.qcow2"});
  std::string error;
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error)) << error;
  EXPECT_EQ(disks[0].Disk.size(), 2u);
  EXPECT_EQ(prompts.PasswordQuestions, 2);

  // Cancelling the question leaves the open failure as the error and nothing selected.
  TScriptedPrompts cancel;
  disks = Selected({"top.qcow2"});
  EXPECT_FALSE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, cancel, error));
  EXPECT_NE(error.find("Open disk file \"" + tmp / "top.qcow2" + "\" fail : "), std::string::npos) << error;
  EXPECT_TRUE(disks[0].Disk.empty());
}

TEST(StoredDiskChain, ChainOf101FilesOpensAndA102ndFails) {
  TTempFolder tmp("chain");
  Qcow2(tmp / "c0.qcow2", "", "64k");
  for (int i = 1; i <= 101; ++i)
    Qcow2(tmp / ("c" + std::to_string(i) + ".qcow2"), "c" + std::to_string(i - 1) + ".qcow2");
  TScriptedPrompts prompts;
  std::string error;
  TRestoreDisksArray disks = Selected({"c100.qcow2"});
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error)) << error;
  EXPECT_EQ(disks[0].Disk.size(), 101u);
  disks = Selected({"c101.qcow2"});
  EXPECT_FALSE(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error));
  EXPECT_EQ(error, "Virtual disks chain length > 100");
  EXPECT_TRUE(disks[0].Disk.empty());
}

// A backup listing one container many times, under any of its names (a hard link, a symbolic
// link), opens it once: every such disk holds the first one's readers, and the measure of that
// one stands for all. A copy of the file is a container of its own.
TEST(StoredDiskChain, DisksNamingOneContainerShareOneOpening) {
  TTempFolder tmp("chain");
  MakeTwoFolderChain(tmp.Path());
  const std::string incr = tmp / "incr";
  fs::create_hard_link(incr + "/d.qcow2", incr + "/link.qcow2");
  fs::create_symlink("d.qcow2", incr + "/sym.qcow2");
  fs::copy_file(incr + "/d.qcow2", incr + "/copy.qcow2");
  constexpr int Repeats = 100;
  std::vector<std::string> names;
  for (int i = 0; i < Repeats; ++i) names.push_back(i % 3 == 0 ? "d.qcow2" : i % 3 == 1 ? "link.qcow2" : "sym.qcow2");
  names.push_back("copy.qcow2");
  TScriptedPrompts prompts;
  TRestoreDisksArray disks = Selected(names);
  std::string error;
  const THeapPeak heap;
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(incr), disks, prompts, error)) << error;
  const std::int64_t peak = heap.Peak();

  const std::string n = std::to_string(Repeats + 1);
  EXPECT_EQ(prompts.Shown, (std::vector<std::string>{"1 of " + n + " : d.qcow2", "1 of " + n + " : [2] : d.qcow2",
                                                     n + " of " + n + " : copy.qcow2",
                                                     n + " of " + n + " : [2] : d.qcow2"}));
  const std::vector<std::size_t> first = FirstDisksOfChains(disks);
  std::set<const TReadVirtualDisk*> readers;
  for (std::size_t i = 0; i < disks.size(); ++i) {
    ASSERT_EQ(disks[i].Disk.size(), 2u) << i;
    for (const auto& r : disks[i].Disk) readers.insert(r.get());
    EXPECT_EQ(first[i], i < Repeats ? 0u : i) << i;
  }
  EXPECT_EQ(readers.size(), 4u);
  EXPECT_EQ(disks[0].Disk[0]->FileName, incr + "/d.qcow2");
  EXPECT_EQ(disks[Repeats].Disk[0]->FileName, incr + "/copy.qcow2");

  // The shared opening costs what two openings cost, however many disks name the file.
  TRestoreDisksArray two = Selected({"d.qcow2", "copy.qcow2"});
  const THeapPeak heapTwo;
  ASSERT_TRUE(OpenSelectedDiskChains(Backup(incr), two, prompts, error)) << error;
  EXPECT_LT(peak, 2 * heapTwo.Peak() + 64 * 1024);

  // Released disk by disk, the top first: the shared readers go with the last disk holding them.
  ClearSelectedBackupDisks(disks);
  EXPECT_TRUE(disks.empty());
}

// No file belongs to two links of a chain: descriptors naming one sparse file would each walk its
// tables. The named parent doing so fails the opening; a mere candidate is passed over.
TEST(StoredDiskChain, AParentUsingAFileOfTheChainIsRefused) {
  TTempFolder tmp("chain");
  fs::create_directories(tmp / "sub");
  fs::create_directories(tmp / "moved");
  for (const std::string f : {"s.vmdk", "own.vmdk", "moved/own.vmdk"})
    ASSERT_EQ(QemuImg("create", {"-q", "-f", "vmdk", tmp / f, "1M"}), 0);
  fs::create_hard_link(tmp / "s.vmdk", tmp / "link.vmdk");
  const auto descriptor = [](int ACID, const std::string& AParent, const std::string& AExtent) {
    const std::string parent =
        AParent.empty() ? "parentCID=ffffffff\n" : "parentCID=1\nparentFileNameHint=\"" + AParent + "\"\n";
    return "# Disk DescriptorFile\nversion=1\nCID=" + std::to_string(ACID) + "\n" + parent +
           "createType=\"monolithicSparse\"\nRW 2048 SPARSE \"" + AExtent + "\"\n";
  };
  WriteWholeFile(tmp / "base.vmdk", descriptor(1, "", "s.vmdk"));
  WriteWholeFile(tmp / "ownBase.vmdk", descriptor(1, "", "own.vmdk"));
  WriteWholeFile(tmp / "moved/base.vmdk", descriptor(1, "", "own.vmdk"));
  const std::string refused = "Parent disk file \"" + tmp / "base.vmdk" + "\" uses \"" + tmp / "s.vmdk" +
                              "\", a file already in the chain of \"" + tmp / "top.vmdk" + "\"";
  const struct {
    const char* Name;
    std::string Extent;  // of the child
    std::string Parent;  // as the child names it
    bool Opens;
    std::string Error;         // of a failed opening
    std::string OpenedParent;  // of an opened one
    int Questions;             // to locate the parent (answered with the folder "moved")
  } cases[] = {
      {"a parent of its own", "s.vmdk", "ownBase.vmdk", true, "", tmp / "ownBase.vmdk", 0},
      {"the named parent on the child's file", "s.vmdk", "base.vmdk", false, refused, "", 0},
      {"the named parent on another name of it", "link.vmdk", "base.vmdk", false, refused, "", 0},
      // Named in a folder where it is not, the parent is looked for beside the child: that one
      // is passed over, and the user locates the right one.
      {"a candidate on the child's file", "s.vmdk", "sub/base.vmdk", true, "", tmp / "moved/base.vmdk", 1},
  };
  for (const auto& c : cases) {
    WriteWholeFile(tmp / "top.vmdk", descriptor(2, c.Parent, c.Extent));
    TScriptedPrompts prompts;
    prompts.Locate = true;
    prompts.Chosen = tmp / "moved/any.vmdk";
    TRestoreDisksArray disks = Selected({"top.vmdk"});
    std::string error;
    EXPECT_EQ(OpenSelectedDiskChains(Backup(tmp.Path()), disks, prompts, error), c.Opens) << c.Name;
    EXPECT_EQ(error, c.Error) << c.Name;
    EXPECT_EQ(static_cast<int>(prompts.LocateQuestions.size()), c.Questions) << c.Name;
    if (!c.Opens) continue;
    ASSERT_EQ(disks[0].Disk.size(), 2u) << c.Name;
    EXPECT_EQ(disks[0].Disk[1]->FileName, c.OpenedParent) << c.Name;
  }
}
