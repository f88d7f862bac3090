// Disk backup against the test host and the disk-library stand-in: every container format and
// differencing chain compared with the data the snapshot froze, and the ways a run ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/BackupVMDisk.h"
#include "records/DatastorePath.h"
#include "storage/disks/DiskTimeStamp.h"
#include "tests/engine/StoredDiskImage.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestHost.h"
#include "tests/support/TestHostControl.h"

namespace {

// Backs up disks of a test host's VM through BackupVMDisk and compares what lands in the target
// folder with the flat file the snapshot froze. A fixture test sets the disk size first, then
// calls Snapshot(), which also connects the disk library, gets the clusters to copy from
// FullAreas() or from GetDiskChangedArea(), and passes them to Backup(). Backup() gathers the
// result, error, created files and progress reports in a TRun, and ExpectSameData() checks the
// stored chain. The last two tests need no host: one drives the rate limiter on a fake clock, the
// other the refusals of an unconnected server.
constexpr std::int32_t Cluster = 65536;

struct TReport {
  TProgressPhase Phase;
  std::int32_t Percent;
  std::int64_t Done, Total;
};

struct TSnapshot {
  TManagedObjectReference Ref;
  TFilesForBackup Files;
};

struct TRun {
  int Result = -1;
  std::string Error;
  std::vector<std::string> Created;
  std::vector<TReport> Reports;
  // Copied back from the tally after the run. Backup() starts it at 1000, so a run that overwrote
  // the total instead of adding to it would show.
  std::int64_t GrandSaved = 0;
};

// Everything BackupVMDisk takes besides the disk and its areas.
struct TRunArgs {
  TBackupKind Kind = bckkFull;
  std::string Folder;
  // Stays empty for a full backup. A differential or incremental needs it together with the disk's
  // ParentFileName, and is refused when either is empty.
  std::string ParentFolder;
  TDiskFileFormat Format = dfmVMDK_Growable;
  bool Compressed = false;
  bool Mountable = false;
  // Bytes per second; 0 means no limit.
  std::int64_t LimitBps = 0;
  // Answers a report; true aborts.
  std::function<bool(const TReport&)> Abort;
};

class BackupVMDiskTest : public ::testing::Test {
 protected:
  // FServer keeps the address of FLog, so FLog has to be declared, and thereby constructed, before
  // it.
  BackupVMDiskTest() : FServer(&FLog) {
    ::setenv("BG_VDDK_MAP", FHost.VixMapFile().c_str(), 1);
    // Connecting comes first because FirstTestHostVM() asks the host through this connection.
    ConnectToTestHost(FServer, FHost);
    FVM = FirstTestHostVM(FServer);
  }
  // The environment belongs to the whole process, so a later test would otherwise inherit the map
  // file of a host that no longer exists.
  ~BackupVMDiskTest() override { ::unsetenv("BG_VDDK_MAP"); }

  // Every disk of the host gets AKB KiB of fresh data.
  void DiskSize(std::int64_t AKB) { TestHostControl(FHost, "disksize?kb=" + std::to_string(AKB), true); }

  // A snapshot, its disks, and the disk library connected to it.
  TSnapshot Snapshot(const std::string& AName) {
    TSnapshot s;
    bool canRetry = false;
    std::string error;
    // EXPECT rather than ASSERT throughout: gtest's ASSERT macros return without a value, which a
    // function returning TSnapshot can't do. A failure here is recorded and the calling test runs
    // on.
    EXPECT_TRUE(FServer.CreateSnapshot(FVM, AName, "", false, false, {}, s.Ref, canRetry, error)) << error;
    TDataObject config;
    EXPECT_TRUE(FServer.GetSnapshotFilesForBackup(&s.Ref, s.Files, config, error)) << error;
    EXPECT_FALSE(s.Files.empty());
    EXPECT_TRUE(FServer.VixInit(error)) << error;
    // The connection names this one snapshot. A test with two snapshots therefore makes its
    // backups of the first before it calls Snapshot() again.
    EXPECT_TRUE(FServer.VixConnect(FHost.HostPort(), FHost.User(), FHost.Password(), "moid=" + FVM.Text, s.Ref.Value,
                                   true, true, FServer.SSLThumbprint(), error))
        << error;
    return s;
  }

