// Reading a rotated backups folder with real info files: validation, renames, parent links,
// queries, copies, deletion and orphans, month periods and incremental chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>

#include "RotatedFolders.h"
#include "engine/RotatedBackupsList.h"
#include "engine/backupinfo/BackupInfo.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/support/BackupFolders.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Keeps the order of the references, so comparing the result with a list of numbers also checks
// how a query sorted them.
std::vector<int> Numbers(const TRotatedBackupRefs& ARefs) {
  std::vector<int> nums;
  for (const TRotatedBackupInfo* r : ARefs) nums.push_back(r->BkpNum);
  return nums;
}

std::vector<int> Numbers(const TRotatedBackupsList& AList) {
  std::vector<int> nums;
  for (int i = 0; i < AList.Count(); ++i) nums.push_back(AList.GetItem(i)->BkpNum);
  return nums;
}

// Gives the list's own record, not a copy: edits made through it change what the list sees, and it
// has to be fetched again after a new Init. The index is used only when the search succeeds, since
// a failed search may also write to it.
TRotatedBackupInfo* ByNumber(TRotatedBackupsList& AList, int ANum) {
  int index = -1;
  return AList.FindBackupByNumber(ANum, index) ? AList.GetItem(index) : nullptr;
}

// Full 1 with differential 2 and incrementals 3 and 4, and the doubtful folders around them.
void MakeMixedFolder(const std::string& ARoot) {
  MakeBackupFolder(ARoot, "VMW2021_03_01_10_05F%1");
  // In a folder name the number after % is the backup's own and the one after # is its parent's.
  // The last argument is the parent folder recorded in the info file, which can disagree with the
  // name.
  MakeBackupFolder(ARoot, "VMW2021_03_02_10_05D%2#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(ARoot, "VMW2021_03_03_10_05I%3#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(ARoot, "VMW2021_03_04_10_05I%4#3", "VMW2021_03_03_10_05I%3#1");
  // This backup has a readable info file like the ones above, so the ending alone makes it
  // invalid.
  MakeBackupFolder(ARoot, "VMW2021_03_05_10_05F%5_WRONG");
  fs::create_directories(ARoot + "/VMW2021_03_06_10_05F%6");           // empty
  fs::create_directories(ARoot + "/VMW2021_03_07_10_05F%7_Wrong");     // empty, already marked
  fs::create_directories(ARoot + "/VMW2021_03_08_10_05F%8");
  // The stray file keeps folder 8 from counting as empty. It is therefore reported for its lacking
  // info file, and it survives the later read that removes empty folders.
  WriteWholeFile(ARoot + "/VMW2021_03_08_10_05F%8/readme.txt", "x");  // no info file
  // The info file names a parent with the backup's own number.
  MakeBackupFolder(ARoot, "VMW2021_03_09_10_05D%9#1", "VMW2021_03_09_10_05F%9");
  // The prefix matches but the rest is not a backup name, so the folder is neither listed nor
  // renamed; the next one lacks even the prefix.
  fs::create_directories(ARoot + "/VMWnot_a_backup");
  fs::create_directories(ARoot + "/other");
}

}  // namespace

