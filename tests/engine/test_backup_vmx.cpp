// The ".vmx"/".vmxf" download into a backup, against the test host's datastore transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/BackupVMX.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"

namespace {

namespace fs = std::filesystem;

// Bytes a text transfer would spoil: CR LF, a NUL, UTF-8 and a high byte.
const std::string VmxText = std::string("config.version = \"8\"\r\ndisplayName = \"my vm #2\xC3\xA9\"\n") +
                            std::string("\0\xFF", 2) + "end\n";

// Each test gets its own test host, a server object connected to it, and an empty disk folder and
// backup folder, so files and transfer counts never carry over from one test to the next.
class BackupVMXTest : public ::testing::Test {
 protected:
  BackupVMXTest() : FServer(nullptr) {
    ConnectToTestHost(FServer, FHost);
    FDiskFolder = FTemp / "disks";
    FBackupFolder = FTemp / "backup";
    fs::create_directories(FDiskFolder);
    fs::create_directories(FBackupFolder);
  }
  // Needs a host with at least one datastore, since front() on an empty list is undefined.
  const TTestHostDatastore& Datastore() const { return FHost.Datastores().front(); }
  // A VM whose configuration lies at APath inside the first datastore.
  TVMInfo VM(const std::string& APath) const {
    TVMInfo vm;
    vm.VMName = "vm";
    vm.VMPath = "[" + Datastore().Name + "] " + APath;
    return vm;
  }
  void PutOnDatastore(const std::string& APath, const std::string& AData) const {
    WriteWholeFile(Datastore().Folder + "/" + APath, AData);
  }
  // FCreated is passed on as it is and keeps growing over several calls; a test that compares it
  // after more than one successful call has to clear it in between.
  bool Backup(const TVMInfo& AVM, const std::string& ABackupFolder, std::string& AError) {
    return BackupVMX(FServer, AVM, Datastore().Datacenter, FDiskFolder, ABackupFolder, FCreated, AError);
  }
  static std::vector<std::string> Entries(const std::string& AFolder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(AFolder)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no fixed order, so they are sorted to make lists
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Members are destroyed in reverse order, so FServer goes while the host it is connected to
  // still exists. Keep FHost above it.
  TTestHost FHost;
  TVMWServer FServer;
  TTempFolder FTemp{"backupvmx"};
  std::string FDiskFolder, FBackupFolder;
  std::vector<std::string> FCreated;
};

TEST_F(BackupVMXTest, CopiesBothFilesByteForByteIntoBothFolders) {
  // The folder name needs its blanks, "#" and "/" encoded in the URL.
  PutOnDatastore("my vm #2/my vm #2.vmx", VmxText);
  PutOnDatastore("my vm #2/my vm #2.vmxf", "<Foundry/>\n");
  std::string error;
  ASSERT_TRUE(Backup(VM("my vm #2/my vm #2.vmx"), FBackupFolder, error)) << error;
  for (const std::string& folder : {FDiskFolder, FBackupFolder}) {
    EXPECT_EQ(ReadWholeFile(folder + "/my vm #2.vmx"), VmxText) << folder;
    EXPECT_EQ(ReadWholeFile(folder + "/my vm #2.vmxf"), "<Foundry/>\n") << folder;
  }
  // The created list names the copy in the backup folder before the downloaded file in the disk
  // folder, and finishes the ".vmx" before the ".vmxf".
  EXPECT_EQ(FCreated, (std::vector<std::string>{FBackupFolder + "/my vm #2.vmx", FDiskFolder + "/my vm #2.vmx",
                                                 FBackupFolder + "/my vm #2.vmxf", FDiskFolder + "/my vm #2.vmxf"}));
}

TEST_F(BackupVMXTest, VMAtTheDatastoreRootWithoutVmxfLeavesNoVmxfBehind) {
  // No folder stands before the file name and no ".vmxf" is stored, so this covers an empty folder
  // part and the optional second file at once. A refused ".vmxf" must neither fail the backup nor
  // leave an empty file.
  PutOnDatastore("rootvm.vmx", VmxText);
  std::string error;
  ASSERT_TRUE(Backup(VM("rootvm.vmx"), FBackupFolder, error)) << error;
  EXPECT_EQ(Entries(FDiskFolder), std::vector<std::string>{"rootvm.vmx"});
  EXPECT_EQ(Entries(FBackupFolder), std::vector<std::string>{"rootvm.vmx"});
  EXPECT_EQ(FCreated, (std::vector<std::string>{FBackupFolder + "/rootvm.vmx", FDiskFolder + "/rootvm.vmx"}));
}

TEST_F(BackupVMXTest, RefusedDownloadsFailClearlyAndLeaveNothing) {
  PutOnDatastore("vm/vm.vmx", VmxText);
  std::string error;
  // The same 404 that is accepted for a ".vmxf" is an error for the ".vmx" itself.
  EXPECT_FALSE(Backup(VM("vm/missing.vmx"), FBackupFolder, error));
  EXPECT_EQ(error.rfind("Download missing.vmx fail : ", 0), 0u) << error;
  EXPECT_NE(error.find("404"), std::string::npos) << error;

  TestHostControl(FHost, "refusetransfers?on=1", true);
  EXPECT_FALSE(Backup(VM("vm/vm.vmx"), FBackupFolder, error));
  // The refusal is switched off before the checks, so that the host is back to normal whatever
  // they find.
  TestHostControl(FHost, "refusetransfers?on=0", true);
  EXPECT_EQ(error.rfind("Download vm.vmx fail : ", 0), 0u) << error;
  EXPECT_NE(error.find("401"), std::string::npos) << error;

  EXPECT_TRUE(Entries(FDiskFolder).empty());
  EXPECT_TRUE(Entries(FBackupFolder).empty());
  EXPECT_TRUE(FCreated.empty());
}

TEST_F(BackupVMXTest, PathsThatNameNoFileAreRefused) {
  // Dropping the first character of this prefix gives the case without an opening bracket; the
  // next case lacks the closing one.
  const std::string ds = "[" + Datastore().Name + "]";
  const struct {
    std::string Path, Error;
  } cases[] = {
      {"", "Undefined virtual machine path"},
      {ds.substr(1) + " vm/vm.vmx", "Unknown virtual machine path format"},
      {"[" + Datastore().Name + " vm/vm.vmx", "Unknown virtual machine path format"},
      {"[] vm/vm.vmx", "Datastore not specified"},
      {ds + " vm/", "FileName not specified"},
      // A name from the host that would leave the backup folder is refused, not rewritten.
      {ds + " vm/..", "Invalid file name \"..\""},
  };
  for (const auto& c : cases) {
    // The path is set by hand because VM() would put a well-formed datastore prefix before it. For
    // "vm/.." the part after the last slash is taken as the file name, so the refusal speaks of
    // the name and not of the folder.
    TVMInfo vm;
    vm.VMPath = c.Path;
    std::string error;
    EXPECT_FALSE(Backup(vm, FBackupFolder, error)) << c.Path;
    EXPECT_EQ(error, c.Error) << c.Path;
  }
  std::string error;
  // The empty fourth argument is the disk folder; its absence is reported as a missing backup
  // folder even though FBackupFolder is given.
  EXPECT_FALSE(BackupVMX(FServer, VM("vm/vm.vmx"), "", "", FBackupFolder, FCreated, error));
  EXPECT_EQ(error, "Backup folder not specified");
  // Folder and file name are separate arguments here, so a slash can reach the name check, which
  // must refuse it before any file is made.
  EXPECT_FALSE(DownloadDatastoreFile(FServer, Datastore().Name, "", "a/b.vmx", Datastore().Datacenter, FDiskFolder,
                                     "", FCreated, error));
  EXPECT_EQ(error, "Invalid file name \"a/b.vmx\"");
  EXPECT_TRUE(Entries(FDiskFolder).empty());
  EXPECT_TRUE(FCreated.empty());
}

TEST_F(BackupVMXTest, SameFolderUnderAnotherNameIsNotCopiedOntoItself) {
  PutOnDatastore("vm/vm.vmx", VmxText);
  const std::string alias = FTemp / "alias";
  // The alias differs from the disk folder as text but leads to the same directory, so comparing
  // the two strings would not be enough to see that a copy is needless.
  fs::create_directory_symlink(FDiskFolder, alias);
  for (const std::string& backupFolder : {FDiskFolder, alias}) {
    // Without this the second round would find two entries. That round also meets the "vm.vmx"
    // left by the first one: an existing regular file does not stop the download, while a link at
    // that name does.
    FCreated.clear();
    std::string error;
    ASSERT_TRUE(Backup(VM("vm/vm.vmx"), backupFolder, error)) << error;
    EXPECT_EQ(ReadWholeFile(FDiskFolder + "/vm.vmx"), VmxText) << backupFolder;
    EXPECT_EQ(FCreated, std::vector<std::string>{FDiskFolder + "/vm.vmx"}) << backupFolder;
  }
}

TEST_F(BackupVMXTest, LinksPlantedAtTheNamesAreNeverWrittenThrough) {
  PutOnDatastore("vm/vm.vmx", VmxText);
  const std::string victim = FTemp / "victim";
  WriteWholeFile(victim, "keep");
  // Opening this name for writing in the usual way would follow the link and overwrite the victim
  // file.
  fs::create_symlink(victim, FDiskFolder + "/vm.vmx");
  std::string error;
  EXPECT_FALSE(Backup(VM("vm/vm.vmx"), FBackupFolder, error));
  EXPECT_EQ(error.rfind("Save \"" + FDiskFolder + "/vm.vmx\" fail : EFCreateError : ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_symlink(FDiskFolder + "/vm.vmx"));

  // Now the link waits on the backup side: the download succeeds and the copy after it fails. The
  // file already saved in the disk folder must then be taken away again, so that a failed backup
  // leaves no half of the pair.
  fs::remove(FDiskFolder + "/vm.vmx");
  fs::create_symlink(victim, FBackupFolder + "/vm.vmx");
  EXPECT_FALSE(Backup(VM("vm/vm.vmx"), FBackupFolder, error));
  EXPECT_EQ(error.rfind("Copy \"vm.vmx\" to \"" + FBackupFolder + "/vm.vmx\" fail : ", 0), 0u) << error;
  EXPECT_FALSE(fs::exists(FDiskFolder + "/vm.vmx"));
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  EXPECT_TRUE(FCreated.empty());

  // A link to the downloaded file itself is no copy of it either.
  fs::remove(FBackupFolder + "/vm.vmx");
  // The link dangles until the download has saved its file, and then resolves to exactly that
  // file. A check for "same file" that follows links would skip the copy and report success, with
  // no second copy in the backup folder.
  fs::create_symlink(FDiskFolder + "/vm.vmx", FBackupFolder + "/vm.vmx");
  EXPECT_FALSE(Backup(VM("vm/vm.vmx"), FBackupFolder, error));
  EXPECT_EQ(error.rfind("Copy \"vm.vmx\" to \"" + FBackupFolder + "/vm.vmx\" fail : ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_symlink(FBackupFolder + "/vm.vmx"));
  EXPECT_TRUE(FCreated.empty());
}

}  // namespace

namespace {

TEST_F(BackupVMXTest, RelocationsAreNotFollowedAndFailTheDownload) {
  PutOnDatastore("vm/vm.vmx", VmxText);
  PutOnDatastore("other/other.vmx", "another VM's configuration\n");
  // The target is a valid download address on the same host, so following it would succeed and
  // store the other VM's configuration under this VM's name.
  const std::string elsewhere = "/folder/other%2Fother.vmx?dcPath=" + Datastore().Datacenter + "&dsName=" + Datastore().Name;
  const struct {
    int Status;
    const char* Reason;
  } cases[] = {{301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {307, "Temporary Redirect"},
               {308, "Permanent Redirect"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    TestHostRedirectTransfers(FHost, c.Status, elsewhere);
    // Read anew in each round, because the count goes on over all five statuses.
    const int before = TestHostTransferCount(FHost);
    std::string error;
    EXPECT_FALSE(Backup(VM("vm/vm.vmx"), FBackupFolder, error));
    EXPECT_EQ(error, "Download vm.vmx fail : HttpGet FAIL : EHttpException : httpGET / SC[" + std::to_string(c.Status) +
                         "] " + c.Reason);
    // One request: the relocation was not followed.
    EXPECT_EQ(TestHostTransferCount(FHost), before + 1);
  }
  TestHostRedirectTransfers(FHost, 0);
  EXPECT_TRUE(Entries(FDiskFolder).empty());
  EXPECT_TRUE(Entries(FBackupFolder).empty());
  EXPECT_TRUE(FCreated.empty());
}

TEST_F(BackupVMXTest, PathsLeavingTheVMFolderAreRefusedBeforeAnyRequest) {
  // Files the host would resolve those paths to.
  PutOnDatastore("x.vmx", "the datastore root's file\n");
  PutOnDatastore("vm/x.vmx", "the VM's file\n");
  const int before = TestHostTransferCount(FHost);
  // "vm/../x.vmx" would still end inside the datastore, yet it is refused like the others: a ".."
  // part is enough, wherever the path would lead. The files stored above make sure that a request,
  // if sent, would have found something.
  for (const std::string path : {"../../x.vmx", "../x.vmx", "vm/../x.vmx", "vm/sub/../../x.vmx"}) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(Backup(VM(path), FBackupFolder, error));
    EXPECT_EQ(error, "Download x.vmx fail : Datastore path \"" + path + "\" leaves its folder (\"..\")");
  }
  std::string error;
  // Here the ".." sits in the folder argument and the name is harmless, so the check has to look
  // at the joined path.
  EXPECT_FALSE(DownloadDatastoreFile(FServer, Datastore().Name, "vm/../", "x.vmx", Datastore().Datacenter,
                                     FDiskFolder, FBackupFolder, FCreated, error));
  EXPECT_EQ(error, "Download x.vmx fail : Datastore path \"vm/../x.vmx\" leaves its folder (\"..\")");
  // An unchanged count shows that the refusals came before any transfer, not from the host's
  // answer.
  EXPECT_EQ(TestHostTransferCount(FHost), before);
  EXPECT_TRUE(Entries(FDiskFolder).empty());
  EXPECT_TRUE(Entries(FBackupFolder).empty());
  EXPECT_TRUE(FCreated.empty());

  // Names that only contain dots stay downloadable.
  PutOnDatastore("vm..1/a..b.vmx", VmxText);
  // Only a whole path part equal to ".." counts; searching the text for two dots would wrongly
  // refuse "vm..1" and "a..b.vmx".
  ASSERT_TRUE(Backup(VM("vm..1/a..b.vmx"), FBackupFolder, error)) << error;
  EXPECT_EQ(ReadWholeFile(FDiskFolder + "/a..b.vmx"), VmxText);
}

}  // namespace
