// The window's job document: loads that fail change nothing, saves that fail keep the old file
// and the unsaved state, "LastSettings.dbw" rules, the changed-settings notice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "SettingsFixtures.h"
#include "app/core/SettingsDocument.h"
#include "records/VMInfo.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HeapPeak.h"
#include "tests/support/TempFolder.h"

namespace {

class SettingsDocument : public ::testing::Test {
 protected:
  TTempFolder Dir{"settingsdoc"};
  std::string Last = Dir / "LastSettings.dbw";
  std::vector<std::string> Notified;
  TSettingsDocument Doc{Last, [this](const std::string& f) { Notified.push_back(f); }};

  // Doc holding the full job, named after a file it was opened from.
  void OpenFullJob() {
    WriteWholeFile(Dir / "full.dbw", FullJobFileText());
    std::string error;
    ASSERT_TRUE(Doc.OpenSettingsFile(Dir / "full.dbw", error)) << error;
  }
};

mode_t ModeOf(const std::string& AFile) {
  struct stat st {};
  stat(AFile.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(SettingsDocument, OpenNamesTheJob) {
  OpenFullJob();
  EXPECT_EQ(Doc.SettingsFileName(), Dir / "full.dbw");
  EXPECT_EQ(Doc.Caption(), "full.dbw");
  EXPECT_TRUE(Doc.HasJob());
  EXPECT_EQ(ConfigDifference(Doc.BackupConfig(), FullJob()), "");
  EXPECT_FALSE(Doc.IsChanged());
}

TEST_F(SettingsDocument, FailedLoadsChangeNothing) {
  OpenFullJob();
  const TStoredPasswordTexts caches = Doc.PasswordTexts();
  const std::string lines = Doc.LoadedText();

  WriteWholeFile(Dir / "noheader.dbw", "BR_Full;1;\r\n");
  WriteWholeFile(Dir / "big.dbw", "");
  ASSERT_EQ(truncate((Dir / "big.dbw").c_str(), kMaxSettingsFileBytes + 1), 0);
  // A VM of 100001 disks is more than a small file may list.
  std::string many = "Q-Brontavex Settings VER #1.00\r\nBR_Full;9;\r\n";
  for (int i = 0; i < 10; ++i) many += "VMI[" + std::to_string(i) + "]DI[100000]DoBackup;X;\r\n";
  WriteWholeFile(Dir / "many.dbw", many);
  std::filesystem::create_directory(Dir / "folder.dbw");

  struct TCase {
    std::string file, reason;
  } cases[] = {
      {Dir / "missing.dbw", "No such file"},
      {Dir / "noheader.dbw", "does not begin with the line"},
      {Dir / "big.dbw", "larger than 64 MiB"},
      {Dir / "many.dbw", "the most a settings file of"},
      {Dir / "folder.dbw", "Not a regular file"},
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_FALSE(Doc.OpenSettingsFile(c.file, error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(ConfigDifference(Doc.BackupConfig(), FullJob()), "") << c.file;
    EXPECT_EQ(Doc.SettingsFileName(), Dir / "full.dbw");
    EXPECT_EQ(Doc.Caption(), "full.dbw");
    EXPECT_EQ(Doc.LoadedText(), lines);
    EXPECT_EQ(Doc.PasswordTexts().vCenterPassCrypted, caches.vCenterPassCrypted);
    EXPECT_EQ(Doc.PasswordTexts().OffsiteDiffPassCrypted, caches.OffsiteDiffPassCrypted);
  }
}

// Whatever a file holds, a load takes memory of a small multiple of its size: empty lines,
// short lines and keys that make entries for every index up to theirs included.
TEST_F(SettingsDocument, LoadMemoryFollowsTheFileSize) {
  constexpr std::size_t kBody = 4 << 20;
  const auto repeat = [](const std::function<std::string(std::size_t)>& ALine) {
    std::string body;
    for (std::size_t i = 0; body.size() < kBody; ++i) body += ALine(i);
    return body;
  };
  struct TCase {
    const char* what;
    std::string body;
    bool loads;
  } cases[] = {
      {"CR only", std::string(kBody, '\r'), true},
      {"LF only", std::string(kBody, '\n'), true},
      {"CR LF only", repeat([](std::size_t) { return "\r\n"; }), true},
      {"one-byte lines", repeat([](std::size_t) { return "a\r"; }), true},
      {"unknown keys", repeat([](std::size_t) { return "x;y;\n"; }), true},
      {"every 40th VM", repeat([](std::size_t i) { return "VMI[" + std::to_string(40 * i) + "]VMName;v;\n"; }), false},
      {"every 40th disk",
       repeat([](std::size_t i) { return "VMI[0]DI[" + std::to_string(40 * i) + "]DoBackup;X;\n"; }), false},
      {"every 40th excluded VM",
       repeat([](std::size_t i) { return "NBVM[" + std::to_string(40 * i) + "]Text;t;\n"; }), false},
      {"one long line", "BackupsFolder;" + std::string(kBody, 'f') + ";\r\n", true},
      {"escapes", "BackupsFolder;" + repeat([](std::size_t) { return "#41"; }) + ";\r\n", true},
      // Judging the save a load must allow for makes none of its escapes.
      {"raw commas", "BackupsFolder;" + std::string(kBody, ',') + ";\r\n", true},
  };
  for (const TCase& c : cases) {
    const std::string file = Dir / "grown.dbw";
    const std::string text = "Q-Brontavex Settings VER #1.00\r\n" + c.body;
    WriteWholeFile(file, text);
    TSettingsDocument doc(Last);
    std::string error;
    THeapPeak heap;
    EXPECT_EQ(doc.LoadSettings(file, error), c.loads) << c.what << ": " << error;
    if (!c.loads) {
      EXPECT_NE(error.find("the most a settings file of"), std::string::npos) << error;
    }
    EXPECT_LE(heap.Peak(), static_cast<std::int64_t>(8 * text.size() + (1 << 20))) << c.what;
  }
}

// The writer holds a job to what the reader takes back; a job beyond leaves the old file as it
// was, and one at the limits comes back whole.
TEST_F(SettingsDocument, SavesOnlyWhatLoadsBack) {
  OpenFullJob();
  const std::string before = ReadWholeFile(Dir / "full.dbw");
  const std::size_t most = kMaxIndexedKey + 1;
  struct TCase {
    const char* what;
    std::function<void(TBackupConfig&)> change;
    const char* reason;
  } cases[] = {
      {"VMs past the last index", [&](TBackupConfig& c) { c.BackupVM.resize(most + 1); },
       "more than 100001 virtual machines"},
      {"disks past the last index", [&](TBackupConfig& c) { c.BackupVM[1].Disks.resize(most + 1); },
       "more than 100001 disks"},
      {"excluded VMs past the last index",
       [&](TBackupConfig& c) {
         c.DisabledVM.resize(most + 1);
         c.DisabledVM.back().VMName = "last";
       },
       "more than 100001 excluded virtual machines"},
      {"a file past its size", [](TBackupConfig& c) { c.BackupsFolder.Original.assign(kMaxSettingsFileBytes, 'b'); },
       "a settings file holds at most 64 MiB"},
      {"entries past the file's size",
       [](TBackupConfig& c) {
         c.DisabledVM.resize(2000);
         c.DisabledVM.back().VMName = "last";
       },
       "a settings file of"},
  };
  for (const TCase& c : cases) {
    TBackupConfig job = FullJob();
    ASSERT_TRUE(job.BackupAllVM);
    c.change(job);
    Doc.SetBackupConfig(job);
    const std::vector<std::string> folder = FolderState(Dir.Path());
    std::string error;
    EXPECT_FALSE(Doc.SaveSettings(Dir / "full.dbw", error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(ReadWholeFile(Dir / "full.dbw"), before) << c.what;
    EXPECT_EQ(FolderState(Dir.Path()), folder) << c.what;
  }

  // The last index a key may carry: every VM saved comes back.
  TBackupConfig job;
  DefaultBackupConfig(job);
  job.BackupVM.resize(most);
  for (std::size_t i = 0; i < most; ++i) {
    TBackupVM& vm = job.BackupVM[i];
    vm.VMName = "vm" + std::to_string(i);
    vm.VMPath = "[ds] vm" + std::to_string(i) + "/vm.vmx";
    vm.Text = "vm-" + std::to_string(i);
    vm.Type_ = "VirtualMachine";
    vm.BackupAllDisks = true;
  }
  Doc.SetBackupConfig(job);
  std::string error;
  ASSERT_TRUE(Doc.SaveSettings(Dir / "many.dbw", error)) << error;
  TSettingsDocument back(Last);
  ASSERT_TRUE(back.LoadSettings(Dir / "many.dbw", error)) << error;
  ASSERT_EQ(back.BackupConfig().BackupVM.size(), most);
  EXPECT_EQ(back.BackupConfig().BackupVM.back().VMName, "vm100000");
}

// Whatever job a load gives, a save writes it and the file reads back to the same job; a file
// whose job could not be saved so is refused at load. A save can be far smaller than the file
// (sparse keys, padding) or three times larger (escapes).
TEST_F(SettingsDocument, EveryJobLoadedSavesAndReadsBack) {
  const std::string header = "Q-Brontavex Settings VER #1.00\r\n";
  const auto padded = PaddedSettingsFileText;
  // The bytes needed for AEntries entries.
  const auto budget = [](std::int64_t AEntries) {
    return static_cast<std::size_t>((AEntries - kFreeSettingsEntries) * kSettingsBytesPerEntry);
  };
  // What a file of the header alone loads to.
  TBackupConfig cleared;
  ClearBackupConfig(cleared);
  TStoredPasswordTexts none;
  // The most VMs of blank texts a save may write: each takes one short line.
  const auto blankVMsFit = [&](std::int64_t AVMs) {
    TBackupConfig blank = cleared;
    blank.BackupVM.resize(static_cast<std::size_t>(AVMs));
    return SettingsFileLimitText(SettingsFileBytes(blank, none), AVMs).empty();
  };
  std::int64_t blankVMs = kFreeSettingsEntries, over = kMaxIndexedKey + 1;
  while (over - blankVMs > 1) (blankVMsFit((blankVMs + over) / 2) ? blankVMs : over) = (blankVMs + over) / 2;
  // The commas whose escapes fill a saved file to its limit, and the plain bytes left over.
  const std::int64_t room = kMaxSettingsFileBytes - SettingsFileBytes(cleared, none) -
                            static_cast<std::int64_t>(std::string("BackupsFolder;;\r\n").size());
  const auto commas = static_cast<std::size_t>(room / 3), rest = static_cast<std::size_t>(room % 3);
  const auto expanding = [&] {
    std::string text;
    for (std::size_t i = 0; i < commas; ++i) text += "<|>\t\x01,"[i % 6];
    return text;
  };

  struct TCase {
    const char* what;
    std::function<std::string()> file;  // made when its turn comes: some are large
    const char* refusal;                // null: loads
  } cases[] = {
      {"sparse excluded VMs and padding",
       [&] { return padded("BackupAllVM;X;\r\nNBVM[1099]VMName;last;\r\n", 9928); }, "a settings file of"},
      {"sparse VMs and padding", [&] { return padded("VMI[1099]VMName;last;\r\n", 9928); }, nullptr},
      {"blank excluded VMs after the last one",
       [&] { return padded("BackupAllVM;X;\r\nNBVM[0]VMName;a;\r\nNBVM[1099]Note;x;\r\n", 9928); }, nullptr},
      {"many tiny disks", [&] { return padded("VMI[0]DI[1999]X;;\r\n", budget(2001)); }, nullptr},
      {"empty lines", [&] { return header + std::string(1 << 20, '\n') + "BR_Full;5;\r\n"; }, nullptr},
      {"blank VMs at the saved file's budget",
       [&] { return padded("VMI[" + std::to_string(blankVMs - 1) + "]BackupAllDisks;;\r\n", budget(blankVMs)); },
       nullptr},
      {"blank VMs past the saved file's budget",
       [&] { return padded("VMI[" + std::to_string(blankVMs) + "]BackupAllDisks;;\r\n", budget(blankVMs + 1)); },
       "a settings file of"},
      {"raw commas escaped to 64 MiB",
       [&] { return header + "BackupsFolder;" + std::string(commas, ',') + std::string(rest, 'f') + ";\r\n"; },
       nullptr},
      {"expanding characters escaped past 64 MiB",
       [&] { return header + "BackupsFolder;" + expanding() + std::string(rest + 1, 'f') + ";\r\n"; },
       "holds at most 64 MiB"},
      {"22 MiB of raw commas", [&] { return header + "BackupsFolder;" + std::string(22 << 20, ',') + ";\r\n"; },
       "holds at most 64 MiB"},
  };
  for (const TCase& c : cases) {
    WriteWholeFile(Dir / "hostile.dbw", c.file());
    std::string error;
    {  // one document at a time: a file at the limit takes some of its size in memory
      TSettingsDocument doc(Last);
      const bool loaded = doc.LoadSettings(Dir / "hostile.dbw", error);
      if (c.refusal) {
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(error.find("The job in the file could not be saved. "), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
        continue;
      }
      ASSERT_TRUE(loaded) << c.what << ": " << error;
      ASSERT_TRUE(doc.SaveSettings(Dir / "saved.dbw", error)) << c.what << ": " << error;
    }
    {
      TSettingsDocument back(Last);
      ASSERT_TRUE(back.LoadSettings(Dir / "saved.dbw", error)) << c.what << ": " << error;
      EXPECT_FALSE(back.IsChanged()) << c.what;
      ASSERT_TRUE(back.SaveSettings(Dir / "again.dbw", error)) << c.what << ": " << error;
    }
    EXPECT_TRUE(ReadWholeFile(Dir / "again.dbw") == ReadWholeFile(Dir / "saved.dbw")) << c.what;
  }
}

TEST_F(SettingsDocument, NewFilesAre0600AndOldOnesKeepTheirMode) {
  Doc.DefaultSettings(true);
  std::string error;
  ASSERT_TRUE(Doc.SaveSettings(Dir / "new.dbw", error)) << error;
  EXPECT_EQ(ModeOf(Dir / "new.dbw"), 0600u);
  WriteWholeFile(Dir / "old.dbw", "old");
  chmod((Dir / "old.dbw").c_str(), 0640);
  ASSERT_TRUE(Doc.SaveSettings(Dir / "old.dbw", error)) << error;
  EXPECT_EQ(ModeOf(Dir / "old.dbw"), 0640u);
  EXPECT_EQ(ReadWholeFile(Dir / "old.dbw"), DefaultJobFileText());
}

// Failures root cannot get past: a folder that is a file, and the file-size limit of the process.
TEST_F(SettingsDocument, FailedSavesKeepTheOldFileAndTheChange) {
  OpenFullJob();
  Doc.BackupConfig().BR_Full = 8;
  const std::string lines = Doc.LoadedText();
  ASSERT_TRUE(Doc.IsChanged());

  WriteWholeFile(Dir / "plain", "x");
  std::string error;
  EXPECT_FALSE(Doc.SaveSettings(Dir / "plain/job.dbw", error));
  EXPECT_NE(error.find("plain/job.dbw"), std::string::npos) << error;
  EXPECT_TRUE(Doc.IsChanged());

  {
    TFileSizeLimit limit(1024);
    EXPECT_FALSE(Doc.SaveSettings(Doc.SettingsFileName(), error));
  }
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadWholeFile(Dir / "full.dbw"), FullJobFileText());
  EXPECT_EQ(Doc.LoadedText(), lines);
  EXPECT_TRUE(Doc.IsChanged());  // so closing asks again
  EXPECT_EQ(Doc.BeforeReplace(), TSettingsDocument::brAskSave);
  EXPECT_TRUE(Notified.empty());

  ASSERT_TRUE(Doc.SaveSettings(Doc.SettingsFileName(), error)) << error;
  EXPECT_FALSE(Doc.IsChanged());
  EXPECT_EQ(Notified, std::vector<std::string>{Dir / "full.dbw"});
}

TEST_F(SettingsDocument, ChangeTestIsExact) {
  // A file in another spelling loads, but counts as changed: saving rewrites it.
  std::string text = DefaultJobFileText();
  text.replace(text.find("BR_Full"), 7, "br_full");
  WriteWholeFile(Dir / "lower.dbw", text);
  std::string error;
  ASSERT_TRUE(Doc.OpenSettingsFile(Dir / "lower.dbw", error)) << error;
  EXPECT_EQ(Doc.BackupConfig().BR_Full, 3);
  EXPECT_TRUE(Doc.IsChanged());
  ASSERT_TRUE(Doc.SaveSettings(Doc.SettingsFileName(), error));
  EXPECT_FALSE(Doc.IsChanged());
  Doc.BackupConfig().vCenterUser = "a";
  EXPECT_TRUE(Doc.IsChanged());
  Doc.BackupConfig().vCenterUser = "";
  EXPECT_FALSE(Doc.IsChanged());
}

TEST_F(SettingsDocument, ChangedSettingsNoticeSkipsOnlyTheLastSettingsFile) {
  Doc.DefaultSettings(true);
  std::string error;
  ASSERT_TRUE(Doc.SaveSettings(Last, error));
  EXPECT_TRUE(Notified.empty());
  const std::string upper = Dir / "LASTSETTINGS.DBW";
  ASSERT_TRUE(Doc.SaveSettings(upper, error));
  EXPECT_EQ(Notified, std::vector<std::string>{upper});
}

TEST_F(SettingsDocument, LastSettings) {
  std::string error;
  EXPECT_FALSE(Doc.LoadLastSettings(error));  // none yet: nothing kept aside
  EXPECT_FALSE(std::filesystem::exists(Last + ".bad"));
  EXPECT_FALSE(Doc.HasJob());
  EXPECT_FALSE(Doc.MustSaveLastSettingsAtExit(false));  // nothing loaded: nothing to save

  WriteWholeFile(Last, FullJobFileText());
  ASSERT_TRUE(Doc.LoadLastSettings(error)) << error;
  EXPECT_EQ(Doc.Caption(), "Last Settings");
  EXPECT_EQ(Doc.SettingsFileName(), "");
  EXPECT_TRUE(Doc.MustSaveLastSettingsAtExit(false));
  EXPECT_FALSE(Doc.MustSaveLastSettingsAtExit(true));
  EXPECT_EQ(Doc.BeforeReplace(), TSettingsDocument::brSaveLastSettings);

  WriteWholeFile(Last, "garbage");
  TSettingsDocument fresh(Last);
  EXPECT_FALSE(fresh.LoadLastSettings(error));
  EXPECT_NE(error.find("LastSettings.dbw.bad"), std::string::npos) << error;
  EXPECT_EQ(ReadWholeFile(Last + ".bad"), "garbage");
  EXPECT_FALSE(std::filesystem::exists(Last));
  fresh.DefaultSettings(true);
  EXPECT_EQ(fresh.Caption(), "Default Settings");
  EXPECT_TRUE(fresh.MustSaveLastSettingsAtExit(false));
}

// A "LastSettings.dbw" that does not load is kept as ".bad" where the file lies, through links
// as well; where it cannot be moved, the save at exit fails instead of writing over it.
TEST_F(SettingsDocument, AnUnloadableLastSettingsIsNeverWrittenOver) {
  namespace fs = std::filesystem;
  const std::string away = Dir / "elsewhere";
  const std::string job = away + "/job.dbw";
  struct TCase {
    const char* what;
    std::function<void()> make;
    std::string keptAs;  // where the file must be found afterwards, "" when held
    std::string heldAt;  // the file left in place, "" when kept aside
  } cases[] = {
      {"a file", [&] { WriteWholeFile(Last, "garbage"); }, Last + ".bad", ""},
      {"a link",
       [&] {
         WriteWholeFile(job, "garbage");
         fs::create_symlink(job, Last);
       },
       job + ".bad", ""},
      {"a link to a link",
       [&] {
         WriteWholeFile(job, "garbage");
         fs::create_symlink(job, away + "/hop.dbw");
         fs::create_symlink(away + "/hop.dbw", Last);
       },
       job + ".bad", ""},
      {"a file that cannot be moved",
       [&] {
         WriteWholeFile(Last, "garbage");
         WriteWholeFile(Last + ".bad/x", "in the way");
       },
       "", Last},
      {"a link whose file cannot be moved",
       [&] {
         WriteWholeFile(job, "garbage");
         WriteWholeFile(job + ".bad/x", "in the way");
         fs::create_symlink(job, Last);
       },
       "", job},
  };
  for (const TCase& c : cases) {
    fs::remove_all(away);
    fs::remove_all(Last);
    fs::remove_all(Last + ".bad");
    c.make();
    TSettingsDocument doc(Last);
    std::string error;
    EXPECT_FALSE(doc.LoadLastSettings(error)) << c.what;
    doc.DefaultSettings(true);
    ASSERT_TRUE(doc.MustSaveLastSettingsAtExit(false));
    const bool saved = doc.SaveSettings(Last, error);
    if (!c.keptAs.empty()) {
      EXPECT_TRUE(saved) << c.what << ": " << error;
      EXPECT_EQ(ReadWholeFile(c.keptAs), "garbage") << c.what;
      // The save replaces what is left at the name: a link that leads nowhere now.
      EXPECT_EQ(ReadWholeFile(Last), DefaultJobFileText()) << c.what;
      EXPECT_FALSE(fs::exists(job)) << c.what;
    } else {
      EXPECT_FALSE(saved) << c.what;
      EXPECT_NE(error.find("not written over"), std::string::npos) << c.what << ": " << error;
      // Nor by the name the file has behind the link.
      EXPECT_FALSE(doc.SaveSettings(c.heldAt, error)) << c.what;
      EXPECT_EQ(ReadWholeFile(c.heldAt), "garbage") << c.what;
      // Any other file still saves.
      EXPECT_TRUE(doc.SaveSettings(Dir / "other.dbw", error)) << c.what << ": " << error;
    }
  }
}

TEST_F(SettingsDocument, DefaultsKeepTheNameAndCountAsChanged) {
  OpenFullJob();
  Doc.DefaultSettings(false);
  EXPECT_EQ(Doc.Caption(), "full.dbw");
  Doc.DefaultSettings(true);
  EXPECT_EQ(Doc.Caption(), "Default Settings");
  EXPECT_EQ(Doc.SettingsFileName(), Dir / "full.dbw");
  EXPECT_EQ(Doc.BeforeReplace(), TSettingsDocument::brAskSave);
  EXPECT_FALSE(Doc.MustSaveLastSettingsAtExit(false));
}

TEST_F(SettingsDocument, SaveAsNamesTheJobOnlyWhenWritten) {
  OpenFullJob();
  WriteWholeFile(Dir / "plain", "x");
  std::string error;
  EXPECT_FALSE(Doc.SaveSettingsAs(Dir / "plain/x.dbw", error));
  EXPECT_EQ(Doc.SettingsFileName(), Dir / "full.dbw");
  ASSERT_TRUE(Doc.SaveSettingsAs(Dir / "copy.dbw", error));
  EXPECT_EQ(Doc.SettingsFileName(), Dir / "copy.dbw");
  EXPECT_EQ(Doc.Caption(), "copy.dbw");
  EXPECT_EQ(Doc.BeforeReplace(), TSettingsDocument::brNothing);
}

TEST_F(SettingsDocument, StoredTextsOutliveAFileWithoutPasswords) {
  OpenFullJob();
  const std::string text = Doc.PasswordTexts().vCenterPassCrypted;
  WriteWholeFile(Dir / "nopass.dbw", DefaultJobFileText());
  std::string error;
  ASSERT_TRUE(Doc.LoadSettings(Dir / "nopass.dbw", error));
  EXPECT_EQ(Doc.PasswordTexts().vCenterPassCrypted, text);
  EXPECT_EQ(Doc.BackupConfig().vCenterPass, "");
}

}  // namespace
