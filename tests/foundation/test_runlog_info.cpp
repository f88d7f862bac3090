#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/RunLogInfo.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string Bom = "\xEF\xBB\xBF";
const std::string Signature = "DRAV Brontavex LogFile VER #1.00\r\n";

// A text run log with the given header pairs (without signature) and body.
std::string Log(const std::string& Stamp, const std::string& Body, const std::string& Description = "") {
  std::string S = Bom + Signature + "DateTime;" + Stamp + ";\r\n";
  if (!Description.empty()) S += "Description;" + Description + ";\r\n";
  return S + "\r\n[DATA]\r\n" + Body;
}

void PutSized(const std::string& File, const std::string& Text, std::int64_t Size) {
  WriteWholeFile(File, Text);
  ASSERT_EQ(truncate(File.c_str(), Size), 0);
}

TTextLines Tail(const TTextLines& Lines, std::size_t From) {
  TTextLines R;
  for (std::size_t i = From; i < Lines.size(); ++i) R.push_back(Lines[i]);
  return R;
}

std::vector<std::string> Names(const TLogInfoList& L) {
  std::vector<std::string> R;
  for (int i = 0; i < L.Count(); ++i) R.push_back(fs::path(L.GetItem(i)->FileName).filename().string());
  return R;
}

}  // namespace

TEST(RunLogInfo, WhichFilesAreRunLogs) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Valid;
  };
  const Case Cases[] = {
      {"complete", Log("2024.03.05/14:07:09:123", ""), true},
      {"date only and no byte-order mark", Signature + "DateTime;2024.03.05;\r\n[DATA]\r\n", true},
      {"signature in other case", Bom + "drav brontavex logfile ver #1.00\r\nDATETIME ; 2024.03.05 ;\r\n[data]\r\n",
       true},
      {"header ends at [DATA] after the blocks",
       Bom + Signature + "DateTime;2024.03.05;\r\n[NETWORKPATHS]\r\nDateTime;bad;\r\n[QLANTERNTASK]\r\nx\r\n[DATA]\r\n",
       true},
      {"no [DATA]", Bom + Signature + "DateTime;2024.03.05;\r\n", false},
      {"no DateTime", Bom + Signature + "Description;x;\r\n[DATA]\r\n", false},
      {"DateTime that is no date", Log("2024.02.30", ""), false},
      {"DateTime given in a block only", Bom + Signature + "[NETWORKPATHS]\r\nDateTime;2024.03.05;\r\n[DATA]\r\n",
       false},
      {"foreign signature", Bom + "DRAV Other LogFile VER #1.00\r\nDateTime;2024.03.05;\r\n[DATA]\r\n", false},
      {"signature line too long", Bom + std::string(200, 'D') + "\r\nDateTime;2024.03.05;\r\n[DATA]\r\n", false},
      {"empty file", "", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempFolder Dir;
    WriteWholeFile(Dir / "a%3.dbl", C.Text);
    TLogInfo Info(Dir / "a%3.dbl");
    EXPECT_EQ(Info.DataValid, C.Valid);
    EXPECT_EQ(Info.FileName, C.Valid ? Dir / "a%3.dbl" : "");
    EXPECT_EQ(Info.ID, 3);
    EXPECT_EQ(Info.Size, static_cast<std::int64_t>(C.Text.size()));
  }
  TLogInfo Missing("/nonexistent/a%1.dbl");
  EXPECT_FALSE(Missing.DataValid);
  EXPECT_EQ(Missing.Size, 0);
  EXPECT_EQ(Missing.ID, 0);
}

