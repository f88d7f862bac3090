// The OVF descriptor asked from the test host's OVF manager and saved into a backup.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <filesystem>

#include "engine/BackupOVF.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"

namespace {

namespace fs = std::filesystem;

// Asks a test host for a VM's OVF descriptor, saves it into a backup folder and checks the XML,
// the returned errors and the log. The fixture connects and picks the VM before each test, and the
// collector passed to the server object gathers log lines for exact comparison. Requests to the
// host's control interface set how many errors and warnings a descriptor request reports.
struct TLogLine {
  TAppLogMsgType Type;
  std::string Src, Msg;
  bool operator==(const TLogLine&) const = default;
};

class TLogLines : public TAppLog {
 public:
  void LogMsg(TAppLogMsgType AMsgType, const std::string& ASrc, const std::string& AMsg) override {
    // Other sources are dropped, so messages from connecting or taking a snapshot cannot upset the
    // exact comparisons.
    if (ASrc == "VMWServer:BackupOVF") Lines.push_back({AMsgType, ASrc, AMsg});
  }
  std::vector<TLogLine> Lines;
};

class BackupOVFHost : public ::testing::Test {
 protected:
  BackupOVFHost() : FServer(&FLog) {
    ConnectToTestHost(FServer, FHost);
    FVM = FirstTestHostVM(FServer);
  }
  void SetFaults(int AErrors, int AWarnings) {
    TestHostControl(FHost, "ovfdescriptor?errors=" + std::to_string(AErrors) + "&warnings=" + std::to_string(AWarnings),
                    true);
  }
  TTestHost FHost;
  // Declared before the server, which holds its address: members are destroyed in reverse order,
  // so the log outlives the server.
  TLogLines FLog;
  TVMWServer FServer;
  TVMInfo FVM;
};

// Returns the references in document order. pugixml does not resolve namespaces, so the "ovf:"
// prefix is matched literally as part of the attribute name. A missing element gives an empty list
// and a missing attribute an empty string.
std::vector<std::string> FileHrefs(const std::string& AOVF) {
  pugi::xml_document doc;
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_TRUE(doc.load_string(AOVF.c_str()));
  std::vector<std::string> hrefs;
  for (pugi::xml_node f : doc.child("Envelope").child("References").children("File"))
    hrefs.push_back(f.attribute("ovf:href").value());
  return hrefs;
}

TEST_F(BackupOVFHost, SavedDescriptorIsValidXmlNamingTheBackupsFiles) {
  TManagedObjectReference snapshot;
  bool canRetry = false;
  std::string error;
  ASSERT_TRUE(FServer.CreateSnapshot(FVM, "ovf", "", false, false, {}, snapshot, canRetry, error)) << error;
  TFilesForBackup files;
  TDataObject config;
  ASSERT_TRUE(FServer.GetSnapshotFilesForBackup(&snapshot, files, config, error)) << error;
  ASSERT_FALSE(files.empty());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Space and "#" are not allowed as they are in a URI path, so "disk 0#b.vmdk" must appear as
    // "disk%200%23b.vmdk".
    files[i].BackupFileName = "disk " + std::to_string(i) + "#b.vmdk";
    expected.push_back("disk%20" + std::to_string(i) + "%23b.vmdk");
  }

  std::string descriptor, environment;
  ASSERT_TRUE(GetOVFDescriptor(FServer, lmkError, FVM, descriptor, environment, error)) << error;
  EXPECT_EQ(environment, "");  // the host has no OVF environment for the VM
  // Image files are left out explicitly.
  EXPECT_NE(TestHostControl(FHost, "lastrequest?op=CreateDescriptor", false)
                .find("<includeImageFiles>false</includeImageFiles>"),
            std::string::npos);
  // The host names each disk by its device id, which the backup replaces.
  ASSERT_EQ(FileHrefs(descriptor).size(), files.size());
  EXPECT_NE(FileHrefs(descriptor)[0].find("Controller"), std::string::npos) << descriptor;

  TTempFolder temp("backupovf");
  std::vector<std::string> created;
  ASSERT_TRUE(BackupOVF(FServer, FVM, descriptor, environment, files, &config, temp.Path(), "", created, error))
      << error;
  const std::string file = temp / (FVM.VMName + ".ovf");
  EXPECT_EQ(created, std::vector<std::string>{file});
  std::string lint;
  // A second, independent parser judges the file; exit code 0 means it is well-formed.
  EXPECT_EQ(RunProcess({"xmllint", "--noout", file}, &lint), 0) << lint;
  // Order matters here: the first reference must name the first disk's backup file, and so on.
  EXPECT_EQ(FileHrefs(ReadWholeFile(file)), expected);
  EXPECT_EQ(ReadWholeFile(file), FVM.OVFDesc);
  EXPECT_TRUE(FLog.Lines.empty());
}

TEST_F(BackupOVFHost, HostErrorsFailAndAreLoggedThroughTheKindFilter) {
  const std::string err1 = "Create OVF descriptor error : Test OVF error 1";
  const std::string err2 = "Create OVF descriptor error : Test OVF error 2";
  const std::string warn1 = "Create OVF descriptor warning : Test OVF warning 1";
  const std::string src = "VMWServer:BackupOVF";
  // The kind changes only the logging, not the result: with lmkNone one error still fails the
  // call. Errors are logged at the level of the kind, but a warning under lmkError is logged as a
  // warning, and the call succeeds.
  const struct {
    int Errors, Warnings;
    TLogMessageKind Kind;
    bool Result;
    std::vector<TLogLine> Log;
  } cases[] = {
      // Warnings are not reached once the host reported an error.
      {2, 1, lmkError, false, {{almtError, src, err1}, {almtError, src, err2}}},
      {1, 0, lmkWarning, false, {{almtWarning, src, err1}}},
      {1, 1, lmkInfo, false, {{almtInfo, src, err1}}},
      {1, 1, lmkNone, false, {}},
      {0, 1, lmkError, true, {{almtWarning, src, warn1}}},
      {0, 1, lmkInfo, true, {{almtInfo, src, warn1}}},
  };
  for (const auto& c : cases) {
    SetFaults(c.Errors, c.Warnings);
    // The collector accumulates over the whole test, so lines of the previous case would break the
    // comparison.
    FLog.Lines.clear();
    std::string descriptor, environment, error;
    EXPECT_EQ(GetOVFDescriptor(FServer, c.Kind, FVM, descriptor, environment, error), c.Result) << c.Errors;
    // The caller gets one fixed text; the host's own messages go to the log, so under lmkNone they
    // appear in neither place.
    EXPECT_EQ(error, c.Result ? "" : "Create OVF descriptor fail");
    EXPECT_EQ(descriptor.empty(), !c.Result);
    EXPECT_EQ(FLog.Lines, c.Log) << c.Errors << " " << c.Warnings << " " << int(c.Kind);
  }
}

TEST_F(BackupOVFHost, UnknownVMIsAFault) {
  // Only the object id is replaced. The request itself then faults, and unlike the reported errors
  // above, the host's fault text reaches the caller's error.
  FVM.Text = "vm-none";
  std::string descriptor, environment, error;
  EXPECT_FALSE(GetOVFDescriptor(FServer, lmkError, FVM, descriptor, environment, error));
  EXPECT_NE(error.find("'vm-none' has already been deleted"), std::string::npos) << error;
}

}  // namespace
