/*
 * Builds restore and conversion inputs by hand, lets BuildSummary turn them into a list of runs,
 * and compares that list in two ways: flattened to plain text, and by the tab stops and attributes
 * it carries. The readers here return no data, as just their file names and parent links matter.
 * Small builders supply disks, datastores and backups, and the tests then alter single fields of
 * the input. The input points at the backup without owning it, so a test keeps the backup alive
 * until the summary is built. The later tests cover the datastore sums, the tab parser, the
 * captions and the compression words.
 */
#include <gtest/gtest.h>

#include <memory>

#include "storage/disks/DiskEncryptionDesc.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "wizards/model/RestoreSummary.h"

namespace {

constexpr std::int64_t GiB = 1LL << 30;

// A reader that only has a name and a parent, as the summary reads them.
class TNamedReader : public TReadVirtualDisk {
 public:
  explicit TNamedReader(std::string AName) : TReadVirtualDisk(65536) { FileName = std::move(AName); }
  void ClearCache() override {}
  TOpenReadDiskResult OpenDisk_x64(const std::string&, const std::string&, std::string&, std::string&) override {
    return ordError;
  }
  bool SetParentDisk(TReadVirtualDisk* P, std::string&) override {
    // The parent is a plain pointer and is not kept alive by it; the disk's list of shared readers
    // owns both ends of the link.
    Parent = P;
    return true;
  }
  bool ReadSector_x64(TVirtualDiskThreadVars&, std::int64_t, std::uint8_t*, bool&, bool&, std::string&) override {
    return false;
  }
  bool GetSectorUsage_x64(std::int64_t, bool&, bool&, std::string&) override { return false; }
  std::int64_t TotalSize_x64() override { return 0; }
  bool IsDifferential() override { return Parent != nullptr; }
  std::string ClassName() const override { return "TNamedReader"; }
};

// Chain runs from the newest file to the oldest, and each reader gets the one after it as parent.
// The files need not exist, since nothing is opened.
TRestoreDiskInfo Disk(const std::string& Root, std::int64_t Bytes, std::vector<std::string> Chain) {
  TRestoreDiskInfo d;
  d.BackupInfo.RootDiskFileName = Root;
  d.BackupInfo.CapacitykB_x64 = Bytes / 1024;
  for (const std::string& f : Chain) d.Disk.push_back(std::make_shared<TNamedReader>(f));
  std::string e;
  // Written as i + 1 < size because size() - 1 would wrap round for an empty chain, which the
  // compression test passes in. The last reader stays without a parent.
  for (std::size_t i = 0; i + 1 < d.Disk.size(); ++i) d.Disk[i]->SetParentDisk(d.Disk[i + 1].get(), e);
  return d;
}

TRestoreStorage Storage(const std::string& Name, std::int64_t Total, std::int64_t Free) {
  TRestoreStorage s;
  s.DSName = Name;
  s.TotalSize_x64 = Total;
  s.FreeSize_x64 = Free;
  s.DataCenterPathName = "DC";
  s.HostName = "esx-a";
  s.RPName = "Resources";
  return s;
}

// The backup has no stored disks of its own; the disks in the summary come from the input. An
// empty guest name or description and a default date are allowed and are used to test what is left
// out or shown as unknown.
std::unique_ptr<TRestoreBackupInfo> Backup(const std::string& Folder, bool Valid, TBackupKind Kind, TDateTime Date,
                                           const std::string& Guest, const std::string& Desc) {
  TBackupDetails details;
  details.BackupKind = Kind;
  details.BackupDateTime = Date;
  details.VMInfo.VMPath = "[ds1] vm/vm.vmx";
  details.VMInfo.GuestName = Guest;
  details.VMInfo.GuestDesc = Desc;
  return std::make_unique<TRestoreBackupInfo>(Folder, "Brontavex.bin", TFilesForBackup{}, details, Valid, 2);
}

// Collects the tab stop changes in the order they occur, so a test sees where the layout switches,
// which the plain text does not show.
std::vector<std::string> TabChanges(const TSummaryText& T) {
  std::vector<std::string> tabs;
  for (const TSummaryItem& i : T)
    if (i.IsTabs) tabs.push_back(i.Tabs);
  return tabs;
}

// The attribute of the first run whose text is exactly Text.
int AttrOf(const TSummaryText& T, const std::string& Text) {
  // The whole run has to match, including its tabs and line end, so these checks also fix where
  // one run stops and the next begins. -1 means there is no such run.
  for (const TSummaryItem& i : T)
    if (!i.IsTabs && i.Text == Text) return i.Attr;
  return -1;
}

// The figures are chosen so that one datastore has room and the other has not: DS1 has 40 GiB free
// and takes 3, leaving 37, while ds2 has 10 free and takes 20, leaving -10. B may be null, which
// stands for no selected backup.
TSummaryInput RestoreInput(const TRestoreBackupInfo* B) {
  TSummaryInput in;
  in.RestoreToESX = true;
  in.Backup = B;
  // The summary lists this chain as given, the parent below the child and indented by two more
  // blanks.
  TRestoreDiskInfo d0 = Disk("web.vmdk", 10 * GiB, {"/b/inc/web.vmdk", "/b/full/web.vmdk"});
  d0.DestStorage = Storage("DS1", 100 * GiB, 40 * GiB);
  d0.DestFolder = "web";
  d0.DestName = "web";
  d0.DestFormat = rdfThin;
  TRestoreDiskInfo d1 = Disk("web_1.vmdk", 20 * GiB, {"/b/full/web_1.vmdk"});
  d1.DestStorage = Storage("ds2", 50 * GiB, 10 * GiB);
  d1.DestFolder = "web";
  d1.DestName = "web_1";
  // "Original" alone would not tell the user what he gets, so the format the disk had is stored as
  // well and appears in brackets after it.
  d1.DestFormat = rdfOriginal;
  d1.OriginalDiskFormat = rdfThickEager;
  // Copying the disks into the input copies shared pointers, so the readers and the parent links
  // between them stay valid after d0 and d1 are gone.
  in.Disks = {d0, d1};
  // Usage belongs to the disk at the same index. The first disk is thin and takes 3 of its 10 GiB,
  // the second its full 20.
  in.DiskUsage = {3 * GiB, 20 * GiB};
  TVMDiskInfo left;
  left.RootFileName = "web_2.vmdk";
  // Given in kB: 1024 * 1024 kB are 1 GiB, shown as "1.00 GB".
  left.CapacitykB_x64 = 1024 * 1024;
  in.NotRestoredDisks = {left};
  in.ServerAddr = "vc.example:443";
  in.UserName = "root";
  in.HaveStorage = true;
  // Equal to the first disk's datastore, so DS1 must be listed once although the machine and a
  // disk both go there.
  in.Storage = Storage("DS1", 100 * GiB, 40 * GiB);
  in.CreateVM = true;
  in.DelNotRestDisksFromConfig = true;
  in.DelProblematicDevicesFromConfig = true;
  in.VMName = "web-restored";
  return in;
}

TEST(RestoreSummary, GoldenRestore) {
  TDateTime date;
  ASSERT_TRUE(TDateTime::TryEncode(2026, 12, 1, 12, 0, 0, 0, date));
  // The folder ends in a slash that the summary leaves out.
  const auto b = Backup("/backups/web/2026-12-01_1200_F2/", true, bckkFull, date, "Debian 12", "Web server");
  const TSummaryText t = BuildSummary(RestoreInput(b.get()));
  // The text is compared whole, so a missing blank line or a changed tab fails the test too. The
  // single-disk wording "This disk will be removed" goes with the one disk that was not selected.
  EXPECT_EQ(SummaryPlainText(t),
            "Selected Backup\r\n"
            "\tFolder:\r\n"
            "\t\t/backups/web/2026-12-01_1200_F2\r\n"
            "\r\n"
            "\tDate:\t2026.12.01 / 12:00\r\n"
            "\tType:\tFull\r\n"
            "\r\n"
            "\tVirtual machine configuration\r\n"
            "\t\t[ds1] vm/vm.vmx\r\n"
            "\r\n"
            "\tVirtual machine details\r\n"
            "\t\tDebian 12\r\n"
            "\t\tWeb server\r\n"
            "\r\n"
            "\tDisks selected to restore:\r\n"
            "\t\tweb.vmdk (10.00 GB)\r\n"
            "\t\t\t/b/inc/web.vmdk\r\n"
            "\t\t\t  /b/full/web.vmdk\r\n"
            "\t\t--> [DS1] web/web.vmdk, Thin Provision\r\n"
            "\r\n"
            "\t\tweb_1.vmdk (20.00 GB)\r\n"
            "\t\t\t/b/full/web_1.vmdk\r\n"
            "\t\t--> [ds2] web/web_1.vmdk, Original (Thick Provision Eager Zeroed)\r\n"
            "\r\n"
            "\tDisk not selected to restore:\r\n"
            "\t\tweb_2.vmdk (1.00 GB)\r\n"
            "\r\n"
            "\t\tThis disk will be removed from virtual machine configuration\r\n"
            "\r\n"
            "\tProblematic devices (such as CD-ROM, Floppy,...) will be removed from virtual machine configuration\r\n"
            "\r\n"
            "vCenter or ESX(i) server\r\n"
            "\tAddr:\tvc.example:443\r\n"
            "\tUser:\troot\r\n"
            "\r\n"
            "Restore details\r\n"
            "\tDatacenter:\tDC\r\n"
            "\tHost name:\tesx-a\r\n"
            "\tResource pool:\tResources\r\n"
            "\tDatastore:\tDS1\t(Capacity: 100.00 GB, Free: 40.00 GB, Free after restore: 37.00 GB)\r\n"
            "\tDatastore:\tds2\t(Capacity: 50.00 GB, Free: 10.00 GB, Free after restore: -10.00 GB)\r\n"
            "\r\n"
            "\tCreate virtual machine:\tYes\r\n"
            "\tVirtual Machine name:\tweb-restored\r\n"
            "\tVirtual Machine folder:\t[DS1] web-restored\r\n");
  EXPECT_EQ(TabChanges(t), (std::vector<std::string>{"20;30;40;50;170;", "20;50;170;180;", "20;30;40;50;170;",
                                                      "20;50;170;180;", "20;90;170;180;", "20;120;180;190;"}));
  ASSERT_TRUE(t.front().IsTabs);  // the first paragraph already has its stops
  EXPECT_EQ(AttrOf(t, "Selected Backup\r\n"), saTitle);
  EXPECT_EQ(AttrOf(t, "\t\t\t  /b/full/web.vmdk\r\n"), saChain);
  EXPECT_EQ(AttrOf(t, "\t\t--> [DS1] web/web.vmdk"), saTarget);
  EXPECT_EQ(AttrOf(t, ", Thin Provision\r\n"), saValue);
  EXPECT_EQ(AttrOf(t, "\t\tweb_2.vmdk (1.00 GB)\r\n"), saRedBold);
  // The number is a run of its own, apart from its label, so a negative rest can be red while the
  // 37.00 GB of the other datastore keeps the ordinary style.
  EXPECT_EQ(AttrOf(t, "-10.00 GB"), saRedBold);  // the red minus
  EXPECT_EQ(AttrOf(t, "37.00 GB"), saValue);
  EXPECT_EQ(AttrOf(t, ", Free after restore: "), saLabel);
  EXPECT_EQ(AttrOf(t, "\tYes\r\n"), saYesNo);
  EXPECT_EQ(AttrOf(t, "\t\tThis disk will be removed from virtual machine configuration\r\n"), saRedText);
}

TEST(RestoreSummary, GoldenConversion) {
  // An invalid backup with no date and no description: the warning comes right under the title,
  // the date reads as unknown and the description line is left out, with no empty line in its
  // place.
  const auto b = Backup("/b", false, bckkIncr, TDateTime{}, "Ubuntu", "");
  TSummaryInput in;
  in.RestoreToESX = false;
  in.Backup = b.get();
  // The readers' path is always under /b, while the target folder varies. The extension of the
  // target follows the format family: .qcow2 for a and .vmdk for d.
  auto disk = [](const std::string& Name, const std::string& Folder, int Format, TBackupFileFormat Family,
                 int Level) {
    TRestoreDiskInfo d = Disk(Name + ".vmdk", GiB, {"/b/" + Name + ".vmdk"});
    d.DestFolder = Folder;
    d.DestName = Name;
    d.ConversionSettings.DlgFormatID = Format;
    d.ConversionSettings.DiskFileFormat = Family;
    d.ConversionSettings.Compression = Level;
    return d;
  };
  // b and c share format 11, but just b is given a password and cipher below, so c must be
  // reported as not encrypted. The slash after b's folder must not appear twice in "/out/b.qcow2".
  in.Disks = {disk("a", "/out", 10, bffQCOW2, 6), disk("b", "/out/", 11, bffQCOW2, 0), disk("c", "/out", 11, bffQCOW2, 0),
              disk("d", "/out", 2, bffVMDK, 9)};
  in.Disks[1].ConversionSettings.DiskEncryption = {"pw", "aes256-xts-plain64", "sha512"};
  in.DiskUsage = {-1, -1, -1, -1};
  in.CreateMountableDiff = true;
  in.RestoreVMX = true;
  in.RestoreOVF = false;
  in.ConversionFolder = "/out";
  // A conversion has no server section, so this name must not turn up in the text, which is
  // compared as a whole.
  in.UserName = "never shown";
  const TSummaryText t = BuildSummary(in);
  // The expected description comes from the shared helper, so this test does not fix its wording.
  // The check for a non-empty text keeps the line from matching with nothing after "Encryption: ".
  const std::string enc = GetDiskEncryptionDesc(bffQCOW2, in.Disks[1].ConversionSettings.DiskEncryption, false);
  ASSERT_FALSE(enc.empty());
  EXPECT_EQ(SummaryPlainText(t),
            "Selected Backup\r\n"
            "BACKUP IS INVALID\r\n"
            "\r\n"
            "\tFolder:\r\n"
            "\t\t/b\r\n"
            "\r\n"
            "\tDate:\t<unknown datetime>\r\n"
            "\tType:\tIncremental\r\n"
            "\r\n"
            "\tVirtual machine configuration\r\n"
            "\t\t[ds1] vm/vm.vmx\r\n"
            "\r\n"
            "\tVirtual machine details\r\n"
            "\t\tUbuntu\r\n"
            "\r\n"
            "\tDisks selected for conversion:\r\n"
            "\t\ta.vmdk (1.00 GB)\r\n"
            "\t\t\t/b/a.vmdk\r\n"
            "\t\t--> /out/a.qcow2\r\n"
            "\t\t\t\tQCOW2 - compressed single file\r\n"
            "\t\t\t\tCompression: normal (6)\r\n"
            "\r\n"
            "\t\tb.vmdk (1.00 GB)\r\n"
            "\t\t\t/b/b.vmdk\r\n"
            "\t\t--> /out/b.qcow2\r\n"
            "\t\t\t\tQCOW2 - compact, encrypted single file\r\n"
            "\t\t\t\tEncryption: " + enc + "\r\n"
            "\r\n"
            "\t\tc.vmdk (1.00 GB)\r\n"
            "\t\t\t/b/c.vmdk\r\n"
            "\t\t--> /out/c.qcow2\r\n"
            "\t\t\t\tQCOW2 - compact, encrypted single file\r\n"
            "\t\t\t\tNot encrypted\r\n"
            "\r\n"
            "\t\td.vmdk (1.00 GB)\r\n"
            "\t\t\t/b/d.vmdk\r\n"
            "\t\t--> /out/d.vmdk\r\n"
            "\t\t\t\tVMDK - compressed single file (OVF compatible)\r\n"
            "\t\t\t\tCompression: best (9)\r\n"
            "\r\n"
            "Conversion details\r\n"
            "\r\n"
            "\tFor each disk create mountable diff. disk:\tYes\r\n"
            "\r\n"
            "\tDestination folder:\r\n"
            "\t\t/out\r\n"
            "\r\n"
            "\tCopy VMX to destination folder:\tYes\r\n"
            "\tCreate OVF in destination folder:\tNo\r\n");
  // Choosing an encrypted format without giving a key is made to stand out, in the same style as a
  // negative free size.
  EXPECT_EQ(AttrOf(t, "\t\t\t\tNot encrypted\r\n"), saRedBold);
  EXPECT_EQ(AttrOf(t, "BACKUP IS INVALID\r\n"), saRedTitle);
  EXPECT_EQ(AttrOf(t, "\t\t--> /out/a.qcow2\r\n"), saTarget);
  EXPECT_EQ(TabChanges(t), (std::vector<std::string>{"20;30;40;50;170;", "20;50;170;180;", "20;30;40;50;170;",
                                                      "20;30;40;50;170;", "20;200;210;220;", "20;30;40;50;170;",
                                                      "20;155;180;190;"}));
}

// Loose disks have no backup section: the title changes and the disk lines move one tab to the
// left. The backup is still passed in, but its folder, date and type are not shown.
TEST(RestoreSummary, StandAloneDisksAndNoBackup) {
  const auto b = Backup("/x", true, bckkUnknown, TDateTime{}, "", "");
  TSummaryInput in;
  in.RestoreToESX = false;
  in.ConvertStandAloneDisk = true;
  in.Backup = b.get();
  TRestoreDiskInfo d = Disk("a.vmdk", GiB, {"/x/a.vmdk"});
  d.DestFolder = "/out";
  d.DestName = "a";
  // Format 12 is the raw image, which takes the extension .img.
  d.ConversionSettings.DlgFormatID = 12;
  d.ConversionSettings.DiskFileFormat = bffRAW;
  in.Disks = {d};
  in.RestoreVMX = in.RestoreOVF = true;  // not for loose disks
  EXPECT_EQ(SummaryPlainText(BuildSummary(in)),
            "Selected disk for conversion\r\n"
            "\ta.vmdk (1.00 GB)\r\n"
            "\t\t/x/a.vmdk\r\n"
            "\t--> /out/a.img\r\n"
            "\t\t\tIMG - raw, sector-by-sector binary dump\r\n"
            "\r\n"
            "Conversion details\r\n"
            "\r\n"
            "\tFor each disk create mountable diff. disk:\tNo\r\n");

  // Without a backup the sections on disks and on disks not selected disappear as well, although
  // the input still lists one of the latter. The server section follows directly.
  TSummaryInput none = RestoreInput(nullptr);
  none.HaveStorage = false;
  none.CreateVM = false;
  none.Disks.clear();
  const std::string text = SummaryPlainText(BuildSummary(none));
  // rfind with position 0 checks that the text begins this way.
  EXPECT_EQ(text.rfind("None backup is selected\r\n\r\nvCenter or ESX(i) server\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Restore details\r\nResource pool, storage not selected\r\n\r\n"
                      "\tCreate virtual machine:\tNo\r\n"),
            std::string::npos)
      << text;
  // The input still has a machine name; it must stay hidden when no machine is created.
  EXPECT_EQ(text.find("Virtual Machine name"), std::string::npos);
}

// One datastore holding the VM and both disks is listed once with both usages; a free size of 0
// shows the capacity alone, neither size just the name; an unknown usage leaves out the rest;
// usages that pass the 64-bit range together still show as past the free space.
TEST(RestoreSummary, DatastoreLines) {
  struct TCase {
    std::int64_t Total, Free, Usage0, Usage1;
    std::string Line;
  };
  // In the first row 40 - 3 - 5 leaves 32 GB. Two usages of 0 leave out the rest just as an
  // unknown one does. In the last row the usages are held near 2^63 bytes, which is 8388608 TB,
  // and taking off the 40 GiB free (0.04 TB) gives -8388607.96 TB.
  const TCase cases[] = {
      {100 * GiB, 40 * GiB, 3 * GiB, 5 * GiB, "\tDatastore:\tDS1\t(Capacity: 100.00 GB, Free: 40.00 GB, Free after restore: 32.00 GB)\r\n"},
      {100 * GiB, 0, 3 * GiB, 5 * GiB, "\tDatastore:\tDS1\t(Capacity: 100.00 GB)\r\n"},
      {0, 0, 3 * GiB, 5 * GiB, "\tDatastore:\tDS1\r\n"},
      {0, 40 * GiB, 3 * GiB, 5 * GiB, "\tDatastore:\tDS1\t(Free: 40.00 GB, Free after restore: 32.00 GB)\r\n"},
      {100 * GiB, 40 * GiB, 3 * GiB, -1, "\tDatastore:\tDS1\t(Capacity: 100.00 GB, Free: 40.00 GB)\r\n"},
      {100 * GiB, 40 * GiB, 0, 0, "\tDatastore:\tDS1\t(Capacity: 100.00 GB, Free: 40.00 GB)\r\n"},
      // Two disks of the largest size a stored header states: together past 2^63, held there.
      {100 * GiB, 40 * GiB, std::int64_t{1} << 62, std::int64_t{1} << 62,
       "\tDatastore:\tDS1\t(Capacity: 100.00 GB, Free: 40.00 GB, Free after restore: -8388607.96 TB)\r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    TSummaryInput in = RestoreInput(nullptr);
    in.Storage = Storage("DS1", c.Total, c.Free);
    in.Disks[0].DestStorage = in.Storage;
    // The sizes of 1 byte are a marker: if this copy were listed on its own, or its sizes replaced
    // the first ones, the line would change visibly.
    in.Disks[1].DestStorage = Storage("ds1", 1, 1);  // same datastore, other spelling: the first naming wins
    in.DiskUsage = {c.Usage0, c.Usage1};
    const std::string text = SummaryPlainText(BuildSummary(in));
    // The search text begins with the line before and ends with the blank line and "Create" after
    // it, so a second datastore line in between would make it fail.
    EXPECT_NE(text.find("Resources\r\n" + c.Line + "\r\n\tCreate"), std::string::npos) << text;
  }
}

TEST(RestoreSummary, TabsAndCaptions) {
  // Semicolons, commas, blanks and tabs separate the stops and empty places are skipped. A part
  // that is no number ends the parsing, so "20;x;30" keeps just 20, while a number that is too
  // large is held at 99999 and parsing goes on. At most 21 stops are kept of the 23 given.
  EXPECT_EQ(ParseSummaryTabs("20;30;40;50;170;"), (std::vector<int>{20, 30, 40, 50, 170}));
  EXPECT_EQ(ParseSummaryTabs(" 5, 6\t7;;8"), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(ParseSummaryTabs("20;x;30"), (std::vector<int>{20}));
  EXPECT_EQ(ParseSummaryTabs("99999999999999;7"), (std::vector<int>{99999, 7}));
  EXPECT_EQ(ParseSummaryTabs("1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23").size(), 21u);
  EXPECT_TRUE(ParseSummaryTabs("").empty());
  EXPECT_EQ(RestoreDiskFormatCaption(rdfThickLazy), "Thick Provision Lazy Zeroed");
  EXPECT_EQ(RestoreDiskFormatCaption(7), "Unknown");
  EXPECT_EQ(ConversionFormatCaption(0), "VMDK - compact, single file");
  // The conversion formats have captions from 0 up to 12, so -1, the value for "not chosen", and
  // 13 lie just outside and must not index past the list.
  EXPECT_EQ(ConversionFormatCaption(-1), "Unknown");
  EXPECT_EQ(ConversionFormatCaption(13), "Unknown");
  EXPECT_EQ(SummaryFont(saTitle).Color, 0x993300u);
  EXPECT_EQ(SummaryFont(saTarget).Color, 0x008000u);
  EXPECT_TRUE(SummaryFont(saChain).Italic);
}

TEST(RestoreSummary, CompressionWords) {
  // The word changes between 1 and 2, 3 and 4, 6 and 7, and 8 and 9. Levels beyond 9 keep their
  // own number with the word for the best, and a negative level reads as none.
  const std::pair<int, std::string> cases[] = {{0, "none"},     {1, "fastest (1)"}, {2, "fast (2)"}, {3, "fast (3)"},
                                                {4, "normal (4)"}, {6, "normal (6)"}, {7, "good (7)"}, {8, "good (8)"},
                                                {9, "best (9)"},   {12, "best (12)"}, {-3, "none"}};
  for (const auto& [level, word] : cases) {
    TSummaryInput in;
    in.RestoreToESX = false;
    in.ConvertStandAloneDisk = true;
    const auto b = Backup("/x", true, bckkFull, TDateTime{}, "", "");
    in.Backup = b.get();
    // A disk with no files at all, so the summary also has to cope with an empty chain.
    TRestoreDiskInfo d = Disk("a.vmdk", GiB, {});
    // Format 10 is the compressed QCOW2; the compression line is shown for it.
    d.ConversionSettings.DlgFormatID = 10;
    d.ConversionSettings.Compression = level;
    in.Disks = {d};
    // Three tabs are the indent for loose disks, one fewer than for a backup's disks. The line end
    // is part of the search, so "none" or "fast (2)" must be the whole word and not the start of a
    // longer one.
    EXPECT_NE(SummaryPlainText(BuildSummary(in)).find("\t\t\tCompression: " + word + "\r\n"), std::string::npos) << level;
  }
}

}  // namespace