  // Takes the list of the first disk, which goes with Files[0], the disk the tests back up.
  // Cluster numbers are copied without scaling, so the host's lists must use the same cluster size
  // as Cluster. With no lists at all the result is empty and a backup of it would copy nothing.
  TChangedDiskAreasList FullAreas(const TSnapshot& ASnapshot) {
    TChangedDiskAreasListArray lists;
    std::string error;
    EXPECT_TRUE(FServer.GetFullBackupChangedAreas(FVM, &ASnapshot.Ref, ASnapshot.Files, lists, error)) << error;
    TChangedDiskAreasList list(Cluster);
    for (std::int64_t i = 0; !lists.empty() && i < lists[0]->Count(); ++i)
      list.AddClusterRange_x64(lists[0]->GetFromCluster_x64(i), lists[0]->GetClustersCount_x64(i));
    return list;
  }

  // The local file of a datastore path ("[ds] vm/disk.vmdk") without its ".vmdk".
  std::string LocalBase(const std::string& APath) {
    // The prefix "[ds] " is the name plus three characters, and the last five are cut as ".vmdk"
    // without a check. "[ds] vm/disk.vmdk" has 17 characters: the copy starts at 5 and takes 17 -
    // 2 - 3 - 5 = 7, which gives "vm/disk" under the datastore's folder.
    for (const TTestHostDatastore& ds : FHost.Datastores())
      if (APath.rfind("[" + ds.Name + "] ", 0) == 0)
        return ds.Folder + "/" + APath.substr(ds.Name.size() + 3, APath.size() - ds.Name.size() - 3 - 5);
    ADD_FAILURE() << APath;
    return {};
  }
  // The descriptor the disk library opens for a snapshot's disk.
  std::string LocalDescriptor(const TFileForBackup& ADisk) { return LocalBase(ADisk.DiskFileName) + ".vmdk"; }
  // A snapshot disk's data as its snapshot froze it.
  std::string DataFile(const TFileForBackup& ADisk, const TSnapshot& ASnapshot) {
    return LocalBase(ADisk.DiskFileName) + "-" + ASnapshot.Ref.Value + "-flat.vmdk";
  }
  // The data the VM writes to now.
  std::string LiveData(const TFileForBackup& ADisk) { return LocalBase(ADisk.RootDiskFileName) + "-flat.vmdk"; }
  // Opening for both reading and writing keeps the file's other bytes; a plain output stream would
  // truncate it. The ASSERT leaves this helper alone, not the test that called it.
  void WriteLive(const TFileForBackup& ADisk, std::int64_t AOffset, const std::string& AData) {
    std::fstream f(LiveData(ADisk), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(AOffset);
    f.write(AData.data(), static_cast<std::streamsize>(AData.size()));
    ASSERT_TRUE(f.good());
  }

  // ADisk is an output as well: the run fills in its backup file name, GUID, time stamp, sizes and
  // metadata. Callers pass a copy of the snapshot's entry, so that one run's results don't enter
  // the next, and keep that copy when it is to become a parent.
  TRun Backup(TFileForBackup& ADisk, const TChangedDiskAreasList& AAreas, const TRunArgs& AArgs) {
    TRun run;
    run.GrandSaved = 1000;
    // Each report is stored before Abort sees it, so Abort judges the newest one. With no Abort
    // function set, the answer is to go on.
    TProgressCallbackFnc callBack = [&](const TProgressReport& R) {
      EXPECT_EQ(R.Operation, poBackup);
      EXPECT_EQ(R.GrandTotalBytes, 5000000);
      run.Reports.push_back({R.Phase, R.DonePerc, R.DoneBytes, R.TotalBytes});
      return TProgressAnswer{.Abort = AArgs.Abort && AArgs.Abort(run.Reports.back())};
    };
    // The folder exists before the run, so a check for no files afterwards is about what the run
    // left in it.
    std::filesystem::create_directories(AArgs.Folder);
    TContainerOptions options;
    options.Format = AArgs.Format;
    options.Compressed = AArgs.Compressed;
    options.CompressionLevel = 6;
    options.MountableDisk = AArgs.Mountable;
    TTransferTally tally{callBack, 5000000, run.GrandSaved};
    run.Result = BackupVMDisk(FServer, AArgs.Kind, AArgs.Folder, AArgs.ParentFolder, FVM, "2#", "_x", ADisk, AAreas,
                              options, AArgs.LimitBps, tally, run.Created, run.Error);
    run.GrandSaved = tally.GrandSavedBytes_x64;
    return run;
  }

  // Members are destroyed in reverse order: the server goes before the log it writes to and the
  // host it talks to.
  TTestHost FHost;
  TAppLogList FLog{{}, true, {}};
  TVMWServer FServer;
  TVMInfo FVM;
  TTempFolder FDir{"diskbackup"};
};

bool IsVHD(TDiskFileFormat AFormat) { return AFormat == dfmVHD_Growable || AFormat == dfmVHD_Prealloc; }

// qemu-img's arguments for one image (VHDs sized by their footer, not their geometry).
std::string QemuImage(const std::string& AFile, TDiskFileFormat AFormat) {
  if (IsVHD(AFormat)) return "driver=vpc,force_size_calc=current_size,file.filename=" + AFile;
  return AFile;
}

// The stored chain of AFile equals the raw file AExpected, by our readers and, where it can
// open the chain, by qemu-img.
void ExpectSameData(const std::string& AFile, TDiskFileFormat AFormat, const std::string& AExpected,
                    bool AQemuOpensIt) {
  std::string error;
  const std::string raw = AFile + ".raw";
  // Unpacks the whole chain, parents included, into one raw file beside the container, so that it
  // can be compared byte by byte with the frozen data.
  ASSERT_TRUE(StoredChainToRaw(AFile, "", raw, error)) << error;
  std::string out;
  EXPECT_EQ(QemuImgCompare({"-f", "raw", "-F", "raw", AExpected, raw}, &out), 0) << out;
  // Has to go before the caller lists the folder: the full backup test expects to find there
  // exactly the files the run created.
  std::filesystem::remove(raw);
  if (!AQemuOpensIt) return;
  if (IsVHD(AFormat)) {
    const std::string expected = "driver=raw,file.filename=" + AExpected;
    EXPECT_EQ(QemuImgCompare({"--image-opts", expected, QemuImage(AFile, AFormat)}, &out), 0) << out;
  } else {
    EXPECT_EQ(QemuImgCompare({"-f", "raw", AExpected, AFile}, &out), 0) << out;
  }
  // The check reads the container's own tables, which can be wrong even where the data compares
  // equal.
  if (AFormat == dfmQCOW2 || AFormat == dfmVMDK_Growable || AFormat == dfmVMDK_StreamOptimized) {
    EXPECT_EQ(QemuImgCheck({AFile}, &out), 0) << out;
  }
}

std::vector<std::string> FilesIn(const std::string& AFolder) {
  std::vector<std::string> out;
  // Iterating over a missing folder would throw; it counts as one without files. The sort further
  // down is needed because directory iteration has no fixed order.
  if (!std::filesystem::exists(AFolder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(AFolder)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST_F(BackupVMDiskTest, FullBackupIntoEveryFormatHoldsTheFrozenData) {
  // 2 MiB is exactly one block of a dynamic VHD, so the same disk fits every format in the loop.
  DiskSize(2048);
  // A metadata key the library holds without a value.
  std::ofstream(LocalBase(FVM.DisksInfo.front().FileName) + ".vmdk", std::ios::app) << "meta.ddb.note=\n";
  TSnapshot s = Snapshot("full");
  const TChangedDiskAreasList areas = FullAreas(s);
  ASSERT_EQ(areas.TotalSize_x64(), 2 << 20);
  const std::string frozen = DataFile(s.Files[0], s);
  WriteLive(s.Files[0], 4096, std::string(70000, '\x11'));  // after the snapshot: not backed up
  for (const TDiskFileFormat format :
       {dfmVMDK_Growable, dfmVMDK_GrowableSplit, dfmVMDK_Compressed, dfmVMDK_StreamOptimized, dfmVMDK_Growable_ESX,
        dfmVMDK_Prealloc, dfmVMDK_PreallocSplit, dfmVMDK_Prealloc_ESX, dfmQCOW2, dfmVHD_Growable, dfmVHD_Prealloc}) {
    SCOPED_TRACE(static_cast<int>(format));
    // A fresh copy for each format, since the run writes its results into it.
    TFileForBackup disk = s.Files[0];
    TRunArgs args;
    args.Folder = FDir / std::to_string(format);
    args.Format = format;
    args.Compressed = format == dfmQCOW2;
    args.Mountable = format == dfmQCOW2 || format == dfmVMDK_Prealloc;
    TRun run = Backup(disk, areas, args);
    ASSERT_EQ(run.Result, djrDone) << run.Error;
    EXPECT_EQ(run.Error, "");

    const std::string target = args.Folder + "/" + disk.BackupFileName;
    // The five characters cut are ".vmdk": a root disk "disk.vmdk" becomes "2#disk_x." plus the
    // extension of the format.
    EXPECT_EQ(disk.BackupFileName, "2#" + ExtractDSFileName(disk.RootDiskFileName).substr(
                                              0, ExtractDSFileName(disk.RootDiskFileName).size() - 5) +
                                       "_x." + DiskFileFormatExt(format));
    ExpectSameData(target, format, frozen, format != dfmVMDK_Growable_ESX && format != dfmVMDK_Prealloc_ESX);
    // What the run reports as created is exactly what lies in the folder.
    std::vector<std::string> created = run.Created;
    // Sorted in a copy, because the order of run.Created itself matters below: the first entry is
    // the disk's first container file and the last one the mount file.
    std::sort(created.begin(), created.end());
    EXPECT_EQ(created, FilesIn(args.Folder));
    ASSERT_FALSE(disk.Files.empty());
    EXPECT_EQ(args.Folder + "/" + disk.Files[0].FileName, run.Created[0]);
    if (args.Mountable) {
      EXPECT_NE(run.Created.back().find("_mount_me."), std::string::npos);
    }

    EXPECT_EQ(disk.UsedSizeB_x64, 2 << 20);
    // The 1000 bytes the tally started with plus 2097152 for this disk.
    EXPECT_EQ(run.GrandSaved, 1000 + (2 << 20));
    // 2097152 bytes / 512 = 4096 sectors.
    EXPECT_EQ(disk.DiskInfo_CapacitySector, 4096u);
    ASSERT_EQ(disk.MetaDatas.size(), 6u);
    EXPECT_EQ(disk.MetaDatas[0].Key + "=" + disk.MetaDatas[0].Value, "adapterType=lsilogic");
    // The key appended to the descriptor above must survive with an empty value rather than be
    // dropped.
    EXPECT_EQ(disk.MetaDatas[5].Key + "=" + disk.MetaDatas[5].Value, "ddb.note=");
    EXPECT_FALSE(disk.DiskInfo_uuid.empty());
    EXPECT_FALSE(IsNullGUID(disk.BackupGUID));
    std::uint32_t stamp = 0;
    std::string error;
    // A child made later gets this stamp as its ParentTimeStamp, so the value handed back must be
    // the one read from the file itself.
    ASSERT_TRUE(GetVHDFileTimeStamp(target, stamp, error)) << error;
    EXPECT_EQ(disk.BackupTimeStamp, stamp);
    ASSERT_GE(run.Reports.size(), 3u);
    EXPECT_EQ(run.Reports.front().Phase, ppStarted);
    EXPECT_EQ(run.Reports.back().Phase, ppDone);
    EXPECT_EQ(run.Reports.back().Percent, 100);
  }
  EXPECT_EQ(FServer.Vix().Data().DiskHandle, nullptr);  // every run closed the disk
  std::string line;
  bool ssl = false;
  // The transport in use shows up just in the log, so the lines are searched until GetMessage()
  // finds no more.
  for (int i = 0; FLog.GetMessage(i, line); ++i)
    ssl = ssl || line.find("Transport mode : \"nbdssl\"") != std::string::npos;
  EXPECT_TRUE(ssl);
}

TEST_F(BackupVMDiskTest, DiskOffTheClusterGridIsReadUpToItsEnd) {
  DiskSize(2051);  // 2 MiB + 3 KiB
  TSnapshot s = Snapshot("odd");
  const TChangedDiskAreasList areas = FullAreas(s);
  // 2051 KiB are 2100224 bytes: 32 full clusters and 3072 bytes more, which make a 33rd. Reading
  // that one at full length would run past the end of the disk.
  ASSERT_EQ(areas.TotalClusters_x64(), 33);
  for (const TDiskFileFormat format : {dfmVMDK_Growable, dfmVMDK_StreamOptimized, dfmQCOW2, dfmVHD_Prealloc}) {
    SCOPED_TRACE(static_cast<int>(format));
    TFileForBackup disk = s.Files[0];
    TRunArgs args;
    args.Folder = FDir / std::to_string(format);
    args.Format = format;
    TRun run = Backup(disk, areas, args);
    ASSERT_EQ(run.Result, djrDone) << run.Error;
    ExpectSameData(args.Folder + "/" + disk.BackupFileName, format, DataFile(disk, s), true);
  }
  // A dynamic VHD cannot hold the size: a clear refusal and no file.
  TFileForBackup disk = s.Files[0];
  TRunArgs args;
  args.Folder = FDir / "vhd";
  args.Format = dfmVHD_Growable;
  TRun run = Backup(disk, areas, args);
  EXPECT_EQ(run.Result, djrFailed);
  // 2100224 is the disk's size in bytes, 2051 * 1024.
  EXPECT_NE(run.Error.find("2100224"), std::string::npos) << run.Error;
  EXPECT_TRUE(FilesIn(args.Folder).empty());
  EXPECT_EQ(run.Reports.back().Phase, ppError);
}

TEST_F(BackupVMDiskTest, DifferentialChainsHoldTheSecondSnapshot) {
  DiskSize(4096);
  TSnapshot first = Snapshot("s1");
  const TChangedDiskAreasList fullAreas = FullAreas(first);
  struct TCase {
    TDiskFileFormat Format;
    bool QemuOpensChain;
  };
  // Holds the disks as the full runs left them, in the order of cases, so fulls[i] is the parent
  // for cases[i].
  std::vector<TFileForBackup> fulls;
  // QCOW2 has to stay at index 2: the incremental and the orphans at the end take fulls[2] as
  // their QCOW2 parent.
  const std::vector<TCase> cases = {{dfmVMDK_Growable, true},  {dfmVMDK_Prealloc_ESX, false},
                                    {dfmQCOW2, true},          {dfmVHD_Growable, false},
                                    {dfmVHD_Prealloc, false}};
  for (const TCase& c : cases) {
    TFileForBackup disk = first.Files[0];
    TRunArgs args;
    args.Folder = FDir / ("full" + std::to_string(c.Format));
    args.Format = c.Format;
    TRun run = Backup(disk, fullAreas, args);
    ASSERT_EQ(run.Result, djrDone) << run.Error;
    fulls.push_back(disk);
  }
  // Data, and zeros over data (the parent must not show through them).
  WriteLive(first.Files[0], 3 * Cluster + 100, std::string(10, '\xA5'));
  WriteLive(first.Files[0], 40 * Cluster, std::string(2 * Cluster, '\0'));
  WriteLive(first.Files[0], (4 << 20) - 10, std::string(10, '\x5A'));
  TSnapshot second = Snapshot("s2");
  TChangedDiskAreasList changed(Cluster);
  std::string error;
  // The change ID of the first snapshot's disk is the starting point, so the list holds what
  // changed between the two snapshots.
  ASSERT_TRUE(FServer.GetDiskChangedArea(FVM, &second.Ref, second.Files[0], first.Files[0].BackupChangeID, changed,
                                         error))
      << error;
  // The ten bytes near the start lie in cluster 3, the zeros fill clusters 40 and 41, and the last
  // ten bytes lie in cluster 63, the final one of 4 MiB. A few bytes mark their whole cluster.
  ASSERT_EQ(changed.TotalClusters_x64(), 4);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(static_cast<int>(cases[i].Format));
    TFileForBackup disk = second.Files[0];
    // Name, GUID and time stamp together identify the parent; all three come from the disk entry
    // the full run filled in.
    disk.ParentFileName = fulls[i].BackupFileName;
    disk.ParentGUID = fulls[i].BackupGUID;
    disk.ParentTimeStamp = fulls[i].BackupTimeStamp;
    TRunArgs args;
    args.Kind = bckkDiff;
    args.Folder = FDir / ("diff" + std::to_string(cases[i].Format));
    args.ParentFolder = FDir / ("full" + std::to_string(cases[i].Format));
    args.Format = cases[i].Format;
    TRun run = Backup(disk, changed, args);
    ASSERT_EQ(run.Result, djrDone) << run.Error;
    EXPECT_EQ(disk.UsedSizeB_x64, 4 * Cluster);
    // The container holds just four clusters, so a match with the second snapshot shows the other
    // 60 coming from the parent.
    ExpectSameData(args.Folder + "/" + disk.BackupFileName, cases[i].Format, DataFile(disk, second),
                   cases[i].QemuOpensChain);
  }

  // An incremental of an unchanged disk: an empty differencing container, 0 %.
  TFileForBackup disk = second.Files[0];
  disk.ParentFileName = fulls[2].BackupFileName;
  disk.ParentGUID = fulls[2].BackupGUID;
  disk.ParentTimeStamp = fulls[2].BackupTimeStamp;
  TRunArgs args;
  args.Kind = bckkIncr;
  args.Folder = FDir / "incr";
  args.ParentFolder = FDir / ("full" + std::to_string(dfmQCOW2));
  args.Format = dfmQCOW2;
  TRun run = Backup(disk, TChangedDiskAreasList(Cluster), args);
  ASSERT_EQ(run.Result, djrDone) << run.Error;
  EXPECT_EQ(disk.UsedSizeB_x64, 0);
  EXPECT_EQ(run.Reports.back().Phase, ppDone);
  // With no bytes to copy, a finished run ends at 0 rather than 100, so the phase and not the
  // percentage tells that it is done.
  EXPECT_EQ(run.Reports.back().Percent, 0);
  // The expected data is the first snapshot's although the disk entry is the second's: the parent
  // is a full backup of the first, and an empty child adds nothing to it.
  ExpectSameData(args.Folder + "/" + disk.BackupFileName, dfmQCOW2, DataFile(first.Files[0], first), true);

  // Without its parent a differential is refused, never written stand-alone.
  for (const std::string& parentFolder : {std::string(), args.ParentFolder}) {
    TFileForBackup orphan = second.Files[0];
    // One half of the parent's location is missing in each pass: first the folder, then the file
    // name. Either gap is enough for the refusal.
    orphan.ParentFileName = parentFolder.empty() ? fulls[2].BackupFileName : "";
    args.Kind = bckkDiff;
    args.Folder = FDir / "orphan";
    // Safe to overwrite while looping, because the list in the loop's head holds its own copies of
    // the strings.
    args.ParentFolder = parentFolder;
    run = Backup(orphan, changed, args);
    EXPECT_EQ(run.Result, djrFailed);
    EXPECT_EQ(run.Error, "Parent backup file of disk \"" + orphan.DiskFileName + "\" not known");
    EXPECT_TRUE(FilesIn(args.Folder).empty());
    EXPECT_TRUE(run.Created.empty());
  }
}

TEST_F(BackupVMDiskTest, EarlyEndsLeaveNoFileAndAClearError) {
  DiskSize(8192);  // four writer buffers of data
  // Sector 12000 is in the third 2 MiB buffer, which covers sectors 8192 to 12287; hence "from
  // 8192 sectors 4096" in the expected error.
  std::ofstream(FHost.VixMapFile(), std::ios::app) << "failread=12000\n";
  TSnapshot s = Snapshot("fail");
  const TChangedDiskAreasList areas = FullAreas(s);
  struct TCase {
    std::string Name;
    TDiskFileFormat Format;
    std::function<bool(const TReport&)> Abort;
    // In bytes; 0 sets no limit.
    rlim_t FileSizeLimit;
    int Result;
    // Compared as the start of the message, since the library's own text may follow. Empty for the
    // full disk, where the message must contain the backup file's name instead.
    std::string Error;
  };
  // Counts the running reports of the abort case, which stops at the second one, when part of the
  // data has already been copied.
  int running = 0;
  const std::vector<TCase> cases = {
      {"read", dfmQCOW2, nullptr, 0, djrFailed, "VixDiskLib_Read fail : from 8192 sectors 4096 (sector size 512 B) : "},
      {"abort", dfmVMDK_StreamOptimized, [&](const TReport& r) { return r.Phase == ppRunning && ++running == 2; }, 0,
       djrAborted, "Aborted"},
      {"full disk", dfmVMDK_Growable, nullptr, 3 << 20, djrFailed, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileForBackup disk = s.Files[0];
    TRunArgs args;
    args.Folder = FDir / c.Name;
    args.Format = c.Format;
    args.Abort = c.Abort;
    TRun run;
    {
      // Lives until the end of this block, so the limit covers the backup but not the checks after
      // it.
      std::optional<TFileSizeLimit> limit;
      if (c.FileSizeLimit) limit.emplace(c.FileSizeLimit);
      // Only the read case reaches the failing sector (cluster 93).
      TChangedDiskAreasList list(Cluster);
      // 80 clusters are 5 MiB or 10240 sectors: short of the failing sector 12000, yet more than
      // the 3 MiB the full disk case allows.
      list.AddClusterRange_x64(0, c.Name == "read" ? areas.TotalClusters_x64() : 80);
      run = Backup(disk, list, args);
    }
    EXPECT_EQ(run.Result, c.Result);
    if (c.Name == "full disk")
      EXPECT_NE(run.Error.find(disk.BackupFileName), std::string::npos) << run.Error;
    else
      EXPECT_EQ(run.Error.substr(0, c.Error.size()), c.Error);
    EXPECT_TRUE(FilesIn(args.Folder).empty());
    EXPECT_TRUE(run.Created.empty());
    EXPECT_EQ(run.Reports.back().Phase, ppError);
    EXPECT_EQ(FServer.Vix().Data().DiskHandle, nullptr);
  }
}

TEST_F(BackupVMDiskTest, CapacityOtherThanConfiguredFailsNamingBothSizes) {
  DiskSize(2048);
  TSnapshot s = Snapshot("size");
  const std::string descriptor = LocalDescriptor(s.Files[0]);
  std::string text = ReadWholeFile(descriptor);
  // The 13 characters are "capacity=4096", the 2 MiB disk in sectors. Half of that makes the
  // library report 1048576 B while the configuration still says 2097152 B. If the text weren't
  // there, replace() would throw.
  text.replace(text.find("capacity=4096"), 13, "capacity=2048");
  WriteWholeFile(descriptor, text);
  TFileForBackup disk = s.Files[0];
  TRunArgs args;
  args.Folder = FDir / "size";
  TRun run = Backup(disk, FullAreas(s), args);
  EXPECT_EQ(run.Result, djrFailed);
  EXPECT_EQ(run.Error, "Disk capacity reported by VixDiskLib (1048576 B) differs from the VM configuration (2097152 B)"
                       " of disk \"" + disk.DiskFileName + "\"");
  EXPECT_TRUE(FilesIn(args.Folder).empty());
}

// A configured capacity that is no disk size fails before the disk is opened, naming the disk;
// each would have sized the container in bytes beyond 64 bits or below 1.
TEST_F(BackupVMDiskTest, ConfiguredCapacityOutsideTheByteRangeFailsNamingTheDisk) {
  DiskSize(2048);
  TSnapshot s = Snapshot("configured");
  // 2^53 KiB are 2^63 bytes, one more than a signed 64-bit number holds. The last value is the
  // true size and must succeed, which shows that the other runs fail on the capacity alone.
  for (const std::int64_t kib : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN, std::int64_t{1} << 53, INT64_MAX,
                                 std::int64_t{2048}}) {
    SCOPED_TRACE(kib);
    TFileForBackup disk = s.Files[0];
    disk.CapacitykB_x64 = kib;
    TRunArgs args;
    args.Folder = FDir / ("configured" + std::to_string(kib));
    TRun run = Backup(disk, FullAreas(s), args);
    if (kib == 2048) {
      EXPECT_EQ(run.Result, djrDone) << run.Error;
      continue;
    }
    EXPECT_EQ(run.Result, djrFailed);
    EXPECT_EQ(run.Error, "Invalid capacity " + std::to_string(kib) + " kB of disk \"" + disk.DiskFileName + "\"");
    EXPECT_TRUE(FilesIn(args.Folder).empty());
    EXPECT_TRUE(run.Reports.empty());  // refused before the disk was opened
    EXPECT_EQ(FServer.Vix().Data().DiskHandle, nullptr);
  }
}

// The library's capacity is any unsigned 64-bit count of sectors: one that differs from the
// configured size fails with both sizes, in sectors where its bytes pass 64 bits.
TEST_F(BackupVMDiskTest, LibraryCapacityOutsideTheByteRangeFailsNamingBothSizes) {
  DiskSize(2048);
  TSnapshot s = Snapshot("library");
  const std::string descriptor = LocalDescriptor(s.Files[0]);
  const std::string original = ReadWholeFile(descriptor);
  // In 64 bits the byte count of 2^63 sectors would wrap to 0, so such sizes are reported in
  // sectors. A null Reported marks the true capacity, which must succeed.
  const struct {
    const char* Sectors;
    const char* Reported;
  } cases[] = {
      {"0", "0 B"},
      {"18014398509481984", "18014398509481984 sectors"},      // 2^54: 2^63 B
      {"9223372036854775808", "9223372036854775808 sectors"},  // the most negative 64-bit number, unsigned
      {"18446744073709551615", "18446744073709551615 sectors"},  // -1, unsigned
      {"4096", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sectors);
    // Starts from the original text each time: after one replacement "capacity=4096" would no
    // longer be found.
    std::string text = original;
    text.replace(text.find("capacity=4096"), 13, std::string("capacity=") + c.Sectors);
    WriteWholeFile(descriptor, text);
    TFileForBackup disk = s.Files[0];
    TRunArgs args;
    args.Folder = FDir / (std::string("library") + c.Sectors);
    TRun run = Backup(disk, FullAreas(s), args);
    if (!c.Reported) {
      EXPECT_EQ(run.Result, djrDone) << run.Error;
      continue;
    }
    EXPECT_EQ(run.Result, djrFailed);
    EXPECT_EQ(run.Error, std::string("Disk capacity reported by VixDiskLib (") + c.Reported +
                             ") differs from the VM configuration (2097152 B) of disk \"" + disk.DiskFileName + "\"");
    EXPECT_TRUE(FilesIn(args.Folder).empty());
  }
}

TEST_F(BackupVMDiskTest, RateLimitSleepsOnTheInjectedClock) {
  DiskSize(8192);
  TSnapshot s = Snapshot("limit");
  TFakeClock clock;
  // 4096 ms before the 32-bit counter wraps. The three sleeps add up to 6000 ms, so the wrap falls
  // into the third.
  clock.Now = 0xFFFFF000u;  // wraps during the run
  const std::vector<std::uint32_t>& sleeps = clock.Sleeps;
  FServer.SetClock(clock);
  FServer.KeepAliveIntervalMs = 3000;
  TFileForBackup disk = s.Files[0];
  TRunArgs args;
  args.Folder = FDir / "limit";
  args.LimitBps = 1 << 20;
  // Lines logged before the backup are left out of the count of keep-alives.
  const int logged = FLog.Count();
  TRun run = Backup(disk, FullAreas(s), args);
  ASSERT_EQ(run.Result, djrDone) << run.Error;
  // 2 MiB per buffer at 1 MiB/s, the clock moving only while asleep.
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{2000, 2000, 2000}));
  // The session is asked before the first read and again once the interval has passed.
  int keepAlives = 0;
  std::string line;
  for (int i = logged; FLog.GetMessage(i, line); ++i)
    keepAlives += line.find("KeepSessionaLive : ServerCurrentTime") != std::string::npos;
  // The reads start at 0, 2000, 4000 and 6000 ms. With an interval of 3000 the session is asked at
  // 0 and 4000; at 6000 just 2000 ms have passed since.
  EXPECT_EQ(keepAlives, 2);
}

TEST(BackupRateLimit, WaitsTheAverageRateInSlices) {
  struct TCase {
    std::int64_t Limit, Done;
    std::uint32_t Elapsed;
    int AbortAtReport;  // 0: never
    std::vector<std::uint32_t> Sleeps;
    int Reports;
    bool Result;
  };
  // 50000000 bytes at 1000000 a second should take 50000 ms. After 38000 ms, 12000 remain, slept
  // as 5000, 5000 and 2000, with a report after each slice that leaves time to wait. After 45000
  // ms a single slice is enough and nothing is reported. A limit of 0 or below never waits, and 10
  // bytes at 3 a second round down to 3333 ms.
  for (const TCase& c : std::vector<TCase>{
           {1000000, 50000000, 38000, 0, {5000, 5000, 2000}, 2, true},
           {1000000, 50000000, 50000, 0, {}, 0, true},
           {1000000, 50000000, 45000, 0, {5000}, 0, true},
           {1000000, 50000000, 60000, 0, {}, 0, true},
           {0, 50000000, 0, 0, {}, 0, true},
           {-5, 50000000, 0, 0, {}, 0, true},
           {1000000, 50000000, 38000, 1, {5000}, 1, false},
           {3, 10, 0, 0, {3333}, 0, true},
       }) {
    SCOPED_TRACE(std::to_string(c.Limit) + " " + std::to_string(c.Elapsed));
    TFakeClock clock;
    // 256 ms before the wrap, so every case with elapsed time crosses it, and the difference must
    // be taken in unsigned 32-bit arithmetic.
    clock.Now = 0xFFFFFF00u;
    const std::vector<std::uint32_t>& sleeps = clock.Sleeps;
    // The limiter takes its starting time here, so the clock is set before this line and moved on
    // after it.
    TBackupRateLimit limit(c.Limit, clock);
    clock.Now += c.Elapsed;
    int reports = 0;
    EXPECT_EQ(limit.Wait(c.Done, [&] { return ++reports == c.AbortAtReport; }), c.Result);
    EXPECT_EQ(sleeps, c.Sleeps);
    EXPECT_EQ(reports, c.Reports);
  }
}

TEST(BackupVMDisk, RefusesBeforeOpeningAnything) {
  TAppLogList log({}, true, {});
  TVMWServer server(&log);
  TTempFolder dir("diskbackup");
  struct TCase {
    std::string Folder;
    TDiskFileFormat Format;
    std::string Error;
  };
  // The server is unconnected in both cases, so the first error also shows that the folder is
  // checked before the connection.
  for (const TCase& c : std::vector<TCase>{
           {"", dfmQCOW2, "Destination folder for backup not specified"},
           {dir.Path(), dfmQCOW2, "VIX not connected"},
       }) {
    TFileForBackup disk;
    disk.DiskFileName = disk.RootDiskFileName = "[ds] vm/disk.vmdk";
    std::vector<std::string> created;
    TTransferTally tally;
    std::string error;
    TContainerOptions options;
    options.Format = c.Format;
    EXPECT_EQ(BackupVMDisk(server, bckkFull, c.Folder, "", {}, "", "", disk, TChangedDiskAreasList(Cluster), options, 0,
                           tally, created, error),
              djrFailed);
    EXPECT_EQ(error, c.Error);
  }
}
