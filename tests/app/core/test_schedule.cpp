// Handing the job to the console scheduler: saved first, then the console started with an
// argument vector in its own folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "SettingsFixtures.h"
#include "app/core/ScheduleBackup.h"
#include "tests/support/TempFolder.h"

namespace {

// Stands in for the user. An empty Answer plays a cancelled dialog, while Asked and Errors let a
// test prove that a question or message did or did not appear.
class TFakeUi : public TScheduleUi {
 public:
  bool AskSettingsFileName(std::string& AFileName) override {
    ++Asked;
    AFileName = Answer;
    return !Answer.empty();
  }
  void ShowError(const std::string& AText) override { Errors.push_back(AText); }
  std::string Answer;
  int Asked = 0;
  std::vector<std::string> Errors;
};

// Waits for a started child; its exit status, or -1 when it does not end within a minute.
int Reap(pid_t APid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG the call returns 0 while the child still runs, so the loop polls and a hung
    // child cannot block the test. The value returned is the raw wait status, which is 0 only for
    // a normal exit with code 0.
    if (waitpid(APid, &status, WNOHANG) == APid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Each part must be closed by a zero byte: "a", zero, zero gives "a" and an empty part, and text
// after the last zero is dropped.
std::vector<std::string> SplitZero(const std::string& AText) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t z; (z = AText.find('\0', start)) != std::string::npos; start = z + 1)
    parts.push_back(AText.substr(start, z - start));
  return parts;
}

class Schedule : public ::testing::Test {
 protected:
  Schedule() {
    // A console that records its arguments and working folder beside itself.
    WriteWholeFile(Console,
                   "#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "pwd -P > \"$dir/cwd\"\n"
                   "for a in \"$0\" \"$@\"; do printf '%s\\000' \"$a\"; done > \"$dir/argv\"\n");
    chmod(Console.c_str(), 0755);
    std::filesystem::create_directories(Dir / "jobs");
    // The job is set without a file name, so a test that does not save it first makes
    // ScheduleBackup ask for one.
    Doc.SetBackupConfig(FullJob());
  }

  // Must stay the first member: Console and Doc build their paths from it, and members are
  // initialised in the order they are declared.
  TTempFolder Dir{"schedule"};
  std::string Console = Dir / "Lantern Console/LanternConsole";
  TSettingsDocument Doc{Dir / "LastSettings.dbw"};
  TRecentFiles Recent{false};
  TFakeUi Ui;
};

TEST_F(Schedule, OddSettingsPathArrivesWhole) {
  // Quotes, a semicolon, command substitutions and a newline in one name. If a shell ever parsed
  // it, the name would be split or a file "pwned" would appear.
  const std::string odd = Dir / "jobs/my \"job\"; $(touch pwned) `id`\nnext 'line'.dbw";
  Ui.Answer = odd;
  pid_t pid = -1;
  ASSERT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui, &pid), srStarted);
  EXPECT_EQ(Ui.Asked, 1);
  EXPECT_TRUE(Ui.Errors.empty());
  EXPECT_EQ(Doc.SettingsFileName(), odd);
  EXPECT_EQ(Doc.Caption(), "my \"job\"; $(touch pwned) `id`\nnext 'line'.dbw");
  EXPECT_EQ(Recent.Entries(), std::vector<std::string>{odd});
  EXPECT_EQ(ReadWholeFile(odd).substr(0, 30), "Q-Brontavex Settings VER #1.00");
  // The child must have ended before its files are read, as it writes them while it runs.
  ASSERT_EQ(Reap(pid), 0);

  EXPECT_EQ(SplitZero(ReadWholeFile(Dir / "Lantern Console/argv")),
            (std::vector<std::string>{Console, "-QXL4BTZ", odd}));
  EXPECT_EQ(ReadWholeFile(Dir / "Lantern Console/cwd"),
            std::filesystem::canonical(Dir / "Lantern Console").string() + "\n");
  // A relative "touch" would land in the working folder of whoever ran it, so both the console's
  // folder and the job's are searched.
  EXPECT_FALSE(std::filesystem::exists(Dir / "Lantern Console/pwned"));
  EXPECT_FALSE(std::filesystem::exists(Dir / "jobs/pwned"));
}

