/*
 * Checks how picture names gain their button-state variants and how a button finds them.
 * AddButtonStateImageNames appends the missing "^name^" and "!name!" forms to a list, and its
 * result tells whether the list grew. ButtonStateImages then resolves a picture's index to the
 * indexes of those two forms through a TStringListIndex built over the same list.
 */
#include <gtest/gtest.h>

#include "foundation/StringListIndex.h"
#include "wizards/model/ButtonStateNames.h"

using TNames = std::vector<std::string>;

TEST(ButtonStateNames, StateNamesAreAddedAfterTheExistingNames) {
  TNames Names = {"X_OPEN", "X_SAVE", "X_RUN", "!X_RUN!", "^X_RUN^", "", "^X_ODD", "!", "X_COPY"};
  const TNames Before = Names;
  EXPECT_TRUE(AddButtonStateImageNames(Names));
  ASSERT_GT(Names.size(), Before.size());
  EXPECT_TRUE(std::equal(Before.begin(), Before.end(), Names.begin()));  // no index moves
  const TNames Added(Names.begin() + static_cast<long>(Before.size()), Names.end());
  // "^X_ODD" is no state name: it gains its pair; "" and "!" are skipped; X_RUN had its pair.
  EXPECT_EQ(Added, (TNames{"^X_OPEN^", "!X_OPEN!", "^X_SAVE^", "!X_SAVE!", "^^X_ODD^", "!^X_ODD!", "^X_COPY^",
                           "!X_COPY!"}));
  // A second pass adds nothing.
  const TNames After = Names;
  EXPECT_FALSE(AddButtonStateImageNames(Names));
  EXPECT_EQ(Names, After);
  TNames Empty;
  EXPECT_FALSE(AddButtonStateImageNames(Empty));
}

TEST(ButtonStateNames, NamesAreCaseSensitive) {
  // The lower-case pair does not count for "X_RUN", so both forms are appended: 3 + 2 = 5 names,
  // the first of them at index 3.
  TNames Names = {"X_RUN", "^x_run^", "!x_run!"};
  EXPECT_TRUE(AddButtonStateImageNames(Names));
  EXPECT_EQ(Names.size(), 5u);
  EXPECT_EQ(Names[3], "^X_RUN^");
}

TEST(ButtonStateNames, ButtonsFindTheirStatePictures) {
  TNames Names = {"X_SAVE", "X_RUN", "!X_RUN!", "^X_RUN^", "X_STOP", "^X_STOP^"};
  TStringListIndex Index(&Names, true);
  struct Case {
    int ImageIndex;
    bool Applies;
    int Disabled, Hot;
  };
  const Case Cases[] = {
      {1, true, 3, 2},     // "X_RUN" -> "^X_RUN^", "!X_RUN!"
      {0, true, -1, -1},   // no state names
      {4, true, 5, -1},    // only a disabled one
      {2, false, 0, 0},    // a state name itself
      {-1, false, 0, 0},
      {6, false, 0, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.ImageIndex);
    TButtonStateImages S;
    ASSERT_EQ(ButtonStateImages(Index, Names, C.ImageIndex, S), C.Applies);
    // Where the call returns false, S is not looked at, so the zeros in those rows are fillers.
    if (!C.Applies) continue;
    EXPECT_EQ(S.Disabled, C.Disabled);
    EXPECT_EQ(S.Hot, C.Hot);
  }
  EXPECT_TRUE(IsButtonStateName("!X!"));
  // A lone mark passes as both the opening and the closing one, while "!X^" fails because its
  // marks differ.
  EXPECT_TRUE(IsButtonStateName("^"));
  EXPECT_FALSE(IsButtonStateName("!X^"));
  EXPECT_FALSE(IsButtonStateName("X_RUN"));
}
