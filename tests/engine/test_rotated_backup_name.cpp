// The rotated folder-name grammar: reading, rebuilding, the file-name id and identity checks.
#include <gtest/gtest.h>

#include <cmath>

#include "RotatedFolders.h"
#include "engine/BackupDiskMatch.h"
#include "engine/RotatedBackupInfo.h"

namespace {

// Reads folder names into TRotatedBackupInfo records, builds folder and file names back from them,
// and checks when two backups, two virtual machines or two disk lists count as the same. The two
// tables drive the first test: a good name is parsed, checked field by field, rebuilt and parsed
// again, while a bad one must be refused. The comparison tests start from SampleVM and SampleDisks
// and change one thing at a time, so a failure points at a single field. The last test bounds the
// work of FirstDiskNotAmong by its step counter.
struct TNameCase {
  const char* Name;  // without prefix
  TRotatedBackupKind Kind;
  int Num, ParentNum, Y, M, D, H, N;
  bool Valid;
  const char* Rebuilt;  // with prefix "VMW"; "" when nothing is rebuilt
};

// Parsing is looser than building. Text before the date and after the kind letter or the number is
// skipped, and the letter may be lower case, but the rebuilt name has none of this. A full backup
// drops its \"#1\", so the parent stays -1. A name without a time gives 0:00 and is rebuilt
// without one. A differential without a parent parses but cannot be rebuilt.
const TNameCase NameCases[] = {
    {"2021_03_07_22_05F%12", rbkFull, 12, -1, 2021, 3, 7, 22, 5, true, "VMW2021_03_07_22_05F%12"},
    {"2021_03_07F%12", rbkFull, 12, -1, 2021, 3, 7, 0, 0, true, "VMW2021_03_07F%12"},
    {"2021_03_07_22_05D%13", rbkDiff, 13, -1, 2021, 3, 7, 22, 5, true, ""},
    {"2021_03_07_22_05D%13#12", rbkDiff, 13, 12, 2021, 3, 7, 22, 5, true, "VMW2021_03_07_22_05D%13#12"},
    {"2021_03_07_14_00I%4#3_wrong", rbkIncr, 4, 3, 2021, 3, 7, 14, 0, false, "VMW2021_03_07_14_00I%4#3_WRONG"},
    {"2021_03_07_00_00M%2", rbkMonth, 2, -1, 2021, 3, 7, 0, 0, true, "VMW2021_03_07_00_00M%2"},
    {"xx2021_12_31_23_59fANY%7xx#1", rbkFull, 7, -1, 2021, 12, 31, 23, 59, true, "VMW2021_12_31_23_59F%7"},
    {"2021_03_07_22_05d-x%13-y#999999999", rbkDiff, 13, 999999999, 2021, 3, 7, 22, 5, true,
     "VMW2021_03_07_22_05D%13#999999999"},
};

// Each name breaks one rule: an unknown kind letter, no number, no percent sign, a day, hour or
// minute out of range, an hour without minutes, ten digits where nine still pass, an empty parent
// number, no kind, no date.
const char* const BadNames[] = {
    "2021_03_07_22_05X%13",
    "2021_03_07_22_05F%",
    "2021_03_07_22_05F12",
    "2021_02_30_10_00F%1",
    "2021_03_07_24_00F%1",
    "2021_03_07_22_60F%1",
    "2021_03_07_22F%1",
    "2021_03_07_22_05F%1234567890",
    "2021_03_07_22_05D%3#",
    "2021_03_07_WRONG",
    "F%1",
};

}  // namespace

TEST(RotatedBackupName, ParsesAndRebuildsTheGrammar) {
  for (const TNameCase& c : NameCases) {
    SCOPED_TRACE(c.Name);
    TRotatedBackupInfo r;
    ASSERT_TRUE(r.ParseBkpDirName(c.Name));
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.BkpNum, c.Num);
    EXPECT_EQ(r.ParentBkpNum, c.ParentNum);
    EXPECT_EQ(std::vector<int>({r.Y, r.M, r.D, r.H, r.N}), std::vector<int>({c.Y, c.M, c.D, c.H, c.N}));
    EXPECT_EQ(r.DTM, TDateTime::Encode(c.Y, c.M, c.D, c.H, c.N));
    EXPECT_EQ(r.IsValid, c.Valid);
    // A name marked as wrong still parses; the mark shows in IsValid and in the reason, not in the
    // result of the parse.
    EXPECT_EQ(r.InvalidReason, c.Valid ? "" : "Marked as wrong");
    const std::string rebuilt = r.MakeFolderName("VMW");
    EXPECT_EQ(rebuilt, c.Rebuilt);
    if (rebuilt.empty()) continue;
    TRotatedBackupInfo again;
    // The parser takes names without the prefix, so the three letters of \"VMW\" are cut off
    // first.
    ASSERT_TRUE(again.ParseBkpDirName(rebuilt.substr(3)));
    EXPECT_TRUE(again.IsSameBackup(&r, false));
    // The rebuilt name is a fixed point: parsing and building it once more changes nothing.
    EXPECT_EQ(again.MakeFolderName("VMW"), rebuilt);
  }
  for (const char* name : BadNames) {
    TRotatedBackupInfo r;
    EXPECT_FALSE(r.ParseBkpDirName(name)) << name;
  }
}

