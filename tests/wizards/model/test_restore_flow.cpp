// The restore wizard's page flow: titles, Next and Previous through the per-disk pages, the
// checks and their texts, the usage estimate, the backup line and the returned configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "storage/disks/ReadDisk_RAW.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/RestoreFlow.h"
#include "wizards/model/RestoreOptions.h"

namespace {

constexpr std::int64_t GiB = 1024LL * 1024 * 1024;

// A raw reader of a sparse file of ASize bytes.
std::shared_ptr<TReadVirtualDisk> RawReader(const std::string& AFile, std::int64_t ASize) {
  { std::ofstream(AFile, std::ios::binary); }
  // The stream above closes at the end of its own block, so an empty file already exists here;
  // resize_file fails on a path that does not exist. Growing it this way gives the reader ASize
  // bytes that read as zeros without writing them.
  std::filesystem::resize_file(AFile, static_cast<std::uintmax_t>(ASize));
  auto r = std::make_shared<TReadVirtualDisk_RAW>(65536);
  std::string parent, error;
  // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile in a
  // function returning a reader. A failed open is recorded with its text and the reader is still
  // handed back.
  EXPECT_EQ(r->OpenDisk_x64(AFile, "", parent, error), ordOK) << error;
  return r;
}

// Googletest builds a new fixture for each test, so no page, disk or choice carries over. The
// member order matters: destruction runs backwards, so S, with the readers it holds and its
// pointer to Backup, goes before Backup and Tmp do.
struct TFlowFixture : ::testing::Test {
  TTempFolder Tmp{"restoreflow"};
  TRestoreBackupInfo Backup{"/b/VMW_1", "Brontavex.bin", {}, {}, true, 1};
  TRestoreWizardState S;