TEST(RotatedBackupsList, ReadsValidatesAndLinks) {
  TTempFolder tmp;
  fs::create_directories(tmp / "sub");
  WriteWholeFile(tmp / "sub/x", "");
  const std::string root = tmp / "sub";
  MakeMixedFolder(root);

  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, true));
  EXPECT_TRUE(list.ListingSucceeded());
  // Invalid backups stay in the list beside the valid ones; only the two folders that do not parse
  // as backups are left out.
  EXPECT_EQ(Numbers(list), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  struct TExpect {
    int Num;
    bool Valid;
    std::string Reason;
  };
  // Folder 7 is empty and marked, and the mark decides its reason. For 9 the number in the stored
  // parent folder is compared with the backup's own: 9 <= 9 fails, although the folder name itself
  // says #1.
  for (const TExpect& e : std::vector<TExpect>{{1, true, ""},
                                                {2, true, ""},
                                                {4, true, ""},
                                                {5, false, "Marked as wrong"},
                                                {6, false, "Empty folder"},
                                                {7, false, "Marked as wrong"},
                                                {8, false, "Backup info file not found"},
                                                {9, false, "Backup number (9) <= parent backup number (9)"}}) {
    SCOPED_TRACE(e.Num);
    const TRotatedBackupInfo* r = ByNumber(list, e.Num);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IsValid, e.Valid);
    EXPECT_EQ(r->InvalidReason, e.Reason);
  }
  EXPECT_TRUE(ByNumber(list, 6)->IsEmpty);
  EXPECT_EQ(ByNumber(list, 1)->Details.VMInfo.VMName, "web");
  ASSERT_EQ(ByNumber(list, 1)->BackupFiles.size(), 1u);
  // Newly found wrong folders get the ending once; marked ones keep their names.
  EXPECT_EQ(FolderNames(root),
            std::vector<std::string>({"VMW2021_03_01_10_05F%1", "VMW2021_03_02_10_05D%2#1", "VMW2021_03_03_10_05I%3#1",
                                      "VMW2021_03_04_10_05I%4#3", "VMW2021_03_05_10_05F%5_WRONG",
                                      "VMW2021_03_06_10_05F%6_WRONG", "VMW2021_03_07_10_05F%7_Wrong",
                                      "VMW2021_03_08_10_05F%8_WRONG", "VMW2021_03_09_10_05D%9#1_WRONG", "VMWnot_a_backup",
                                      "other", "x"}));
  // The record follows the rename, so later work on this backup uses the path that now exists.
  EXPECT_EQ(ByNumber(list, 8)->Folder, root + "/VMW2021_03_08_10_05F%8_WRONG");

  TRotatedBackupInfo* full = ByNumber(list, 1);
  EXPECT_EQ(ByNumber(list, 2)->Parent, full);
  EXPECT_EQ(ByNumber(list, 2)->FullBackup, full);
  // Parent is the direct predecessor, while FullBackup is the start of the chain: 4 leads to 3 and
  // 3 to 1, so 4 has parent 3 and full backup 1. A full backup has no FullBackup of its own, not
  // even itself.
  EXPECT_EQ(ByNumber(list, 4)->Parent, ByNumber(list, 3));
  EXPECT_EQ(ByNumber(list, 4)->FullBackup, full);
  EXPECT_EQ(full->FullBackup, nullptr);

  // The highest number counts invalid backups as well: 9 is the wrong differential.
  EXPECT_EQ(list.GetMaxBackupNumber(), 9);
  EXPECT_EQ(list.GetNewestFullBackup()->BkpNum, 8);  // any validity
  EXPECT_EQ(list.GetNewestIncrementalBackupForFullBackup(full)->BkpNum, 4);
  EXPECT_EQ(list.GetNewestIncrementalBackupForFullBackup(nullptr), nullptr);
  TRotatedBackupRefs fulls;
  // Both calls append to the same vector without clearing it. The first adds the valid full backup
  // 1, the second the invalid ones from newest to oldest, which gives 1, 8, 7, 6, 5.
  list.GetFullBackupsOldestAtEnd(fulls, true);
  list.GetFullBackupsOldestAtEnd(fulls, false);
  EXPECT_EQ(Numbers(fulls), std::vector<int>({1, 8, 7, 6, 5}));
  TRotatedBackupRefs refs;
  list.GetDiffBackupsForFullOldestAtEnd(full, &refs, true);
  EXPECT_EQ(Numbers(refs), std::vector<int>({2}));
  // Needed because the query appends; without it the differential 2 would still stand in front.
  // Backup 4 is found although its direct parent is 3, so the query goes by the full backup of the
  // chain.
  refs.clear();
  list.GetIncrBackupsForFullOldestAtEnd(full, &refs);
  EXPECT_EQ(Numbers(refs), std::vector<int>({4, 3}));
  // The 7 is a marker that shows whether a failed search touches the index. A negative number
  // leaves it alone, while 20, higher than every number present, sets it to 9, the count of the
  // list. Only the return value tells whether the index points at a match.
  int index = 7;
  EXPECT_FALSE(list.FindBackupByNumber(-1, index));
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(list.FindBackupByNumber(20, index));
  EXPECT_EQ(index, 9);

  // A copy holds its own records, linked the same way, and finds the originals' backups.
  const auto copy = list.CreateCopy();
  ASSERT_EQ(copy->Count(), list.Count());
  TRotatedBackupInfo* copied4 = ByNumber(*copy, 4);
  // The copy's links must lead to the copy's records; a link into the first list would dangle once
  // that list is read again. FindBackup therefore matches by what a record holds, not by its
  // address.
  EXPECT_NE(copied4, ByNumber(list, 4));
  EXPECT_EQ(copied4->FullBackup, ByNumber(*copy, 1));
  EXPECT_EQ(copy->FindBackup(ByNumber(list, 4), true), copied4);
  TRotatedBackupInfo other = *ByNumber(list, 4);
  // Only the VM's instance ID differs now. With true as the second argument the VM has to match
  // too, so nothing is found; with false the same record still finds backup 4.
  other.Details.VMInfo.VMInstanceID = "another VM";
  EXPECT_EQ(copy->FindBackup(&other, true), nullptr);
  EXPECT_EQ(copy->FindBackup(&other, false), copied4);

  // Reading again removes the empty folders and renames nothing twice.
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", true, true));
  // Folders 6 and 7 were empty and are gone, the marked one included. Wrong folders with content,
  // 5, 8 and 9, stay, and the remaining backups keep their numbers.
  EXPECT_EQ(Numbers(list), std::vector<int>({1, 2, 3, 4, 5, 8, 9}));
  EXPECT_FALSE(fs::exists(root + "/VMW2021_03_06_10_05F%6_WRONG"));
  EXPECT_FALSE(fs::exists(root + "/VMW2021_03_07_10_05F%7_Wrong"));
  EXPECT_TRUE(fs::exists(root + "/VMW2021_03_08_10_05F%8_WRONG"));

  TRotatedBackupsList fullsOnly;
  // The last argument limits the read to the given kinds. Of the folders left, 1, 5 and 8 are full
  // backups, valid or not, hence three.
  ASSERT_TRUE(fullsOnly.CollectAndValidateBackups(&LocalVirtualIO(), root, "VMW", false, false, {rbkFull}));
  EXPECT_EQ(fullsOnly.Count(), 3);
}

