// The conversion job over a stored backup of three disks: per-disk results, Stop, folders, and
// the ".vmx"/OVF step that never replaces the backup's own files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <pugixml.hpp>

#include "app/jobs/ConvertThread.h"
#include "tests/app/jobs/StoredBackupJob.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using jobtest::TRecordingLog;

namespace {
// Drives whole conversion runs over a small stored backup in a temporary folder and compares the
// results, the log and the files left behind. Each test builds a job, points its disks at target
// folders with SetTargets, alters what it is about and hands it to TConvertRun, which runs the
// job's thread to its end and copies out the outcome. The captions reported on the way are also
// where Stop is answered. DiskSize comes to 266240 bytes: four full clusters of 65536 and 4096
// bytes of a fifth.
constexpr std::int64_t DiskSize = 4 * 65536 + 4096;  // a partial last cluster

// One run with its log and captions. The caption callback holds a pointer to this object, so the
// object has to outlive the thread, which is local to Run.
struct TConvertRun {
  TRecordingLog Log;
  std::vector<std::string> Titles;
  int AbortAtDisk = 0;  // the caption of this disk (1-based) answers Stop

  // Waits at most 3000 slices of 100 ms, about five minutes, and reads the outcome only once the
  // thread has ended. On a timeout the assertion leaves this method alone: the caller goes on with
  // its own starting values, such as code -1.
  void Run(const TRestoreConfig& AJob, TVMDiskConversionResultArray& AResults, std::int32_t& ACode,
           std::string& AError) {
    TConvertThread thread(&Log, AJob, {}, [this](const std::string& ALong, const std::string&, bool& AAborted) {
      Titles.push_back(ALong);
      // AbortAtDisk 0 never stops. The " of" after the number keeps disk 1 from matching "Disk 10
      // of".
      if (AbortAtDisk && ALong.starts_with("Disk " + std::to_string(AbortAtDisk) + " of")) AAborted = true;
    });
    thread.Start();
    // The window's wait: 100 ms slices, bounded.
    int slices = 0;
    while (!thread.WaitFor(100)) ASSERT_LT(++slices, 3000) << "conversion never ended";
    AResults = thread.Results();
    ACode = thread.MainResultCode();
    AError = thread.MainErrorDesc();
  }
};

// AFolders needs an entry for every disk, as it is indexed without a check. The names end in
// ".vmdk" whatever the format, and the job swaps the extension: "out0.vmdk" comes out as
// "out0.qcow2" for bffQCOW2.
void SetTargets(TRestoreConfig& AJob, const std::vector<std::string>& AFolders, TBackupFileFormat AFormat) {
  for (std::size_t i = 0; i < AJob.DiskInfo.size(); ++i) {
    AJob.DiskInfo[i].DestFolder = AFolders[i];
    AJob.DiskInfo[i].DestName = "out" + std::to_string(i) + ".vmdk";
    AJob.DiskInfo[i].ConversionSettings.DiskFileFormat = AFormat;
  }
}

// A file that does not load is reported here and gives an empty list, because pugixml answers
// lookups below a missing node with empty nodes.
std::vector<std::string> OVFHrefs(const std::string& AFile) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(AFile.c_str())) << AFile;
  std::vector<std::string> hrefs;
  for (pugi::xml_node f : doc.child("Envelope").child("References").children("File"))
    hrefs.push_back(f.attribute("ovf:href").value());
  return hrefs;
}

