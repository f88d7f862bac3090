/*
 * Checks the layout, pixel and text-parsing functions that the controls build on, using plain
 * values and no window. Four of the tests walk a table of literal inputs and expected results, and
 * SCOPED_TRACE puts the row's name or input into the failure message. The test that grows the
 * About box instead changes one input struct step by step, so each step there builds on the fields
 * set before it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "controls/core/AboutLayout.h"
#include "controls/core/ButtonFace.h"
#include "controls/core/ColorEntry.h"
#include "controls/core/ImageRect.h"
#include "controls/core/PixelLooks.h"
#include "controls/core/ResourceEntry.h"

// A margin of -1 centres picture and caption as one block. In the first row 16 + 4 + 40 = 60
// pixels leave 40 of the 100 free, so the picture starts at 20 and the caption at 20 + 16 + 4 =
// 40. Across the other axis an odd remainder rounds up: a caption 13 high in a face of 40 starts
// at (40 - 13 + 1) / 2 = 14.
TEST(LayoutButtonFace, LayoutsMarginsAndSpacing) {
  using L = TButtonLayout;
  struct Case {
    const char* What;
    // Filled by position: face, offset, picture size, caption size, side, margin, spacing, then
    // the right-to-left flag, which the other rows leave at its default.
    TButtonFaceInput In;
    TTextPoint Glyph;
    TTextRect Caption;
  };
  // With margin and spacing both -1, the 100 - 16 - 40 = 44 free pixels are cut in three, giving
  // 14 each. With margin 0 and spacing -1 the caption is centred in the 84 pixels after the
  // picture: (84 - 40) / 2 = 22, so it starts at 38. The narrow face gives (50 - 82 + 1) / 2 =
  // -15; rounding down would give -16.
  const TTextRect Wide{0, 0, 100, 40}, Square{0, 0, 64, 64};
  // Wide face, 16 x 16 image, 40 x 13 caption unless said otherwise.
  const Case Cases[] = {
      {"left, centred together", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, -1, 4}, {20, 12}, {40, 14, 80, 27}},
      {"right", {Wide, {}, 16, 16, 40, 13, L::blGlyphRight, -1, 4}, {64, 12}, {20, 14, 60, 27}},
      {"right-to-left swaps left", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, -1, 4, true}, {64, 12}, {20, 14, 60, 27}},
      {"right-to-left swaps right", {Wide, {}, 16, 16, 40, 13, L::blGlyphRight, -1, 4, true}, {20, 12}, {40, 14, 80, 27}},
      {"margin and spacing -1: thirds", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, -1, -1}, {14, 12}, {44, 14, 84, 27}},
      {"margin 0, spacing -1: spread", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, 0, -1}, {0, 12}, {38, 14, 78, 27}},
      {"margin 0, spacing 0", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, 0, 0}, {0, 12}, {16, 14, 56, 27}},
      {"margin n, spacing n", {Wide, {}, 16, 16, 40, 13, L::blGlyphLeft, 5, 3}, {5, 12}, {24, 14, 64, 27}},
      {"margin n, spacing -1", {Wide, {}, 16, 16, 40, 13, L::blGlyphRight, 5, -1}, {79, 12}, {20, 14, 60, 27}},
      {"top", {Square, {}, 32, 32, 40, 13, L::blGlyphTop, -1, 4}, {16, 8}, {12, 44, 52, 57}},
      {"bottom", {Square, {}, 32, 32, 40, 13, L::blGlyphBottom, -1, 4}, {16, 24}, {12, 7, 52, 20}},
      {"top, margin 2, spacing -1", {Square, {}, 32, 32, 40, 13, L::blGlyphTop, 2, -1}, {16, 2}, {12, 42, 52, 55}},
      {"no caption: image centred, spacing 0", {Wide, {}, 16, 16, 0, 0, L::blGlyphLeft, -1, 4}, {42, 12}, {58, 20, 58, 20}},
      {"no image: caption centred alone", {Wide, {}, 0, 0, 40, 13, L::blGlyphLeft, -1, 4}, {30, 20}, {30, 14, 70, 27}},
      {"neither", {Wide, {}, 0, 0, 0, 0, L::blGlyphTop, -1, 4}, {50, 20}, {50, 20, 50, 20}},
      {"face origin and offset move both", {{10, 20, 110, 60}, {1, 0}, 16, 16, 40, 13, L::blGlyphLeft, -1, 4},
       {31, 32}, {51, 34, 91, 47}},
      {"too narrow: divisions truncate toward zero", {{0, 0, 50, 40}, {}, 48, 16, 30, 13, L::blGlyphLeft, -1, 4},
       {-15, 12}, {37, 14, 67, 27}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const TButtonFace F = LayoutButtonFace(C.In);
    EXPECT_EQ(F.Glyph, C.Glyph);
    EXPECT_EQ(F.Caption, C.Caption);
  }
}

TEST(ImageDestinationRect, StretchProportionalCenter) {
  struct Case {
    const char* What;
    // Client size, picture size, then the stretch, proportional and centre flags.
    TImageRectInput In;
    TTextRect Rect;
  };
  // The tighter side sets the scale and the other side truncates: 300 x 50 in 130 x 40 is bound by
  // width, and 130 * 50 / 300 gives 21. Centring halves the difference even when it is negative:
  // (130 - 300) / 2 = -85.
  const Case Cases[] = {
      {"wide logo fills exactly", {130, 40, 260, 80, true, true, false}, {0, 0, 130, 40}},
      {"square at the left", {130, 40, 100, 100, true, true, false}, {0, 0, 40, 40}},
      {"square centred", {130, 40, 100, 100, true, true, true}, {45, 0, 85, 40}},
      {"proportional alone, smaller keeps its size", {130, 40, 20, 10, false, true, false}, {0, 0, 20, 10}},
      {"proportional alone, larger scales down", {130, 40, 300, 50, false, true, false}, {0, 0, 130, 21}},
      {"tall picture", {130, 40, 50, 300, false, true, false}, {0, 0, 6, 40}},
      {"square into a narrow client: width bound", {30, 40, 100, 100, true, true, false}, {0, 0, 30, 30}},
      {"wide into a tall client: height bound", {130, 40, 200, 100, true, true, false}, {0, 0, 80, 40}},
      {"stretch alone fills", {130, 40, 20, 10, true, false, false}, {0, 0, 130, 40}},
      {"empty picture with proportional stretch fills", {130, 40, 0, 0, true, true, false}, {0, 0, 130, 40}},
      {"no options keeps the size", {130, 40, 300, 50, false, false, false}, {0, 0, 300, 50}},
      {"centred larger picture starts outside", {130, 40, 300, 50, false, false, true}, {-85, -5, 215, 45}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(DestinationRect(C.In), C.Rect);
  }
}

// The disabled look keeps the alpha and turns the colour grey. The hot look treats pixels in two
// ways: in these rows an opaque one keeps its alpha and loses 15 per channel, a translucent one
// keeps its colour and loses 30 alpha.
TEST(PixelLooks, DisabledAndHotWithTheirFloors) {
  struct Case {
    std::uint32_t In, Disabled, Hot;
  };
  const Case Cases[] = {
      {0xFF000000, 0xFF585858, 0xFF000000},  // black: darkest grey 88; hot stays at 0
      {0x80FFFFFF, 0x80D7D7D7, 0x62FFFFFF},  // half-transparent white: grey 215; hot loses 30 alpha
      {0xFFFF0000, 0xFF7E7E7E, 0xFFF00000},
      {0xFF0A1E64, 0xFF676767, 0xFF000F55},  // red below 15 stops at 0
      {0x14FFFFFF, 0x14D7D7D7, 0x00FFFFFF},  // alpha below 30 stops at 0
      {0x00000000, 0x00585858, 0x00000000},
  };
  for (const Case& C : Cases) {
    // The trace shows the pixel in decimal, so 0xFF000000 appears as 4278190080.
    SCOPED_TRACE(C.In);
    EXPECT_EQ(DisabledPixel(C.In), C.Disabled);
    EXPECT_EQ(HotPixel(C.In), C.Hot);
  }
}

TEST(ResourceEntry, Unwrapping) {
  using K = TResourceLook;
  EXPECT_EQ(ParseResourceEntry("!X_ADD!"), (TResourceEntry{"X_ADD", K::Hot}));
  EXPECT_EQ(ParseResourceEntry("^X_ADD^"), (TResourceEntry{"X_ADD", K::Disabled}));
  // The marks at both ends must be the same character, otherwise the entry stays a plain name.
  EXPECT_EQ(ParseResourceEntry("!X^"), (TResourceEntry{"!X^", K::Normal}));
  EXPECT_EQ(ParseResourceEntry("ab"), (TResourceEntry{"ab", K::Normal}));
  // At least one character must remain between the marks, so two marks alone are a name while
  // three give the middle one.
  EXPECT_EQ(ParseResourceEntry("!!"), (TResourceEntry{"!!", K::Normal}));
  EXPECT_EQ(ParseResourceEntry("^^^"), (TResourceEntry{"^", K::Disabled}));
  EXPECT_EQ(ParseResourceEntry("X_ADD"), (TResourceEntry{"X_ADD", K::Normal}));
  EXPECT_EQ(ParseResourceEntry("*X*"), (TResourceEntry{"*X*", K::Normal}));
}

TEST(ColorEntry, NumbersAndFallbacks) {
  // No row spells this value, so getting it back can only mean the fallback was used.
  const std::uint32_t Base = 0x123456;
  struct Case {
    std::string Entry;
    std::uint32_t Color;
  };
  // Valid values end at $FFFFFF = 16777215; one more falls back instead of being cut to 24 bits.
  // Blanks and tabs are dropped at the ends but not between digits.
  const Case Cases[] = {
      {"255", 0x0000FF},      {" 255 ", 0x0000FF},   {"\t$FF\t", 0x0000FF}, {"$ff0000", 0xFF0000},
      {"0", 0},               {"$FFFFFF", 0xFFFFFF}, {"16777216", Base},    {"$1000000", Base},
      {"-1", Base},           {"clRed", Base},       {"", Base},            {"$", Base},
      {"12 3", Base},         {"+7", 7},             {std::string(30, '9'), Base},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Entry);
    EXPECT_EQ(ColorFromEntry(C.Entry, Base), C.Color);
  }
}

TEST(AboutLayout, GrowsForPartnerLogoAndRows) {
  TAboutLayoutInput In;
  In.OrigHeight = 164;
  In.RowHeight = 15;
  In.PaintBoxLeft = 51;
  In.RightmostControl = 180;
  // Nothing added: at least 250 wide, the design height.
  TAboutLayout Out = LayoutAboutForm(In);
  EXPECT_EQ(Out.Width, 250);
  EXPECT_EQ(Out.Height, 164);
  // A partner title: one row more; a long one widens the form to paint box left + its width.
  In.HasCompanyTitle = true;
  In.CompanyTitleWidth = 400;
  Out = LayoutAboutForm(In);
  // The value column takes the title's width less 8, as no title column width is set here.
  EXPECT_EQ(Out.ColValueWidth, 392);
  EXPECT_EQ(Out.Width, 32 + 51 + 400);
  EXPECT_EQ(Out.Height, 4 + 164 + 8 + 15 + 8);
  // A logo below it.
  In.CompanyTitleWidth = 100;
  In.LogoWidth = 180;
  In.LogoHeight = 60;
  Out = LayoutAboutForm(In);
  // The title was cut to 100 so that the logo, 180 wide, now decides the width.
  EXPECT_EQ(Out.Width, 32 + 51 + 180);
  EXPECT_EQ(Out.Height, 4 + 164 + 8 + 15 + 4 + 60 + 8);
  // Extra rows: a title row, a gap and one row per pair.
  In = {};
  In.OrigHeight = 164;
  In.RowHeight = 15;
  // An odd count on purpose: five strings make two whole pairs, so two rows are added and the
  // fifth string adds no height.
  In.ExtraCount = 5;
  In.ColTitleWidth = 30;
  In.ColValueWidth = 40;
  Out = LayoutAboutForm(In);
  EXPECT_EQ(Out.Height, 4 + 164 + 8 + 15 + 4 + 2 * 15 + 8);
}

TEST(AboutLayout, PaintBoxItemsFollowEachOtherAndFit) {
  TAboutLayoutInput In;
  In.OrigHeight = 164;
  In.RowHeight = 15;
  In.ExtraCount = 4;
  In.HasCompanyTitle = true;
  In.LogoWidth = 180;
  In.LogoHeight = 60;
  // Must be given the same rows, title and logo as In, because the last check compares this plan
  // with the form's height.
  const TAboutPaintPlan Plan = PlanAboutPaintBox(In.ExtraCount, In.RowHeight, true, In.LogoHeight);
  EXPECT_EQ(Plan.TitleTop, 12);
  // The title's top plus one row and the gap: 12 + 15 + 4 = 31.
  EXPECT_EQ(Plan.FirstRowTop, 31);
  // The partner's line lies below the second extra row, the logo below the partner title.
  EXPECT_GE(Plan.CompanyRule, Plan.FirstRowTop + 2 * In.RowHeight);
  EXPECT_GE(Plan.LogoTop, Plan.CompanyTop + In.RowHeight);
  // The paint box uses exactly the height the form added for it.
  const TAboutLayout Out = LayoutAboutForm(In);
  // Taking the fixed parts 4, 164 and 8 off the form's height leaves what was added for the paint
  // box; the plan's own coordinates start 4 lower. A change to a gap in one function has to be
  // made in the other too.
  EXPECT_EQ(Plan.Bottom, 4 + (Out.Height - 4 - In.OrigHeight - 8));

  const TAboutPaintPlan Nothing = PlanAboutPaintBox(0, 15, false, 0);
  // -1 marks an item that is not drawn.
  EXPECT_EQ(Nothing.TitleTop, -1);
  EXPECT_EQ(Nothing.CompanyTop, -1);
  EXPECT_EQ(Nothing.LogoTop, -1);
}

TEST(AboutLayout, CentresOnTheShowingScreen) {
  EXPECT_EQ(CenterOnScreen({0, 0, 1280, 1024}, 250, 164), (TTextPoint{515, 430}));
  // The rectangle holds edges, not a size: the second screen is 2560 - 1280 = 1280 wide, and its
  // left edge is added to the 515 found for the first.
  EXPECT_EQ(CenterOnScreen({1280, 0, 2560, 1024}, 250, 164), (TTextPoint{1795, 430}));
  EXPECT_EQ(CenterOnScreen({0, 0, 200, 100}, 250, 164), (TTextPoint{-25, -32}));
}
