// Copies of a rotated run to the transport medium and the offsite storage, over local storages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/jobs/BackupCopies.h"
#include "tests/app/jobs/CopyJobSupport.h"
#include "tests/engine/RotatedFolders.h"

namespace fs = std::filesystem;

namespace {

const std::string F1 = "VMW2026_12_01_10_00F%1";
const std::string I2 = "VMW2026_12_02_10_00I%2#1";
const std::string I3 = "VMW2026_12_03_10_00I%3#2";
const std::string I4 = "VMW2026_12_04_10_00I%4#3";

// A port nothing listens on: an SFTP storage there cannot be opened.
TStorageSettings Unreachable(const std::string& AFolder) {
  TStorageSettings S;
  S.Kind = skSFTP;
  S.Host = "127.0.0.1";
  S.Port = 1;
  S.User = "nobody";
  S.Pass = "unused";
  S.Folder = AFolder;
  return S;
}

// An incremental backup I2 of AMiB MiB resting on the full backup F1 in transit, and an
// offsite storage limited to 1 MB/s, so its copy outlasts the first progress call.
TBackupConfig SlowIncrementalCopy(const TTempFolder& ATmp, int AMiB) {
  TBackupConfig C = LocalCopyJob(ATmp);
  C.OffsiteDiffStorage.TransferLimitValue = 1;
  C.OffsiteDiffStorage.TransferLimitUnit = tluMBps;
  MakeBackupFolder(ATmp / "transport/WEB", F1);
  MakeBackupFolder(ATmp / "bk/WEB", I2, F1);
  WriteWholeFile(ATmp / "bk/WEB/" + I2 + "/web.vmdk", std::string(static_cast<std::size_t>(AMiB) << 20, 'y'));
  return C;
}

void RunPhase(TBackupCopies& ACopies, std::int32_t& ACode, std::string& AError, TProgressRecorder* ARecorder = nullptr) {
  ACopies.RunCopyPhase(ACode, AError, ARecorder ? ARecorder->Progress() : TProgressCallbackFnc(),
                       ARecorder ? ARecorder->Caption() : TSetProgressCaptionCallbackFnc());
  ACopies.CleanUp(ACode, AError);
}

}  // namespace

// Three full backups of the VM on the transport medium and one to keep: the invalid one and then
// the oldest valid one go, the newest is handed over as protected.
TEST(BackupCopies, PurgeKeepsTheNewestFullBackups) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = LocalCopyJob(tmp);
  const std::string vmFolder = tmp / "transport/WEB";
  MakeBackupFolder(vmFolder, "VMW2026_12_01_10_00F%1");
  fs::create_directories(vmFolder + "/VMW2026_12_02_10_00F%2");  // empty: invalid
  MakeBackupFolder(vmFolder, "VMW2026_12_03_10_00F%3");
  TRecordingLog log;
  {
    TBackupCopies copies(&log, C, bcktAutoIncr);  // not a forced full backup: nothing happens
    TRotatedBackupsList protectedBackups;
    copies.PurgeTransportMediumFolder("WEB", protectedBackups);
    EXPECT_EQ(protectedBackups.Count(), 0);
    EXPECT_TRUE(fs::exists(vmFolder + "/VMW2026_12_01_10_00F%1"));
  }
  TBackupCopies copies(&log, C, bcktFull);
  TRotatedBackupsList protectedBackups;
  copies.PurgeTransportMediumFolder("WEB", protectedBackups);
  ASSERT_EQ(protectedBackups.Count(), 1);
  EXPECT_EQ(protectedBackups.GetItem(0)->BkpNum, 3);
  EXPECT_FALSE(fs::exists(vmFolder + "/VMW2026_12_01_10_00F%1"));
  EXPECT_FALSE(fs::exists(vmFolder + "/VMW2026_12_02_10_00F%2"));
  EXPECT_TRUE(fs::exists(vmFolder + "/VMW2026_12_03_10_00F%3"));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "I*Removed backup from transport medium folder \"" + vmFolder + "/VMW2026_12_02_10_00F%2\"");
  EXPECT_EQ(lines[1], "I*Removed backup from transport medium folder \"" + vmFolder + "/VMW2026_12_01_10_00F%1\"");
}

