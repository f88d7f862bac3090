/*
 * Checks how arguments become settings, commands, forced backup types and log files, and that the
 * start-up call deletes the file named for deletion. Most tests go through Parse, which fixes the
 * current folder and the date, so the results depend on neither the machine nor the day. The last
 * test uses InitCommandLine, which stores its result for CommandLine() to return; the call must
 * therefore come before the read.
 */
#include "records/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace {

// The weekday comes first, counted from 1 for Sunday, then the day of the month. Rows with SU or
// 15 match this day.
constexpr TCommandLineDay kSunday15{1, 15};

TCommandLine Parse(const std::vector<std::string>& args, TCommandLineDay today = kSunday15) {
  // Relative names are resolved against this folder and tidied: "../x/./s.dbw" becomes
  // /work/x/s.dbw.
  return ParseCommandLine(args, "/work/cur", today);
}

}  // namespace

TEST(CommandLine, SwitchesTakeTheirFirstOccurrence) {
  struct Case {
    std::vector<std::string> args;
    std::string settings;
    // Stays empty when -cLogs is the sole argument, the one case where the first argument is taken
    // as a command. Otherwise the first argument is the settings file, even if it looks like a
    // switch.
    std::string commandText;
    TCMLCommand command;
    std::string deleteFile;
    // 0 stands for no extra log, 1 for -elxml, 2 for -eldbw and 3 for -eldbwl. The longer switch
    // has to win: "-eldbwl/L/a.dbl" is kind 3 with /L/a.dbl, not kind 2 with a name starting with
    // l. The name must be joined to the switch, so a separate "a.dbl" leaves it empty.
    int extraKind;
    std::string extraFile;
  };
  const Case cases[] = {
      {{}, "", "", cmlcNone, "", 0, ""},
      {{"s.dbw"}, "/work/cur/s.dbw", "", cmlcNone, "", 0, ""},
      {{"../x/./s.dbw"}, "/work/x/s.dbw", "", cmlcNone, "", 0, ""},
      {{" -cLogs "}, "", "", cmlcLogs, "", 0, ""},
      {{"-CLOGS"}, "", "", cmlcLogs, "", 0, ""},
      {{"-cBackup"}, "/work/cur/-cBackup", "", cmlcNone, "", 0, ""},
      {{"-cLogs", "x"}, "/work/cur/-cLogs", "", cmlcNone, "", 0, ""},
      {{"s.dbw", "-cLogs"}, "/work/cur/s.dbw", "Logs", cmlcNone, "", 0, ""},
      {{"/abs/s.dbw", "-cB"}, "/abs/s.dbw", "B", cmlcBackup, "", 0, ""},
      {{"s.dbw", "-Cbackup"}, "/work/cur/s.dbw", "backup", cmlcBackup, "", 0, ""},
      {{"s.dbw", "-c", "-cB"}, "/work/cur/s.dbw", "B", cmlcBackup, "", 0, ""},
      {{"s.dbw", "-eldbwl/L/a.dbl", "-elxml/L/a.xml"}, "/work/cur/s.dbw", "", cmlcNone, "", 3, "/L/a.dbl"},
      {{"s.dbw", "-eldbwl", "a.dbl"}, "/work/cur/s.dbw", "", cmlcNone, "", 3, ""},
      {{"s.dbw", "-ELXMLx.xml"}, "/work/cur/s.dbw", "", cmlcNone, "", 1, "/work/cur/x.xml"},
      {{"s.dbw", "-eldbwx.dbl", "-eldbwly.dbl"}, "/work/cur/s.dbw", "", cmlcNone, "", 2, "/work/cur/x.dbl"},
      {{"s.dbw", "-dlf../t.dbw", "-dlfother", "-DLF"}, "/work/cur/s.dbw", "", cmlcNone, "/work/t.dbw", 0, ""},
      {{"s.dbw", "-x", "plain", "-elzip"}, "/work/cur/s.dbw", "", cmlcNone, "", 0, ""},
  };
  for (const Case& c : cases) {
    const TCommandLine cl = Parse(c.args);
    std::string where;
    // Joins the arguments into one label, so a failure shows which row it came from.
    for (const auto& a : c.args) where += "[" + a + "]";
    EXPECT_EQ(cl.CmdLineSettingsFileName, c.settings) << where;
    EXPECT_EQ(cl.CmdLineCommandText, c.commandText) << where;
    EXPECT_EQ(cl.CmdLineCommand, c.command) << where;
    EXPECT_EQ(cl.CmdLineForcedBackupType, "") << where;
    EXPECT_EQ(cl.CmdLineDeleteFileName, c.deleteFile) << where;
    EXPECT_EQ(cl.CmdLineExtraLogKind, c.extraKind) << where;
    EXPECT_EQ(cl.CmdLineExtraLogFileName, c.extraFile) << where;
  }
}