TEST_F(Schedule, NamedJobIsSavedFirst) {
  std::string error;
  ASSERT_TRUE(Doc.SaveSettingsAs(Dir / "jobs/named.dbw", error));
  // Leaves the named job with an unsaved change, so that IsChanged being false afterwards proves
  // the save took place.
  Doc.BackupConfig().BR_Full = 9;
  pid_t pid = -1;
  ASSERT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui, &pid), srStarted);
  EXPECT_EQ(Ui.Asked, 0);
  EXPECT_FALSE(Doc.IsChanged());
  EXPECT_TRUE(Recent.Entries().empty());  // not newly named
  ASSERT_EQ(Reap(pid), 0);
  // Index 2 is the settings file, after the program path and the switch.
  EXPECT_EQ(SplitZero(ReadWholeFile(Dir / "Lantern Console/argv")).at(2), Dir / "jobs/named.dbw");
}

TEST_F(Schedule, NothingStarts) {
  // No console program: not even the save is asked for.
  EXPECT_EQ(ScheduleBackup("", false, Doc, Recent, Ui), srNothing);
  EXPECT_EQ(Ui.Asked, 0);
  // A run under way.
  EXPECT_EQ(ScheduleBackup(Console, true, Doc, Recent, Ui), srNothing);
  EXPECT_EQ(Ui.Asked, 0);
  // The save dialog cancelled.
  EXPECT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui), srNothing);
  EXPECT_EQ(Ui.Asked, 1);
  EXPECT_EQ(Doc.SettingsFileName(), "");
  EXPECT_TRUE(Ui.Errors.empty());
  EXPECT_FALSE(std::filesystem::exists(Dir / "Lantern Console/argv"));
}

TEST_F(Schedule, FailedSaveForgetsTheName) {
  std::string error;
  ASSERT_TRUE(Doc.SaveSettingsAs(Dir / "jobs/named.dbw", error));
  // Putting a plain file where the folder was makes the save fail for root too, which mere
  // permissions would not.
  std::filesystem::remove_all(Dir / "jobs");
  WriteWholeFile(Dir / "jobs", "now a file");
  EXPECT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui), srNothing);
  ASSERT_EQ(Ui.Errors.size(), 1u);
  // Compares only the beginning, as rfind from position 0 can match nowhere else; the reason that
  // follows is left open.
  EXPECT_EQ(Ui.Errors[0].rfind("Saving settings to file\r\n\"" + (Dir / "jobs/named.dbw") + "\" fail!", 0), 0u)
      << Ui.Errors[0];
  EXPECT_EQ(Doc.SettingsFileName(), "");
  EXPECT_FALSE(std::filesystem::exists(Dir / "Lantern Console/argv"));
}

TEST_F(Schedule, ConsoleThatCannotRunShowsTheError) {
  // Without any execute bit the start is refused even to root.
  chmod(Console.c_str(), 0644);
  Ui.Answer = Dir / "jobs/a.dbw";
  EXPECT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui), srFailed);
  ASSERT_EQ(Ui.Errors.size(), 1u);
  // The code appears twice, in hexadecimal padded to eight places and then in decimal: 13 is "d".
  EXPECT_EQ(Ui.Errors[0], "Can't execute LanternConsole : ErrorCode : $       d : Permission denied (13)");
  Ui.Errors.clear();
  // Now the program is gone altogether, so the same path gives error 2 instead of 13. Errors was
  // cleared first so that the count covers this call alone.
  std::filesystem::remove(Console);
  EXPECT_EQ(ScheduleBackup(Console, false, Doc, Recent, Ui), srFailed);
  ASSERT_EQ(Ui.Errors.size(), 1u);
  EXPECT_EQ(Ui.Errors[0], "Can't execute LanternConsole : ErrorCode : $       2 : No such file or directory (2)");
}

}  // namespace
