// Message lines, tab blocks, message layout and the copied text of the run-log viewer.
#include <gtest/gtest.h>

#include <limits>

#include "wizards/model/LogMessageLine.h"
#include "wizards/model/LogRowLayout.h"
#include "wizards/model/LogTabBlocks.h"
#include "wizards/model/LogViewerText.h"

namespace {

const std::string Stamp = "2024.03.05 / 14:07:09 : ";

}  // namespace

TEST(LogMessageLine, Parsing) {
  struct Case {
    const char* Name;
    std::string Line;
    bool Message;
    int Image;
    const char* Text;
  };
  const Case Cases[] = {
      {"warning", Stamp + "Warning : disk slow", true, lmiWarning, "disk slow"},
      {"word beginning with Info", Stamp + "Information : started", true, lmiInformation, "started"},
      {"error", Stamp + "Error : failed : twice", true, lmiError, "failed : twice"},
      {"localised error in other case", Stamp + "CHYBA : x", true, lmiError, "x"},
      {"localised warning in other case", Stamp + "upozorn\xC4\x9Bn\xC3\xAD : y", true, lmiWarning, "y"},
      {"kind word at the end", Stamp + "Warning", true, lmiWarning, ""},
      {"separator and empty text", Stamp + "Info : ", true, lmiInformation, ""},
      {"24 characters", Stamp, false, 0, ""},
      {"one-digit month", "2024.3.05 / 14:07:09 : Warning : disk slow", false, 0, ""},
      {"unknown kind", Stamp + "Unknown : x", false, 0, ""},
      {"empty kind word", Stamp + " : x", false, 0, ""},
      {"kind word then a blank", Stamp + "Warning x", false, 0, ""},
      {"kind separator without its blank", Stamp + "Warning :x", false, 0, ""},
      {"date separator differs", "2024.03.05 - 14:07:09 : Warning : x", false, 0, ""},
      {"time separator differs", "2024.03.05 / 14.07.09 : Warning : x", false, 0, ""},
      {"stamp separator differs", "2024.03.05 / 14:07:09 :: Warning : x", false, 0, ""},
      {"letter in the year", "2O24.03.05 / 14:07:09 : Warning : x", false, 0, ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TLogMessageLine L;
    ASSERT_EQ(ParseLogMessageLine(C.Line, L), C.Message);
    if (!C.Message) continue;
    EXPECT_EQ(L.Image, C.Image);
    EXPECT_EQ(L.Date, "2024.03.05");
    EXPECT_EQ(L.Time, "14:07:09");
    EXPECT_EQ(L.Text, C.Text);
  }
}

TEST(LogTabBlocks, ColumnsWidenAndStartNewBlocks) {
  // One pixel per byte: widths are the texts' lengths.
  const TTextWidthFunc Width = [](std::string_view S) { return static_cast<int>(S.size()); };
  const auto IsMessage = [](std::string_view S) {
    TLogMessageLine L;
    return ParseLogMessageLine(S, L);
  };
  const TTextLines Lines = {
      "a\tbbbb\tc",     // block 0
      "aaa\tb",         // block 0
      "a\tb\tcccccc",   // block 0
      "",               // ends it
      "xx\ty",          // block 1
      "plain",          // ends it
      "x\tyyy",         // block 2
      Stamp + "Information : a\tb",  // a message line ends the block even with a tab
      "x\ty",           // block 3
  };
  const TTabBlocks B = CalculateTabs(Lines, IsMessage, Width, nullptr);
  EXPECT_EQ(B.Block, (std::vector<int>{0, 0, 0, -1, 1, -1, 2, -1, 3}));
  ASSERT_EQ(B.Infos.size(), 4u);
  EXPECT_EQ(B.Infos[0].ColWidths(), (std::vector<int>{3, 4, 6}));
  EXPECT_EQ(B.Infos[1].ColWidths(), (std::vector<int>{2, 1}));
  EXPECT_EQ(B.Infos[2].ColWidths(), (std::vector<int>{1, 3}));
  EXPECT_EQ(B.Of(1), &B.Infos[0]);
  EXPECT_EQ(B.Of(3), nullptr);
  EXPECT_EQ(B.Of(99), nullptr);

  // Columns start where the previous column's widest text and the gap end.
  const auto Cols = B.Infos[0].Columns("a\tbb\tc\td", 100);
  ASSERT_EQ(Cols.size(), 4u);
  EXPECT_EQ(Cols[0].Left, 100);
  EXPECT_EQ(Cols[1].Left, 100 + 3 + 16);
  EXPECT_EQ(Cols[2].Left, 100 + 3 + 16 + 4 + 16);
  EXPECT_EQ(Cols[3].Left, Cols[2].Right);
  EXPECT_EQ(Cols[3].Right, Cols[3].Left + 16);  // a column the block never saw has no width
  EXPECT_EQ(Cols[1].Text, "bb");
}

// Each column text is measured once however often the log repeats it, with the same widths;
// past the measured texts a log is sized by the estimate.
TEST(LogTabBlocks, ColumnTextsAreMeasuredOnceAndBounded) {
  const auto NotMessage = [](std::string_view) { return false; };
  int Asked = 0, Estimated = 0;
  const TTextWidthFunc Measure = [&](std::string_view S) {
    ++Asked;
    return static_cast<int>(S.size());
  };
  const TTextWidthFunc Estimate = [&](std::string_view) {
    ++Estimated;
    return 100;
  };
  TTextLines Lines;
  for (int i = 0; i < 10000; ++i) Lines.push_back(i % 2 ? "16 GB\tthin" : "[ds1] web/web.vmdk\t16 GB\tthin");
  Lines.push_back("wide\t" + std::string(40, 'w'));
  TTabBlocks B = CalculateTabs(Lines, NotMessage, Measure, Estimate);
  EXPECT_EQ(Asked, 5);
  EXPECT_EQ(Estimated, 0);
  ASSERT_EQ(B.Infos.size(), 1u);
  EXPECT_EQ(B.Infos[0].ColWidths(), (std::vector<int>{18, 40, 4}));

  Lines.clear();
  for (std::size_t i = 0; i < kMaxMeasuredTexts + 10; ++i) Lines.push_back("a\t" + std::to_string(1000000 + i));
  Asked = 0;
  B = CalculateTabs(Lines, NotMessage, Measure, Estimate);
  EXPECT_EQ(Asked, static_cast<int>(kMaxMeasuredTexts));
  EXPECT_EQ(Estimated, 11);
  EXPECT_EQ(B.Infos[0].ColWidths(), (std::vector<int>{1, 100}));
}

TEST(LogTabBlocks, ColumnWidthRules) {
  TTabInfo T;
  T.SetMaxColWidth(-1, 50);
  EXPECT_TRUE(T.ColWidths().empty());
  T.SetMaxColWidth(2, 7);
  EXPECT_EQ(T.ColWidths(), (std::vector<int>{0, 0, 7}));
  T.SetMaxColWidth(2, 5);
  T.SetMaxColWidth(0, 4);
  EXPECT_EQ(T.ColWidths(), (std::vector<int>{4, 0, 7}));
  EXPECT_EQ(T.GetColWidth(3), 0);
  EXPECT_EQ(T.GetColWidth(-1), 0);
  T.SetMaxColsByString([](std::string_view) { return 100; }, "");
  EXPECT_EQ(T.ColWidths(), (std::vector<int>{4, 0, 7}));
  EXPECT_EQ(SplitTabColumns("a\t"), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(SplitTabColumns("\t\tb"), (std::vector<std::string_view>{"", "", "b"}));
}

TEST(LogRowLayout, MessageLineParts) {
  // Picture 16 wide: date from 32 + left, each of date and time padded by 24.
  const TMessageLineLayout Wide = LayoutMessageLine(10, 1000, 16, 60, 40);
  EXPECT_EQ(Wide.ImageX, 14);
  ASSERT_EQ(Wide.Parts.size(), 3u);
  EXPECT_EQ(Wide.Parts[0].Left, 42);
  EXPECT_EQ(Wide.Parts[0].Right, 42 + 84);
  EXPECT_EQ(Wide.Parts[1].Left, 126);
  EXPECT_EQ(Wide.Parts[1].Right, 126 + 64);
  EXPECT_EQ(Wide.Parts[2].Left, 190);
  EXPECT_EQ(Wide.Parts[2].Right, 1000);

  // Cut inside the time: the time is cut, the text has nothing left and is skipped.
  const TMessageLineLayout Narrow = LayoutMessageLine(10, 150, 16, 60, 40);
  ASSERT_EQ(Narrow.Parts.size(), 2u);
  EXPECT_EQ(Narrow.Parts[1].Right, 150);
  // Nothing right of the picture.
  EXPECT_TRUE(LayoutMessageLine(10, 40, 16, 60, 40).Parts.empty());
}

TEST(LogViewerText, CopyText) {
  const TTextLines Lines = {"l0", "l1", "l2", "l3", "l4", "l5", "l6"};
  const std::string All = "l0\r\nl1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\n";
  struct Case {
    int Top, Bottom;
    std::string Expected;
  };
  const Case Cases[] = {
      {-1, -1, All},
      {-1, 3, All},
      {3, 3, All},
      {5, 2, "l2\r\nl3\r\nl4\r\nl5\r\n"},
      {2, 5, "l2\r\nl3\r\nl4\r\nl5\r\n"},
      {5, 7, "l5\r\nl6\r\n"},  // row 7 is the view's empty last row
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Top) + ".." + std::to_string(C.Bottom));
    EXPECT_EQ(LogCopyText(Lines, C.Top, C.Bottom), C.Expected);
  }
  EXPECT_EQ(LogCopyText({}, 0, 1), "");
  EXPECT_EQ(LogCopyText({"", "\xC3\xA9\t<b>"}, -1, -1), "\r\n\xC3\xA9\t<b>\r\n");
}