// One unreadable info file makes the whole listing count as failed. Renaming or deleting on such
// partial knowledge could mark or remove good backups because of a dropped connection.
TEST(RotatedBackupsList, FailedListingChangesNothing) {
  TTempFolder tmp;
  MakeMixedFolder(tmp.Path());
  const std::vector<std::string> before = FolderNames(tmp.Path());

  TRotatedBackupsList list;
  EXPECT_FALSE(list.Init(&LocalVirtualIO(), tmp / "missing", "VMW", true, true));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Init(nullptr, tmp.Path(), "VMW", true, true));

  TFailingReadIO io;
  // The pattern fits paths inside the folder of full backup 1, so its info file cannot be read
  // while the other folders can.
  io.FailReadOf = "F%1/";
  EXPECT_FALSE(list.Init(&io, tmp.Path(), "VMW", true, true));
  EXPECT_FALSE(list.ListingSucceeded());
  // Both flags were true, and a complete read would have removed the empty folders 6 and 7 and
  // added the ending to 8 and 9. The failed read leaves every name as it was.
  EXPECT_EQ(FolderNames(tmp.Path()), before);
  // The unread backup remains in the list as invalid, with the exception's class and text as its
  // reason, so a caller can report it.
  const TRotatedBackupInfo* unread = ByNumber(list, 1);
  ASSERT_NE(unread, nullptr);
  EXPECT_FALSE(unread->IsValid);
  EXPECT_EQ(unread->InvalidReason, "EVirtualIOSFTPError : Connection lost");

  // Nor does anything the list is asked to delete afterwards.
  TRotatedBackupInfo* doomed = ByNumber(list, 2);
  // The refusal returns false and leaves the caller's pointer set; a successful deletion sets it
  // to null.
  EXPECT_FALSE(list.DeleteBackupFromDisk(&io, doomed));
  EXPECT_NE(doomed, nullptr);
  // After a complete listing this would cut the links of 2, 3 and 4 and the next call would delete
  // them as orphans. The failed listing holds that back as well.
  list.BackupRemoved(unread);
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&io);
  EXPECT_EQ(FolderNames(tmp.Path()), before);
  // The copy carries the failed state along, so it cannot pass for the result of a complete
  // listing.
  const auto copy = list.CreateCopy();
  EXPECT_FALSE(copy->ListingSucceeded());

  // A new complete read replaces the failed state. Backup 1 is valid again because nothing on disk
  // was marked in the meantime.
  EXPECT_TRUE(list.Init(&LocalVirtualIO(), tmp.Path(), "VMW", false, false));
  EXPECT_EQ(ByNumber(list, 1)->IsValid, true);
}