TEST(CommandLine, EveryRotationWordForcesItsBackupType) {
  const std::pair<std::string, std::vector<std::string>> rows[] = {
      {"F", {"BRF", "BRFull", "BackupsRF", "BackupsRFull", "BackupsRotationF", "BackupsRotationFull"}},
      {"D", {"BRD", "BRDiff", "BackupsRD", "BackupsRDiff", "BackupsRotationD", "BackupsRotationDiff"}},
      {"I", {"BRI", "BRIncr", "BackupsRI", "BackupsRIncr", "BackupsRotationI", "BackupsRotationIncr"}},
      {"DI", {"BRDI", "BRDiffIncr", "BackupsRDI", "BackupsRDiffIncr", "BackupsRotationDI", "BackupsRotationDiffIncr"}},
  };
  for (const auto& [type, words] : rows)
    for (std::string word : words) {
      // The first pass tries the word as written and the second in lower case, since the loop
      // below folds it in between. word is a copy, so the table stays as it is.
      for (int pass = 0; pass < 2; ++pass) {
        const TCommandLine cl = Parse({"s.dbw", "-c" + word});
        EXPECT_EQ(cl.CmdLineCommand, cmlcBackup) << word;
        EXPECT_EQ(cl.CmdLineForcedBackupType, type) << word;
        for (char& c : word) c = static_cast<char>(tolower(c));
      }
    }
}

TEST(CommandLine, RotationKeywordsAndDayLists) {
  // Text after the colon lists days, split at commas, semicolons, blanks or tabs, and one match is
  // enough: "BRF:16,+15" forces F on the 15th. If nothing matches, as with "BRF:MO,TU" on a
  // Sunday, the backup still runs as a command but without a forced type.
  struct Case {
    std::string text;
    TCMLCommand command;
    std::string forced;
  };
  const Case cases[] = {
      {"BRD", cmlcBackup, "D"},
      {" BackupsRotationDiffIncr \t:15", cmlcBackup, "DI"},  // the keyword is trimmed
      {"BRF:SU,15", cmlcBackup, "F"},
      {"BRF:su", cmlcBackup, "F"},
      {"BRF:MO;TU 15", cmlcBackup, "F"},
      {"BRF:\tmo ;; 15,", cmlcBackup, "F"},
      {"BRF:MO,TU", cmlcBackup, ""},  // rotation word, but not today: unforced backup
      {"BRF:0", cmlcBackup, ""},
      {"BRF:15x", cmlcBackup, ""},
      {"BRF:SUN", cmlcBackup, ""},
      {"BRI:", cmlcBackup, ""},
      {"BRF:16,+15", cmlcBackup, "F"},
      {"BackupsRotationDiff;MO", cmlcNone, ""},  // the keyword ends at the colon only
      {"BRX", cmlcNone, ""},
      {"B:SU", cmlcNone, ""},
      {" B", cmlcNone, ""},  // B and Backup are compared untrimmed
  };
  for (const Case& c : cases) {
    const TCommandLine cl = Parse({"s.dbw", "-c" + c.text});
    // The text is kept exactly as given, blanks included, even where the keyword is trimmed for
    // matching.
    EXPECT_EQ(cl.CmdLineCommandText, c.text);
    EXPECT_EQ(cl.CmdLineCommand, c.command) << c.text;
    EXPECT_EQ(cl.CmdLineForcedBackupType, c.forced) << c.text;
  }
}

TEST(CommandLine, AllWeekdaysNameEveryDayAndZeroNone) {
  for (int weekday = 1; weekday <= 7; ++weekday) {
    // The list below holds weekday names only, so the 28th cannot match by number and each weekday
    // must match by its name.
    const TCommandLineDay today{weekday, 28};
    EXPECT_EQ(Parse({"s", "-cBRDI:SU,MO,TU,WE,TH,FR,SA"}, today).CmdLineForcedBackupType, "DI") << weekday;
    // No day of the month is 0, so this list asks for a backup that is not forced on any day.
    EXPECT_EQ(Parse({"s", "-cBRDI:0"}, today).CmdLineForcedBackupType, "") << weekday;
  }
}

TEST(CommandLine, InitDeletesTheNamedFileButNoFolder) {
  TTempFolder temp("bg-cmdline");
  const std::string& dir = temp.Path();
  std::ofstream(dir + "/target") << "keep";
  std::ofstream(dir + "/old.dbw") << "x";
  // Deleting through this name must remove the link itself and leave the file it points to.
  std::filesystem::create_symlink(dir + "/target", dir + "/link");
  std::filesystem::create_directory(dir + "/folder");

  for (const char* name : {"old.dbw", "link", "folder", "missing"}) {
    const std::string dlf = "-dlf" + dir + "/" + name;
    const char* argv[] = {"prog", "s.dbw", dlf.c_str()};
    // The count includes the program name in argv[0]. The pointer from dlf.c_str() stays valid
    // here because dlf lives until the end of the loop body.
    InitCommandLine(3, argv);
    // The name is reported even when there was nothing to delete or it was a folder.
    EXPECT_EQ(CommandLine().CmdLineDeleteFileName, dir + "/" + name);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/old.dbw"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/target"));
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder"));
}