  void SetUp() override {
    // The name is the five characters web\1. The backslash is there for the backup line, whose own
    // markup starts with one, so a name shown without escaping would be noticed.
    Backup.BackupDetails.VMInfo.VMName = "web\\1";
    Backup.BackupDetails.BackupDateTime = TDateTime::Encode(2026, 3, 4, 5, 6);
    // The selection points at the fixture's own member, so a change made through
    // S.Selection.Backup is a change of Backup itself.
    S.Selection.Backup = &Backup;
  }
  // ACount disks of ASize bytes each, named "[ds1] web/disk<i>.vmdk".
  void Disks(int ACount, std::int64_t ASize = GiB) {
    // The files are named by i alone (d0, d1, ...), so a second call within one test would empty
    // and reopen the files of the first. Call it once per test.
    for (int i = 0; i < ACount; ++i) {
      TRestoreDiskInfo d;
      d.BackupInfo.RootDiskFileName = "[ds1] web/disk" + std::to_string(i + 1) + ".vmdk";
      // The capacity is kept in kB and the division drops a remainder, so sizes should be
      // multiples of 1024: 1 GiB becomes 1048576 kB.
      d.BackupInfo.CapacitykB_x64 = ASize / 1024;
      d.Disk.push_back(RawReader(Tmp / ("d" + std::to_string(i)), ASize));
      // A quarter counts as used, so full size and used size never agree by accident: a disk of 1
      // GiB has 256 MB used, one of 10 GiB has 2.5 GiB.
      d.UsedBytes_x64 = ASize / 4;
      // -1 stands for "no format chosen yet"; it is also what FormatButton shows when the format
      // page is entered for such a disk.
      d.ConversionSettings.DlgFormatID = -1;
      S.Selection.Disks.push_back(std::move(d));
    }
  }
  // Fills the wizard's current datastore. The total stays at 100 GiB whatever AFree is, since the
  // tests vary just the free space and the thin provisioning support.
  void Storage(std::int64_t AFree, bool AThin = true) {
    S.HasStorage = true;
    S.Storage.DSName = "ds1";
    S.Storage.FreeSize_x64 = AFree;
    S.Storage.TotalSize_x64 = 100 * GiB;
    S.Storage.ThinProvSupported = AThin;
    S.Storage.EagerlyScrubSupported = true;
  }
};

using RestoreFlow = TFlowFixture;

// DiskPage counts from 0 and the title from 1, so DiskPage 1 of two disks reads "2. of 2". On the
// backup page the title depends on two flags: restore or convert, and then whole backup or loose
// disks.
TEST_F(RestoreFlow, TitlesFollowPageModeAndDiskCount) {
  Disks(2);
  struct {
    int Page;
    bool Restore, StandAlone;
    int DiskPage;
    const char* Title;
  } cases[] = {
      {rpBackup, true, false, 0, "Select backup to restore"},
      {rpBackup, false, true, 0, "Select disks to convert"},
      {rpBackup, false, false, 0, "Select backup to convert"},
      {rpESXDiskFormat, true, false, 1, "Specify path, name and format for 2. of 2 disks"},
      {rpVirtDiskFormat, false, false, 0, "Specify file name and format for 1. of 2 converted disks"},
      {rpVirtDiskCompression, false, false, 1, "Specify compression parameters for 2. of 2 converted disks"},
      {rpSummary, false, false, 0, "Conversion summary"},
  };
  for (const auto& c : cases) {
    S.Page = c.Page;
    S.RestoreToESX = c.Restore;
    S.ConvertStandAloneDisk = c.StandAlone;
    S.DiskPage = c.DiskPage;
    EXPECT_EQ(RestorePageTitle(S), c.Title) << c.Page;
  }
  // With a single disk left the title drops its "n. of m" part. The last table row left DiskPage
  // at 0, which still points at the remaining disk.
  S.Selection.Disks.pop_back();
  S.Page = rpVirtDiskEncryption;
  EXPECT_EQ(RestorePageTitle(S), "Specify encryption parameters");
}

// Two disks: compressed QCOW2 (page 9), encrypted QCOW2 (page 10), the summary, then back.
TEST_F(RestoreFlow, ConversionWalksPerDiskPagesForwardAndBack) {
  Disks(2);
  S.RestoreToESX = false;
  S.Page = rpDestination;
  // The trailing slash is deliberate: the step stores "/out" as the folder of the disks. The name
  // comes from the root file, so "[ds1] web/disk2.vmdk" gives "disk2", without datastore, folder
  // and extension.
  S.ConversionFolder = "/out/";
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  EXPECT_EQ(S.Selection.Disks[1].DestFolder, "/out");
  EXPECT_EQ(S.Selection.Disks[1].DestName, "disk2");
  ASSERT_TRUE(RestoreGoNext(S).Moved);  // page 7
  ASSERT_EQ(S.Page, rpVirtDiskFormat);
  // Moving to a format page and loading its fields are two calls. EnterRestorePage takes the file
  // name and the format button from the disk DiskPage points at; with no format chosen the button
  // is -1 and Next stays disabled.
  EnterRestorePage(S);
  EXPECT_EQ(S.ConvertedDiskFileName, "/out/disk1");
  EXPECT_EQ(S.FormatButton, -1);
  EXPECT_FALSE(RestoreNextEnabled(S));
  S.FormatButton = cfbQCOW2Compressed;
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  ASSERT_EQ(S.Page, rpVirtDiskCompression);
  S.Compression = 6;
  // Next on the last page of one disk leads to the format page of the following disk: the page
  // number goes back while DiskPage rises from 0 to 1.
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  ASSERT_EQ(S.Page, rpVirtDiskFormat);
  EXPECT_EQ(S.DiskPage, 1);
  EnterRestorePage(S);
  S.FormatButton = cfbQCOW2Encrypted;
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  ASSERT_EQ(S.Page, rpVirtDiskEncryption);
  // No EnterRestorePage comes between the step and these checks: the encryption panel has to be
  // ready as soon as the step lands on its page.
  EXPECT_TRUE(S.EncryptionPanelVisible);
  EXPECT_EQ(S.CipherItem, -1) << "no password, no cipher: nothing selected";
  // Two things are wrong at once here, the confirmation (it differs in case alone) and the missing
  // cipher. The password is reported first, and the cipher error shows up once the passwords
  // agree.
  S.PassA = "pw";
  S.PassB = "pW";
  EXPECT_EQ(RestoreGoNext(S).Error, "Password is different than password confirmation.");
  S.PassB = "pw";
  EXPECT_EQ(RestoreGoNext(S).Error, "Encryption algorithm is not selected.");
  // Row 1 of the cipher list is aes128-xts-plain64, as the stored settings of the second disk show
  // below.
  S.CipherItem = 1;
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  ASSERT_EQ(S.Page, rpSummary);
  const auto& c0 = S.Selection.Disks[0].ConversionSettings;
  const auto& c1 = S.Selection.Disks[1].ConversionSettings;
  EXPECT_EQ(c0.DiskFileFormat, bffQCOW2);
  EXPECT_EQ(c0.Compression, 6);
  EXPECT_EQ(c1.DiskEncryption.Cipher, "aes128-xts-plain64");
  EXPECT_EQ(c1.DiskEncryption.Password, "pw");

  // Backwards: the last disk's encryption page with its cipher shown again.
  S.PassA = S.PassB = "";
  // The fields are wiped before stepping back, so the password and cipher row seen afterwards can
  // come from nowhere but the settings stored with the second disk.
  S.CipherItem = -1;
  ASSERT_TRUE(RestoreGoPrev(S).Moved);
  EXPECT_EQ(S.Page, rpVirtDiskEncryption);
  EXPECT_EQ(S.DiskPage, 1);
  EXPECT_EQ(S.CipherItem, 1);
  EXPECT_EQ(S.PassA, "pw");
  ASSERT_TRUE(RestoreGoPrev(S).Moved);
  EXPECT_EQ(S.Page, rpVirtDiskFormat);
  EnterRestorePage(S);
  EXPECT_EQ(S.FormatButton, cfbQCOW2Encrypted);
  // The way back from the second disk's format page depends on the first disk's format: being
  // compressed, it has a compression page, and that is the page reached, with level 6 shown again.
  ASSERT_TRUE(RestoreGoPrev(S).Moved);  // to disk 1's compression page
  EXPECT_EQ(S.Page, rpVirtDiskCompression);
  EXPECT_EQ(S.DiskPage, 0);
  EXPECT_EQ(S.Compression, 6);

  // Going back to page 6 and forward discards the per-disk choices.
  S.Page = rpDestination;
  // Leaving the destination page starts the per-disk choices over. Both disks had a format and the
  // second a password; afterwards the format is -1 and the password empty.
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  EXPECT_EQ(S.Selection.Disks[0].ConversionSettings.DlgFormatID, -1);
  EXPECT_EQ(S.Selection.Disks[1].ConversionSettings.DiskEncryption.Password, "");
}

TEST_F(RestoreFlow, ConvertedFileNameChecks) {
  Disks(3);
  S.RestoreToESX = false;
  S.ConversionFolder = "/out";
  S.Page = rpDestination;
  // This step gives the three disks their default folder and name. Its result is not looked at,
  // because the page and disk are set by hand right after it.
  RestoreGoNext(S);
  S.Page = rpVirtDiskFormat;
  S.DiskPage = 0;
  struct {
    int Format;
    const char* Name;
    bool OVF;
    const char* Error;
  } cases[] = {
      {-1, "/out/a", true, "File format not specified"},
      {cfbRAW, "  ", true, "Converted disk file name is not specified"},
      {cfbRAW, "a.img", true, "Converted disk file name contain no path"},
      {cfbRAW, "/out/.img", true, "Converted disk file name is not specified - only path is specified"},
      {cfbRAW, "/outside/a", true, "OVF file creation is required"},
      {cfbRAW, "/Out/a", true, "OVF file creation is required"},  // local paths compare exactly
      {cfbRAW, "/outside/a", false, ""},
      {cfbRAW, "/out/../a", true, "OVF file creation is required"},  // the file would lie outside
      {cfbRAW, "/out/sub/../../out2/a", true, "OVF file creation is required"},
      {cfbRAW, "/out/x/..//sub/./a.img", true, ""},
  };
  // A row without an error moves the flow on, so the page and the disk are set back for each row.
  // The last row has to be the accepted one inside /out, as the checks after the loop read what it
  // stored.
  for (const auto& c : cases) {
    S.FormatButton = c.Format;
    S.ConvertedDiskFileName = c.Name;
    S.RestoreOVF = c.OVF;
    S.DiskPage = 0;
    S.Page = rpVirtDiskFormat;
    const TWizardStep step = RestoreGoNext(S);
    // The expected text is compared as a beginning, so a row may give just the start of a longer
    // message. An empty text would match any error this way; the Moved check below is what makes
    // those rows strict.
    EXPECT_EQ(step.Error.substr(0, std::string(c.Error).size()), c.Error) << c.Name;
    EXPECT_EQ(step.Moved, std::string(c.Error).empty()) << c.Name;
  }
  // Traced from "/out/x/..//sub/./a.img": "x/.." cancels out, the doubled slash and "." vanish and
  // the extension is cut, which leaves folder "/out/sub" and name "a".
  EXPECT_EQ(S.Selection.Disks[0].DestFolder, "/out/sub");
  EXPECT_EQ(S.Selection.Disks[0].DestName, "a");
  // Disk 2 takes another name, disk 3 repeats disk 1's in another case: named by the first match.
  S.Page = rpVirtDiskFormat;
  // The accepted last row has already moved the flow to the second disk, so this name belongs to
  // it. The format button still holds the raw format from the table.
  S.ConvertedDiskFileName = "/out/b";
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  // With no OVF file wanted, the check that the disk lies within the conversion folder cannot be
  // what stops the step.
  S.RestoreOVF = false;
  // Both spellings mean the first disk's /out/sub/a: one differs in case, the other needs "b/.."
  // resolved. The duplicate check ignores case, while the OVF check above tells /Out from /out. A
  // refused step stays on its page, so the second spelling is tried for the same disk.
  for (const char* same : {"/out/SUB/A", "/out/b/../sub/a"}) {
    S.ConvertedDiskFileName = same;
    EXPECT_EQ(RestoreGoNext(S).Error,
              "Specified folder and name is already used for disk #1, please for this disk use another name or folder")
        << same;
  }
}

TEST_F(RestoreFlow, VMNameAndStorageChecks) {
  Disks(1);
  S.Page = rpToESXParams;
  // The stored spelling differs in case from the "web-old" typed in the table, which must still
  // count as taken, though just when a virtual machine is to be created.
  S.InventoryVMNames = {"Web-Old"};
  // CreateVM decides which names are examined: in the third row "w b" is passed over and the slash
  // in the folder name is reported. The two bytes C3 A9 form one UTF-8 character and are quoted
  // whole. That literal is split before "b" because b is a hex digit and would otherwise be read
  // as part of the escape.
  struct {
    bool CreateVM;
    const char* VMName;
    const char* Folder;
    bool HasStorage;
    const char* Error;
  } cases[] = {
      {true, " web", "web", true, "Invalid character \" \" found in the Virtual Machine name"},
      {true, "w\xC3\xA9" "b", "web", true, "Invalid character \"\xC3\xA9\" found in the Virtual Machine name"},
      {false, "w b", "we/b", true, "Invalid character \"/\" found in the Disks folder name"},
      {true, "web-old", "x", true, "Virtual machine \"web-old\" already exists."},
      {false, "web-old", "x", true, ""},
      {true, "web", "web", false, "None datastore is selected."},
      {true, "", "web", true, ""},  // an empty name passes the check; Next stays disabled
  };
  for (const auto& c : cases) {
    S.Page = rpToESXParams;
    S.CreateVM = c.CreateVM;
    S.VMName = c.VMName;
    S.DSFolderName = c.Folder;
    S.HasStorage = c.HasStorage;
    const TWizardStep step = RestoreGoNext(S);
    EXPECT_EQ(step.Error.substr(0, std::string(c.Error).size()), c.Error) << c.VMName;
  }
  // The name is empty in both checks; it holds Next back while a virtual machine is to be created
  // and no longer matters once CreateVM is off.
  S.CreateVM = true;
  S.VMName = "";
  S.DSFolderName = "web";
  S.Page = rpToESXParams;
  EXPECT_FALSE(RestoreNextEnabled(S));
  S.CreateVM = false;
  EXPECT_TRUE(RestoreNextEnabled(S));
}

TEST_F(RestoreFlow, FreeSpaceQuestionCountsEarlierDisksAndDuplicatesNameTheFirst) {
  Disks(3, 10 * GiB);
  // 21.5 GiB holds two thick disks of 10 GiB with 1.5 to spare, but not three, so the question
  // must wait for the third disk.
  Storage(21 * GiB + GiB / 2);
  S.Page = rpToESXParams;
  S.VMName = S.DSFolderName = "web";
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  for (auto& d : S.Selection.Disks) d.DestName = "same";
  // A thick format counts the full 10 GiB and not the 2.5 GiB used. The page is not re-entered
  // between the steps, so this button applies to the following disks as well.
  S.DiskFormat = rdfThickLazy;
  ASSERT_TRUE(RestoreGoNext(S).Moved);  // 10 GiB of 21.5: fine
  TWizardStep step = RestoreGoNext(S);  // 20 GiB of 21.5: 1.5 left, no question
  EXPECT_TRUE(step.Question.empty());
  EXPECT_EQ(step.Error, "Specified datastore, folder and name is already used for disk #1, please for this disk use "
                        "another name or folder or datastore");
  // A new name clears the second disk's error. The third disk is still called "same" and clashes
  // with the first one later on.
  S.Selection.Disks[1].DestName = "other";
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  ASSERT_EQ(S.DiskPage, 2);
  step = RestoreGoNext(S);  // 30 GiB of 21.5
  EXPECT_NE(step.Question.find("not enought free"), std::string::npos);
  EXPECT_FALSE(step.Moved);
  // The second argument answers the question with yes. Only then does the duplicate name come to
  // light, so the space question is asked before that check, and the message names disk #1 as the
  // holder.
  step = RestoreGoNext(S, true);
  EXPECT_EQ(step.Error.find("disk #1,") != std::string::npos, true);

  // Thin with unknown used size: nothing is asked.
  S.Selection.Disks[2].DestName = "third";
  // The new name removes the clash, and -1 as used size makes a thin estimate unknown, so there is
  // no sum to set against the free space. After the last disk the summary follows.
  S.Selection.Disks[2].UsedBytes_x64 = -1;
  S.DiskFormat = rdfThin;
  step = RestoreGoNext(S);
  EXPECT_TRUE(step.Question.empty());
  EXPECT_TRUE(step.Moved);
  EXPECT_EQ(S.Page, rpSummary);
}

// Two disks of the largest used size a stored header may state (2^62 B each) pass 2^63 together:
// the sum holds at the top, so the question, the note and the backup line still count them.
TEST_F(RestoreFlow, UsageOfDisksTogetherPastTheByteRangeStillCounts) {
  Disks(2);
  // 2^62 fits a signed 64-bit number, but two of them make 2^63, one more than the largest value;
  // a plain sum would overflow.
  for (auto& d : S.Selection.Disks) d.UsedBytes_x64 = std::int64_t{1} << 62;
  Storage(100 * GiB);
  S.Page = rpToESXParams;
  S.VMName = S.DSFolderName = "web";
  ASSERT_TRUE(RestoreGoNext(S).Moved);
  S.DiskFormat = rdfThin;
  // The first disk alone already exceeds 100 GiB, so the question comes at once and the flow stays
  // put. The same step is then repeated with the answer given.
  EXPECT_NE(RestoreGoNext(S).Question.find("not enought free"), std::string::npos);
  ASSERT_TRUE(RestoreGoNext(S, true).Moved);
  ASSERT_EQ(S.DiskPage, 1);
  // 2^63 bytes divided by 2^40 are 8388608 TB. In the text "\b1" switches bold on and the number
  // follows directly, hence "\b18388608.00"; the minus after "\c1" shows that the free size went
  // negative and did not wrap round.
  EXPECT_NE(ProvisioningNote(S).find("will be \\b18388608.00 TB\\b0, free size after restore will be \\b1\\c1-"),
            std::string::npos)
      << ProvisioningNote(S);
  const TWizardStep step = RestoreGoNext(S);
  EXPECT_NE(step.Question.find("not enought free"), std::string::npos);
  EXPECT_FALSE(step.Moved);
  EXPECT_NE(BackupInfoLine(S).find(", used \\b18388608.00 TB\\b0"), std::string::npos) << BackupInfoLine(S);
}

TEST_F(RestoreFlow, UsageEstimateAndProvisioningNote) {
  Disks(1, 4 * GiB);
  Storage(3 * GiB, false);
  auto& d = S.Selection.Disks[0];
  // The disk carries its own copy of the datastore. Changing thin support further down has to be
  // done on that copy, as the estimate reads it there.
  d.DestStorage = S.Storage;
  d.OriginalDiskFormat = rdfThin;
  // Thin where the datastore has no thin provisioning: estimated at the full size.
  EXPECT_EQ(EstimatedDiskUsage(d, rdfOriginal), 4 * GiB);
  S.Page = rpESXDiskFormat;
  // The original format is thin here, so "original" is as impossible as "thin" on this datastore,
  // and both buttons are disabled.
  EXPECT_FALSE(DiskFormatEnabled(S, rdfOriginal));
  EXPECT_FALSE(DiskFormatEnabled(S, rdfThin));
  // The stored choice is one whose button is disabled, so entering the page must not tick it. With
  // no button ticked there is no note either.
  d.DestFormat = rdfOriginal;
  EnterRestorePage(S);
  EXPECT_EQ(S.DiskFormat, -1) << "a disabled button is unchecked";
  EXPECT_EQ(ProvisioningNote(S), "");
  // Thick takes the full 4 GiB of 3 GiB free, which gives the -1.00 GB in the note.
  S.DiskFormat = rdfThickLazy;
  EXPECT_EQ(ProvisioningNote(S),
            "\\b1\\u1Note:\\u0\\b0\r\nFor \\b1Thick Provision Lazy Zeroed\\b0 disk format estimated used size in "
            "datastore will be \\b14.00 GB\\b0, free size after restore will be \\b1\\c1-1.00 GB\\c0\\b0.");
  // Once thin is possible the estimate follows the used size, and as that is -1 the note says it
  // is unknown. Without thin support the full size would still have been known.
  d.DestStorage.ThinProvSupported = true;
  d.UsedBytes_x64 = -1;
  S.DiskFormat = rdfThin;
  EXPECT_NE(ProvisioningNote(S).find("\\b1\\c1is unknown\\c0\\b0."), std::string::npos);
}

TEST_F(RestoreFlow, BackupLineAndConfiguration) {
  Disks(2, GiB);
  // One unknown used size makes the total unknown, even though the first disk's 256 MB are known.
  S.Selection.Disks[1].UsedBytes_x64 = -1;
  EXPECT_EQ(BackupInfoLine(S), "\\b1web\\\\1\\b0, 2026.03.04,  05:06\r\\b12\\b0 disks, total \\b12.00 GB\\b0, used "
                               "\\b1\\c1<unknown>\\c0\\b0");
  // A stored name's line breaks and tabs become blanks: the sizes keep their line.
  S.Selection.Backup->BackupDetails.VMInfo.VMName = "<b>w\\b1\r\nx\ty";
  // rfind with position 0 tests for the beginning of the line. The carriage return, the line feed
  // and the tab each turn into one blank, so two blanks stand before "x" and one before "y", and
  // the backslash is doubled.
  EXPECT_EQ(BackupInfoLine(S).rfind("\\b1<b>w\\\\b1  x y\\b0, 2026.03.04,  05:06\r\\b12", 0), 0u) << BackupInfoLine(S);
  S.Selection.Backup->BackupDetails.VMInfo.VMName = "web\\1";
  S.Selection.Disks.pop_back();
  S.ConvertStandAloneDisk = true;
  // For loose disks the line leaves out the date. The disk of unknown usage was removed above, so
  // the 256.00 MB can be stated.
  EXPECT_EQ(BackupInfoLine(S), "\\b1web\\\\1\\b0\r\\b11\\b0 disk, total \\b11.00 GB\\b0, used \\b1256.00 MB\\b0");
  S.ConvertStandAloneDisk = false;

  TRestoreConfig c;
  std::string error;
  S.RestoreToESX = true;
  EXPECT_FALSE(GetRestoreConfig(S, c, error));
  EXPECT_EQ(error, "Storage for restore not specified");
  Storage(10 * GiB);
  S.Addr = "esx1";
  S.Thumbprint = "AA:BB";
  S.CreateVM = true;
  S.VMName = "web2";
  S.Selection.NotRestored.push_back({});
  ASSERT_TRUE(GetRestoreConfig(S, c, error)) << error;
  EXPECT_TRUE(c.RestoreVMX);
  EXPECT_EQ(c.vCenterThumbprint, "AA:BB");
  EXPECT_EQ(c.NotRestoredDisksCount, 1);
  EXPECT_EQ(c.BackupFolder, "/b/VMW_1");
  ASSERT_EQ(c.DiskInfo.size(), 1u);
  EXPECT_EQ(c.DiskInfo[0].Disk[0].get(), S.Selection.Disks[0].Disk[0].get()) << "readers are shared";
  // The same c is filled again, so a value left from the previous call would show. The state still
  // has the name "web2" and one disk not restored, yet without a new machine the name is empty and
  // the count 0.
  S.CreateVM = false;
  ASSERT_TRUE(GetRestoreConfig(S, c, error));
  EXPECT_FALSE(c.RestoreVMX);
  EXPECT_EQ(c.VMName, "");
  EXPECT_EQ(c.NotRestoredDisksCount, 0);

  S.RestoreToESX = false;
  S.ConvertStandAloneDisk = true;
  // The configuration keeps the folder as typed, slash included, unlike the per-disk folders,
  // which drop it. The server address is still in the state but is not handed over for a
  // conversion.
  S.ConversionFolder = "/out/";
  ASSERT_TRUE(GetRestoreConfig(S, c, error));
  EXPECT_EQ(c.OutputFolder, "/out/");
  EXPECT_FALSE(c.RestoreOVF);
  EXPECT_EQ(c.vCenterAddr, "");

  // c still holds a disk from the call before; a failed call has to leave it empty.
  S.Selection.Clear();
  EXPECT_FALSE(GetRestoreConfig(S, c, error));
  EXPECT_EQ(error, "None backup is selected");
  EXPECT_TRUE(c.DiskInfo.empty());
}

// A selected disk is the configuration's first disk with its root file, uuid and type (without
// case), capacity and device key; each of these tells disks apart.
TEST(RestoreOptions, ConfigurationDisksByWhatNamesThem) {
  TVMDiskInfo v;
  v.RootFileName = "[ds1] web/web.vmdk";
  v.DiskUUID = "6000C29a";
  v.DiskType = "VirtualDiskFlatVer2BackingInfo";
  v.CapacitykB_x64 = 1024;
  v.DeviceKey = 2000;
  TVMDiskInfo other = v;
  other.DeviceKey = 2001;
  // Index 0 differs from v in its device key alone, and v itself stands at 1 and 2. Hence the
  // untouched disk is found at 1, and changing its key to 2001 finds index 0 instead of nothing.
  const TVMDisksInfo listed = {other, v, v};  // the second copy of v is never the answer
  const struct {
    const char* Name;
    void (*Change)(TFileForBackup&);
    std::size_t Found;
  } cases[] = {
      {"as listed", [](TFileForBackup&) {}, 1},
      {"texts in other case", [](TFileForBackup& f) {
         f.RootDiskFileName = "[DS1] Web/WEB.vmdk";
         f.DiskUUID = "6000c29A";
         f.DiskType = "virtualdiskflatver2backinginfo";
       }, 1},
      {"root file", [](TFileForBackup& f) { f.RootDiskFileName = "[ds1] web/web_1.vmdk"; }, kNoConfigDisk},
      {"uuid", [](TFileForBackup& f) { f.DiskUUID = "6000C29b"; }, kNoConfigDisk},
      {"type", [](TFileForBackup& f) { f.DiskType = "VirtualDiskSparseVer2BackingInfo"; }, kNoConfigDisk},
      {"capacity", [](TFileForBackup& f) { f.CapacitykB_x64 = 2048; }, kNoConfigDisk},
      {"device key", [](TFileForBackup& f) { f.DeviceKey = 2001; }, 0},
  };
  // The changed disks go into one call together, so the position in the result is the position in
  // the table.
  TRestoreDisksArray disks;
  for (const auto& c : cases) {
    TRestoreDiskInfo d;
    d.BackupInfo.RootDiskFileName = v.RootFileName;
    d.BackupInfo.DiskUUID = v.DiskUUID;
    d.BackupInfo.DiskType = v.DiskType;
    d.BackupInfo.CapacitykB_x64 = v.CapacitykB_x64;
    d.BackupInfo.DeviceKey = v.DeviceKey;
    c.Change(d.BackupInfo);
    disks.push_back(d);
  }
  std::uint64_t steps = 0;
  const std::vector<std::size_t> found = ConfigDisksOf(disks, listed, steps);
  ASSERT_EQ(found.size(), std::size(cases));
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], cases[i].Found) << cases[i].Name;
}