// Two chains hang on full backups here: 2, 3 and 4 on 1, and 8 on 5. Backups 6 and 7 form a third
// chain that never reaches a full backup. An orphan may be deleted when this list cut its link, or
// when a newer full backup is there; otherwise it is only marked.
TEST(RotatedBackupsList, DeletesOnlyTheChainsItCut) {
  TTempFolder tmp;
  const std::string root = tmp.Path();
  MakeBackupFolder(root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_02_10_05D%2#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_03_10_05I%3#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_04_10_05I%4#3", "VMW2021_03_03_10_05I%3#1");
  MakeBackupFolder(root, "VMW2021_03_05_10_05F%5");
  // The stored parent folder differs from the folder with the parent's number.
  MakeBackupFolder(root, "VMW2021_03_06_10_05D%6#5", "VMW2021_03_05_10_06F%5");
  MakeBackupFolder(root, "VMW2021_03_07_10_05I%7#6", "VMW2021_03_06_10_05D%6#5");
  MakeBackupFolder(root, "VMW2021_03_08_10_05I%8#5", "VMW2021_03_05_10_05F%5");

  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, true));
  // Number 5 exists, but its folder is dated 10_05 and the info file of 6 says 10_06, so no link
  // is made. Backup 7 still links to 6, which leaves both without a full backup.
  EXPECT_EQ(ByNumber(list, 6)->Parent, nullptr);
  EXPECT_EQ(ByNumber(list, 7)->Parent, ByNumber(list, 6));

  // The purge takes full backup 1: its chain goes; the broken chain of 6 is only marked.
  TRotatedBackupInfo* full1 = ByNumber(list, 1);
  // The pointer is passed by reference and comes back null, since the record it led to has left
  // the list.
  EXPECT_TRUE(list.DeleteBackupFromDisk(&LocalVirtualIO(), full1));
  EXPECT_EQ(full1, nullptr);
  // The deletion above cut the links of 2, 3 and 4, so they go, 4 included although it hung on 3.
  // The links of 6 and 7 were never made and the only full backup, 5, is older than they are, so
  // they just get the ending.
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&LocalVirtualIO());
  EXPECT_EQ(Numbers(list), std::vector<int>({5, 6, 7, 8}));
  EXPECT_EQ(FolderNames(root), std::vector<std::string>({"VMW2021_03_05_10_05F%5", "VMW2021_03_06_10_05D%6#5_WRONG",
                                                         "VMW2021_03_07_10_05I%7#6_WRONG", "VMW2021_03_08_10_05I%8#5"}));
  EXPECT_EQ(ByNumber(list, 6)->InvalidReason, "Missing parent backup");
  EXPECT_EQ(ByNumber(list, 8)->FullBackup, ByNumber(list, 5));

  // Once the full backup is gone by other means and a newer one is kept, the orphans below it go.
  fs::remove_all(root + "/VMW2021_03_05_10_05F%5");
  MakeBackupFolder(root, "VMW2021_03_09_10_05F%9");
  // The fresh read knows of no cut links, since backup 5 vanished outside the list. What lets 6, 7
  // and 8 go this time is full backup 9, which is newer than all three.
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, true));
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&LocalVirtualIO());
  EXPECT_EQ(Numbers(list), std::vector<int>({9}));
  EXPECT_EQ(FolderNames(root), std::vector<std::string>({"VMW2021_03_09_10_05F%9"}));

  // A month conversion cuts the links of the chain, which then goes.
  MakeBackupFolder(root, "VMW2021_03_10_10_05D%10#9", "VMW2021_03_09_10_05F%9");
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, true));
  TRotatedBackupInfo* full9 = ByNumber(list, 9);
  // This cuts the link of 10 to 9 but leaves the record of 9 in the list, so its kind can be
  // changed afterwards. Backup 10 then goes as an orphan while folder 9 stays.
  list.BackupRemoved(full9);
  full9->Kind = rbkMonth;
  list.DeleteDiffIncrBackupsWithoutFullBackupFromDisk(&LocalVirtualIO());
  EXPECT_EQ(FolderNames(root), std::vector<std::string>({"VMW2021_03_09_10_05F%9"}));
}

