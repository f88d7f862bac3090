/*
 * Tests the page logic of the settings wizard on a plain TSettingsState, with no window involved.
 * NextEnabled tells whether a page is filled in enough for its button, while GoNext runs the
 * checks of the current page and then moves or returns an error text. Most tests take the complete
 * state from Filled, spoil or change one thing and look at the answer. Where a test changes
 * Management and then needs the settings that depend on it, it calls ApplyBackupManagement first.
 */
#include <gtest/gtest.h>

#include "wizards/model/SettingsFlow.h"

namespace {

using M = TBackupManagement;
using F = TFormatChoice;

// A state filled enough for every page's Next, on page 1.
TSettingsState Filled(M Management, bool Offsite, F Format) {
  TSettingsState s;
  s.Page = spVMachines;
  s.Management = Management;
  s.OffsiteBkp = Offsite;
  s.BackupsFolder = "/backups";
  s.FullBackupsFolder = "/full";
  s.TransportPath = "/transport";
  // Folder storage gets by without server data. SFTP would stop the walk at the offsite page,
  // where Next wants a server fingerprint.
  s.FullStorage.Kind = s.DiffStorage.Kind = skiWindowsFolder;
  s.FullStorage.Folder = "/offsite/full";
  s.DiffStorage.Folder = "/offsite/diff";
  s.Format = Format;
  // The encryption page compares both entries, so they have to be equal.
  s.FullPassA = s.FullPassB = "secret";
  return s;
}

// Returns the visited pages including the first and the last, and leaves s on the options page for
// the walk back.
std::vector<int> WalkForward(TSettingsState& s) {
  std::vector<int> pages{s.Page};
  TVMSelectionCheck sel;
  // With a count of 0, Next stays on the VM page and gives no error text.
  sel.Count = 1;
  while (s.Page != spOptions) {
    EXPECT_TRUE(NextEnabled(s, s.Page, 1)) << "page " << s.Page;
    const TWizardStep r = GoNext(s, sel);
    EXPECT_TRUE(r.Moved) << "page " << s.Page << ": " << r.Error;
    // EXPECT does not end the function, so without this break a refused page would be tried for
    // ever.
    if (!r.Moved) break;
    pages.push_back(s.Page);
  }
  return pages;
}

}  // namespace

TEST(SettingsFlow, PagesFollowManagementOffsiteAndFormat) {
  struct TCase {
    M Management;
    bool Offsite;
    F Format;
    std::vector<int> Pages;
  };
  // Pages 4 and 5 need offsite backup and rotation: the first case has offsite on but keeps single
  // backups and skips both. A compressed format adds page 7, an encrypted one page 8, and the
  // other formats go from 6 straight to 9.
  const std::vector<TCase> cases = {
      {M::FullNoRotation, true, F::VMDKSingle, {1, 2, 3, 6, 9}},
      {M::FullNoRotation, false, F::VMDKCompressed, {1, 2, 3, 6, 7, 9}},
      {M::FullDiffSame, true, F::QCOW2Encrypted, {1, 2, 3, 4, 5, 6, 8, 9}},
      {M::FullDiffOther, false, F::QCOW2Compressed, {1, 2, 3, 6, 7, 9}},
      {M::FullIncSame, true, F::VHD, {1, 2, 3, 4, 5, 6, 9}},
      {M::FullIncOther, true, F::VMDK_ESX, {1, 2, 3, 4, 5, 6, 9}},
  };
  for (const TCase& c : cases) {
    TSettingsState s = Filled(c.Management, c.Offsite, c.Format);
    const std::vector<int> forward = WalkForward(s);
    EXPECT_EQ(forward, c.Pages);
    // Previous retraces the same pages back to the login.
    std::vector<int> back{s.Page};
    // PrevPage just returns a number and s stays on the last page; a negative result means there
    // is nothing before the login.
    for (int p = PrevPage(s, s.Page); p >= 0; p = PrevPage(s, p)) back.push_back(p);
    // The forward walk began behind the login, so page 0 is added before reversing: {1, 2, 3, 6,
    // 9} becomes {9, 6, 3, 2, 1, 0}.
    std::vector<int> expected = c.Pages;
    expected.insert(expected.begin(), 0);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(back, expected);
  }
}