// An info file may list many disks, and its configuration as many: each selected disk is looked
// up, so the work follows the lists' lengths, not their product.
TEST(RestoreOptions, LongDiskListsAreMatchedByLookup) {
  constexpr std::size_t Disks = 20000;
  TVMDisksInfo listed(Disks);
  TRestoreDisksArray disks(Disks);
  for (std::size_t i = 0; i < Disks; ++i) {
    // One root file throughout; the uuids differ only at their ends.
    listed[i].RootFileName = "[ds1] web/web.vmdk";
    listed[i].DiskUUID = std::string(100, 'u') + std::to_string(i);
    // The selected disks run in the opposite order, so disk i must find entry 19999 - i; matching
    // by position would fail.
    disks[Disks - 1 - i].BackupInfo.RootDiskFileName = listed[i].RootFileName;
    disks[Disks - 1 - i].BackupInfo.DiskUUID = listed[i].DiskUUID;
  }
  std::uint64_t steps = 0;
  const std::vector<std::size_t> found = ConfigDisksOf(disks, listed, steps);
  for (std::size_t i = 0; i < Disks; ++i) ASSERT_EQ(found[i], Disks - 1 - i);
  // log2 of 20000 is about 14.3, so the limit is near 1.7 million steps, against 400 million for
  // comparing every pair.
  EXPECT_LT(static_cast<double>(steps), 3 * 2 * Disks * std::log2(static_cast<double>(Disks)));
}