// A backup the purge takes, and one that goes as the orphan of its chain, each lose their info
// file before anything else: no point of the deletion leaves a folder that reads as a backup
// without being one.
TEST(RotatedBackupsList, DeletedBackupsLoseTheirInfoFileFirst) {
  TTempFolder tmp;
  // The checks are in a shared helper so that the SFTP test can run the same ones against its own
  // storage.
  ExpectDeletedBackupsLoseTheirInfoFileFirst(LocalVirtualIO(), tmp.Path());
}

// A backup the storage cannot delete for one of its bounds (folders nested deeper than a
// deletion goes) is warned about with the storage's reason.
TEST(RotatedBackupsList, DeletionStoppedByTheStoragesBoundIsWarned) {
  TTempFolder tmp;
  const std::string root = tmp.Path(), folder = root + "/VMW2021_03_01_10_05F%1";
  MakeBackupFolder(root, "VMW2021_03_01_10_05F%1");
  std::string deep = folder;
  // The loop includes the bound itself: with the 64 named in the message it runs from 0 to 64 and
  // nests 65 folders, enough to pass the limit.
  for (int level = 0; level <= kMaxDeleteDepth; ++level) deep += "/l";
  fs::create_directories(deep);
  // The server keeps a pointer to the log and the list one to the server, so they are declared in
  // this order and destroyed in reverse.
  TAppLogList log{{}, false, {}};
  TVMWServer server{&log};
  TRotatedBackupsList list(&server);
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, false));
  TRotatedBackupInfo* full = ByNumber(list, 1);
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(list.DeleteBackupFromDisk(&LocalVirtualIO(), full));
  std::string line;
  // The warning is expected as the last line of the log, whatever was logged before it.
  ASSERT_TRUE(log.GetMessage(log.Count() - 1, line));
  EXPECT_EQ(line, "Deleting folder \"" + folder + "\" stopped : folders nest more than 64 levels deep");
  EXPECT_TRUE(fs::is_directory(deep));
}

// Works on records built from names alone, without a disk. With no stored parent folder to
// compare, the links rest on the numbers: 3#2 leads to 2, and 2#1 to 1.
TEST(RotatedBackupsList, RemovingHandsTheRecordOverAndCutsLinks) {
  TRotatedBackupsList list;
  for (const char* name : {"2021_03_01_10_05F%1", "2021_03_02_10_05I%2#1", "2021_03_03_10_05I%3#2"}) {
    auto r = std::make_unique<TRotatedBackupInfo>();
    ASSERT_TRUE(r->ParseBkpDirName(name));
    list.Add(std::move(r));
  }
  // A null record is ignored, which the count of 3 below confirms.
  list.Add(nullptr);
  list.AssignParentBackups();
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(ByNumber(list, 3)->FullBackup, ByNumber(list, 1));
  // Ownership moves to the caller, so the record outlives its place in the list, and the child's
  // Parent is cleared so that it does not point outside the list.
  std::unique_ptr<TRotatedBackupInfo> taken = list.RemoveBackupFromList(ByNumber(list, 2));
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->BkpNum, 2);
  EXPECT_EQ(ByNumber(list, 3)->Parent, nullptr);
  EXPECT_FALSE(ByNumber(list, 3)->LinkCut);  // the backup taken out may still exist
  // Unlike the removal above, this states that the backup is really gone: the child loses its full
  // backup and is flagged, which is what later allows its deletion as an orphan.
  list.BackupRemoved(ByNumber(list, 1));
  EXPECT_EQ(ByNumber(list, 3)->FullBackup, nullptr);
  EXPECT_TRUE(ByNumber(list, 3)->LinkCut);
  // The record is no longer in the list, so nothing is handed over and the caller stays its only
  // owner. With two records left, index 2 is out of range and gives null, as does -1.
  EXPECT_EQ(list.RemoveBackupFromList(taken.get()), nullptr);
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  list.Clear();
  EXPECT_EQ(list.GetMaxBackupNumber(), -1);
}

