// Opening stored disk chains made by qemu-img, the way the restore wizard selects them.
#include <gtest/gtest.h>

#include <filesystem>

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

TRestoreDisksArray Selected(std::initializer_list<std::string> ANames) {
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