TEST(RotatedBackupName, BuiltRecordsNameFolderAndFile) {
  TRotatedBackupInfo r;
  r.Y = 2021, r.M = 3, r.D = 8, r.H = 22, r.N = 5;
  r.BkpNum = 13;
  r.Kind = rbkDiff;
  EXPECT_EQ(r.MakeFolderName("VMW"), "");  // no parent number
  r.ParentBkpNum = 12;
  r.IsValid = true;
  EXPECT_EQ(r.MakeFolderName("VMW"), "VMW2021_03_08_22_05D%13#12");
  // The file-name id starts with an underscore and drops those between the date parts; the number
  // and parent are written as in the folder name.
  EXPECT_EQ(r.MakeFileNameID("VMW"), "_VMW202103082205D%13#12");
  r.H = 0, r.N = 0;
  r.Kind = rbkFull;
  // Midnight is written out as 00_00 in a record filled by hand, unlike one parsed from a name
  // without a time. The parent number 12 is still set, but a full backup does not show it.
  EXPECT_EQ(r.MakeFolderName("VMW"), "VMW2021_03_08_00_00F%13");
  EXPECT_EQ(r.MakeFileNameID("VMW"), "_VMW202103080000F%13");
  r.Clear();
  EXPECT_EQ(r.MakeFolderName("VMW"), "");
  EXPECT_EQ(r.MakeFileNameID("VMW"), "");

  // A slash, a backslash and a colon each end the path part, and a bare name comes back whole.
  for (const char* folder : {"/b/VMW2021_03_07F%1", "C:\\b\\VMW2021_03_07F%1", "sftp:VMW2021_03_07F%1",
                             "VMW2021_03_07F%1"}) {
    r.Folder = folder;
    EXPECT_EQ(r.FolderWithoutPath(), "VMW2021_03_07F%1");
  }
}

TEST(RotatedBackupName, SameBackupComparesNameAndOptionallyContent) {
  TRotatedBackupInfo full, month, other;
  ASSERT_TRUE(full.ParseBkpDirName("2021_03_07_22_05F%12"));
  ASSERT_TRUE(month.ParseBkpDirName("2021_03_07_22_05M%12"));
  ASSERT_TRUE(other.ParseBkpDirName("2021_03_07_22_06F%12"));
  EXPECT_TRUE(full.IsSameBackup(&month, true));  // a full backup turned into a month backup
  // One minute apart is enough to be another backup, although number and kind agree.
  EXPECT_FALSE(full.IsSameBackup(&other, false));
  EXPECT_FALSE(full.IsSameBackup(nullptr, false));

  full.Details.VMInfo = month.Details.VMInfo = SampleVM();
  full.BackupFiles = month.BackupFiles = SampleDisks();
  month.Details.VMInfo.VMName = "WEB";  // names compare without case
  EXPECT_TRUE(full.IsSameBackup(&month, true));
  month.Details.VMInfo.VMInstanceID = "other";
  EXPECT_FALSE(full.IsSameBackup(&month, true));
  // The same pair passes when the content is left out, so the id is what made the check above
  // fail.
  EXPECT_TRUE(full.IsSameBackup(&month, false));
  month.IsValid = false;  // the content of an invalid backup is not compared
  // The instance ids still differ; the result turns to true because one of the two is now invalid.
  EXPECT_TRUE(full.IsSameBackup(&month, true));
}

TEST(RotatedBackupName, SameVirtualMachineNamesTheFirstDifference) {
  TRotatedBackupInfo r;
  r.Details.VMInfo = SampleVM();
  r.BackupFiles = SampleDisks();
  std::string error;
  EXPECT_TRUE(r.IsSameVirtualMachine(SampleVM(), SampleDisks(), error));
  // An empty list names no disk that could be missing, so it fits any record.
  EXPECT_TRUE(r.IsSameVirtualMachine(SampleVM(), {}, error));

  TVMInfo vm = SampleVM();
  vm.VMName = "db";
  EXPECT_FALSE(r.IsSameVirtualMachine(vm, SampleDisks(), error));
  // The value passed in is quoted first and the record's own second.
  EXPECT_EQ(error, "Not same virtual machine due different VM name (\"db\" <> \"web\")");
  vm = SampleVM();
  vm.VMPath = "[ds1] web/db.vmx";
  EXPECT_FALSE(r.IsSameVirtualMachine(vm, SampleDisks(), error));
  EXPECT_EQ(error, "Not same virtual machine due different VM path (\"[ds1] web/db.vmx\" <> \"[ds1] web/web.vmx\")");
  vm = SampleVM();
  vm.VMInstanceID = "5011ffff";
  EXPECT_FALSE(r.IsSameVirtualMachine(vm, SampleDisks(), error));
  EXPECT_TRUE(error.starts_with("Not same virtual machine due different ")) << error;
  TFilesForBackup disks = SampleDisks();
  // The file name stays the same, so the disk counts as missing because of its size alone.
  disks[0].CapacitykB_x64 *= 2;
  EXPECT_FALSE(r.IsSameVirtualMachine(SampleVM(), disks, error));
  EXPECT_EQ(error, "Not same virtual machine - missing disk \"[ds1] web/web.vmdk\"");
  disks = SampleDisks();
  disks[0].DiskUUID = "6000c29A";  // ids compare without case
  EXPECT_TRUE(r.IsSameVirtualMachine(SampleVM(), disks, error)) << error;
}