// A period runs from the given day of one month to the day before it in the next. A date on or
// after that day belongs to the period starting in its own month, an earlier date to the one that
// started the month before.
TEST(RotatedBackupsList, MonthPeriodsStartOnTheMonthDay) {
  TRotatedBackupsList list;
  for (const char* name : {"2021_02_20_10_05M%1", "2021_12_15_10_05M%2", "2022_01_10_10_05M%3",
                           "2021_05_01_10_05M%4_WRONG", "2021_05_03_10_05M%5"}) {
    auto r = std::make_unique<TRotatedBackupInfo>();
    ASSERT_TRUE(r->ParseBkpDirName(name));
    list.Add(std::move(r));
  }
  struct TCase {
    const char* Full;
    int DayOfMonth;
    int Found;  // -1: none
  };
  // With day 15, March 15 already opens a new period and misses the backup of February 20. January
  // 5 falls into December 15 to January 14, which holds both 2 and 3, and the older one, 2, is
  // returned. With day 16 the period starts after December 15, so only 3 is left.
  for (const TCase& c : std::vector<TCase>{{"2021_03_14_10_05F%9", 15, 1},  // period Feb 15 .. Mar 14
                                           {"2021_03_15_10_05F%9", 15, -1},
                                           {"2021_02_14_10_05F%9", 15, -1},
                                           {"2021_03_14_10_05F%9", 1, -1},  // its own calendar month
                                           {"2021_02_01_10_05F%9", 1, 1},
                                           {"2022_01_05_10_05F%9", 15, 2},  // period Dec 15 .. Jan 14
                                           {"2021_12_20_10_05F%9", 16, 3},
                                           {"2021_05_31_10_05F%9", 1, 5}}) {  // the invalid one is skipped
    SCOPED_TRACE(std::string(c.Full) + " " + std::to_string(c.DayOfMonth));
    TRotatedBackupInfo full;
    ASSERT_TRUE(full.ParseBkpDirName(c.Full));
    const TRotatedBackupInfo* month = list.GetMonthBackupForFullBackupDate(full, c.DayOfMonth);
    EXPECT_EQ(month ? month->BkpNum : -1, c.Found);
  }
  TRotatedBackupRefs months;
  list.GetMonthBackupsOldestAtEnd(months, true);
  list.GetMonthBackupsOldestAtEnd(months, false);
  // The order follows the numbers, not the dates: 5 is from May 2021 yet comes before 3 from
  // January 2022. The invalid 4 is last because the second call appends it.
  EXPECT_EQ(Numbers(months), std::vector<int>({5, 3, 2, 1, 4}));
}

