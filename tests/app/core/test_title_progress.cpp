// The job's progress in the application title and the minimised window's caption.
#include <gtest/gtest.h>

#include "app/core/TitleProgress.h"

namespace {

// The tests set Minimized and Shown directly and read FCaption to see what TTitleProgress wrote.
// Changing a flag notifies nobody, so the caption follows only after a later call on the
// TTitleProgress.
class TFakeWindow : public TTitleWindow {
 public:
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& ACaption) override { FCaption = ACaption; }
  bool IsMinimized() const override { return Minimized; }
  bool IsShown() const override { return Shown; }

  std::string FCaption = "BrontavexG2 - job.dbw";
  bool Minimized = false;
  bool Shown = true;
};

// Only "%d" and "%%" are replaced. The second case shows that the result is not scanned again:
// "vm%%d" becomes "vm%d", and its "%d" stays text. "%s", "%x" and a lone "%" at the end pass
// through unchanged.
TEST(TitleProgress, FillTitleFormat) {
  struct TCase {
    const char* format;
    int percent;
    const char* text;
  } cases[] = {
      {"BrontavexG2: %d%%", 42, "BrontavexG2: 42%"},
      {"BrontavexG2: 100%% vm%%d %d%%", 7, "BrontavexG2: 100% vm%d 7%"},
      {"%s %x %", 1, "%s %x %"},
      {"%d %d", 3, "3 3"},
      {"", 5, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(FillTitleFormat(c.format, c.percent), c.text) << c.format;
}

TEST(TitleProgress, AppCaptionText) {
  EXPECT_EQ(AppCaptionText(""), "BrontavexG2");
  EXPECT_EQ(AppCaptionText("Last Settings"), "BrontavexG2 - Last Settings");
}

// A format alone starts nothing; StartTitleProgress has to come first. After that, percentages are
// held to 0 to 100, so 150 shows as 100% and -5 as 0%.
TEST(TitleProgress, ClampsAndNeedsAStart) {
  TFakeWindow w;
  TTitleProgress t(&w);
  t.SetApplicationTitle("BrontavexG2 - job.dbw");
  t.SetTitleProgressFormat("BrontavexG2: %d%%");
  t.SetTitleProgress(50);  // not started: nothing
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2 - job.dbw");

  t.StartTitleProgress("BrontavexG2: %d%%");
  t.SetTitleProgress(150);
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2: 100%");
  t.SetTitleProgress(-5);
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2: 0%");
  EXPECT_EQ(w.FCaption, "BrontavexG2 - job.dbw");  // not minimised: the caption stays

  // Emptying the format of a started progress freezes the title: the 7 is not shown and the last
  // text, 0%, stays.
  t.SetTitleProgressFormat("");
  t.SetTitleProgress(7);
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2: 0%");
}

TEST(TitleProgress, MinimisedCaptionFollowsAndEverythingComesBack) {
  TFakeWindow w;
  TTitleProgress t(&w);
  t.SetApplicationTitle("BrontavexG2 - job.dbw");
  t.StartTitleProgress("BrontavexG2: %d%%");
  w.Minimized = true;
  t.SetTitleProgress(10);
  EXPECT_EQ(w.FCaption, "BrontavexG2: 10%");
  w.Minimized = false;
  t.SyncTitleProgressCaption();
  EXPECT_EQ(w.FCaption, "BrontavexG2 - job.dbw");
  // No new percentage arrives here, so the sync alone has to bring back the last text, 10%.
  w.Minimized = true;
  t.SyncTitleProgressCaption();
  EXPECT_EQ(w.FCaption, "BrontavexG2: 10%");

  // Reapplying puts the saved title and caption back without ending the progress, which is why
  // Active still holds although the window is minimised.
  t.ReapplyTitleProgressTitle();
  EXPECT_TRUE(t.Active());
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2 - job.dbw");
  EXPECT_EQ(w.FCaption, "BrontavexG2 - job.dbw");

  t.ShowTitleProgressText("BrontavexG2: web01 Snapshoting...");
  t.StopTitleProgress();
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.Format(), "");
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2 - job.dbw");
  EXPECT_EQ(w.FCaption, "BrontavexG2 - job.dbw");
  t.ShowTitleProgressText("late");  // stopped: ignored
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2 - job.dbw");
}

// A window that is not shown keeps its caption even when it is minimised, while the application
// title still advances. With a null window the title works alone.
TEST(TitleProgress, HiddenWindowKeepsItsCaption) {
  TFakeWindow w;
  w.Shown = false;
  w.Minimized = true;
  TTitleProgress t(&w);
  t.StartTitleProgress("BrontavexG2: %d%%");
  t.SetTitleProgress(30);
  EXPECT_EQ(t.ApplicationTitle(), "BrontavexG2: 30%");
  EXPECT_EQ(w.FCaption, "BrontavexG2 - job.dbw");
  TTitleProgress none(nullptr);
  none.StartTitleProgress("%d");
  none.SetTitleProgress(3);
  EXPECT_EQ(none.ApplicationTitle(), "3");
}

}  // namespace