// The count of full backups kept on the transport medium, at 1, 2 and 3: of four valid full
// backups and an invalid one, exactly that many of the newest valid ones stay and are handed
// over as protected.
TEST(BackupCopies, PurgeKeepsExactlyTheCountOfFullBackups) {
  const std::vector<std::string> valid = {"VMW2026_12_01_10_00F%1", "VMW2026_12_02_10_00F%2", "VMW2026_12_04_10_00F%4",
                                          "VMW2026_12_05_10_00F%5"};
  for (const std::int32_t count : {1, 2, 3}) {
    SCOPED_TRACE(count);
    TTempFolder tmp("jobcopy");
    TBackupConfig C = LocalCopyJob(tmp);
    C.OffsiteTransPathFullCnt = count;
    const std::string vmFolder = tmp / "transport/WEB";
    for (const std::string& name : valid) MakeBackupFolder(vmFolder, name);
    fs::create_directories(vmFolder + "/VMW2026_12_03_10_00F%3");  // empty: invalid
    TRecordingLog log;
    TBackupCopies copies(&log, C, bcktFull);
    TRotatedBackupsList protectedBackups;
    copies.PurgeTransportMediumFolder("WEB", protectedBackups);
    const std::vector<std::string> kept(valid.end() - count, valid.end());
    EXPECT_EQ(FolderNames(vmFolder), kept);
    std::vector<std::int32_t> numbers;
    for (std::int32_t i = 0; i < protectedBackups.Count(); ++i) numbers.push_back(protectedBackups.GetItem(i)->BkpNum);
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::int32_t> expected;
    for (const std::string& name : kept) expected.push_back(name.back() - '0');
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(log.Count('I', "Removed backup from transport medium folder"), 5 - count);
  }
}

// Which local backups go offsite and which offsite chains go away.
TEST(BackupCopies, CollectOffsiteCopies) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Local;    // backups folder: name, parent
    std::vector<std::pair<std::string, std::string>> Offsite;  // offsite storage: name, parent
    bool FullOnTransport, FullOffsite, FullStorageUnreachable, NoBackupsFolder;
    bool Expected;
    std::vector<std::string> Copies;
    std::vector<std::string> OffsiteAfter;
  };
  const std::string F4 = "VMW2026_12_04_10_00F%4", D5 = "VMW2026_12_05_10_00D%5#4", D6 = "VMW2026_12_06_10_00D%6#4";
  const std::vector<TCase> cases = {
      {"full only in transit: the chain oldest first", {{I2, F1}, {I3, I2}}, {}, true, false, false, false, true, {I2, I3}, {}},
      {"full only offsite", {{I2, F1}, {I3, I2}}, {}, false, true, false, false, true, {I2, I3}, {}},
      {"no full known", {{I2, F1}}, {}, false, false, false, false, false, {}, {}},
      {"what is offsite is not copied again", {{I2, F1}, {I3, I2}}, {{I2, F1}}, true, false, false, false, true, {I3}, {I2}},
      {"orphans offsite go unless they are local", {{I2, F1}, {D6, F4}}, {{D5, F4}, {D6, F4}}, true, false, false, false,
       true, {I2}, {D6}},
      {"an offsite full storage that cannot be read deletes nothing", {{I2, F1}}, {{D5, F4}}, true, false, true, false,
       true, {I2}, {D5}},
      {"a backups folder that cannot be read deletes nothing", {}, {{D5, F4}}, true, false, false, true, true, {}, {D5}},
  };
  for (const auto& c : cases) {
    TTempFolder tmp("jobcopy");
    TBackupConfig C = LocalCopyJob(tmp);
    if (c.FullStorageUnreachable) C.OffsiteFullStorage = Unreachable(tmp / "offfull");
    if (c.NoBackupsFolder) C.BackupsFolder.Expanded = tmp / "missing";
    if (c.FullOnTransport) MakeBackupFolder(tmp / "transport/WEB", F1);
    if (c.FullOffsite) MakeBackupFolder(tmp / "offfull/WEB", F1);
    for (const auto& [name, parent] : c.Local) MakeBackupFolder(tmp / "bk/WEB", name, parent);
    for (const auto& [name, parent] : c.Offsite) MakeBackupFolder(tmp / "offdiff/WEB", name, parent);
    TRecordingLog log;
    TBackupCopies copies(&log, C, bcktIncr);
    std::vector<std::string> folders;
    EXPECT_EQ(copies.CollectOffsiteCopies("WEB", folders), c.Expected) << c.Name;
    std::vector<std::string> expected;
    for (const auto& n : c.Copies) expected.push_back(tmp / "bk/WEB/" + n);
    EXPECT_EQ(folders, expected) << c.Name;
    std::vector<std::string> after;
    if (fs::exists(tmp / "offdiff/WEB"))
      for (const auto& e : fs::directory_iterator(tmp / "offdiff/WEB")) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.OffsiteAfter) << c.Name;
    EXPECT_EQ(log.Has('W', "Can't connect to offsite full backups storage : "), c.FullStorageUnreachable) << c.Name;
  }
}