TEST(RotatedBackupsList, IncrementalChainMustReachAValidFullBackup) {
  TTempFolder tmp;
  const std::string root = tmp.Path();
  MakeBackupFolder(root, "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_02_10_05I%2#1", "VMW2021_03_01_10_05F%1");
  MakeBackupFolder(root, "VMW2021_03_03_10_05I%3#2", "VMW2021_03_02_10_05I%2#1");
  MakeBackupFolder(root, "VMW2021_03_04_10_05F%4_WRONG");
  MakeBackupFolder(root, "VMW2021_03_05_10_05I%5#4", "VMW2021_03_04_10_05F%4");
  MakeBackupFolder(root, "VMW2021_03_06_10_05I%6#0", "VMW2021_02_01_10_05F%0");
  TRotatedBackupsList list;
  ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, false));
  const TVMInfo vm = SampleVM();
  const TFilesForBackup disks = SampleDisks();

  EXPECT_TRUE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), vm, disks));
  // A full backup counts as a chain of one and passes by itself.
  EXPECT_TRUE(list.IncrementalBackupChainIsValid(ByNumber(list, 1), vm, disks));
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(nullptr, vm, disks));
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 5), vm, disks));  // full 4 is wrong
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 6), vm, disks));  // parent missing

  TFilesForBackup untracked = disks;
  // Here the disk as it is now has no change ID, so the chain is refused even though every stored
  // backup in it is in order.
  untracked[0].BackupChangeID.clear();
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), vm, untracked));
  // Backup 2 is the middle of the chain, so this fails only if the check looks at each backup on
  // the way to the full one, not just at the first.
  ByNumber(list, 2)->BackupFiles[0].ChangeIDAvail = false;  // a backup of the chain without tracking
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), vm, disks));
  ByNumber(list, 2)->BackupFiles = disks;
  ByNumber(list, 2)->Details.BackupKind = bckkUnknown;
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), vm, disks));
  // Each change is undone before the next, so that every refusal has a single cause. The last
  // check passes again and proves that the undoing worked.
  ByNumber(list, 2)->Details.BackupKind = bckkIncr;
  TVMInfo otherVM = vm;
  otherVM.VMName = "db";
  EXPECT_FALSE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), otherVM, disks));
  EXPECT_TRUE(list.IncrementalBackupChainIsValid(ByNumber(list, 3), vm, disks));
}

// A backup whose disk file is gone is wrong whatever size its info file records, so no
// incremental backup builds on it; with its file in place and its size recorded it stays valid.
TEST(RotatedBackupsList, BackupMissingADiskFileIsWrong) {
  const std::string full = "VMW2021_03_01_10_05F%1";
  const std::string unsized =
      "Invalid file : content file size [0] not specified for disk file [0] \"[ds1] web/web.vmdk\"";
  // A missing file is measured as -1, as the fourth reason shows. A recorded size of -1 would then
  // equal it and let the backup pass, so an unset size is refused before any comparison, even when
  // the file is present.
  const struct {
    std::int64_t Recorded;
    bool Present;
    std::string Reason;
  } cases[] = {
      {-1, false, unsized},
      {std::numeric_limits<std::int64_t>::min(), false, unsized},
      {-1, true, unsized},
      {512, false, "Invalid file : size of content file \"web.vmdk\" -1 <> required file size 512"},
      {512, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Recorded) + (c.Present ? " present" : " missing"));
    // Each case needs a fresh folder, because a wrong backup is renamed and would be in the way of
    // the next.
    TTempFolder tmp;
    const std::string root = tmp.Path();
    MakeBackupFolder(root, full);
    MakeBackupFolder(root, "VMW2021_03_02_10_05I%2#1", full);
    // The full backup's info file asks for its disk files to be checked and records the size,
    // written as is: the writer refuses sizes below 1.
    const std::string folder = root + "/" + full;
    std::string info, error;
    ASSERT_TRUE(TBackupInfo::GetBackupInfoFileName(folder, "", info)) << info;
    TFilesForBackup files;
    TBackupDetails details;
    ASSERT_TRUE(TBackupInfo::LoadBackupInfo("", info, files, details, error)) << error;
    files[0].Files[0].FileSize_x64 = c.Recorded;
    // The helper's backups have no disk file and still read as valid in the other tests; this flag
    // turns the check on for the full backup alone.
    details.CheckDiskFilesOnLoad = true;
    WriteBackupInfoAsIs(info, files, details);
    // The 512 bytes equal the size recorded in the last case, the only one expected to be valid.
    if (c.Present) WriteWholeFile(folder + "/web.vmdk", std::string(512, 'd'));

    TRotatedBackupsList list;
    ASSERT_TRUE(list.Init(&LocalVirtualIO(), root, "VMW", false, true));
    const TRotatedBackupInfo* r = ByNumber(list, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IsValid, c.Reason.empty());
    EXPECT_EQ(r->InvalidReason, c.Reason);
    EXPECT_EQ(fs::exists(folder + "_WRONG"), !c.Reason.empty());
    // Backup 2 itself is untouched in every case, so the answer depends only on whether the full
    // backup under it is valid.
    EXPECT_EQ(list.IncrementalBackupChainIsValid(ByNumber(list, 2), SampleVM(), SampleDisks()), c.Reason.empty());
  }
}
