// Backups of a test-host VM in every container format: a full backup, then a differential and
// two incremental ones after writes into the live disk, each chain equal to the data its
// snapshot froze.
#include <gtest/gtest.h>

#include <filesystem>

#include "BackupVMHost.h"
#include "engine/URLPath.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestHostControl.h"

namespace fs = std::filesystem;

namespace {

struct TFormatCase {
  const char* Name;
  TDiskFileFormat Format;
  bool Compressed = false;
  bool Crypted = false;
  std::int64_t DiskKB = 0;  // > 0: every disk gets this capacity
};

std::ostream& operator<<(std::ostream& os, const TFormatCase& c) { return os << c.Name; }

TVMBackupParams RotatedParams(const std::string& AFolder, const TFormatCase& c) {
  TVMBackupParams p = BackupParams(AFolder, true, 2, 5, c.Format);
  p.FullCompressed = p.DiffCompressed = c.Compressed;
  p.FullCompressionLevel = p.DiffCompressionLevel = c.Compressed ? 6 : 0;
  p.FullCrypted = p.DiffCrypted = c.Crypted;
  p.FullDiskEnc = p.DiffDiskEnc = TDiskEncryption{c.Crypted ? "pass word" : "", c.Crypted ? "aes-xts-plain64" : "",
                                                  c.Crypted ? "sha256" : ""};
  p.IfOVFDescRetrievingFail = lmkError;
  return p;
}

class BackupVMFormats : public ::testing::TestWithParam<TFormatCase> {};

}  // namespace