TEST(RunLogInfo, ResultText) {
  struct Case {
    const char* Name;
    std::string Body;
    const char* Result;
  };
  const Case Cases[] = {
      {"two preferred lines", "[Result]\r\n**Result*L*first \r\n\r\n[Other]\r\n**Result*L* second\r\n",
       "first; second"},
      {"fallback only", "\r\n[Result]\r\nResult:   done well  \r\n", "done well"},
      {"localised fallback", "[V\xC3\xBDsledok]\r\nv\xC3\xBDsledok: hotovo\r\nRESULT: also\r\n", "hotovo; also"},
      {"preferred wins", "[Result]\r\nResult: base\r\n**Result*L*loc\r\n", "loc"},
      {"Result: outside the sub-section", "[Run]\r\nResult: no\r\n", ""},
      {"another sub-section ends the result", "[result]\r\nResult: a\r\n[Run]\r\nResult: b\r\n", "a"},
      {"empty pieces are not joined", "[Result]\r\nResult:\r\nResult: x\r\n**Result*O*base\r\n", "x"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempFolder Dir;
    WriteWholeFile(Dir / "a.dbl", Log("2024.03.05", C.Body));
    EXPECT_EQ(TLogInfo(Dir / "a.dbl").LogResult, C.Result);
  }
}

// Lines over 1 MiB from another writer, one in the header and others around the result, are
// left out; everything else is read.
TEST(RunLogInfo, OverLongLinesAreLeftOut) {
  TTempFolder Dir;
  const std::string Huge(3 << 19, 'x');
  WriteWholeFile(Dir / "a%1.dbl", Log("2024.03.05", "[Run]\r\n" + Huge + "\r\n[Result]\r\n" + Huge +
                                                           "\r\n**Result*L*Backup of 1 VM failed\r\n" + Huge,
                                         Huge));
  TLogInfoList List(Dir.Path(), "*.dbl");
  ASSERT_EQ(List.Count(), 1);
  const TLogInfo& Info = *List.GetItem(0);
  EXPECT_EQ(Info.LogResult, "Backup of 1 VM failed");
  EXPECT_EQ(Info.Description, "");
  TTextLines Lines;
  ASSERT_TRUE(Info.LoadLogData(Lines));
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[Lines.size() - 2], "[Run]");
  EXPECT_EQ(Lines[Lines.size() - 1], "[Result]");
}

TEST(RunLogInfo, IdFromTheFirstPercentOfThePath) {
  TTempFolder Dir;
  fs::create_directory(Dir / "lo%5gs");
  WriteWholeFile(Dir / "lo%5gs/x%17.dbl", Log("2024.03.05", ""));
  EXPECT_EQ(TLogInfo(Dir / "lo%5gs/x%17.dbl").ID, 5);
}

TEST(RunLogInfo, DisplayText) {
  TTempFolder Dir;
  const std::string Header = Bom + Signature +
                             "DateTime;2024.03.05/14:07:09:123;\r\nFileVersion;2.0.0.0;\r\nProductVersion;2.0.0;\r\n"
                             "UserName;alice;\r\nComputerName;host1;\r\n";
  const std::string Body =
      "========== Run ==========\r\n\r\n  [Result]  \r\nResult: ok\r\n **result*o*ok\r\n**Result*L*ok\r\n";
  WriteWholeFile(Dir / "plain.dbl", Header + "\r\n[DATA]\r\n" + Body);
  WriteWholeFile(Dir / "full.dbl",
                    Header +
                        "Description;Nightly#3B all;\r\n\r\n[NETWORKPATHS]\r\n"
                        "<not mapped>;//srv/share;<unknown user>;\r\n/mnt/b;srv:/exp;bob;\r\nshort;\r\n"
                        "\r\n[QLANTERNTASK]\r\nTask: 1\r\n\r\n[DATA]\r\nline\r\n");
  TTextLines Lines{"kept"};
  ASSERT_TRUE(TLogInfo(Dir / "plain.dbl").LoadLogData(Lines));
  EXPECT_EQ(Lines, (TTextLines{"kept", "DateTime: 2024-03-05 14:07:09", "Product Version: 2.0.0",
                                             "ExeFile Version: 2.0.0.0", "User Name: alice", "Computer Name: host1", "",
                                             "========== Run ==========", "", "  [Result]  ", "Result: ok"}));
  Lines.clear();
  ASSERT_TRUE(TLogInfo(Dir / "full.dbl").LoadLogData(Lines));
  EXPECT_EQ(Tail(Lines, 5),
            (TTextLines{"", "Network Paths:", "<not mapped>\t//srv/share\t<unknown user>",
                                      "/mnt/b\tsrv:/exp\tbob", "", "QLantern Task:", "Task: 1", "",
                                      "Description:", "Nightly; all", "", "line"}));
  WriteWholeFile(Dir / "bad.dbl", "not a log");
  EXPECT_FALSE(TLogInfo(Dir / "bad.dbl").LoadLogData(Lines));
}

