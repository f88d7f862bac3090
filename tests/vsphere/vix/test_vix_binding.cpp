// The binding against the stand-in library beside this test program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <vector>

#include "foundation/AppLog.h"
#include "platform/ProgramFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/vsphere/vix/VixTestDisk.h"
#include "vsphere/vix/VixConnection.h"
#include "vsphere/vix/VixDiskLibBinding.h"

using ::testing::HasSubstr;

namespace {

std::vector<std::string> Lines(const std::string& AText) {
  // A line feed at the end of the text adds no empty last element, so "ok\n" gives exactly one
  // line.
  std::vector<std::string> out;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Drain(TAppLogList& ALog) {
  std::vector<std::string> lines;
  ALog.Flush(lines);
  return lines;
}

// Each test starts and ends with the library unloaded, so the order of tests does not matter.
class VixDiskLibBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wait is replaced before unloading, so that an unload which shuts the library down does
    // not really sleep.
    SetVixUnloadWait([](std::chrono::milliseconds) {});
    UnloadVixDiskLib();
  }
  void TearDown() override {
    // The stub is set again because a test may have installed a function that captures its own
    // local variables. Those are gone by now, and the unload below may call the wait.
    SetVixUnloadWait([](std::chrono::milliseconds) {});
    UnloadVixDiskLib();
    SetVixUnloadWait({});
  }
};

}  // namespace

TEST_F(VixDiskLibBinding, LibraryExportsEveryEntryPoint) {
  std::string out;
  // With these options nm prints the dynamic symbols the library defines itself, leaving out those
  // it imports.
  ASSERT_EQ(RunProcess({"nm", "-D", "--defined-only", BG_VIX_LIBRARY}, &out), 0) << out;
  const char* names[] = {
      "VixDiskLib_InitEx", "VixDiskLib_Init", "VixDiskLib_Exit", "VixDiskLib_ListTransportModes",
      "VixDiskLib_Cleanup", "VixDiskLib_Connect", "VixDiskLib_PrepareForAccess",
      "VixDiskLib_ConnectEx", "VixDiskLib_Disconnect", "VixDiskLib_EndAccess", "VixDiskLib_Open",
      "VixDiskLib_GetInfo", "VixDiskLib_FreeInfo", "VixDiskLib_GetTransportMode", "VixDiskLib_Close",
      "VixDiskLib_Read", "VixDiskLib_Write", "VixDiskLib_ReadMetadata", "VixDiskLib_WriteMetadata",
      "VixDiskLib_GetMetadataKeys", "VixDiskLib_GetErrorText", "VixDiskLib_FreeErrorText"};
  int exported = 0;
  for (const std::string& line : Lines(out))
    if (line.find(" T ") != std::string::npos) ++exported;
  // The " T " in front and the line feed behind pin the whole name. Without the line feed,
  // "VixDiskLib_Init" would also be found inside "VixDiskLib_InitEx".
  for (const char* n : names) EXPECT_THAT(out, HasSubstr(std::string(" T ") + n + "\n")) << n;
  // The count equals the length of the list above, so an additional exported function fails the
  // test as well.
  EXPECT_EQ(exported, 22) << out;
}

TEST_F(VixDiskLibBinding, LibraryFolderAndConfigurationFile) {
  // A last folder named bin, in upper, lower or mixed case, is dropped. The name has to match as a
  // whole: "binaries" and "bin.old" stay part of the result.
  struct {
    const char* Program;
    const char* Folder;
  } cases[] = {
      {"/opt/bg/bin/BrontavexG2", "/opt/bg"},
      {"/opt/bg/BIN/BrontavexG2", "/opt/bg"},
      {"/opt/bg/Bin/BrontavexG2", "/opt/bg"},
      {"/opt/bg/binaries/BrontavexG2", "/opt/bg/binaries"},
      {"/opt/bin.old/BrontavexG2", "/opt/bin.old"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VixLibraryFolder(c.Program), c.Folder) << c.Program;
    // The configuration file stays beside the program even where the library folder moves up:
    // "/opt/bg/bin/BrontavexG2" gives "/opt/bg/bin/BrontavexG2.ini".
    EXPECT_EQ(VixConfigFile(c.Program), std::string(c.Program) + ".ini") << c.Program;
  }
}

TEST_F(VixDiskLibBinding, InitLogsFromInsideTheLibraryAndPassesFolderAndConfiguration) {
  TVixTestHost host;
  TAppLogList log({}, true, {});
  ASSERT_TRUE(InitVixDiskLib(&log));
  std::string program = GetProgramFileName();
  std::vector<std::string> calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The expected folder is the program's own, which holds as long as this test program does not
  // itself run from a folder named bin.
  EXPECT_EQ(calls[0], "InitEx 1.0 " + std::filesystem::path(program).parent_path().string() + " " +
                          program + ".ini");
  // Initialised once: a second caller only takes over the log.
  TAppLogList second({}, true, {});
  ASSERT_TRUE(InitVixDiskLib(&second));
  EXPECT_EQ(host.CountCalls("InitEx"), 1);
  std::vector<std::string> lines = Drain(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front(), HasSubstr("[VixDiskLib] : Initialized, library folder"));
  // The message ends with the configuration file's name, so its last character is the "i" of
  // ".ini". A kept line feed would stand there instead.
  EXPECT_EQ(lines.front().back(), 'i') << "trailing line feed kept";
  DetachVixLog();  // the logs go before the library's shutdown
}