// Each field a disk is matched by tells disks apart (texts without ASCII case); the first
// wanted disk that is missing is named, whatever the order of either list.
TEST(BackupDiskMatch, EveryFieldCountsAndTheFirstMissingIsNamed) {
  const TFileForBackup disk = SampleDisks()[0];
  // Same tells whether the changed disk must still be found. The prefix case makes sure that UUIDs
  // are compared over their full length.
  const struct {
    const char* Name;
    void (*Change)(TFileForBackup&);
    bool Same;
  } cases[] = {
      {"as it is", [](TFileForBackup&) {}, true},
      {"texts in other case", [](TFileForBackup& d) {
         d.RootDiskFileName = "[DS1] WEB/web.VMDK";
         d.DiskType = "virtualdiskflatver2backinginfo";
         d.DiskUUID = "6000c29A";
       }, true},
      {"other files and counters", [](TFileForBackup& d) {
         d.BackupFileName = "x.qcow2";
         d.UsedSizeB_x64 = 7;
         d.BackupChangeID = "*";
       }, true},
      {"capacity", [](TFileForBackup& d) { d.CapacitykB_x64 += 1; }, false},
      {"device key", [](TFileForBackup& d) { d.DeviceKey += 10; }, false},
      {"backup flag", [](TFileForBackup& d) { d.CanBackup = !d.CanBackup; }, false},
      {"root file", [](TFileForBackup& d) { d.RootDiskFileName += "x"; }, false},
      {"type", [](TFileForBackup& d) { d.DiskType = "VirtualDiskSparseVer2BackingInfo"; }, false},
      {"uuid", [](TFileForBackup& d) { d.DiskUUID = "6000C29b"; }, false},
      {"uuid a prefix of the other", [](TFileForBackup& d) { d.DiskUUID = "6000C29"; }, false},
  };
  for (const auto& c : cases) {
    TFileForBackup changed = disk;
    c.Change(changed);
    TFileForBackup other = disk;
    other.DeviceKey = 2001;
    std::uint64_t steps = 0;
    // The changed disk stands between two that are always found, so the answer must be the entry
    // at index 1 itself, not merely some entry.
    const TFilesForBackup wanted = {other, changed, other};
    // Among others, in either place.
    for (const TFilesForBackup& have : {TFilesForBackup{other, disk}, TFilesForBackup{disk, other}})
      EXPECT_EQ(FirstDiskNotAmong(have, wanted, steps), c.Same ? nullptr : &wanted[1]) << c.Name;
  }
  std::uint64_t steps = 0;
  const TFilesForBackup none;
  EXPECT_EQ(FirstDiskNotAmong(none, none, steps), nullptr);
  const TFilesForBackup one = {disk};
  // With nothing to search in, the first wanted disk is the answer.
  EXPECT_EQ(FirstDiskNotAmong(none, one, steps), &one[0]);
}

// A backup and its copy of many disks, listed in opposite orders and told apart only at the end
// of long texts, are matched at the cost of a sort: not of every pair.
TEST(BackupDiskMatch, LongListsCostTheirSortNotTheirProduct) {
  constexpr std::size_t Disks = 10000;
  TFilesForBackup have, wanted;
  for (std::size_t i = 0; i < Disks; ++i) {
    TFileForBackup d = SampleDisks()[0];
    // The shared 100 letters put the difference at the very end, where a comparison costs most.
    d.DiskUUID = std::string(100, 'u') + std::to_string(i);
    have.push_back(d);
  }
  // Opposite order is the worst case for a search that walks both lists side by side without
  // sorting.
  wanted.assign(have.rbegin(), have.rend());
  std::uint64_t steps = 0;
  EXPECT_EQ(FirstDiskNotAmong(have, wanted, steps), nullptr);
  const double log2n = std::log2(static_cast<double>(Disks));
  // The bound is 8 x 10000 x 13.29, about 1.06 million steps, while comparing every pair could
  // take 100 million.
  EXPECT_LT(static_cast<double>(steps), 4 * 2 * Disks * log2n);
  // The last wanted disk is number 0 because of the reversal. Its changed UUID matches none, and
  // finding that out needs the whole list.
  wanted.back().DiskUUID += "x";
  EXPECT_EQ(FirstDiskNotAmong(have, wanted, steps), &wanted.back());
}
