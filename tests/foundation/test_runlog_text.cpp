/*
 * Runs text run logs through whole write sessions in temporary folders and compares the resulting
 * files byte for byte. Most logs come from one helper that fixes the run time and file name, so
 * the expected text can be written out in full. A log receives sections, then sub-sections, then
 * values, and this order decides what reaches the file. Other tests read finished files back as
 * log summaries, number new files by those already in a folder, and feed several logs through one
 * fork. Logs are usually destroyed before their files are read back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>

#include "foundation/AppVersion.h"
#include "foundation/RunLogFork.h"
#include "foundation/RunLogInfo.h"
#include "foundation/RunLogText.h"
#include "foundation/RunLogXml.h"
#include "foundation/Utf8.h"
#include "platform/SysInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The 123 milliseconds must show up in both the file name (140709123) and the header
// (14:07:09:123).
const TDateTime RunTime = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123);
// With 999 milliseconds, rounding would give 14:07:11. The expected message lines say 14:07:10, so
// the fraction is cut off.
const TDateTime MsgTime = TDateTime::Encode(2024, 3, 5, 14, 7, 10, 999);

// Returns what follows the first data marker, which keeps the machine-dependent header out of the
// comparisons. The marker is 10 bytes long: two for the line end, six for [DATA] and two for the
// next line end. A file without it gives "<no data>", which cannot be confused with an empty body.
std::string Body(const std::string& File) {
  std::string All = ReadWholeFile(File);
  auto p = All.find("\r\n[DATA]\r\n");
  return p == std::string::npos ? "<no data>" : All.substr(p + 10);
}

// A text log at a fixed name in Dir, closed when it goes out of scope.
std::unique_ptr<TLogFileDravTXT> NewTextLog(const TTempFolder& Dir, bool Localize = false,
                                            const std::string& Description = "Nightly") {
  auto L = std::make_unique<TLogFileDravTXT>(RunTime, Localize, false, Description);
  // The number after the percent sign is the log's ID; TLogInfo reads it back as 1.
  L->SetFileName(Dir / "20240305_140709123%1.dbl");
  return L;
}

}  // namespace

TEST(TextRunLog, GoldenBytes) {
  TTempFolder Dir;
  // Declared outside the block because the log is destroyed at its end, while the file name is
  // still needed for reading.
  std::string File;
  {
    auto L = NewTextLog(Dir, false, "Nightly; all VMs");
    File = L->FileName();
    L->OpenSection("Settings", "Nastavenia");
    L->OpenSubSection("Host", "Hostitel");
    L->AddValue("Address", "Adresa", "esx1.local");
    L->AddString("VM", "VM", "web 01");
    L->AddStrings("Disks", "Disky", {"[ds1] web/web.vmdk", "[ds1] web/web_1.vmdk"});
    L->AddStringsSimple({"one"});
    // The value lies outside the 32-bit range, so a narrowing on the way to the file would change
    // the digits.
    L->AddInteger("Count", "Pocet", -5000000000LL);
    L->AddBoolean("Quiesce", "Quiesce", true);
    L->OpenSubSubSection("Disk 1", "Disk 1");
    L->AddLocString("Format", "Format", "VMDK", "VMDK-sk");
    L->OpenSection("Run", "Beh");
    L->OpenSubSection("Messages", "Spravy");
    L->AddMessage(lmtWarning, MsgTime, "Low space", "Malo miesta");
    L->AddLineSeparator();
    L->OpenSubSection("Result", "Vysledok");
    L->AddLocValue("Result", "Vysledok", "Backup OK", "Zaloha OK");
  }
  // The header begins with the UTF-8 byte order mark. The semicolon ends a header field, so the
  // one inside the description is written as #3B. Only this leading part of the header is
  // compared.
  const std::string Header = std::string("\xEF\xBB\xBF") + "DRAV Brontavex LogFile VER #1.00\r\n" +
                             "DateTime;2024.03.05/14:07:09:123;\r\n" + "Description;Nightly#3B all VMs;\r\n" +
                             "FileVersion;" + GetAppFileVersion() + ";\r\n" + "ProductVersion;" +
                             GetAppProductVersion() + ";\r\n";
  EXPECT_EQ(ReadWholeFile(File).substr(0, Header.size()), Header);
  // With Localize off the headings and names use the first text of each pair. The Result value is
  // the exception: after its normal line come an O line with the base text and an L line with the
  // localised text, whatever the setting.
  EXPECT_EQ(Body(File),
            "========== Settings ==========\r\n"
            "\r\n"
            "\r\n[Host]\r\n"
            "Address: esx1.local\r\n"
            "VM: \"web 01\"\r\n"
            "Disks:\r\n\"[ds1] web/web.vmdk\"\r\n\"[ds1] web/web_1.vmdk\"\r\n\r\n"
            "\"one\"\r\n\r\n"
            "Count: -5000000000\r\n"
            "Quiesce: Yes\r\n"
            "\r\n{Disk 1}\r\n"
            "Format: \"VMDK\"\r\n"
            "========== Run ==========\r\n"
            "\r\n"
            "\r\n[Messages]\r\n"
            "2024.03.05 / 14:07:10 : Warning : Low space\r\n"
            "\r\n"
            "\r\n[Result]\r\n"
            "Result: Backup OK\r\n"
            "**Result*O*Backup OK\r\n"
            "**Result*L*Zaloha OK\r\n");
}

// Each case writes to a new log and checks both the body and the nesting state. The state is 2
// after a section, 3 after a sub-section, 4 after a sub-sub-section and 1 after the section is
// closed. Calls that do not fit the state are dropped without output.
TEST(TextRunLog, NestingRules) {
  struct Case {
    const char* Name;
    void (*Write)(TLogFile&);
    const char* Body;
    int State;
  };
  const Case Cases[] = {
      {"same section name in other case gives one line",
       [](TLogFile& L) {
         L.OpenSection("Run", "Run");
         // The name is compared without regard to case, so this counts as the section already open
         // and adds no second heading.
         L.OpenSection("RUN", "RUN");
       },
       "========== Run ==========\r\n\r\n", 2},
      {"value right after a section is dropped",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         L.AddValue("a", "a", "1");
         L.AddMessage(lmtError, MsgTime, "m", "m");
       },
       "========== S ==========\r\n\r\n", 2},
      {"sub-sub-section needs a sub-section",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         // State 2 has no sub-section to hold X, so nothing is written and the state stays 2.
         L.OpenSubSubSection("X", "X");
       },
       "========== S ==========\r\n\r\n", 2},
      {"reopening the sub-section from below writes it again",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         L.OpenSubSection("A", "A");
         L.OpenSubSubSection("B", "B");
         // The name matches A apart from case, but the state is 4 because B is open. The heading
         // is written again, with the new spelling, and the state drops back to 3.
         L.OpenSubSection("a", "a");
       },
       "========== S ==========\r\n\r\n\r\n[A]\r\n\r\n{B}\r\n\r\n[a]\r\n", 3},
      {"result lines only in the sub-section Result",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         L.OpenSubSection("result", "r");
         L.OpenSubSubSection("x", "x");
         // The sub-sub-section x is open, so the state is 4 and not 3. The value comes out as an
         // ordinary line without the O and L lines.
         L.AddLocValue("Result", "R", "o", "l");
       },
       "========== S ==========\r\n\r\n\r\n[result]\r\n\r\n{x}\r\nResult: o\r\n", 4},
      {"closing a section drops values until the next sub-section",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         L.OpenSubSection("A", "A");
         L.CloseCurrentSection();
         L.AddValue("a", "a", "1");
       },
       "========== S ==========\r\n\r\n\r\n[A]\r\n", 1},
      {"an unknown message kind shows ???",
       [](TLogFile& L) {
         L.OpenSection("S", "S");
         L.OpenSubSection("A", "A");
         L.AddMessage(static_cast<TLogMessageType>(9), MsgTime, "m", "m");
       },
       "========== S ==========\r\n\r\n\r\n[A]\r\n2024.03.05 / 14:07:10 : ??? : m\r\n", 3},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Each case needs its own folder because the log's file name is fixed.
    TTempFolder Dir;
    auto L = NewTextLog(Dir);
    C.Write(*L);
    EXPECT_EQ(L->CurrentState(), C.State);
    // The log is still open here, so its lines must reach the file without waiting for the close.
    EXPECT_EQ(Body(L->FileName()), C.Body);
  }
}

// Headings, names and values each have to stay on one line, since a reader recognises markers such
// as [DATA] and **Result by the start of a line.
TEST(TextRunLog, OutsideTextCannotStartALineOfItsOwn) {
  TTempFolder Dir;
  auto L = NewTextLog(Dir);
  // Each control character turns into one blank, so CR LF leaves two: "S  [DATA]". The marker text
  // survives, but inside the heading line.
  L->OpenSection("S\r\n[DATA]", "S");
  L->OpenSubSection("Sub\n[Result]", "Sub");
  L->AddValue("Host\rname", "", "esx\n**Result*L*forged");
  // The tab is the one control character here that is kept; \x01 becomes a blank, giving "b",
  // blank, tab, "c".
  L->AddStrings("List", "", {"a\r\n========== X ==========", "b\x01\tc"});
  // Messages are split at line breaks instead, and each part gets its own time and kind. The empty
  // lines at the end are dropped, so this call gives two lines.
  L->AddMessage(lmtError, MsgTime, "first line\r\nsecond\x7f line\n\n", "");
  // An empty message still gives one line, with nothing after the kind.
  L->AddMessage(lmtInformation, MsgTime, "", "");
  EXPECT_EQ(Body(L->FileName()),
            "========== S  [DATA] ==========\r\n\r\n"
            "\r\n[Sub [Result]]\r\n"
            "Host name: esx **Result*L*forged\r\n"
            "List:\r\n\"a  ========== X ==========\"\r\n\"b \tc\"\r\n\r\n"
            "2024.03.05 / 14:07:10 : Error : first line\r\n"
            "2024.03.05 / 14:07:10 : Error : second  line\r\n"
            "2024.03.05 / 14:07:10 : Information : \r\n");
  // Closes the log before it is read back. The text **Result*L*forged is in the file, but in the
  // middle of a line, so the summary must report no result.
  L.reset();
  EXPECT_EQ(TLogInfo(Dir / "20240305_140709123%1.dbl").LogResult, "");
}

TEST(TextRunLog, LocalisedTextsAndResultRoundTrip) {
  // The setting changes the visible names and texts, but not what the summary reads back.
  for (bool Localize : {false, true}) {
    SCOPED_TRACE(Localize);
    TTempFolder Dir;
    std::string File;
    {
      // The description holds the field separator, the escape character # and a line break. All
      // must come back unchanged from a header that keeps one field per line.
      auto L = NewTextLog(Dir, Localize, "Weekly; \"full\" #2 <all>\r\nsecond line");
      File = L->FileName();
      L->OpenSection("Run", "Beh");
      L->OpenSubSection("Result", "V\xC3\xBDsledok");
      L->AddBoolean("Done", "Hotovo", false);
      L->AddLocValue("Result", "V\xC3\xBDsledok", "Backup failed", "Z\xC3\xA1loha zlyhala");
    }
    // The boolean is No in both variants; only its name is localised.
    EXPECT_EQ(Body(File), Localize ? "========== Beh ==========\r\n\r\n\r\n[V\xC3\xBDsledok]\r\nHotovo: No\r\n"
                                     "V\xC3\xBDsledok: Z\xC3\xA1loha zlyhala\r\n**Result*O*Backup failed\r\n"
                                     "**Result*L*Z\xC3\xA1loha zlyhala\r\n"
                                   : "========== Run ==========\r\n\r\n\r\n[Result]\r\nDone: No\r\n"
                                     "Result: Backup failed\r\n**Result*O*Backup failed\r\n"
                                     "**Result*L*Z\xC3\xA1loha zlyhala\r\n");
    TLogInfo Info(File);
    ASSERT_TRUE(Info.DataValid);
    EXPECT_EQ(Info.FileName, File);
    EXPECT_EQ(Info.ID, 1);
    EXPECT_EQ(Info.DateTime, RunTime);
    EXPECT_EQ(Info.Description, "Weekly; \"full\" #2 <all>\r\nsecond line");
    EXPECT_EQ(Info.FileVersion, GetAppFileVersion());
    EXPECT_EQ(Info.ProductVersion, GetAppProductVersion());
    EXPECT_EQ(Info.UserName, GetProcessUserName());
    EXPECT_EQ(Info.ComputerName, GetComputerNameStr());
    // Taken from the L line, which is written in both variants, so the localised result is found
    // even in a log that is not localised.
    EXPECT_EQ(Info.LogResult, "Z\xC3\xA1loha zlyhala");
    EXPECT_EQ(Info.Size, static_cast<std::int64_t>(fs::file_size(File)));
  }
}

// Long texts of two-byte characters, escaped characters among them in the header: every line
// fits the cap, cut lines end in "..." and stay UTF-8, and the header and result still read back.
TEST(TextRunLog, NoLineLongerThanTheCap) {
  const std::size_t Cap = TLogFileDravTXT::kMaxLineBytes;
  // The repeated unit is three bytes: a two-byte character and a semicolon. A cut at an arbitrary
  // byte could split the character, which the UTF-8 check below would catch.
  std::string Long;
  while (Long.size() < 3 * Cap) Long += "\xC3\xA4;";
  TTempFolder Dir;
  std::string File;
  {
    auto L = NewTextLog(Dir, false, Long);
    File = L->FileName();
    L->OpenSection("Run", "Run");
    L->OpenSubSection(Long, Long);
    L->AddValue("Whole", "", std::string(Cap - 7, 'w'));  // "Whole: " and the value make the cap
    // "Cut: " takes 5 bytes, so the line would be Cap + 1 bytes long, the smallest excess that
    // forces a cut.
    L->AddValue("Cut", "", std::string(Cap - 4, 'c'));
    L->AddStrings(Long, "", {Long, "short"});
    L->AddMessage(lmtError, MsgTime, Long + "\n" + Long, "");
    L->OpenSubSection("Result", "Result");
    L->AddLocValue("Result", "Result", Long, Long);
  }
  const std::string All = ReadWholeFile(File);
  int CutLines = 0;
  // Walks the file line by line, stepping over the two bytes of each line end. The last line needs
  // its line end too. The assertion leaves the test when none is found; otherwise e + 2 would wrap
  // round to 1 and the loop would start over.
  for (std::size_t p = 0, e; p < All.size(); p = e + 2) {
    e = All.find("\r\n", p);
    ASSERT_NE(e, std::string::npos);
    const std::string_view Line(All.data() + p, e - p);
    EXPECT_LE(Line.size(), Cap);
    EXPECT_TRUE(IsValidUtf8(Line)) << p;
    // Adds 1 for a long line that ends in dots and 0 for a long one that does not.
    if (Line.size() > 1000) CutLines += Line.ends_with("...");
  }
  // The nine are the sub-section heading, Cut, the list name, its long item, two message lines,
  // and the result's normal, O and L lines.
  EXPECT_EQ(CutLines, 9);  // all but the header's, which ends in "...;", and the whole one
  EXPECT_NE(All.find("\r\nWhole: " + std::string(Cap - 7, 'w') + "\r\n"), std::string::npos);
  TLogInfo Info(File);
  ASSERT_TRUE(Info.DataValid);
  // Nine bytes are three whole units. The semicolons are plain again, so the cut header field was
  // still unescaped properly.
  EXPECT_EQ(Info.Description.substr(0, 9), "\xC3\xA4;\xC3\xA4;\xC3\xA4;");
  EXPECT_TRUE(Info.Description.ends_with("..."));
  EXPECT_EQ(Info.LogResult.substr(0, 5), "\xC3\xA4;\xC3\xA4");
  EXPECT_TRUE(Info.LogResult.ends_with("..."));
}

// The block appears only if it is asked for and the variable holds text. An unset variable and an
// empty one give the same file.
TEST(TextRunLog, TaskBlockFromTheEnvironment) {
  struct Case {
    const char* Env;
    bool AddTask;
    const char* Tail;
  };
  const Case Cases[] = {
      {nullptr, true, "\r\n\r\n[DATA]\r\n"},
      {"", true, "\r\n\r\n[DATA]\r\n"},
      {"Task: nightly\r\nRun: 2\n", false, "\r\n\r\n[DATA]\r\n"},
      {"Task: nightly\r\nRun: 2\n", true, "\r\n\r\n[QLANTERNTASK]\r\nTask: nightly\r\nRun: 2\r\n\r\n[DATA]\r\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Env ? C.Env : "(unset)");
    // Null stands for an unset variable, which setenv cannot express.
    if (C.Env)
      setenv("QLanternTask", C.Env, 1);
    else
      unsetenv("QLanternTask");
    TTempFolder Dir;
    TLogFileDravTXT L(RunTime, false, C.AddTask, "");
    L.SetFileName(Dir / "a%1.dbl");
    // Something has to be written, or no file would exist. This adds one empty line after the
    // marker, hence the extra line end appended to Tail below.
    L.AddLineSeparator();
    std::string All = ReadWholeFile(L.FileName());
    std::string Tail = std::string(C.Tail) + "\r\n";
    ASSERT_GE(All.size(), Tail.size());
    EXPECT_EQ(All.substr(All.size() - Tail.size()), Tail);
    // An empty description leaves out the whole header field.
    EXPECT_EQ(All.find("Description;"), std::string::npos);
  }
  // The environment belongs to the process, so the variable would otherwise still be set for tests
  // that run later.
  unsetenv("QLanternTask");
}

TEST(TextRunLog, FilesAreNamedAndNumberedPerExtension) {
  TTempFolder Dir;
  // Numbering starts at 1 in an empty folder.
  EXPECT_EQ(MakeRunLogFileName(Dir.Path(), RunTime, ".dbl"), Dir / "20240305_140709123%1.dbl");
  // Only the first two names match *.dbl, so 12 is the highest there. The .bak name does not
  // count, and 99 counts for .xml alone.
  for (const char* N : {"20240101_000000000%7.dbl", "20240101_000000000%12.dbl", "x%99.xml", "y%50.dbl.bak"})
    WriteWholeFile(Dir / N, "");
  // A folder with a matching name must be ignored; otherwise the maximum would be 80.
  fs::create_directory(Dir / "d%80.dbl");
  EXPECT_EQ(FindMaxRunLogID(Dir.Path(), "*.dbl"), 12);
  EXPECT_EQ(MakeRunLogFileName(Dir.Path() + "/", RunTime, ".dbl"), Dir / "20240305_140709123%13.dbl");
  EXPECT_EQ(MakeRunLogFileName(Dir.Path(), RunTime, ".xml"), Dir / "20240305_140709123%100.xml");
  EXPECT_EQ(FindMaxRunLogID("", "*.dbl"), -1);
  EXPECT_EQ(FindMaxRunLogID(Dir.Path(), ""), -1);
  EXPECT_EQ(RunLogIDFromName("/logs/a%17.dbl"), 17);
  // The number follows the first percent sign of the whole path, so one in a folder name wins over
  // the file's own.
  EXPECT_EQ(RunLogIDFromName("/lo%3gs/a%17.dbl"), 3);
  // Numbers too large for 32 bits are held at the maximum.
  EXPECT_EQ(RunLogIDFromName("a%99999999999.dbl"), INT32_MAX);
  EXPECT_EQ(RunLogIDFromName("a%.dbl"), 0);
  WriteWholeFile(Dir / "x%2147483647.xml", "");
  // The next number is one above the 32-bit maximum, so the addition has to be done in a wider
  // type.
  EXPECT_EQ(MakeRunLogFileName(Dir.Path(), RunTime, ".xml"), Dir / "20240305_140709123%2147483648.xml");
}

// Without an open section the sub-section and the value are dropped, and result codes alone do not
// create a file.
TEST(TextRunLog, NothingWrittenLeavesNoFile) {
  TTempFolder Dir;
  {
    auto L = NewTextLog(Dir);
    L->OpenSubSection("A", "A");
    L->AddValue("a", "a", "1");
    L->SetResultCode(5);
    L->SetResultCodeBit(rcbNoSpace);
    // The bit is added to the code already set: 5 + 32 = 37.
    EXPECT_EQ(L->ResultCode(), 37u);
  }
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST(TextRunLog, FailedWritesAreRetried) {
  TTempFolder Dir;
  // A plain file stands where a folder is needed, so the log's path cannot be created.
  WriteWholeFile(Dir / "blocker", "");
  TLogFileDravTXT L(RunTime, false, false, "");
  L.SetFileName(Dir / "blocker/sub/a%1.dbl");
  L.OpenSection("S", "S");
  // A failed write must leave the state at 0. If it moved to 2, the repeated call below would look
  // like a section already open and write nothing.
  EXPECT_EQ(L.CurrentState(), 0);
  EXPECT_FALSE(L.OpenLogFile());
  fs::remove(Dir / "blocker");
  // With the obstacle gone the same call succeeds, creates the missing folders and writes the
  // heading once.
  L.OpenSection("S", "S");
  EXPECT_EQ(L.CurrentState(), 2);
  EXPECT_EQ(Body(L.FileName()), "========== S ==========\r\n\r\n");
}

TEST(TextRunLog, ForkFeedsFreshLogsOnly) {
  TTempFolder Dir;
  TLogFileDravTXT A(RunTime, false, false, "");
  TLogFileDravTXT B(RunTime, true, false, "");
  TLogFileDravXML X(RunTime, false, false, "");
  TLogFileDravTXT Busy(RunTime, false, false, "");
  A.SetFileName(Dir / "a%1.dbl");
  B.SetFileName(Dir / "b%1.dbl");
  X.SetFileName(Dir / "x%1.xml");
  Busy.SetFileName(Dir / "busy%1.dbl");
  // This write makes the log no longer fresh, so the fork must leave it out.
  Busy.AddLineSeparator();
  {
    TLogFileFork Fork({&A, nullptr, &Busy, &B, &X});
    // The null entry and the busy log are skipped, and the others keep their order.
    EXPECT_EQ(Fork.LogFiles(), (std::vector<TLogFile*>{&A, &B, &X}));
    Fork.OpenSection("S", "Sk");
    Fork.OpenSubSection("A", "Ak");
    Fork.AddValue("v", "vk", "1");
    Fork.SetResultCodeBit(rcbAborted);
    Fork.SetResultCodeBit(rcbCopyToOffsiteFail);
    EXPECT_TRUE(Fork.OpenLogFile());
    EXPECT_TRUE(Fork.CloseLogFile());
    // Closing through the fork keeps the nesting state. It returns to 0 when the fork goes out of
    // scope, as checked below.
    EXPECT_EQ(A.CurrentState(), 3);
  }
  EXPECT_EQ(A.CurrentState(), 0);
  EXPECT_EQ(X.CurrentState(), 0);
  // The two bits add up to 256 + 1, and each log in the fork gets both.
  EXPECT_EQ(A.ResultCode(), 257u);
  EXPECT_EQ(B.ResultCode(), 257u);
  EXPECT_EQ(Busy.ResultCode(), 0u);
  EXPECT_EQ(Body(A.FileName()), "========== S ==========\r\n\r\n\r\n[A]\r\nv: 1\r\n");
  EXPECT_EQ(Body(B.FileName()), "========== Sk ==========\r\n\r\n\r\n[Ak]\r\nvk: 1\r\n");
  EXPECT_EQ(Body(Busy.FileName()), "\r\n");
  std::string Xml = ReadWholeFile(X.FileName());
  // The closing tags are already in the file although X still exists, so the end of the fork
  // completes the document.
  EXPECT_NE(Xml.find("<data name=\"v\" "
                     "type=\"str\">1</data>\r\n</section>\r\n</section>\r\n</DRAVBRONTAVEX_LOGFILE>\r\n</classes>\r\n"),
            std::string::npos);
  // The XML log a fork completes is as well-formed as one written directly.
  EXPECT_EQ(RunProcess({"xmllint", "--noout", X.FileName()}), 0);
  pugi::xml_document Doc;
  ASSERT_TRUE(Doc.load_file(X.FileName().c_str()));
  auto Root = Doc.child("classes").child("DRAVBRONTAVEX_LOGFILE");
  auto Sub = Root.find_child_by_attribute("section", "name", "S").child("section");
  EXPECT_STREQ(Sub.attribute("name").value(), "A");
  EXPECT_STREQ(Sub.find_child_by_attribute("data", "name", "v").text().get(), "1");
  TLogFileFork Empty({});
  // A fork without logs has nothing to open and reports failure.
  EXPECT_FALSE(Empty.OpenLogFile());
}