TEST(ConvertThread, StopAtTheSecondDiskStillCopiesTheVMXAndNamesTheFirstDiskInTheOVF) {
  TTempFolder dir("bgconv");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 3, DiskSize);
  SetTargets(job, {dir / "out", dir / "out", dir / "out"}, bffQCOW2);
  job.OutputFolder = dir / "vmout/";
  job.RestoreVMX = job.RestoreOVF = true;

  TConvertRun run;
  // Disk 1 is finished, disk 2 is stopped at its caption and disk 3 is never reached, which gives
  // the results 0, 1 and -1.
  run.AbortAtDisk = 2;
  TVMDiskConversionResultArray results;
  std::int32_t code = -1;
  std::string error;
  run.Run(job, results, code, error);

  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, "Aborted");
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].ConversionResult, 0);
  EXPECT_EQ(results[1].ConversionResult, 1);
  EXPECT_EQ(results[1].ConversionErrorDesc, "Aborted");
  EXPECT_EQ(results[2].ConversionResult, -1);
  // Captions carry the stored file names, not the target names, and there is none for the third
  // disk.
  EXPECT_EQ(run.Titles, (std::vector<std::string>{"Disk 1 of 3 : vm.qcow2", "Disk 2 of 3 : vm_1.qcow2"}));

  const std::string first = dir / "out/out0.qcow2";
  EXPECT_EQ(results[0].ResultFileName, first);
  EXPECT_EQ(results[0].SourceFileName, dir / "backup/vm.qcow2");
  EXPECT_EQ(results[0].ResultDiskSize, static_cast<std::int64_t>(fs::file_size(first)));
  EXPECT_FALSE(results[0].ResultDiskOVFFormat.empty());
  std::string out;
  // Compares the contents of the two disks, not the bytes of their files, which may be laid out
  // differently; 0 means identical.
  EXPECT_EQ(QemuImgCompare({dir / "backup/vm.qcow2", first}, &out), 0) << out;
  // The stopped disk leaves no output file behind.
  EXPECT_FALSE(fs::exists(dir / "out/out1.qcow2"));

  EXPECT_EQ(ReadWholeFile(dir / "vmout/vm.vmx"), ReadWholeFile(dir / "backup/vm.vmx"));
  EXPECT_EQ(ReadWholeFile(dir / "vmout/vm.vmxf"), ReadWholeFile(dir / "backup/vm.vmxf"));
  // Only the finished disk is referenced, so the OVF does not point at files that were never made.
  EXPECT_EQ(OVFHrefs(dir / "vmout/vm.ovf"), (std::vector<std::string>{"file://" + first}));
  EXPECT_GE(run.Log.Find("Conversion aborted"), 0) << run.Log.All();
  // The "/" binds before the "+", so the folder is joined to the whole rest of the text, closing
  // quote and "save OK" included.
  EXPECT_GE(run.Log.Find("OVF file \"" + dir / "vmout/vm.ovf\" save OK"), 0) << run.Log.All();
}
// Local paths are case-sensitive: "A" and "a" are two folders, both made. Every disk gets its
// own result; the raw format never gets a mountable disk.
TEST(ConvertThread, FoldersDifferingInCaseAreBothMade) {
  TTempFolder dir("bgconv");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 3, DiskSize);
  // The third folder is the first one with a slash at its end. Both disks land in "out/A" and are
  // kept apart by their names.
  SetTargets(job, {dir / "out/A", dir / "out/a", dir / "out/A/"}, bffVMDK);
  // Has to follow SetTargets, which gives all disks the same format.
  job.DiskInfo[2].ConversionSettings.DiskFileFormat = bffRAW;
  job.CreateMountableEmptyDisk = true;

  TConvertRun run;
  TVMDiskConversionResultArray results;
  std::int32_t code = -1;
  std::string error;
  run.Run(job, results, code, error);
  ASSERT_EQ(code, 0) << error << "\n" << run.Log.All();
  EXPECT_EQ(error, "");
  const std::vector<std::string> expected = {dir / "out/A/out0.vmdk", dir / "out/a/out1.vmdk",
                                             dir / "out/A/out2.img"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].ConversionResult, 0);
    EXPECT_EQ(results[i].ResultFileName, expected[i]);
    EXPECT_TRUE(fs::exists(expected[i]));
    // The reported size may count more than the named file, so the length of that file is only a
    // lower bound.
    EXPECT_GE(results[i].ResultDiskSize, static_cast<std::int64_t>(fs::file_size(expected[i])));
  }
  EXPECT_TRUE(results[0].Options.MountableDisk);
  EXPECT_FALSE(results[2].Options.MountableDisk);
  EXPECT_EQ(results[2].Options.Format, dfmRAW);
  // A raw image has no header or tables, so its length is exactly the disk's 266240 bytes, the
  // partial cluster included.
  EXPECT_EQ(fs::file_size(expected[2]), static_cast<std::uintmax_t>(DiskSize));
  // Neither ".vmx" nor OVF was asked for: no output folder is needed.
  EXPECT_EQ(run.Log.Find("VMX file"), -1);
}

// The ".vmx" and OVF steps never replace the backup's own files: into the backup folder the
// ".vmx" is already there and the backup's OVF stays as stored.
TEST(ConvertThread, VMFilesNeverReplaceTheBackupsOwn) {
  TTempFolder dir("bgconv");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 1, DiskSize);
  SetTargets(job, {dir / "out"}, bffQCOW2);
  job.OutputFolder = dir / "backup";
  job.RestoreVMX = job.RestoreOVF = true;
  // Read before the run, so that the comparison afterwards shows any change to the stored file.
  const std::string storedOVF = ReadWholeFile(dir / "backup/vm.ovf");

  TConvertRun run;
  TVMDiskConversionResultArray results;
  std::int32_t code = -1;
  std::string error;
  run.Run(job, results, code, error);
  // The OVF that could not be saved is only logged; the disks were converted, so the run still
  // ends with 0.
  EXPECT_EQ(code, 0) << error;
  EXPECT_EQ(ReadWholeFile(dir / "backup/vm.ovf"), storedOVF);
  EXPECT_GE(run.Log.Find("Saving OVF file \"" + dir / "backup/vm.ovf\" fail : "), 0) << run.Log.All();
  // Source and target are the same file here, which counts as saved.
  EXPECT_GE(run.Log.Find("VMX file \"" + dir / "backup/vm.vmx\" save OK"), 0) << run.Log.All();
}