// Widths and places a log's texts can push past an int: they stop at INT_MAX instead of
// wrapping round to negative places that would draw columns back over earlier ones.
TEST(LogTabBlocks, WidthsAndPlacesSaturate) {
  constexpr int Max = std::numeric_limits<int>::max();
  TTabInfo T;
  // Widths as a block of wide columns measures them: each below INT_MAX, together far above.
  const int Widths[] = {Max - 10, 1 << 30, 1 << 30, 5};
  for (int k = 0; k < 4; ++k) T.SetMaxColWidth(k, Widths[k]);
  T.SetMaxColWidth(4, -7);  // a measurement that wrapped counts as nothing
  EXPECT_EQ(T.GetColWidth(4), 0);
  for (const int Left : {0, -40, 1000}) {
    const auto Cols = T.Columns("a\tb\tc\td\te\tf", Left);
    ASSERT_EQ(Cols.size(), 6u);
    EXPECT_EQ(Cols[0].Left, Left);
    for (const auto& C : Cols) EXPECT_LE(C.Left, C.Right) << Left;
    for (std::size_t k = 1; k < Cols.size(); ++k) EXPECT_EQ(Cols[k].Left, Cols[k - 1].Right);
    EXPECT_EQ(Cols.back().Right, Max) << Left;
  }

  // A message line in a cell far out keeps its parts in order.
  const TMessageLineLayout Far = LayoutMessageLine(Max - 100, Max, 1 << 29, Max - 1, Max - 1);
  for (const auto& P : Far.Parts) EXPECT_LE(P.Left, P.Right);
  EXPECT_EQ(Far.ImageX, Max);
  EXPECT_TRUE(Far.Parts.empty());  // the date starts beyond the cell
}

// The grid's rows: the lines and one more, at least two, and never so many that their heights
// together outgrow an int.
TEST(LogRowLayout, GridRowCount) {
  constexpr int Max = std::numeric_limits<int>::max();
  struct TCase {
    std::size_t Lines;
    int Rows;
  };
  const TCase Cases[] = {{0, 2}, {1, 2}, {2, 3}, {1000, 1001}, {119304645, 119304646},
                         {119304646, 119304647}, {119304647, 119304647}, {std::size_t{1} << 40, 119304647}};
  for (const auto& C : Cases) {
    EXPECT_EQ(LogGridRowCount(C.Lines, 18), C.Rows) << C.Lines;
    EXPECT_LE(static_cast<long long>(LogGridRowCount(C.Lines, 18)) * 18, Max);
  }
}