TEST_F(VixDiskLibBinding, LongLibraryMessagesAreCutToTheBuffer) {
  TVixTestHost host;
  host.AddDisk("disk", 8);
  TAppLogList log({}, false, {});
  TVixConnection vix(&log, {});
  std::string error;
  ASSERT_TRUE(vix.VixConnect(TVixTestHost::Server, TVixTestHost::User, TVixTestHost::Password, "moid=vm-1",
                             "", false, true, TVixTestHost::Thumbprint, error)) << error;
  VixDiskLibHandle disk = nullptr;
  // The name alone is longer than the message buffer, so the library's message about the failed
  // open has to be cut.
  std::string path = "[ds1] vm/" + std::string(6000, 'x') + ".vmdk";
  EXPECT_NE(VixDiskLibEntryPoints().Open(vix.Data().Connection, path.c_str(), 0, &disk), VIX_OK);
  // Without this flag the test would also pass if no line with the message had been logged.
  bool found = false;
  for (const std::string& line : Drain(log)) {
    std::string::size_type at = line.find("Cannot open [ds1]");
    if (at == std::string::npos) continue;
    found = true;
    // Counted from the start of the message, 4095 characters remain, which is a buffer of 4096
    // less its terminating zero.
    EXPECT_EQ(line.size() - at, 4095u);
  }
  EXPECT_TRUE(found);
}

TEST_F(VixDiskLibBinding, ErrorTextNamesTheLowSixteenBits) {
  ASSERT_TRUE(LoadVixDiskLib());
  // The 7 sits above bit 32 and must not influence the text; the low sixteen bits are 24.
  // VixError{7} makes the shift happen in the wide type, as shifting a plain int by 32 would be
  // undefined.
  EXPECT_EQ(VixErrorText((VixError{7} << 32) | 24), "The buffer is too small (24)");
  EXPECT_EQ(VixErrorText(12345), "Unknown (12345)");
}

TEST_F(VixDiskLibBinding, UnloadExitsLogsAndWaitsOnceAfterTheShutdown) {
  TVixTestHost host;
  TAppLogList log({}, true, {});
  std::vector<std::chrono::milliseconds> waits;
  // Records the requested wait instead of sleeping, so both its length and the number of waits can
  // be checked.
  SetVixUnloadWait([&](std::chrono::milliseconds d) { waits.push_back(d); });
  ASSERT_TRUE(InitVixDiskLib(&log));
  Drain(log);
  UnloadVixDiskLib();
  EXPECT_EQ(host.CountCalls("Exit"), 1);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], std::chrono::milliseconds(5000));
  EXPECT_THAT(Drain(log), ::testing::Contains(HasSubstr("[VixDiskLib] : Exiting")));
  // Unloading also empties the entry point table, so a table fetched from now on has no Read to
  // call.
  EXPECT_FALSE(VixDiskLibEntryPoints().Read);
  // Nothing initialised: no shutdown call and no wait.
  UnloadVixDiskLib();
  EXPECT_EQ(waits.size(), 1u);
  EXPECT_EQ(host.CountCalls("Exit"), 1);
}

TEST_F(VixDiskLibBinding, IncompleteLibraryFailsAndIsNotLoadedAgain) {
  TTempFolder folder("bgvixprobe");
  // The probe looks for the library in its own folder, so the program and the incomplete library
  // are copied side by side into a fresh one.
  std::filesystem::copy_file(BG_VIX_PROBE, folder / "vix_probe");
  std::filesystem::copy_file(BG_VIX_INCOMPLETE_LIBRARY, folder / "libvixDiskLib.so");
  std::filesystem::permissions(folder / "vix_probe", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  std::string out;
  // Given the argument, the probe replaces the library after its first failure and tries again
  // within the same process.
  ASSERT_EQ(RunProcess({folder / "vix_probe", BG_VIX_LIBRARY}, &out), 0) << out;
  // The second line fails although a complete library is in place by then: the failed load is
  // remembered for the life of the process.
  EXPECT_EQ(Lines(out), (std::vector<std::string>{"InitializeVixDiskLib fail", "InitializeVixDiskLib fail"}));

  // The complete library now lies there, and a fresh process loads it.
  ASSERT_EQ(RunProcess({folder / "vix_probe"}, &out), 0) << out;
  EXPECT_EQ(Lines(out), std::vector<std::string>{"ok"});
}

TEST_F(VixDiskLibBinding, ProgramInABinFolderHandsItsParentToTheLibrary) {
  TTempFolder folder("bgvixbin");
  std::filesystem::create_directory(folder / "BIN");
  std::filesystem::copy_file(BG_VIX_PROBE, folder / "BIN/vix_probe");
  std::filesystem::copy_file(BG_VIX_LIBRARY, folder / "BIN/libvixDiskLib.so");
  // The host is created before the probe starts, because the child process receives the map and
  // trace settings through its environment.
  TVixTestHost host;
  std::string out;
  ASSERT_EQ(RunProcess({folder / "BIN/vix_probe"}, &out), 0) << out;
  EXPECT_EQ(Lines(out), std::vector<std::string>{"ok"});
  // Links in the temporary path are resolved first, so that the expected text is built from the
  // real location of the program.
  std::string program = std::filesystem::canonical(folder / "BIN/vix_probe").string();
  // Going up twice from "<temp>/BIN/vix_probe" gives "<temp>", although the library file itself
  // was loaded from BIN. The configuration path keeps the BIN folder.
  EXPECT_THAT(host.Calls(), ::testing::ElementsAre(
                                "InitEx 1.0 " + std::filesystem::path(program).parent_path().parent_path().string() +
                                    " " + program + ".ini"));
}