// Shapes a foreign or damaged log can take: the viewer's lines cost a small multiple of the
// file, however short the lines are.
TEST(RunLogInfo, DisplayMemoryFollowsTheFileSize) {
  constexpr std::size_t kBody = 1000000;  // below the viewer's line limit even in one-byte lines
  const auto repeat = [](const std::string& ALine) {
    std::string S;
    while (S.size() + ALine.size() <= kBody) S += ALine;
    return S;
  };
  const std::string Head = Bom + Signature + "DateTime;2024.03.05;\r\n";
  struct TCase {
    const char* What;
    std::string Text;
    std::size_t MinLines;
  } Cases[] = {
      {"LF only after [DATA]", Head + "[DATA]\r\n" + std::string(kBody, '\n'), kBody},
      {"CR only after [DATA]", Head + "[DATA]\r\n" + std::string(kBody, '\r'), kBody},
      {"CR LF only after [DATA]", Head + "[DATA]\r\n" + repeat("\r\n"), kBody / 2},
      {"one-byte lines", Head + "[DATA]\r\n" + repeat("a\n"), kBody / 2},
      {"task lines", Head + "[QLANTERNTASK]\r\n" + repeat("t\n") + "[DATA]\r\n", kBody / 2},
      {"network-path lines", Head + "[NETWORKPATHS]\r\n" + repeat("a;b;c;\n") + "[DATA]\r\n", kBody / 7},
      {"one long line", Head + "[DATA]\r\n" + std::string(kBody - 16, 'x') + "\r\n", 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempFolder Dir;
    WriteWholeFile(Dir / "a.dbl", C.Text);
    const TLogInfo Info(Dir / "a.dbl");
    ASSERT_TRUE(Info.DataValid);
    TTextLines Lines;
    const THeapPeak Heap;
    ASSERT_TRUE(Info.LoadLogData(Lines));
    EXPECT_LE(Heap.Peak(), static_cast<std::int64_t>(8 * C.Text.size() + (1 << 20)));
    EXPECT_GE(Lines.size(), C.MinLines);
    EXPECT_NE(Lines[Lines.size() - 1].substr(0, 12), "The run log ");
  }
}

// A log beyond what the viewer shows is read only up to the limit and cut there after the last
// whole line, the summary first when the cut falls in the header; the last line says why.
TEST(RunLogInfo, DisplayIsCutAtItsLimits) {
  const std::string Head = Bom + Signature + "DateTime;2024.03.05;\r\nUserName;alice;\r\n";
  const std::string Row = "2024.03.05 / 14:07:09 : Information : " + std::string(57, 'r') + "\r\n";  // 97 bytes
  const std::string Task = std::string(98, 't') + "\r\n";
  const auto Times = [](const std::string& S, std::size_t N) {
    std::string R;
    R.reserve(S.size() * N);
    for (std::size_t i = 0; i < N; ++i) R += S;
    return R;
  };
  // Whole lines of Line that fit in the first 16 MiB after Start.
  const auto Fit = [](const std::string& Start, const std::string& Line) {
    return (static_cast<std::size_t>(TLogInfo::kMaxDisplayBytes) - Start.size()) / Line.size();
  };
  const std::string BytesNote = "The run log is larger than 16 MiB: only its first 16 MiB are shown.";
  const std::string LinesNote = "The run log has more than 1048576 lines: only its first 1048576 are shown.";
  const std::size_t Over = (17 << 20) / 100;
  const std::string RowsStart = Head + "[DATA]\r\n", TasksStart = Head + "[QLANTERNTASK]\r\n";
  struct TCase {
    const char* What;
    std::string Text;
    std::size_t Lines;  // with the summary and the note
    std::string Note;
    std::string BeforeNote;
  } Cases[] = {
      // "DateTime:", "User Name:" and "" before the rows.
      {"message lines past 16 MiB", RowsStart + Times(Row, Over), 3 + Fit(RowsStart, Row) + 1, BytesNote,
       Row.substr(0, 95)},
      // The summary holds the task lines read: "", "QLantern Task:" before them and "" after.
      {"task lines past 16 MiB", TasksStart + Times(Task, Over) + "[DATA]\r\nnever\r\n", 5 + Fit(TasksStart, Task) + 1,
       BytesNote, ""},
      {"empty lines past the line limit", RowsStart + std::string((1 << 20) + 10, '\n'), TLogInfo::kMaxDisplayLines + 1,
       LinesNote, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempFolder Dir;
    WriteWholeFile(Dir / "a.dbl", C.Text);
    const TLogInfo Info(Dir / "a.dbl");
    ASSERT_TRUE(Info.DataValid);
    TTextLines Lines;
    const THeapPeak Heap;
    ASSERT_TRUE(Info.LoadLogData(Lines));
    EXPECT_LE(Heap.Peak(), 3 * TLogInfo::kMaxDisplayBytes);
    ASSERT_EQ(Lines.size(), C.Lines);
    EXPECT_EQ(Lines[1], "User Name: alice");
    EXPECT_EQ(Lines[Lines.size() - 1], C.Note);
    EXPECT_EQ(Lines[Lines.size() - 2], C.BeforeNote);
  }
}

// Listing reads every log to its end but holds only its header values and result, however
// the rest of it is shaped.
TEST(RunLogInfo, ListingHoldsLittleOfAnyLog) {
  constexpr std::size_t kBody = 8 << 20;
  const std::string Head = Bom + Signature + "DateTime;2024.03.05;\r\n";
  const std::string Piece(100, 'p');
  std::string Results = "[Result]\r\n";
  while (Results.size() < kBody) Results += "**Result*L*" + Piece + "\r\n";
  struct TCase {
    const char* What;
    std::string Text;
  } Cases[] = {
      {"empty lines", Head + "[DATA]\r\n" + std::string(kBody, '\n')},
      {"task lines", Head + "[QLANTERNTASK]\r\n" + std::string(kBody, '\n') + "[DATA]\r\n"},
      {"result lines", Head + "[DATA]\r\n" + Results},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TTempFolder Dir;
    WriteWholeFile(Dir / "a.dbl", C.Text);
    const THeapPeak Heap;
    const TLogInfo Info(Dir / "a.dbl");
    EXPECT_TRUE(Info.DataValid);
    EXPECT_LE(Heap.Peak(), 3 << 20);
    EXPECT_LE(Info.LogResult.size(), std::size_t{1} << 20);
  }
  // The result keeps its first pieces.
  TTempFolder Dir;
  WriteWholeFile(Dir / "a.dbl", Head + "[DATA]\r\n" + Results);
  const std::string Result = TLogInfo(Dir / "a.dbl").LogResult;
  EXPECT_EQ(Result.substr(0, 2 * Piece.size() + 2), Piece + "; " + Piece);
  EXPECT_GT(Result.size(), (1 << 20) - 200);
}

TEST(RunLogInfo, ListRefreshAndSorting) {
  TTempFolder Dir;
  WriteWholeFile(Dir / "20240101_000000000%1.dbl", Log("2024.01.01", "", "same"));
  WriteWholeFile(Dir / "20240102_000000000%2.dbl", Log("2024.01.02", "**Result*L*b\r\n", "same"));
  WriteWholeFile(Dir / "20240103_000000000%10.dbl", Log("2024.01.03", "**Result*L*a\r\n", "other"));
  WriteWholeFile(Dir / "20240104_000000000%11.dbl", "broken");
  WriteWholeFile(Dir / "20240105_000000000%12.xml", Log("2024.01.05", ""));
  fs::create_directory(Dir / "folder%13.dbl");

  TLogInfoList List(Dir.Path(), "*.dbl");
  ASSERT_EQ(Names(List), (std::vector<std::string>{"20240103_000000000%10.dbl", "20240102_000000000%2.dbl",
                                                   "20240101_000000000%1.dbl"}));
  EXPECT_EQ(List.GetItem(0)->RecNo, 3);
  EXPECT_EQ(List.GetItem(2)->RecNo, 1);
  EXPECT_EQ(List.GetItem(3), nullptr);
  EXPECT_EQ(List.GetItem(-1), nullptr);
  TDateTime Max;
  ASSERT_TRUE(List.GetMaxDateTime(Max));
  EXPECT_EQ(Max, TDateTime::Encode(2024, 1, 3));

  auto Order = [&](void (TLogInfoList::*Sort)(int), int Dir) {
    (List.*Sort)(Dir);
    std::vector<int> Ids;
    for (int i = 0; i < List.Count(); ++i) Ids.push_back(List.GetItem(i)->ID);
    return Ids;
  };
  EXPECT_EQ(Order(&TLogInfoList::SortByRecNo, 1), (std::vector<int>{1, 2, 10}));
  EXPECT_EQ(Order(&TLogInfoList::SortByIDAndDateTime, -1), (std::vector<int>{10, 2, 1}));
  EXPECT_EQ(Order(&TLogInfoList::SortByDateTime, 1), (std::vector<int>{1, 2, 10}));
  EXPECT_EQ(Order(&TLogInfoList::SortByDescription, 1), (std::vector<int>{10, 2, 1}));
  EXPECT_EQ(Order(&TLogInfoList::SortByDescription, -1), (std::vector<int>{2, 1, 10}));
  EXPECT_EQ(Order(&TLogInfoList::SortByLogResult, 1), (std::vector<int>{1, 10, 2}));
  EXPECT_EQ(Order(&TLogInfoList::SortByLogResult, -1), (std::vector<int>{2, 10, 1}));

  auto Taken = List.SetItem(0, std::make_unique<TLogInfo>(""));
  ASSERT_TRUE(Taken);
  EXPECT_EQ(Taken->ID, 2);
  EXPECT_FALSE(List.SetItem(5, std::make_unique<TLogInfo>(""))->DataValid);
  List.DeleteAndFree(0);
  List.DeleteAndFree(7);
  EXPECT_EQ(List.Count(), 2);
  List.Refresh();
  EXPECT_EQ(List.Count(), 3);
  EXPECT_EQ(TLogInfoList("", "*.dbl").Count(), 0);
  EXPECT_EQ(TLogInfoList(Dir.Path(), "").Count(), 0);
}

TEST(RunLogInfo, PruningBySize) {
  struct Case {
    const char* Name;
    std::vector<std::int64_t> Sizes;  // oldest first
    int LimitMB;
    std::vector<int> KeptIds;
    bool Deleted;
  };
  const std::int64_t KB = 1024, MB = 1024 * KB, GB = 1024 * MB;
  const Case Cases[] = {
      {"three of 600 KB in 1 MB", {600 * KB, 600 * KB, 600 * KB}, 1, {3}, true},
      {"the newest alone is over the limit", {3 * MB}, 1, {1}, false},
      {"newest over the limit, older go", {KB, KB, 3 * MB}, 1, {3}, true},
      {"all fit", {300 * KB, 300 * KB, 300 * KB}, 1, {3, 2, 1}, false},
      {"exactly the limit", {512 * KB, 512 * KB}, 1, {2, 1}, false},
      {"logs beyond 2 GiB and 4 GiB", {5 * GB, 2 * GB + 100, KB, KB}, 4096, {4, 3, 2}, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempFolder Dir;
    for (std::size_t i = 0; i < C.Sizes.size(); ++i) {
      std::string Stamp = "2024.01.0" + std::to_string(i + 1);
      PutSized(Dir / ("log%" + std::to_string(i + 1) + ".dbl"), Log(Stamp, "**Result*L*ok\r\n"), C.Sizes[i]);
    }
    TLogInfoList List(Dir.Path(), "*.dbl");
    ASSERT_EQ(List.Count(), static_cast<int>(C.Sizes.size()));
    EXPECT_EQ(List.GetItem(List.Count() - 1)->Size, C.Sizes[0]);
    EXPECT_EQ(List.RemoveLogsFromLogsBySize(C.LimitMB), C.Deleted);
    if (!C.Deleted) List.SortByIDAndDateTime(-1);
    std::vector<int> Kept;
    for (int i = 0; i < List.Count(); ++i) Kept.push_back(List.GetItem(i)->ID);
    EXPECT_EQ(Kept, C.KeptIds);
    EXPECT_EQ(TLogInfoList(Dir.Path(), "*.dbl").Count(), static_cast<int>(C.KeptIds.size()));
  }
}

TEST(RunLogInfo, DeletingALogThatIsGone) {
  TTempFolder Dir;
  WriteWholeFile(Dir / "a%1.dbl", Log("2024.03.05", ""));
  TLogInfo Info(Dir / "a%1.dbl");
  fs::remove(Dir / "a%1.dbl");
  EXPECT_TRUE(Info.DeleteLogFile());
  EXPECT_FALSE(Info.DataValid);
}