TEST(RestoreOptions, EncryptionShownAndRead) {
  TRestoreWizardState S;
  S.FormatButton = cfbQCOW2Encrypted;
  // A password without a cipher name selects row 4, and without a password no row is selected.
  // Cipher and hash names are matched without regard to case, so the upper-case spelling finds row
  // 0.
  ShowEncryptionSettings(S, {"pw", "", ""}, cfbQCOW2Encrypted);
  EXPECT_EQ(S.CipherItem, 4) << "the legacy row with a password";
  ShowEncryptionSettings(S, {"", "", ""}, cfbQCOW2Encrypted);
  EXPECT_EQ(S.CipherItem, -1);
  ShowEncryptionSettings(S, {"pw", "AES256-XTS-PLAIN64", "SHA512"}, cfbQCOW2Encrypted);
  EXPECT_EQ(S.CipherItem, 0);
  ShowEncryptionSettings(S, {"pw", "aes256-xts-plain64", "sha512"}, cfbQCOW2Single);
  EXPECT_FALSE(S.EncryptionPanelVisible);
  EXPECT_EQ(S.CipherItem, -1);
  TDiskEncryption e;
  std::string error;
  S.FormatButton = cfbQCOW2Single;
  ASSERT_TRUE(GetEncryptionSettings(S, e, error));
  EXPECT_EQ(e.Cipher, "");
  // Between this call and the one before just the passwords change, so the failure comes from
  // their being blank: two equal but empty entries are not accepted.
  S.PassA = S.PassB = "";
  EXPECT_FALSE(GetEncryptionSettings(S, e, error));
  EXPECT_EQ(error, "Password is undefined.");

  TDiskConversionSettings c;
  for (int b : {cfbVMDKMulti, cfbVMDKPreallocMulti}) {
    S.FormatButton = b;
    ASSERT_TRUE(GetConversionFormat(S, c, error));
    EXPECT_TRUE(c.LimitFileSizeTo2GB);
  }
  // c enters this loop with the 2 GB limit still set by the loop above, so the conversion has to
  // clear the flag and not merely leave it alone.
  for (int b : {cfbVMDK_ESX, cfbVMDKPrealloc_ESX}) {
    S.FormatButton = b;
    ASSERT_TRUE(GetConversionFormat(S, c, error));
    EXPECT_FALSE(c.LimitFileSizeTo2GB);
    EXPECT_EQ(c.DiskFileFormat, bffVMDK_ESX);
  }
}

}  // namespace