TEST(SettingsFlow, TitlesAndDiffWording) {
  TSettingsState s;
  s.Management = M::FullDiffOther;
  EXPECT_EQ(PageTitle(s, spOffsiteDiffIncr), "Specify offsite storage of differential backups");
  s.Management = M::FullIncSame;
  EXPECT_EQ(PageTitle(s, spOffsiteDiffIncr), "Specify offsite storage of incremental backups");
  EXPECT_EQ(OffsiteDiffHeading(s), "Offsite storage where \\u1Incremental backups\\u0 will be saved / uploaded");
  EXPECT_EQ(PageTitle(s, spVMachines), "Select virtual machine and it's virtual disks for backup");
  ApplyBackupManagement(s);
  EXPECT_EQ(HistoryDiffItem(s, 0), "no incremental");
  EXPECT_EQ(HistoryDiffItem(s, 3), "3 incremental");
  EXPECT_EQ(LimitScopeItem(s, 1), "only for Incremental backup");
  EXPECT_EQ(BackupsFolderCaption(s), "Backups Folder");
  // Single backups have no counterpart to tell apart, so the caption loses the word for full, and
  // the rotation panel and the differential compression are hidden.
  s.Management = M::FullNoRotation;
  ApplyBackupManagement(s);
  EXPECT_EQ(CompressFullCaption(s), "Compress backup");
  EXPECT_FALSE(PanelBRVisible(s));
  EXPECT_FALSE(DiffCompressionVisible(s));
}

// Each case jumps straight to its page, which works because Next checks the current page and not
// the ones before it.
TEST(SettingsFlow, CheckTextsOfNext) {
  struct TCase {
    const char* Name;
    int Page;
    std::function<void(TSettingsState&)> Set;
    std::string Error;
  };
  const std::vector<TCase> cases = {
      {"size abc in %", spBackupSpecs, [](TSettingsState& s) { s.MaxDiffSize = "abc"; },
       "Invalid max size \"abc\" - not in range 1..99%"},
      {"size 0 in GB", spBackupSpecs,
       [](TSettingsState& s) {
         // The input is trimmed before it is checked and quoted, so " 0 " is reported as "0". In
         // the same way a count of " " is treated as not specified.
         s.MaxDiffSize = " 0 ";
         s.MaxDiffSizeUnit = 2;
       },
       "Invalid max size \"0\" - not in range 1..9999GB"},
      {"no unit", spBackupSpecs, [](TSettingsState& s) { s.MaxDiffSizeUnit = -1; },
       "Max differential / incremental backup size unit is not selected"},
      {"count empty", spOffsiteFull, [](TSettingsState& s) { s.TransPathFullCnt = " "; },
       "\"Other full backups kept in transport medium folder\" not specified."},
      {"count negative", spOffsiteFull, [](TSettingsState& s) { s.TransPathFullCnt = "-1"; },
       "Invalid \"Other full backups kept in transport medium folder\" \"-1\"."},
      {"fingerprint", spOffsiteFull, [](TSettingsState& s) { s.FullStorage.Kind = skiSFTPFolder; },
       "SSH Server Fingerprint is undefined.\r\n\r\nPlease press Test button to test settings\r\nand get server "
       "fingerprint."},
      {"limit empty", spOffsiteDiffIncr,
       [](TSettingsState& s) {
         s.DiffLimitSpeed = true;
         s.DiffLimitSpeedText = "";
       },
       "Transfer speed limit not specified."},
      {"limit x", spOffsiteDiffIncr,
       [](TSettingsState& s) {
         s.DiffLimitSpeed = true;
         s.DiffLimitSpeedText = "x1";
       },
       "Invalid transfer speed limit \"x1\"."},
      {"limit unit", spOffsiteDiffIncr,
       [](TSettingsState& s) {
         s.DiffLimitSpeed = true;
         s.DiffLimitUnit = -1;
       },
       "Transfer speed limit unit is not selected"},
      {"full password", spEncryption, [](TSettingsState& s) { s.FullPassA = s.FullPassB = ""; },
       "Full backup password is undefined."},
      {"confirmation", spEncryption, [](TSettingsState& s) { s.FullPassB = "other"; },
       "Full backup password is different than password confirmation."},
      {"cipher", spEncryption, [](TSettingsState& s) { s.FullCipher = -1; },
       "Full backup encryption algorithm is not selected."},
      {"incremental password", spEncryption,
       [](TSettingsState& s) {
         // Must be off, or the differing passwords below would not be read at all.
         s.SameDiffPassAsFull = false;
         s.DiffPassA = "a";
         s.DiffPassB = "b";
       },
       "Incremental backup password is different than password confirmation."},
  };
  for (const TCase& c : cases) {
    // Incremental management puts the word "Incremental" into the expected password text. Offsite
    // backup and encryption are on, so the pages used by the cases belong to the path of this
    // state.
    TSettingsState s = Filled(M::FullIncSame, true, F::QCOW2Encrypted);
    ApplyBackupManagement(s);
    s.Page = c.Page;
    c.Set(s);
    const TWizardStep r = GoNext(s);
    EXPECT_FALSE(r.Moved) << c.Name;
    EXPECT_EQ(r.Error, c.Error) << c.Name;
    // A refused Next leaves the user on the page with the mistake.
    EXPECT_EQ(s.Page, c.Page) << c.Name;
  }
}