// A forced full backup kept in the full-backups folder is copied to the transport medium with
// its path relative to that folder.
TEST(BackupCopies, FullBackupGoesToTheTransportMedium) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = LocalCopyJob(tmp);
  MakeBackupFolder(tmp / "full/WEB", F1);
  WriteWholeFile(tmp / "full/WEB/" + F1 + "/web.vmdk", std::string(100000, 'x'));
  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktFull);
  copies.QueueBackupCopy(tmp / "full/WEB/" + F1, "WEB", bckkFull);
  ASSERT_TRUE(copies.HasCopyThread());
  std::int32_t code = 0;
  std::string error;
  RunPhase(copies, code, error);
  EXPECT_EQ(code, 0) << error;
  EXPECT_EQ(FolderFiles(tmp / "transport/WEB/" + F1), FolderFiles(tmp / "full/WEB/" + F1));
  EXPECT_TRUE(log.Has('I', "Backup folder \"" + tmp / "full/WEB/" + F1 + "\" will be copied to transport medium folder."));
  EXPECT_TRUE(log.Has('I', "Copy full backups to transport medium folder \"" + tmp / "transport" + "\" OK"));
}

// On the transport medium and on the offsite storage a copied backup's info file takes its name
// only after the disks, the mountable disk and the .vmx, .vmxf and OVF files have theirs, so a
// copy stopped anywhere leaves no info file naming a disk the folder does not hold.
TEST(BackupCopies, InfoFileIsPutInPlaceLast) {
  const struct {
    const char* Path;
    TBackupType Type;
    TBackupKind Kind;
    std::string Name, Parent, From, To;
  } cases[] = {
      {"transport medium", bcktFull, bckkFull, F1, "", "full/WEB", "transport/WEB"},
      // No full backup is known in transit or offsite: nothing there is listed or removed.
      {"offsite storage", bcktIncr, bckkIncr, I2, F1, "bk/WEB", "offdiff/WEB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TTempFolder tmp("jobcopy");
    const TBackupConfig C = LocalCopyJob(tmp);
    MakeWholeBackupFolder(tmp / c.From, c.Name, c.Parent);
    fs::create_directories(tmp / c.To + "/" + c.Name);
    TFolderWatch watch(tmp / c.To + "/" + c.Name);
    TRecordingLog log;
    TBackupCopies copies(&log, C, c.Type);
    copies.QueueBackupCopy(tmp / c.From + "/" + c.Name, "WEB", c.Kind);
    std::int32_t code = 0;
    std::string error;
    RunPhase(copies, code, error);
    EXPECT_EQ(code, 0) << error;
    EXPECT_EQ(FolderFiles(tmp / c.To + "/" + c.Name), FolderFiles(tmp / c.From + "/" + c.Name));
    const std::vector<std::string> names = NamesPutInPlace(watch);
    ASSERT_EQ(names.size(), 8u) << ::testing::PrintToString(names);
    EXPECT_EQ(names.back().rfind("Brontavex_", 0), 0u) << ::testing::PrintToString(names);
  }
}

// A copy killed half-way left an incremental backup offsite without its info file, a disk
// complete and another under its temporary name: the next forced incremental run copies it
// again with its own backup, and the folder is whole.
TEST(BackupCopies, NextRunCompletesAHalfCopyOffsite) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = LocalCopyJob(tmp);
  MakeBackupFolder(tmp / "transport/WEB", F1);
  MakeWholeBackupFolder(tmp / "bk/WEB", I2, F1);
  MakeBackupFolder(tmp / "bk/WEB", I3, I2);
  const std::string half = tmp / "offdiff/WEB/" + I2;
  fs::create_directories(half);
  fs::copy_file(tmp / "bk/WEB/" + I2 + "/web_1.vmdk", half + "/web_1.vmdk");
  WriteWholeFile(half + "/web_2.vmdk.part", ReadWholeFile(tmp / "bk/WEB/" + I2 + "/web_2.vmdk").substr(0, 524288));
  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktIncr);
  copies.QueueBackupCopy(tmp / "bk/WEB/" + I3, "WEB", bckkIncr);
  std::int32_t code = 0;
  std::string error;
  RunPhase(copies, code, error);
  EXPECT_EQ(code, 0) << error;
  EXPECT_TRUE(log.Has('I', "Backup folder \"" + tmp / "bk/WEB/" + I2 + "\" will be copied to offsite storage."));
  for (const auto& name : {I2, I3})
    EXPECT_EQ(FolderFiles(tmp / "offdiff/WEB/" + name), FolderFiles(tmp / "bk/WEB/" + name));
}