// A link at the output's ".vmx" name to the backup's own ".vmx" is no saved copy of it.
TEST(ConvertThread, ALinkToTheBackupsVmxIsNoSavedCopy) {
  TTempFolder dir("bgconv");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 1, DiskSize);
  SetTargets(job, {dir / "out"}, bffQCOW2);
  job.OutputFolder = dir / "vmout";
  job.RestoreVMX = true;
  fs::create_directories(dir / "vmout");
  // Writing through this link would land in the backup's own ".vmx", while the output folder would
  // still hold no file of its own.
  fs::create_symlink(dir / "backup/vm.vmx", dir / "vmout/vm.vmx");
  const std::string storedVmx = ReadWholeFile(dir / "backup/vm.vmx");

  TConvertRun run;
  TVMDiskConversionResultArray results;
  std::int32_t code = -1;
  std::string error;
  run.Run(job, results, code, error);
  EXPECT_EQ(run.Log.Find("VMX file \"" + dir / "vmout/vm.vmx\" save OK"), -1) << run.Log.All();
  EXPECT_GE(run.Log.Find("Saving VMX file \"" + dir / "vmout/vm.vmx\" fail : "), 0) << run.Log.All();
  // Looks at the link itself without following it: the job neither removed it nor put a file in
  // its place.
  EXPECT_TRUE(fs::is_symlink(dir / "vmout/vm.vmx"));
  EXPECT_EQ(ReadWholeFile(dir / "backup/vm.vmx"), storedVmx);
}

// Three cases spoil the second disk only. The first disk must still stay at -1, which shows that
// the whole job is checked before any disk is begun.
TEST(ConvertThread, RefusalsEndTheRunBeforeAnyDisk) {
  TTempFolder dir("bgconv");
  const TRestoreConfig stored = jobtest::StoredBackupJob(dir / "backup", 2, DiskSize);
  struct TCase {
    const char* Name;
    std::function<void(TRestoreConfig&)> Change;
    std::string Error;
    std::int32_t DiskResult;  // of the second disk
  } cases[] = {
      {"no output folder", [](TRestoreConfig& j) { j.RestoreOVF = true; j.OutputFolder = "/"; },
       "Undefined output folder", -1},
      {"no disk name", [](TRestoreConfig& j) { j.DiskInfo[1].DestName.clear(); }, "Undefined disk name", 2},
      {"unknown format", [](TRestoreConfig& j) { j.DiskInfo[1].ConversionSettings.DiskFileFormat = bffUnknown; },
       "Unknown disk file format", 2},
      {"no reader", [](TRestoreConfig& j) { j.DiskInfo[1].Disk.clear(); }, "Source disk is not initialized", 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRestoreConfig job = stored;
    SetTargets(job, {dir / c.Name, dir / c.Name}, bffVHD);
    // Runs after SetTargets, which would otherwise put back the name and the format that two of
    // the cases take away.
    c.Change(job);
    TConvertRun run;
    TVMDiskConversionResultArray results;
    std::int32_t code = -1;
    std::string error;
    run.Run(job, results, code, error);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(error, c.Error);
    EXPECT_EQ(results[0].ConversionResult, -1);
    // A missing output folder is a fault of the job, not of a disk, so there the second disk stays
    // at -1 as well; the other cases mark it with 2.
    EXPECT_EQ(results[1].ConversionResult, c.DiskResult);
    EXPECT_EQ(run.Log.Find("Started conversion"), -1);
  }
}

// A ".vmx" name that could leave the output folder skips the step.
TEST(ConvertThread, UnsafeVMXNameSkipsTheVMFiles) {
  TTempFolder dir("bgconv");
  TRestoreConfig job = jobtest::StoredBackupJob(dir / "backup", 1, DiskSize);
  SetTargets(job, {dir / "out"}, bffQCOW2);
  // The part after the last slash is what names the ".vmx". Here it is "..", which as a path would
  // lead to the parent of the output folder.
  job.BackupDetails.VMInfo.VMPath = "[ds1] vm/..";
  job.OutputFolder = dir / "vmout";
  job.RestoreVMX = job.RestoreOVF = true;
  TConvertRun run;
  TVMDiskConversionResultArray results;
  std::int32_t code = -1;
  std::string error;
  run.Run(job, results, code, error);
  // Skipping the VM files does not fail the run, as the disk itself was converted.
  EXPECT_EQ(code, 0) << error;
  EXPECT_GE(run.Log.Find("Invalid file name \"..\""), 0) << run.Log.All();
  // This call throws for a missing folder, so the output folder must exist and hold neither a
  // ".vmx" nor an OVF.
  EXPECT_TRUE(fs::is_empty(dir / "vmout"));
}
}  // namespace