TEST(SettingsFlow, SingleBackupPasswordWordAndSameSettingsSkipTheDiffCheck) {
  TSettingsState s = Filled(M::FullNoRotation, false, F::QCOW2Encrypted);
  ApplyBackupManagement(s);
  s.Page = spEncryption;
  s.FullPassA = s.FullPassB = "";
  // With single backups the text says "Backup password", where a rotated job says "Full backup
  // password".
  EXPECT_EQ(GoNext(s).Error, "Backup password is undefined.");

  TSettingsState d = Filled(M::FullDiffSame, false, F::QCOW2Encrypted);
  ApplyBackupManagement(d);
  d.Page = spEncryption;
  d.SameDiffPassAsFull = true;
  d.DiffPassA = "x";  // not read while the box is checked
  EXPECT_TRUE(GoNext(d).Moved);
}

TEST(SettingsFlow, SelectionWithoutChangedAreasForcesNoDifferential) {
  TSettingsState s;
  s.Page = spVMachines;
  TVMSelectionCheck sel;
  sel.Count = 2;
  // One selection that cannot do differentials is enough for Next to set HistoryDiff to 0, which
  // in turn hides the size limit for them.
  sel.DiffIncrSupported = false;
  ASSERT_TRUE(GoNext(s, sel).Moved);
  EXPECT_EQ(s.HistoryDiff, 0);
  EXPECT_FALSE(MaxDiffSizeVisible(s));

  TSettingsState bad;
  bad.Page = spVMachines;
  // A count of -1 marks an invalid selection whose text Next passes on. The first call leaves the
  // page as it was, so the second one meets the same check.
  EXPECT_FALSE(GoNext(bad, {-1, "Virtual Machine \"x\" is invalid", true}).Moved);
  EXPECT_EQ(GoNext(bad, {-1, "Virtual Machine \"x\" is invalid", true}).Error, "Virtual Machine \"x\" is invalid");
  // Nothing selected: Next refuses as well, but without a message.
  EXPECT_TRUE(GoNext(bad, {0, "", true}).Error.empty());
  EXPECT_EQ(bad.Page, spVMachines);
}

TEST(SettingsFlow, NextRulesPerPage) {
  // One state is carried through the whole test, so the order of the steps matters. NextEnabled
  // takes the page as an argument, and s.Page need not follow.
  TSettingsState s = Filled(M::None, true, F::None);
  EXPECT_FALSE(NextEnabled(s, spBackupType));
  s.Management = M::FullDiffOther;
  EXPECT_TRUE(NextEnabled(s, spBackupType));
  ApplyBackupManagement(s);
  s.IfNoFullFolder = TFullFolderAction::None;
  EXPECT_FALSE(NextEnabled(s, spBackupSpecs));
  s.IfNoFullFolder = TFullFolderAction::Terminate;
  EXPECT_TRUE(NextEnabled(s, spBackupSpecs));
  s.FullStorage.Kind = skiSFTPFolder;
  s.FullStorage.Host = "h";
  s.FullStorage.Port = "22";
  s.FullStorage.User = "u";
  s.FullStorage.Pass = "p";
  EXPECT_FALSE(NextEnabled(s, spOffsiteFull));  // the key file is shown and empty
  // Password login does without the key file, so the same data is now complete.
  s.FullStorage.AuthType = atiPassword;
  EXPECT_TRUE(NextEnabled(s, spOffsiteFull));
  s.DiffStorage.Kind = skiSFTPFolder;
  s.SFTPDiffSameAsFull = true;  // its panel hides: only the folder counts
  EXPECT_TRUE(NextEnabled(s, spOffsiteDiffIncr));
  EXPECT_FALSE(NextEnabled(s, spFormatSpecs));
  s.CompressFull = false;
  // A rotated job may compress its differentials alone; one checked box is enough.
  s.CompressDiff = true;
  EXPECT_TRUE(NextEnabled(s, spCompression));
  s.Management = M::FullNoRotation;
  // CompressFull was switched off above and CompressDiff no longer helps a single backup. Next is
  // enabled because the full boxes count as checked from here on.
  ApplyBackupManagement(s);
  EXPECT_TRUE(NextEnabled(s, spCompression));  // single backups keep full compression on
  EXPECT_TRUE(s.EncryptFull);
}
