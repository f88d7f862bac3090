#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/core/StyledText.h"

namespace {

// Every character 10 pixels wide; the height follows the point size, so a test sees which
// font a metric was read from.
class TFixedCanvas : public TTextCanvas {
 public:
  TTextStyle Current;
  std::vector<std::string> Runs;
  int SetFontCalls = 0;

  const TTextStyle& Font() const override { return Current; }
  void SetFont(const TTextStyle& F) override {
    Current = F;
    ++SetFontCalls;
  }
  TTextMetrics Metrics() const override {
    const int H = Current.PointSize * 2;
    return {H, H - 4, 4, 2, 3};
  }
  int TextWidth(std::string_view T) const override { return 10 * static_cast<int>(T.size()); }
  void TextOut(int X, int Y, std::string_view T, bool BaseLine) override {
    std::string Flags;
    if (Current.Bold) Flags += 'B';
    if (Current.Italic) Flags += 'I';
    if (Current.Underline) Flags += 'U';
    if (Current.StrikeOut) Flags += 'S';
    if (Current.Color != Base().Color) Flags += "c" + std::to_string(Current.Color);
    if (Current.Name != Base().Name) Flags += "f" + Current.Name;
    if (Current.PointSize != Base().PointSize) Flags += "s" + std::to_string(Current.PointSize);
    Runs.push_back(std::string(T) + "|" + Flags + "|" + std::to_string(X) + "," + std::to_string(Y) +
                   (BaseLine ? "b" : ""));
  }
  static TTextStyle Base() {
    TTextStyle F;
    F.Name = "Base";
    F.PointSize = 8;
    F.Color = 7;
    return F;
  }
};

const std::vector<std::string> Colors = {"$FF0000", " 255 ", "clRed"};
const std::vector<std::string> Names = {"Arial", "Courier"};

}  // namespace