// The copy phase names itself in the caption and reports the copied file from start to end.
TEST(BackupCopies, CopyPhaseReportsProgress) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = SlowIncrementalCopy(tmp, 3);
  TRecordingLog log;
  TProgressRecorder progress;
  TBackupCopies copies(&log, C, bcktIncr);
  copies.QueueBackupCopy(tmp / "bk/WEB/" + I2, "WEB", bckkIncr);
  std::int32_t code = 0;
  std::string error;
  RunPhase(copies, code, error, &progress);
  EXPECT_EQ(code, 0) << error;
  EXPECT_EQ(FolderFiles(tmp / "offdiff/WEB/" + I2), FolderFiles(tmp / "bk/WEB/" + I2));
  ASSERT_EQ(progress.Captions, std::vector<std::string>{"Copy incremental backups to offsite storage|Copy"});
  ASSERT_GE(progress.Calls.size(), 2u);
  EXPECT_EQ(progress.Calls.front().Phase, ppStarted);
  EXPECT_EQ(progress.Calls.back().Phase, ppDone);
  for (const auto& call : progress.Calls) {
    EXPECT_EQ(call.Operation, poSynchronizeFolders);
    EXPECT_TRUE(call.Percent >= 0 && call.Percent <= 100);
    if (call.Phase == ppRunning) {
      EXPECT_EQ(call.Desc, "");
    }
  }
}

// A forced incremental backup goes offsite first, then the earlier ones missing there, oldest
// first; the other combinations copy nothing.
TEST(BackupCopies, IncrementalBackupsGoOffsite) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = LocalCopyJob(tmp);
  MakeBackupFolder(tmp / "transport/WEB", F1);
  for (const auto& [name, parent] : std::vector<std::pair<std::string, std::string>>{{I2, F1}, {I3, I2}, {I4, I3}})
    MakeBackupFolder(tmp / "bk/WEB", name, parent);
  MakeBackupFolder(tmp / "offdiff/WEB", I2, F1);
  TRecordingLog log;
  TBackupCopies copies(&log, C, bcktIncr);
  copies.QueueBackupCopy(tmp / "bk/WEB/" + I4, "WEB", bckkIncr);
  std::int32_t code = 0;
  std::string error;
  RunPhase(copies, code, error);
  EXPECT_EQ(code, 0) << error;
  std::vector<std::string> queued;
  for (const auto& L : log.Lines())
    if (L.find("will be copied to offsite storage.") != std::string::npos) queued.push_back(L);
  EXPECT_EQ(queued, (std::vector<std::string>{"I*Backup folder \"" + tmp / "bk/WEB/" + I4 + "\" will be copied to offsite storage.",
                                              "I*Backup folder \"" + tmp / "bk/WEB/" + I3 + "\" will be copied to offsite storage."}));
  for (const auto& name : {I3, I4}) EXPECT_EQ(FolderFiles(tmp / "offdiff/WEB/" + name), FolderFiles(tmp / "bk/WEB/" + name));

  for (const auto& [type, kind] : std::vector<std::pair<TBackupType, TBackupKind>>{
           {bcktAutoIncr, bckkIncr}, {bcktIncr, bckkFull}, {bcktFull, bckkIncr}, {bcktDiff, bckkIncr}}) {
    TBackupCopies none(&log, C, type);
    none.QueueBackupCopy(tmp / "bk/WEB/" + I4, "WEB", kind);
    EXPECT_FALSE(none.HasCopyThread()) << int(type) << int(kind);
  }
  TBackupConfig noTransport = C;
  noTransport.OffsiteTransportPath = {};
  TBackupCopies none(&log, noTransport, bcktIncr);
  none.QueueBackupCopy(tmp / "bk/WEB/" + I4, "WEB", bckkIncr);
  EXPECT_FALSE(none.HasCopyThread());
}

