// The changed-settings list of the product family.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "app/core/ExtAppConfigChanges.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string kHeader = "Q-LANTERN EXTERNAL APP CHANGED CONFIG FILES VER #1.00\r\n";

TEST(ExtAppConfigChanges, FoundUpToTheGrandparent) {
  TTempFolder dir("extapp");
  const std::string program = dir / "a/b/c";
  std::filesystem::create_directories(program);
  EXPECT_EQ(TExtAppConfigChanges::LocateExtAppChangedConfigFile(program), "");
  WriteWholeFile(dir / "Logs/ExtAppChangedConfig.log", kHeader);  // three levels up: too far
  EXPECT_EQ(TExtAppConfigChanges::LocateExtAppChangedConfigFile(program), "");
  WriteWholeFile(dir / "a/Logs/ExtAppChangedConfig.log", kHeader);
  EXPECT_EQ(TExtAppConfigChanges::LocateExtAppChangedConfigFile(program), dir / "a/Logs/ExtAppChangedConfig.log");
  WriteWholeFile(program + "/Logs/ExtAppChangedConfig.log", kHeader);
  EXPECT_EQ(TExtAppConfigChanges::LocateExtAppChangedConfigFile(program), program + "/Logs/ExtAppChangedConfig.log");
  EXPECT_EQ(TExtAppConfigChanges::LocateExtAppChangedConfigFile("/"), "");
}

TEST(ExtAppConfigChanges, AppendsEachPathOnceExactly) {
  TTempFolder dir("extapp");
  const std::string list = dir / "ExtAppChangedConfig.log";
  WriteWholeFile(list, "q-lantern external app changed config files ver #1.00\r\n  /jobs/a.dbw  \r\n/jobs/b.dbw");
  TExtAppConfigChanges changes(list);
  changes.AddExtAppChangedConfigFile("/jobs/a.dbw");  // listed (trimmed)
  changes.AddExtAppChangedConfigFile("/jobs/c.dbw");  // after a last line without its end
  changes.AddExtAppChangedConfigFile("/jobs/c.dbw");
  changes.AddExtAppChangedConfigFile("/JOBS/c.dbw");  // another file
  changes.AddExtAppChangedConfigFile("/jobs/d\r\n.dbw");  // no line can hold it
  // Nor one whose ends a trimmed line loses: it would never be found listed.
  for (const char* path : {"/jobs/e.dbw ", " /jobs/e.dbw", "/jobs/e.dbw\t"}) {
    changes.AddExtAppChangedConfigFile(path);
    changes.AddExtAppChangedConfigFile(path);
  }
  changes.AddExtAppChangedConfigFile("/jobs/\xC3\xA4.dbw");
  changes.AddExtAppChangedConfigFile("/jobs/\xC3\xA4.dbw");
  // A path that is no UTF-8 is its bytes, listed once too.
  changes.AddExtAppChangedConfigFile("/jobs/caf\xE9.dbw");
  changes.AddExtAppChangedConfigFile("/jobs/caf\xE9.dbw");
  EXPECT_EQ(ReadWholeFile(list),
            "q-lantern external app changed config files ver #1.00\r\n  /jobs/a.dbw  \r\n/jobs/b.dbw\r\n"
            "/jobs/c.dbw\r\n/JOBS/c.dbw\r\n/jobs/\xC3\xA4.dbw\r\n/jobs/caf\xE9.dbw\r\n");
}

TEST(ExtAppConfigChanges, LeavesForeignMissingAndOffAlone) {
  TTempFolder dir("extapp");
  const std::string list = dir / "ExtAppChangedConfig.log";
  WriteWholeFile(list, "SOME OTHER HEADER\r\n");
  TExtAppConfigChanges(list).AddExtAppChangedConfigFile("/jobs/a.dbw");
  EXPECT_EQ(ReadWholeFile(list), "SOME OTHER HEADER\r\n");
  WriteWholeFile(list, "");
  TExtAppConfigChanges(list).AddExtAppChangedConfigFile("/jobs/a.dbw");
  EXPECT_EQ(ReadWholeFile(list), "");

  TExtAppConfigChanges(dir / "missing.log").AddExtAppChangedConfigFile("/jobs/a.dbw");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.log"));  // never created
  TExtAppConfigChanges("").AddExtAppChangedConfigFile("/jobs/a.dbw");
}

// A list is read up to its limit: no path takes it beyond, where it would be read no more.
TEST(ExtAppConfigChanges, NeverGrowsPastWhatIsRead) {
  TTempFolder dir("extapp");
  const std::string list = dir / "ExtAppChangedConfig.log";
  const std::string near =
      kHeader + std::string(TExtAppConfigChanges::kMaxListBytes - kHeader.size() - 20, 'p') + "\r\n";
  WriteWholeFile(list, near);
  TExtAppConfigChanges changes(list);
  changes.AddExtAppChangedConfigFile("/jobs/a-long-name.dbw");  // 22 bytes with its line end
  EXPECT_TRUE(ReadWholeFile(list) == near);
  changes.AddExtAppChangedConfigFile("/jobs/a.dbw");  // 13: still fits
  EXPECT_TRUE(ReadWholeFile(list) == near + "/jobs/a.dbw\r\n");
}

// Another program holds the list: ten tries 500 ms apart, then nothing is written.
TEST(ExtAppConfigChanges, WaitsForALockedList) {
  TTempFolder dir("extapp");
  const std::string list = dir / "ExtAppChangedConfig.log";
  WriteWholeFile(list, kHeader);
  const int holder = open(list.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  std::vector<std::chrono::milliseconds> pauses;
  TExtAppConfigChanges held(list, [&](std::chrono::milliseconds d) { pauses.push_back(d); });
  held.AddExtAppChangedConfigFile("/jobs/a.dbw");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(9, std::chrono::milliseconds(500)));
  EXPECT_EQ(ReadWholeFile(list), kHeader);

  // Released during the third pause: the path is written at the fourth try.
  pauses.clear();
  TExtAppConfigChanges released(list, [&](std::chrono::milliseconds d) {
    pauses.push_back(d);
    if (pauses.size() == 3) flock(holder, LOCK_UN);
  });
  released.AddExtAppChangedConfigFile("/jobs/a.dbw");
  EXPECT_EQ(pauses.size(), 3u);
  EXPECT_EQ(ReadWholeFile(list), kHeader + "/jobs/a.dbw\r\n");
  close(holder);
}

}  // namespace
