// The logs of a backup run that ends before its job: the command line's extra log, the
// "INITIALIZATION ERROR" log, and both of them for an unattended start whose settings file
// does not load.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/InitErrorLog.h"
#include "foundation/RunLogText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace {

bool Contains(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// A backup command line that asks for an extra log of the given kind under the given name.
TCommandLine ExtraLog(std::int32_t AKind, const std::string& AFileName) {
  TCommandLine c;
  c.CmdLineCommand = cmlcBackup;
  c.CmdLineExtraLogKind = AKind;
  c.CmdLineExtraLogFileName = AFileName;
  return c;
}

TEST(InitErrorLog, ExtraLogKinds) {
  TTempFolder dir("initlog");
  const TDateTime now = TDateTime::Now();
  // No log comes from kind 0, from a name of blanks only, or from kind 4, which lies past the
  // accepted kinds 1 to 3.
  EXPECT_EQ(CreateExtraLogFile(now, true, true, "d", ExtraLog(0, dir / "x.xml")), nullptr);
  EXPECT_EQ(CreateExtraLogFile(now, true, true, "d", ExtraLog(1, "  ")), nullptr);
  EXPECT_EQ(CreateExtraLogFile(now, true, true, "d", ExtraLog(4, dir / "x")), nullptr);

  WriteWholeFile(dir / "old.xml", "an older log");
  // The blanks around the name are trimmed: the old file is found and removed, and FileName gives
  // the bare path. Nothing has been written yet, so the removal happens on creation.
  auto xml = CreateExtraLogFile(now, true, true, "d", ExtraLog(1, " " + (dir / "old.xml") + " "));
  ASSERT_NE(xml, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "old.xml"));  // deleted at once
  EXPECT_EQ(xml->FileName(), dir / "old.xml");
  EXPECT_EQ(xml->GetDefaultExt(), ".xml");
  EXPECT_FALSE(xml->DoLocalize());

  auto text = CreateExtraLogFile(now, true, true, "d", ExtraLog(2, dir / "t.log"));
  ASSERT_NE(text, nullptr);
  // The extension follows the kind and not the name: t.log still reports .dbl. Kinds 2 and 3
  // differ in that 3 is localized.
  EXPECT_EQ(text->GetDefaultExt(), ".dbl");
  EXPECT_FALSE(text->DoLocalize());
  auto local = CreateExtraLogFile(now, false, true, "d", ExtraLog(3, dir / "l.log"));
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(local->DoLocalize());
  EXPECT_TRUE(local->DoAddQLanternTaskInfo());
}

TEST(InitErrorLog, CompleteLogOfAFailedCheck) {
  TTempFolder dir("initlog");
  TLogFileDravTXT log(TDateTime::Now(), true, false, "Backup V.M.");
  log.SetFileName(dir / "run.dbl");
  TBackupConfig c;
  DefaultBackupConfig(c);
  c.BackupsRotation = true;
  // A recognisable password, so that a search of the finished log shows whether the settings
  // written to it leak it.
  c.vCenterPass = "never-in-a-log";
  Create_InitErrorLog(&log, c, bcktAutoIncr, "Backups Folder is undefined", "Backups Folder is undefined");
  EXPECT_EQ(log.ResultCode(), static_cast<std::uint32_t>(rcbNoneBackuped));
  // The caller writes the footer, after Create_InitErrorLog has set the result code, and only then
  // is the file read.
  log.WriteFooter();
  const std::string text = ReadWholeFile(dir / "run.dbl");
  const std::size_t section = text.find("========== Backups Rotation =========="), settings = text.find("[Settings]"),
                    messages = text.find("[Messages]"), result = text.find("[Result]");
  ASSERT_NE(section, std::string::npos) << text;
  // The rotation section has to come before the settings, the messages and the result.
  EXPECT_TRUE(section < settings && settings < messages && messages < result) << text;
  EXPECT_TRUE(Contains(text, " : Error : Backups Folder is undefined")) << text;
  EXPECT_TRUE(Contains(text, "Result: INITIALIZATION ERROR")) << text;
  EXPECT_FALSE(Contains(text, "never-in-a-log"));
  Create_InitErrorLog(nullptr, c, bcktFull, "x", "x");  // no log: nothing
}

TEST(InitErrorLog, UnattendedStartWithAnUnreadableSettingsFile) {
  TTempFolder dir("initlog");
  // Neither the extra nor the Logs folder is made by this test, so the call has to create both.
  TCommandLine cmd = ExtraLog(1, dir / "extra/run.xml");
  cmd.CmdLineSettingsFileName = dir / "jobs/daily job.dbw";
  // The reason is passed in as text, so the settings file itself need not exist.
  const std::uint32_t code = WriteSettingsLoadFailureLogs("No such file or directory (2)", cmd, dir / "Logs");
  EXPECT_EQ(code, 2u);

  std::vector<std::string> logs;
  // The iterator throws if Logs is missing. Just one log is expected there, since the extra log
  // goes to its own path.
  for (const auto& e : std::filesystem::directory_iterator(dir / "Logs")) logs.push_back(e.path().string());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(std::filesystem::path(logs[0]).extension(), ".dbl");
  const std::string text = ReadWholeFile(logs[0]);
  // The message quotes the full path, which here contains a blank, and ends with the reason
  // unchanged.
  const std::string message =
      "Can't open configuration file \"" + (dir / "jobs/daily job.dbw") + "\" : No such file or directory (2)";
  EXPECT_TRUE(Contains(text, "INITIALIZATION ERROR")) << text;
  EXPECT_TRUE(Contains(text, message)) << text;
  EXPECT_TRUE(Contains(text, "CmdLine : Backup V.M.")) << text;

  const std::string xml = ReadWholeFile(dir / "extra/run.xml");
  EXPECT_TRUE(Contains(xml, "INITIALIZATION ERROR")) << xml;
  // The same message in XML: the apostrophe becomes &apos; and the quotation mark &quot;, so a
  // search for the plain text would not match.
  EXPECT_TRUE(Contains(xml, "Can&apos;t open configuration file &quot;")) << xml;
  std::string output;
  // xmllint exits with 0 only if the file parses, which also proves that the log was closed with
  // all its end tags. The tool must be installed where the tests run.
  EXPECT_EQ(RunProcess({"xmllint", "--noout", dir / "extra/run.xml"}, &output), 0) << output;
}

}  // namespace
