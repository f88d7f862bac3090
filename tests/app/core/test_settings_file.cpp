// The settings file: exact bytes, what the reader makes of every kind of line, and random jobs
// that must come back as they were saved.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "SettingsFixtures.h"
#include "app/core/SettingsDocument.h"
#include "app/core/SettingsOverview.h"
#include "tests/support/TempFolder.h"

namespace {

// Each test runs in a new fixture object, as Googletest builds one per test, so Dir and Last
// belong to one test alone. The tests differ in how they get a document: LineCases goes through
// Load, the others build their own on Last.
class SettingsFile : public ::testing::Test {
 protected:
  TTempFolder Dir{"settings"};
  // Members are built in the order of their declaration, so Dir has to stay above Last, whose path
  // is made from it.
  std::string Last = Dir / "LastSettings.dbw";

  // A document loaded from a file holding the header and ABody.
  TBackupConfig Load(const std::string& ABody) {
    // The config is returned by value because doc, which owns the one BackupConfig() refers to,
    // ends with this function. A failed load is only noted through EXPECT_TRUE, since ASSERT_TRUE
    // cannot be used in a function that returns a value; the caller's checks still run afterwards.
    const std::string file = Dir / "job.dbw";
    // The header carries its own line end, so ABody starts on the second line and need not be a
    // well-formed line itself.
    WriteWholeFile(file, "Q-Brontavex Settings VER #1.00\r\n" + ABody);
    TSettingsDocument doc(Last);
    std::string error;
    EXPECT_TRUE(doc.LoadSettings(file, error)) << error;
    return doc.BackupConfig();
  }
};

TEST_F(SettingsFile, DefaultJobGoldenBytes) {
  TSettingsDocument doc(Last);
  doc.DefaultSettings(true);
  std::string error;
  ASSERT_TRUE(doc.SaveSettings(Dir / "default.dbw", error)) << error;
  EXPECT_EQ(ReadWholeFile(Dir / "default.dbw"), DefaultJobFileText());
}

TEST_F(SettingsFile, FullJobGoldenBytesAndBack) {
  TSettingsDocument doc(Last);
  doc.SetBackupConfig(FullJob());
  // A newly made stored text differs from an earlier one for the same password, as
  // UnchangedPasswordsKeepTheirStoredTexts shows. The golden bytes can match only because the
  // document starts with these given texts and keeps using them while the passwords stay as they
  // are.
  doc.PasswordTexts() = FullJobCaches();
  std::string error;
  ASSERT_TRUE(doc.SaveSettings(Dir / "full.dbw", error)) << error;
  EXPECT_EQ(ReadWholeFile(Dir / "full.dbw"), FullJobFileText());

  TSettingsDocument back(Last);
  ASSERT_TRUE(back.LoadSettings(Dir / "full.dbw", error)) << error;
  // ConfigDifference gives an empty text when nothing differs, so a failure here prints what
  // differs instead of a bare false.
  EXPECT_EQ(ConfigDifference(back.BackupConfig(), FullJob()), "");
  EXPECT_FALSE(back.IsChanged());
}

TEST_F(SettingsFile, FileWithoutThumbprintPinsNothing) {
  std::string text = FullJobFileText();
  const std::size_t at = text.find("vCenterThumbprint;");
  // The count runs from the key to just past its line end: with the key at 100 and the next "\r\n"
  // at 140 it is 140 + 2 - 100 = 42 characters. The neighbouring lines stay whole, so only the one
  // key is absent.
  text.erase(at, text.find("\r\n", at) + 2 - at);
  WriteWholeFile(Dir / "old.dbw", text);
  TSettingsDocument doc(Last);
  std::string error;
  ASSERT_TRUE(doc.LoadSettings(Dir / "old.dbw", error)) << error;
  EXPECT_EQ(doc.BackupConfig().vCenterThumbprint, "");
  // The rest of the job must still load, here a password that itself holds the semicolon which
  // ends a field.
  EXPECT_EQ(doc.BackupConfig().vCenterPass, "vc-Pass;1");
}

// What single lines do to a cleared job.
TEST_F(SettingsFile, LineCases) {
  // The one-line cases fix the basic grammar. A value counts only with its closing semicolon, so
  // "BR_Full;7" leaves 0, and whatever follows that semicolon is ignored. Keys match without
  // regard to case or outer blanks. A later line wins, unless its number cannot be read: 5
  // followed by "seven" stays 5. Text values keep their blanks and have "#3B" turned back into a
  // semicolon.
  struct TCase {
    const char* body;
    std::function<void(const TBackupConfig&)> check;
  } cases[] = {
      {"BR_Full;7\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 0); }},
      {"br_full;7;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 7); }},
      {"BR_Full; 7 ;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 7); }},
      {"BR_Full;5;\r\nBR_Full;seven;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 5); }},
      {"BR_Full;1;\r\nBR_Full;2;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 2); }},
      {" bR_fULL ;9;extra;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BR_Full, 9); }},
      {"BackupsFolder;/a#3Bb ;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BackupsFolder.Original, "/a;b "); }},
      {"VMI[2]VMName;x;\r\n",
       [](const TBackupConfig& c) {
         // Index 2 makes the list grow to three entries, and those before it stay empty. An
         // unknown field still makes its entry, as VMI[1]NoSuchField gives two, while an index of
         // 100001 is dropped without making one.
         ASSERT_EQ(c.BackupVM.size(), 3u);
         EXPECT_EQ(c.BackupVM[0].VMName, "");
         EXPECT_EQ(c.BackupVM[1].VMName, "");
         EXPECT_EQ(c.BackupVM[2].VMName, "x");
       }},
      {"VMI[100001]VMName;x;\r\n", [](const TBackupConfig& c) { EXPECT_TRUE(c.BackupVM.empty()); }},
      {"VMI[1]NoSuchField;x;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.BackupVM.size(), 2u); }},
      {"vmi[0]di[3]dobackup;X;\r\n",
       [](const TBackupConfig& c) {
         // The ASSERTs stop this check before it indexes a list that is too short. Disks grow just
         // as the machines do: index 3 gives four, of which only the last was set.
         ASSERT_EQ(c.BackupVM.size(), 1u);
         ASSERT_EQ(c.BackupVM[0].Disks.size(), 4u);
         EXPECT_TRUE(c.BackupVM[0].Disks[3].DoBackup);
         EXPECT_FALSE(c.BackupVM[0].Disks[0].DoBackup);
       }},
      {"VMI[0]DI[0]CapacitykB;9007199254740993;\r\nVMI[0]DI[0]DeviceKey;x;\r\n",
       [](const TBackupConfig& c) {
         // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; read through
         // floating point it would end in 2. The unreadable DeviceKey beside it leaves 0 and does
         // not spoil the disk.
         EXPECT_EQ(c.BackupVM[0].Disks[0].CapacitykB_x64, 9007199254740993LL);
         EXPECT_EQ(c.BackupVM[0].Disks[0].DeviceKey, 0);
       }},
      {"NBVM[1]VMPath;p;\r\nBackupAllVM;;\r\n",
       [](const TBackupConfig& c) {
         // The excluded machines are kept although BackupAllVM is blank and so false: the reader
         // does not tie the two together.
         ASSERT_EQ(c.DisabledVM.size(), 2u);
         EXPECT_EQ(c.DisabledVM[1].VMPath, "p");
       }},
      {"TransferLimitValue;9;\r\nTransferLimitUnit;xyz;\r\n",
       [](const TBackupConfig& c) {
         // An unknown unit takes the limit with it. The 9 was already read, yet it goes back to 0,
         // since a number without its unit would mean some other speed.
         EXPECT_EQ(c.TransferLimitValue, 0);
         EXPECT_EQ(c.TransferLimitUnit, tluMBps);
       }},
      {"TransferLimitValue;9;\r\nTransferLimitUnit; gbit/S ;\r\nTransferLimitScope; di ;\r\n",
       [](const TBackupConfig& c) {
         // Unit and scope match without regard to case or outer blanks.
         EXPECT_EQ(c.TransferLimitValue, 9);
         EXPECT_EQ(c.TransferLimitUnit, tluGbitps);
         EXPECT_EQ(c.TransferLimitScope, tlsDiffIncr);
       }},
      {"OffsiteDiffTransferLimitValue;4;\r\nOffsiteDiffTransferLimitUnit;?;\r\n",
       [](const TBackupConfig& c) {
         // An offsite storage follows the same rule as the main limit: unknown unit, no limit.
         EXPECT_EQ(c.OffsiteDiffStorage.TransferLimitValue, 0);
         EXPECT_EQ(c.OffsiteDiffStorage.TransferLimitUnit, tluMBps);
       }},
      {"OffsiteTransportPath;/t;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(c.OffsiteTransPathFullCnt, 0); }},
      {"OffsiteFullKind;sftp;\r\nOffsiteDiffKind; WINP;\r\nOffsiteFullPort;22x;\r\nOffsiteDiffPort;21;\r\n",
       [](const TBackupConfig& c) {
         // Kind names ignore case too, and an unknown one gives skNone. The port "22x" is refused
         // as a whole, not read as 22, so -1 remains.
         EXPECT_EQ(c.OffsiteFullStorage.Kind, skSFTP);
         EXPECT_EQ(c.OffsiteDiffStorage.Kind, skNone);
         EXPECT_EQ(c.OffsiteFullStorage.Port, -1);
         EXPECT_EQ(c.OffsiteDiffStorage.Port, 21);
       }},
      {"OffsiteFullNoSuch;x;\r\nOffsiteFullFingerprint;(MD5):aa;\r\n",
       [](const TBackupConfig& c) { EXPECT_EQ(c.OffsiteFullStorage.ServerFingerprint, "(MD5):aa"); }},
      {"FBFolderNotAvailAct; cdi ;\r\nDiskFileFormat; vmdk_esx ;\r\n",
       [](const TBackupConfig& c) {
         EXPECT_EQ(c.FBFolderNotAvailAct, fbfnaaCreateDiff);
         EXPECT_EQ(c.DiskFileFormat, bffVMDK_ESX);
       }},
      {"DiskFileFormat;QCOW2;\r\nDiskFileFormat;RAW;\r\nFBFolderNotAvailAct;x;\r\n",
       [](const TBackupConfig& c) {
         // An unknown format replaces the good one before it with bffUnknown, unlike an unreadable
         // number, which leaves the earlier value alone.
         EXPECT_EQ(c.DiskFileFormat, bffUnknown);
         EXPECT_EQ(c.FBFolderNotAvailAct, fbfnaaError);
       }},
      {"IfOVFDescRetrievingFail; li ;\r\n",
       [](const TBackupConfig& c) { EXPECT_EQ(c.IfOVFDescRetrievingFail, lmkInfo); }},
      {"IfOVFDescRetrievingFail;LX;\r\n",
       [](const TBackupConfig& c) { EXPECT_EQ(c.IfOVFDescRetrievingFail, lmkWarning); }},
      {"QuiescedSnapshots; ;\r\nPowerOffBeforeBackup;no;\r\nAutoPurgeFullBackupsFolder;;\r\n",
       [](const TBackupConfig& c) {
         // A flag is false when its value is empty or blank.
         EXPECT_FALSE(c.QuiescedSnapshots);
         EXPECT_TRUE(c.PowerOffBeforeBackup);  // any text is true
         EXPECT_FALSE(c.AutoPurgeFullBackupsFolder);
       }},
      {"FullCipher;aes;\r\nDiffHash;sha1;\r\nFullNoSuch;x;\r\n",
       [](const TBackupConfig& c) {
         // The Full and Diff prefixes choose the encryption that gets the field, and an unknown
         // name after the prefix changes nothing.
         EXPECT_EQ(c.FullDiskEnc.Cipher, "aes");
         EXPECT_EQ(c.DiffDiskEnc.Hash, "sha1");
       }},
      {"vCenterPass;not-a-stored-text;\r\nvCenterUser;u;\r\n",
       [](const TBackupConfig& c) {
         // A stored password that cannot be turned back gives an empty one; the load still
         // succeeds and the lines after it are read.
         EXPECT_EQ(c.vCenterPass, "");
         EXPECT_EQ(c.vCenterUser, "u");
       }},
      {"\r\nno item\r\n;;\r\nUnknownKey;1;\r\n", [](const TBackupConfig& c) { EXPECT_EQ(ConfigDifference(c, {}), ""); }},
  };
  // Load writes job.dbw anew and uses a new document each time, so no case sees the values of the
  // one before. The trace names the body in any failure.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.body);
    c.check(Load(c.body));
  }
}

TEST_F(SettingsFile, HeaderCases) {
  // The header must be the very first line and match apart from case. A UTF-8 byte order mark
  // before it is accepted, a blank is not, and neither is another version number.
  struct TCase {
    std::string text;
    bool loads;
  } cases[] = {
      {"q-brontavex settings ver #1.00\r\nBR_Full;2;\r\n", true},
      {"Q-Brontavex Settings VER #1.00", true},  // header only, no line end
      {"\xEF\xBB\xBFQ-Brontavex Settings VER #1.00\r\n", true},
      {"", false},
      {"Q-Brontavex Settings VER #1.01\r\n", false},
      {" Q-Brontavex Settings VER #1.00\r\n", false},
      {std::string(91, 'Q') + "\r\n", false},
      {"BR_Full;2;\r\nQ-Brontavex Settings VER #1.00\r\n", false},
  };
  for (const TCase& c : cases) {
    WriteWholeFile(Dir / "h.dbw", c.text);
    TSettingsDocument doc(Last);
    std::string error;
    EXPECT_EQ(doc.LoadSettings(Dir / "h.dbw", error), c.loads) << c.text;
    // The error text has to agree with the result: empty after a load that worked, filled after
    // one that did not.
    EXPECT_EQ(error.empty(), c.loads) << c.text;
  }
}

TEST_F(SettingsFile, UnchangedPasswordsKeepTheirStoredTexts) {
  TSettingsDocument doc(Last);
  doc.SetBackupConfig(FullJob());
  std::string error;
  // The second save has to reuse the texts the first one made; scrambling the passwords again
  // would change the bytes.
  ASSERT_TRUE(doc.SaveSettings(Dir / "a.dbw", error));
  ASSERT_TRUE(doc.SaveSettings(Dir / "b.dbw", error));
  EXPECT_EQ(ReadWholeFile(Dir / "a.dbw"), ReadWholeFile(Dir / "b.dbw"));

  // A fresh document that loaded the file saves the same bytes.
  TSettingsDocument other(Last);
  ASSERT_TRUE(other.LoadSettings(Dir / "a.dbw", error));
  ASSERT_TRUE(other.SaveSettings(Dir / "c.dbw", error));
  EXPECT_EQ(ReadWholeFile(Dir / "a.dbw"), ReadWholeFile(Dir / "c.dbw"));

  // Changed and back: a new text.
  const std::string first = doc.PasswordTexts().vCenterPassCrypted;
  doc.BackupConfig().vCenterPass = "other";
  // The returned lines are not needed. The call matters because building them brings the stored
  // texts up to date with the passwords. Without it the document would not meet "other", and on
  // return to the old password the first text would still fit.
  doc.SettingsLines();
  doc.BackupConfig().vCenterPass = "vc-Pass;1";
  doc.SettingsLines();
  EXPECT_NE(doc.PasswordTexts().vCenterPassCrypted, first);
}

TEST_F(SettingsFile, EqualPasswordsShareOneStoredText) {
  TBackupConfig c = FullJob();
  c.OffsiteDiffStorage.Pass = c.OffsiteFullStorage.Pass;
  c.DiffDiskEnc.Password = c.FullDiskEnc.Password;
  TSettingsDocument doc(Last);
  doc.SetBackupConfig(c);
  // Building the lines fills the stored texts, so this has to come before they are compared.
  doc.SettingsLines();
  const TStoredPasswordTexts& t = doc.PasswordTexts();
  EXPECT_EQ(t.OffsiteDiffPassCrypted, t.OffsiteFullPassCrypted);
  EXPECT_EQ(t.DiffPasswordCrypted, t.FullPasswordCrypted);

  // Not across kinds: a folder storage stores no password at all.
  c.OffsiteDiffStorage.Kind = skWinPath;
  doc.SetBackupConfig(c);
  bool anyDiffPass = false;
  // The semicolon in the prefix ends the key, so only the password line itself can match.
  for (const std::string& line : doc.SettingsLines()) anyDiffPass |= line.starts_with("OffsiteDiffPass;");
  EXPECT_FALSE(anyDiffPass);
}

TEST_F(SettingsFile, ZeroTransferLimitWritesNoUnitOrScope) {
  TBackupConfig c = FullJob();
  c.TransferLimitValue = 0;
  c.OffsiteDiffStorage.TransferLimitValue = 0;
  TSettingsDocument doc(Last);
  doc.SetBackupConfig(c);
  std::string text;
  for (const std::string& line : doc.SettingsLines()) text += line + "\n";
  // The newline in front keeps an offsite key that ends in the same words from matching. It can be
  // relied on because the header line comes first, so the key is never at the start of the text.
  EXPECT_NE(text.find("\nTransferLimitValue;0;\n"), std::string::npos);
  // These two searches have no newline in front, so they also fail on a unit or scope written for
  // either offsite storage.
  EXPECT_EQ(text.find("TransferLimitUnit"), std::string::npos);
  EXPECT_EQ(text.find("TransferLimitScope"), std::string::npos);
  // The two kinds of limit differ at zero: the main one still writes its value line, an offsite
  // one writes nothing.
  EXPECT_EQ(text.find("OffsiteDiffTransferLimit"), std::string::npos);
}

// Every password of a job holds a marker: it must reach the file only scrambled, and no
// overview or error text.
TEST_F(SettingsFile, PasswordsOnlyScrambledInTheFile) {
  const std::string sentinel = "S3ntinel-Pw";
  TBackupConfig c = FullJob();
  // The digit at the end tells the passwords apart after loading: 1 for the server and both
  // encryptions, 2 and 3 for the two storages. A mix-up between them would show.
  c.vCenterPass = c.FullDiskEnc.Password = c.DiffDiskEnc.Password = sentinel + "1";
  c.OffsiteFullStorage.Pass = sentinel + "2";
  c.OffsiteDiffStorage.Pass = sentinel + "3";
  TSettingsDocument doc(Last);
  doc.SetBackupConfig(c);
  std::string error;
  ASSERT_TRUE(doc.SaveSettings(Dir / "s.dbw", error));
  const std::string bytes = ReadWholeFile(Dir / "s.dbw");
  EXPECT_EQ(bytes.find(sentinel), std::string::npos);
  // The shorter piece would still be found if the hyphen had been written in an escaped form.
  EXPECT_EQ(bytes.find("S3ntinel"), std::string::npos);

  TSettingsDocument back(Last);
  ASSERT_TRUE(back.LoadSettings(Dir / "s.dbw", error));
  EXPECT_EQ(back.BackupConfig().vCenterPass, sentinel + "1");
  EXPECT_EQ(back.BackupConfig().DiffDiskEnc.Password, sentinel + "1");
  EXPECT_EQ(back.BackupConfig().OffsiteFullStorage.Pass, sentinel + "2");
  EXPECT_EQ(back.BackupConfig().OffsiteDiffStorage.Pass, sentinel + "3");

  EXPECT_EQ(RefreshSettingsOverview(back.BackupConfig(), true, true).Text().find(sentinel), std::string::npos);
  // "plain" is a file, so no file can be made beneath it and the save has to fail, which gives an
  // error text to search.
  WriteWholeFile(Dir / "plain", "x");
  EXPECT_FALSE(back.SaveSettings(Dir / "plain/s.dbw", error));
  EXPECT_EQ(error.find(sentinel), std::string::npos);
  // With no header this is refused at its first line, which is the line holding the marker; the
  // error must not quote it.
  WriteWholeFile(Dir / "bad.dbw", "vCenterPass;" + sentinel + ";\r\n");
  EXPECT_FALSE(back.LoadSettings(Dir / "bad.dbw", error));
  EXPECT_EQ(error.find(sentinel), std::string::npos);
}

// Random jobs, their texts full of what the file must escape, come back field by field.
class TRandomJobs {
 public:
  explicit TRandomJobs(unsigned ASeed) : R(ASeed) {}

  // Builds a job out of values that a file can give back exactly. Where one field gives another
  // its meaning, the dependent one is drawn only when the first is set and otherwise keeps its
  // default.
  TBackupConfig Job() {
    TBackupConfig c;
    c.vCenterAddr = Text();
    c.vCenterThumbprint = Text();
    c.vCenterUser = Text();
    c.vCenterPass = Password();
    c.BackupsRotation = Bool();
    c.IncrementalBkp = Bool();
    c.BackupsFolder.Original = Text();
    c.BR_Full = Int();
    c.BR_Diff = Int();
    c.BR_Months = Int();
    c.BR_MonthDay = Int();
    c.MaxDiffSizeValue = Int();
    c.MaxDiffSizeUnit = Text();
    c.FullBackupsFolder.Original = Text();
    c.AutoPurgeFullBackupsFolder = Bool();
    c.FBFolderNotAvailAct = Bool() ? fbfnaaError : fbfnaaCreateDiff;
    c.OffsiteTransportPath.Original = Text();
    if (!c.OffsiteTransportPath.Original.empty()) {
      c.OffsiteTransPathFullCnt = Int();
      c.OffsiteFullStorage = Storage();
      c.OffsiteDiffStorage = Storage();
      if (Bool()) {
        // The limit starts at 1 because a zero offsite limit is not written, and a unit drawn
        // beside it would be lost on the way back. 1 << 30 is 1073741824, which still fits an int.
        c.OffsiteDiffStorage.TransferLimitValue = Pick(1, 1 << 30);
        c.OffsiteDiffStorage.TransferLimitUnit = static_cast<TTransferLimitUnit>(Pick(0, 5));
      }
    }
    c.DiskFileFormat = static_cast<TBackupFileFormat>(Pick(bffUnknown, bffQCOW2));
    c.LimitFileSizeTo2GB = Bool();
    c.FullCompression = Int();
    c.DiffCompression = Int();
    c.FullDiskEnc = Encryption();
    // About one job in four uses the same encryption twice, which brings in the case where both
    // passwords share one stored text.
    c.DiffDiskEnc = Pick(0, 3) == 0 ? c.FullDiskEnc : Encryption();
    c.CreateMountableEmptyDisk = Bool();
    c.PowerOffBeforeBackup = Bool();
    c.QuiescedSnapshots = Bool();
    c.IfOVFDescRetrievingFail = static_cast<TLogMessageKind>(Pick(0, 3));
    c.TransferLimitValue = Int();
    // A zero limit is saved without unit or scope, so other values in those fields would not come
    // back.
    if (c.TransferLimitValue > 0) {
      c.TransferLimitUnit = static_cast<TTransferLimitUnit>(Pick(0, 5));
      c.TransferLimitScope = Bool() ? tlsAll : tlsDiffIncr;
    }
    c.BackupAllVM = Bool();
    // The count is drawn once, in the loop's start, and then run down; a Pick in the condition
    // would draw again on each round.
    for (int i = Pick(0, 3); i > 0; --i) {
      TBackupVM vm;
      Identity(vm);
      vm.BackupAllDisks = Bool();
      // The values in braces are drawn from left to right, so the sequence is fixed. Capacities
      // span the whole non-negative 64-bit range, well past what a double holds exactly.
      for (int j = Pick(0, 3); j > 0; --j)
        vm.Disks.push_back({Text(), Text(), std::uniform_int_distribution<std::int64_t>()(R), Text(), Int(), Text(), Bool()});
      c.BackupVM.push_back(vm);
    }
    if (c.BackupAllVM)
      for (int i = Pick(0, 2); i > 0; --i) {
        TDisabledVM vm;
        Identity(vm);
        c.DisabledVM.push_back(vm);
      }
    return c;
  }

 private:
  // Both ends are included, so Pick(0, 3) == 0 is true one time in four.
  int Pick(int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(R); }
  bool Bool() { return Pick(0, 1) == 1; }
  // A distribution built without bounds runs from 0 to the type's maximum, so numbers drawn here
  // are not negative.
  std::int32_t Int() { return std::uniform_int_distribution<std::int32_t>()(R); }
  // Empty, or text with something not blank in it: blank texts are not stored.
  std::string Text() {
    if (Pick(0, 4) == 0) return {};
    // The pieces hold the field separator, the escape sign, control characters, a line end and
    // whole UTF-8 characters of two, three and four bytes. As each piece goes in undivided, the
    // text stays valid UTF-8.
    static const char* const pieces[] = {"a", "Z", "0", " ", "#", ";", ",", "<", ">", "|", "\t", "\r\n", "\x01",
                                         "\x1F", "%d", "\\", "\"", "[1]", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    const int count = Pick(0, 12), at = Pick(0, count);
    std::string s;
    // The loop adds count + 1 pieces, and the one at position at is "k". With count 3 and at 1
    // that is piece, k, piece, piece, so blanks can stand at either end but do not make up the
    // whole text.
    for (int n = 0; n <= count; ++n) s += n == at ? "k" : pieces[Pick(0, std::size(pieces) - 1)];
    return s;
  }
  // Empty in one case of four, and a single blank in one of six of the rest. Unlike other texts, a
  // blank password has to come back. The added "p" keeps the last case from being empty.
  std::string Password() { return Pick(0, 3) == 0 ? std::string() : Pick(0, 5) == 0 ? std::string(" ") : Text() + "p"; }
  TStorageSettings Storage() {
    TStorageSettings s;
    s.Kind = static_cast<TStorageKind>(Pick(skNone, skSFTP));
    if (s.Kind == skNone) return s;
    s.Folder = Text();
    // A folder storage saves no password, so one drawn here would be missing after the load.
    if (s.Kind == skWinPath) return s;
    s.Host = Text();
    s.Port = Pick(-1, 65535);
    s.User = Text();
    s.Pass = Password();
    s.PrivateKeyFile = Text();
    s.ServerFingerprint = Bool() ? Text() : "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
    return s;
  }
  TDiskEncryption Encryption() {
    TDiskEncryption e;
    e.Password = Password();
    if (!e.Password.empty()) {
      e.Cipher = Text();
      e.Hash = Text();
    }
    return e;
  }
  // Takes a machine to be saved as well as an excluded one, since TBackupVM converts to the
  // TDisabledVM reference.
  void Identity(TDisabledVM& AVM) {
    for (std::string* s : {&AVM.GuestName, &AVM.GuestDesc, &AVM.Text, &AVM.Type_, &AVM.VMName, &AVM.VMPath,
                           &AVM.VMSMBIOSID, &AVM.VMInstanceID})
      *s = Text();
  }

  // Every draw advances this one generator, so a draw added or moved anywhere changes all jobs
  // after it, though a given build repeats the same jobs for the same seed.
  std::mt19937 R;
};

TEST_F(SettingsFile, RandomJobsRoundTrip) {
  TRandomJobs jobs(20250101);
  for (int n = 0; n < 300; ++n) {
    const TBackupConfig job = jobs.Job();
    TSettingsDocument doc(Last);
    doc.SetBackupConfig(job);
    std::string error;
    // The same name is written in each round, so a short job often follows a longer one; bytes
    // left over from before would break the count below.
    ASSERT_TRUE(doc.SaveSettings(Dir / "r.dbw", error)) << error;
    const std::string bytes = ReadWholeFile(Dir / "r.dbw");
    // The save was judged by a count of its bytes, which must be what it wrote.
    TStoredPasswordTexts caches = doc.PasswordTexts();
    ASSERT_EQ(SettingsFileBytes(job, caches), static_cast<std::int64_t>(bytes.size())) << "job " << n;

    TSettingsDocument back(Last);
    ASSERT_TRUE(back.LoadSettings(Dir / "r.dbw", error)) << error;
    ASSERT_EQ(ConfigDifference(back.BackupConfig(), job), "") << "job " << n;
    EXPECT_FALSE(back.IsChanged()) << "job " << n;
    // Saving what was loaded must give the same bytes, which also proves that the stored password
    // texts were taken over from the file and not made again.
    ASSERT_TRUE(back.SaveSettings(Dir / "r2.dbw", error)) << error;
    ASSERT_EQ(ReadWholeFile(Dir / "r2.dbw"), bytes) << "job " << n;
  }
}

}  // namespace