// The offsite storage cannot be reached: the first VM says why, every VM says its backup stays,
// and the run ends with code 8 unless it already had one.
TEST(BackupCopies, UnreachableOffsiteStorage) {
  TTempFolder tmp("jobcopy");
  TBackupConfig C = LocalCopyJob(tmp);
  C.IncrementalBkp = false;
  C.OffsiteDiffStorage = Unreachable("/srv/diff");
  MakeBackupFolder(tmp / "transport/WEB", F1);
  MakeBackupFolder(tmp / "bk/WEB", "VMW2026_12_02_10_00D%2#1", F1);
  MakeBackupFolder(tmp / "bk/DB", "VMW2026_12_02_10_00D%2#1", F1);
  for (std::int32_t before : {0, 3}) {
    TRecordingLog log;
    TBackupCopies copies(&log, C, bcktDiff);
    copies.QueueBackupCopy(tmp / "bk/WEB/VMW2026_12_02_10_00D%2#1", "WEB", bckkDiff);
    copies.QueueBackupCopy(tmp / "bk/DB/VMW2026_12_02_10_00D%2#1", "DB", bckkDiff);
    EXPECT_EQ(log.Count('E', "Can't connect to offsite differential backups storage : "), 1);
    EXPECT_EQ(log.Count('E', "will be not copied to offsite storage."), 2);
    std::int32_t code = before;
    std::string error = "earlier";
    RunPhase(copies, code, error);
    if (before == 0) {
      EXPECT_EQ(code, 8);
      EXPECT_EQ(error.rfind("Can't connect to offsite differential backups storage : ", 0), 0u) << error;
    } else {
      EXPECT_EQ(code, before);
      EXPECT_EQ(error, "earlier");
    }
  }
}

// Stop during the copies ends the run as aborted; a run that already failed aborts its copies.
TEST(BackupCopies, AbortedCopies) {
  TTempFolder tmp("jobcopy");
  const TBackupConfig C = SlowIncrementalCopy(tmp, 12);
  {
    TRecordingLog log;
    TProgressRecorder progress;
    progress.AbortAtCall = 1;
    TBackupCopies copies(&log, C, bcktIncr);
    copies.QueueBackupCopy(tmp / "bk/WEB/" + I2, "WEB", bckkIncr);
    std::int32_t code = 0;
    std::string error;
    RunPhase(copies, code, error, &progress);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(error, "Copying aborted");
    EXPECT_EQ(progress.Calls.back().Phase, ppError);
    EXPECT_TRUE(log.Has('E', "Copy incremental backups to offsite folder \"" + tmp / "offdiff" + "\" fail : Aborted"));
    EXPECT_FALSE(fs::exists(tmp / "offdiff/WEB/" + I2 + "/web.vmdk"));
  }
  {
    TRecordingLog log;
    TProgressRecorder progress;
    TBackupCopies copies(&log, C, bcktIncr);
    copies.QueueBackupCopy(tmp / "bk/WEB/" + I2, "WEB", bckkIncr);
    std::int32_t code = 2;
    std::string error = "Connect fail";
    RunPhase(copies, code, error, &progress);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(error, "Connect fail");
    EXPECT_TRUE(progress.Calls.empty());
    EXPECT_TRUE(log.Has('E', "fail : Aborted due backup error"));
  }
}
