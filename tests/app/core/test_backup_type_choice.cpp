// Backup Now's type: when the dialog is asked, its texts, Start Backup enabled by a choice,
// and the type each scripted answer runs.
#include <gtest/gtest.h>

#include "app/core/BackupTypeChoice.h"

namespace {

// A job that meets both conditions for the dialog; each test then varies one part.
TBackupConfig OffsiteJob(bool AIncremental) {
  TBackupConfig C;
  C.BackupsRotation = true;
  C.IncrementalBkp = AIncremental;
  C.OffsiteTransportPath.Original = "/media/usb";
  return C;
}

// Takes away one condition at a time, rebuilding the job between them so that the second refusal
// cannot come from the rotation flag.
TEST(BackupTypeChoice, TheDialogIsAskedOnlyForRotationWithATransportPath) {
  TBackupConfig C = OffsiteJob(true);
  EXPECT_TRUE(NeedsBackupTypeChoice(C));
  C.BackupsRotation = false;
  EXPECT_FALSE(NeedsBackupTypeChoice(C));
  C = OffsiteJob(true);
  C.OffsiteTransportPath.Original.clear();
  C.OffsiteTransportPath.Expanded = "/media/usb";  // only the typed text counts
  EXPECT_FALSE(NeedsBackupTypeChoice(C));

  int asked = 0;
  // The prompt would answer btcFull, so bcktAutoDiff together with a count of 0 shows that the
  // type was chosen without it.
  const TBkpTypePrompt prompt = [&](const TBkpTypeDlgTexts&) {
    ++asked;
    return btcFull;
  };
  EXPECT_EQ(BackupNowType(C, prompt), bcktAutoDiff);
  EXPECT_EQ(asked, 0);
}

TEST(BackupTypeChoice, ScriptedAnswersRunTheirTypes) {
  // Only btcDiff depends on the job: it runs bcktIncr when IncrementalBkp is set and bcktDiff when
  // it is not. btcIgnore gives bcktAutoDiff in both cases, and btcNone gives no type, so nothing
  // is to be run.
  struct {
    bool Incremental;
    TBkpTypeChoice Answer;
    std::optional<TBackupType> Type;
  } cases[] = {
      {true, btcFull, bcktFull},       {true, btcDiff, bcktIncr},        {true, btcIgnore, bcktAutoDiff},
      {true, btcNone, std::nullopt},   {false, btcDiff, bcktDiff},       {false, btcFull, bcktFull},
      {false, btcIgnore, bcktAutoDiff}, {false, btcNone, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string shown;
    const auto type = BackupNowType(OffsiteJob(c.Incremental), [&](const TBkpTypeDlgTexts& T) {
      // Keeps the text the dialog was given, to check that the label names the same kind of backup
      // that btcDiff runs.
      shown = T.rbDiff;
      return c.Answer;
    });
    EXPECT_EQ(type, c.Type) << c.Incremental << " " << c.Answer;
    EXPECT_EQ(shown, std::string(c.Incremental ? "Incremental" : "Differential") +
                         " backup (offsite storage must be accessible)");
  }
}

TEST(BackupTypeChoice, StartBackupIsEnabledOnceATypeIsChecked) {
  // Nothing is checked at first, so the user has to pick a type. Changing the choice afterwards
  // keeps the button enabled.
  TBkpTypeDlgState state;
  EXPECT_EQ(state.Checked, btcNone);
  EXPECT_FALSE(state.BackupEnabled);
  state.rbBkpTypeClick(btcIgnore);
  EXPECT_TRUE(state.BackupEnabled);
  EXPECT_EQ(state.Checked, btcIgnore);
  state.rbBkpTypeClick(btcFull);
  EXPECT_TRUE(state.BackupEnabled);
  EXPECT_EQ(state.Checked, btcFull);
}

TEST(BackupTypeChoice, Texts) {
  // IncrementalBkp is false here, hence the word Differential in rbDiff.
  const TBkpTypeDlgTexts t = BkpTypeDlgTexts(OffsiteJob(false));
  EXPECT_EQ(t.Caption, "Backup Type Dialog");
  EXPECT_EQ(t.btBackup, "Start Backup");
  EXPECT_EQ(t.btCancel, "Cancel");
  EXPECT_EQ(t.LabelTitle, "Select backup type which should be performed");
  EXPECT_EQ(t.rbFull, "Full backup (transport medium and offsite storage must be accessible)");
  EXPECT_EQ(t.rbDiff, "Differential backup (offsite storage must be accessible)");
  EXPECT_EQ(t.rbIgnore, "Ignore offsite backup settings and choose type automatically");
  // Only the two ends of the note are compared; its middle may change without failing this test.
  // \b1 and \b0 are literal markers in the text around the bold words.
  EXPECT_TRUE(t.mstNote.starts_with("This backup is configured as \\b1offsite backup\\b0, therefore"));
  EXPECT_TRUE(t.mstNote.ends_with("while differential / incremental backups are uploaded to offsite storage."));
}

}  // namespace