TEST_P(BackupVMFormats, FullDifferentialAndIncrementalChainsHoldTheFrozenData) {
  const TFormatCase& c = GetParam();
  TBackupVMHost h(c.DiskKB);
  TTempFolder backups;
  const TVMBackupParams params = RotatedParams(backups.Path(), c);

  struct TRun {
    TBackupType Type;
    int Day;
    TBackupKind Kind;
    int Layers;  // containers in the chain
  };
  std::string fullFolder;
  int seed = 1;
  for (const TRun& run : {TRun{bcktFull, 1, bckkFull, 1}, TRun{bcktDiff, 2, bckkDiff, 2},
                          TRun{bcktIncr, 3, bckkIncr, 2}, TRun{bcktIncr, 4, bckkIncr, 3}}) {
    SCOPED_TRACE("day " + std::to_string(run.Day));
    const TBackupVMOutcome out = h.Backup(params, run.Type, TDateTime::Encode(2026, 12, run.Day, 22, 5, 9));
    ASSERT_EQ(out.Result, 0) << out.Error;
    EXPECT_EQ(out.Error, "");
    EXPECT_EQ(out.Details.BackupKind, run.Kind);
    EXPECT_EQ(out.DiskBackupFolder, out.BackupFolder);
    if (run.Kind == bckkFull) fullFolder = out.BackupFolder;
    if (run.Type == bcktDiff) {
      EXPECT_EQ(out.Details.ParentFolder, fullFolder);
    }
    for (std::size_t d = 0; d < h.VM.DisksInfo.size(); ++d) {
      const std::string top = TBackupVMHost::BackupFile(out.DiskBackupFolder, d);
      ASSERT_NE(top, "") << out.DiskBackupFolder;
      EXPECT_EQ(CompareChain(top, h.FrozenDataFile(d), c.Crypted ? "pass word" : "", run.Layers), "") << top;
    }
    // The ".vmx" and ".vmxf" copies hold what the host keeps beside the disks, byte for byte:
    // the configuration as the snapshot left it, change tracking on and the disk writing to the
    // snapshot's delta.
    const fs::path hostVmx = h.LocalPath(h.VM.VMPath);
    const std::string vmx = ReadWholeFile(out.BackupFolder + "/" + hostVmx.filename().string());
    EXPECT_EQ(vmx, ReadWholeFile(hostVmx));
    const std::string vmxf = hostVmx.stem().string() + ".vmxf";
    EXPECT_EQ(ReadWholeFile(out.BackupFolder + "/" + vmxf), ReadWholeFile(hostVmx.parent_path() / vmxf));
    const std::string disk = fs::path(h.VM.DisksInfo.at(0).RootFileName).stem().string();
    for (const std::string& line :
         {"displayName = \"" + h.VM.VMName + "\"", "scsi0:0.fileName = \"" + disk + "-00000" + std::to_string(run.Day) +
                                                      ".vmdk\"",
          std::string("ctkEnabled = \"TRUE\""), std::string("scsi0:0.ctkEnabled = \"TRUE\""),
          "extendedConfigFile = \"" + vmxf + "\""})
      EXPECT_NE(vmx.find("\n" + line + "\n"), std::string::npos) << line << "\n" << vmx;
    const std::string ovf = out.BackupFolder + "/" + h.VM.VMName + ".ovf";
    std::string text;
    EXPECT_EQ(RunProcess({"xmllint", "--noout", ovf}, &text), 0) << text;
    // Its file reference names the backup's disk file.
    const std::string href =
        "ovf:href=\"" + EncodeOVFHref(fs::path(TBackupVMHost::BackupFile(out.DiskBackupFolder, 0)).filename().string());
    EXPECT_NE(ReadWholeFile(ovf).find(href), std::string::npos) << href;
    EXPECT_TRUE(h.OwnSnapshots().empty());
    for (std::size_t d = 0; d < h.VM.DisksInfo.size(); ++d) h.ChangeLiveDisk(d, static_cast<std::uint32_t>(seed++), 12);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, BackupVMFormats,
    ::testing::Values(TFormatCase{"VMDK_Growable", dfmVMDK_Growable}, TFormatCase{"VMDK_GrowableSplit", dfmVMDK_GrowableSplit},
                      TFormatCase{"VMDK_Compressed", dfmVMDK_Compressed},
                      TFormatCase{"VMDK_StreamOptimized", dfmVMDK_StreamOptimized},
                      TFormatCase{"VMDK_Growable_ESX", dfmVMDK_Growable_ESX}, TFormatCase{"VMDK_Prealloc", dfmVMDK_Prealloc},
                      TFormatCase{"VMDK_PreallocSplit", dfmVMDK_PreallocSplit},
                      TFormatCase{"VMDK_Prealloc_ESX", dfmVMDK_Prealloc_ESX}, TFormatCase{"QCOW2", dfmQCOW2},
                      TFormatCase{"QCOW2_Compressed", dfmQCOW2, true},
                      TFormatCase{"QCOW2_Encrypted", dfmQCOW2, false, true},
                      // Dynamic VHDs take whole 2 MiB blocks only; the others also a size off the
                      // 64 KiB grid.
                      TFormatCase{"VHD_Growable", dfmVHD_Growable, false, false, 4096},
                      TFormatCase{"VHD_Prealloc", dfmVHD_Prealloc, false, false, 4096},
                      TFormatCase{"QCOW2_OffGrid", dfmQCOW2, true, false, 1001},
                      TFormatCase{"VMDK_StreamOptimized_OffGrid", dfmVMDK_StreamOptimized, false, false, 1001}),
    [](const ::testing::TestParamInfo<TFormatCase>& i) { return std::string(i.param.Name); });

// A backup switches change tracking on where the host supports it, and leaves a VM of a host
// without it as it is; the stored ".vmx" shows which.
TEST(BackupVMChangeTracking, SwitchedOnOnlyWhereTheHostSupportsIt) {
  for (const bool supported : {true, false}) {
    SCOPED_TRACE(supported);
    TBackupVMHost h;
    if (!supported) {
      TestHostControl(h.Host, "capabilities?esx=false", true);
      h.VM = FirstTestHostVM(h.Server);
      for (TVMDiskInfo& disk : h.VM.DisksInfo) disk.DoBackup = true;
    }
    ASSERT_EQ(h.VM.changeTrackingSupported, supported);
    ASSERT_FALSE(h.VM.changeTrackingEnabled);
    TTempFolder backups;
    const TBackupVMOutcome out =
        h.Backup(BackupParams(backups.Path(), false, 0, 0, dfmQCOW2), bcktFull, TDateTime::Encode(2026, 12, 1, 22, 5));
    ASSERT_EQ(out.Result, 0) << out.Error;
    TVMInfo after;
    TVMBackupSnapshots own;
    std::string error;
    ASSERT_TRUE(h.Server.GetVMInfo(h.VM.Text, h.VM.Type_, after, own, error)) << error;
    EXPECT_EQ(after.changeTrackingEnabled, supported);
    const std::string vmx = ReadWholeFile(out.BackupFolder + "/" + fs::path(h.LocalPath(h.VM.VMPath)).filename().string());
    EXPECT_NE(vmx.find("displayName = \""), std::string::npos) << vmx;
    EXPECT_EQ(vmx.find("ctkEnabled = \"TRUE\"") != std::string::npos, supported) << vmx;
  }
}