TEST(MultiStyleText, CodesRunsAndLines) {
  struct Case {
    const char* What;
    std::string Text;
    int Wrap;
    bool Draw;
    std::vector<std::string> Runs;
    TTextPoint Size;
  };
  // Line height 16 with external leading 3: a second line starts at 16 + 3 and the block of two
  // lines is 2 x 19 - 3 high.
  const Case Cases[] = {
      {"bold on and off", "\\b1offsite backup\\b0 rest", 0, true, {"offsite backup|B|0,0", " rest||140,0"}, {0, 16}},
      {"other character toggles and stays", "\\bX", 0, true, {"X|B|0,0"}, {0, 16}},
      {"two toggles on and off", "\\b\\ufull\\b\\u.", 0, true, {"full|BU|0,0", ".||40,0"}, {0, 16}},
      {"italic and strike-out", "\\i1a\\S1b\\I0c", 0, true, {"a|I|0,0", "b|IS|10,0", "c|S|20,0"}, {0, 16}},
      {"doubled backslash", "a\\\\b", 0, true, {"a\\||0,0", "b||20,0"}, {0, 16}},
      {"unknown code vanishes", "\\xy", 0, true, {"y||0,0"}, {0, 16}},
      {"colour entries", "\\c2a\\c3b\\c0c\\cd\\c1e\\c4f", 0, true,
       {"a|c255|0,0", "b||10,0", "c||20,0", "d||30,0", "e|c16711680|40,0", "f||50,0"}, {0, 16}},
      // 2^32 + 2 would wrap to entry 2 in 32 bits.
      {"numbers saturate", "\\c4294967298a\\c" + std::string(30, '9') + "b", 0, true, {"a||0,0", "b||10,0"}, {0, 16}},
      {"code N", "one\\ntwo", 0, true, {"one||0,0", "two||0,19"}, {0, 35}},
      {"CR LF is one break", "one\r\ntwo", 0, true, {"one||0,0", "two||0,19"}, {0, 35}},
      {"LF CR is one break", "one\n\rtwo", 0, true, {"one||0,0", "two||0,19"}, {0, 35}},
      {"leading is added once", "a\nb\nc", 0, true, {"a||0,0", "b||0,19", "c||0,35"}, {0, 54}},
      {"backslash swallows CR", "a\\\rb", 0, true, {"a||0,0", "b||10,0"}, {0, 16}},
      {"last lone backslash ends", "ab\\", 0, true, {"ab||0,0"}, {0, 16}},
      {"NUL ends the text", std::string("ab\0cd", 5), 0, true, {"ab||0,0"}, {0, 16}},
      {"wrap before the run that passes the width", "aaaa bbbb cccc", 100, true,
       {"aaaa ||0,0", "bbbb ||50,0", "cccc||0,19"}, {100, 35}},
      {"a wide word keeps its own line", "aaaaaaaaaaaa bb", 100, true, {"aaaaaaaaaaaa ||0,0", "bb||0,19"}, {130, 35}},
      {"measuring fills both", "ab\\ncde", 0, false, {}, {30, 35}},
      {"drawing without wrap leaves X", "ab\\ncde", 0, true, {"ab||0,0", "cde||0,19"}, {0, 35}},
      {"without wrap spaces are plain", "a b", 0, true, {"a b||0,0"}, {0, 16}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TFixedCanvas Canvas;
    Canvas.Current = TFixedCanvas::Base();
    TTextPoint Size{-1, -1};
    DrawMultiStyleText(Canvas, 0, 0, TFixedCanvas::Base(), &Colors, C.Text, C.Wrap, Size, C.Draw);
    EXPECT_EQ(Canvas.Runs, C.Runs);
    EXPECT_EQ(Size, C.Size);
  }
}

TEST(MultiStyleText, EmptyTextAndEntryMetrics) {
  TFixedCanvas Canvas;
  Canvas.Current = TFixedCanvas::Base();
  Canvas.Current.PointSize = 5;
  TTextPoint Size{3, 3};
  DrawMultiStyleText(Canvas, 4, 4, TFixedCanvas::Base(), nullptr, "", 0, Size, true);
  EXPECT_EQ(Size, (TTextPoint{0, 0}));
  EXPECT_EQ(Canvas.SetFontCalls, 0);
  EXPECT_EQ(Canvas.Current.PointSize, 5);

  // The line height is the entry font's (10), not the base font's (16); the canvas ends in the
  // last code's font; the block starts at X, Y.
  DrawMultiStyleText(Canvas, 4, 6, TFixedCanvas::Base(), nullptr, "a\\b1\nb", 0, Size, true);
  EXPECT_EQ(Canvas.Runs, (std::vector<std::string>{"a||4,6", "b|B|4,19"}));
  EXPECT_EQ(Size.Y, 2 * 13 - 3);
  EXPECT_TRUE(Canvas.Current.Bold);
  // Without a colour list every C code gives the base colour.
  Canvas.Runs.clear();
  DrawMultiStyleText(Canvas, 0, 0, TFixedCanvas::Base(), nullptr, "\\c1x", 0, Size, true);
  EXPECT_EQ(Canvas.Runs, (std::vector<std::string>{"x||0,0"}));
}

TEST(MultiFontText, CodesRunsAndLink) {
  struct Case {
    const char* What;
    std::string Text;
    std::vector<std::string> Runs;
  };
  // Base line at 30, X at 5.
  const Case Cases[] = {
      {"digit after a style letter is eaten, the blank shown", "\\u1Differential\\u0 backups",
       {"Differential|U|5,30b", " backups||125,30b"}},
      {"other character: as the base font, eaten", "\\b1a\\bXy", {"a|B|5,30b", "y||15,30b"}},
      {"number ends at a non-digit, eaten", "\\s14 Big\\s0 small", {"Big|s14|5,30b", "small||35,30b"}},
      {"the character ending a number is eaten", "\\s14Big", {"ig|s14|5,30b"}},
      {"backslash ends a number and opens a code", "\\s14\\b1x", {"x|Bs14|5,30b"}},
      {"doubled backslash", "a\\\\b", {"a||5,30b", "\\b||15,30b"}},
      {"unknown code shows the character", "\\x", {"x||5,30b"}},
      {"font names", "\\f2 A\\f9 B\\f0 C", {"A|fCourier|5,30b", "B|fCourier|15,30b", "C||25,30b"}},
      {"colours", "\\c2 A\\c3 B\\c1 C\\c0 D", {"A|c255|5,30b", "B||15,30b", "C|c16711680|25,30b", "D||35,30b"}},
      {"strike-out is D", "\\d1a", {"a|S|5,30b"}},
      {"last lone backslash", "ab\\", {"ab||5,30b"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TFixedCanvas Canvas;
    TTextPoint Size;
    TTextRect Link;
    DrawMultiFontText(Canvas, 5, 30, TFixedCanvas::Base(), &Names, &Colors, C.Text, Size, Link, true);
    EXPECT_EQ(Canvas.Runs, C.Runs);
    EXPECT_EQ(Size, (TTextPoint{0, 0}));
  }
}

TEST(MultiFontText, SizeAndLinkRect) {
  TFixedCanvas Canvas;
  TTextPoint Size;
  TTextRect Link{1, 1, 1, 1};
  // Measuring: widths add up, the height is the tallest run's; no link rectangle.
  DrawMultiFontText(Canvas, 5, 30, TFixedCanvas::Base(), &Names, &Colors, "ab\\s20 cd", Size, Link, false);
  EXPECT_EQ(Size, (TTextPoint{40, 40}));
  EXPECT_EQ(Link, (TTextRect{}));

  // The mark frames the runs drawn while it was on, 2 pixels wider on each side, from their
  // highest ascent plus internal leading to their deepest descent plus internal leading.
  DrawMultiFontText(Canvas, 5, 30, TFixedCanvas::Base(), &Names, &Colors, "\\s20 xx\\s0 \\l1link\\l0 rest", Size,
                    Link, true);
  EXPECT_EQ(Link, (TTextRect{23, 30 - 14, 67, 30 + 6}));

  // Without a mark the whole drawn text is the link.
  DrawMultiFontText(Canvas, 5, 30, TFixedCanvas::Base(), &Names, &Colors, "abc", Size, Link, true);
  EXPECT_EQ(Link, (TTextRect{3, 30 - 14, 37, 30 + 6}));
  // An empty text frames nothing.
  DrawMultiFontText(Canvas, 5, 30, TFixedCanvas::Base(), &Names, &Colors, "", Size, Link, true);
  EXPECT_EQ(Link, (TTextRect{}));
}
