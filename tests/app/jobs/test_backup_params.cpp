// The job's settings as the engine takes them.
#include <gtest/gtest.h>

#include "app/jobs/BackupParamsBuild.h"
#include "tests/app/jobs/JobConfigs.h"

// Runs BuildVMBackupParams on job configurations and checks the parameters it fills in or the
// error text it hands back. The tests start from RotationJob(), override the settings under test,
// build, and compare. Tables drive the size unit and disk format cases; refused jobs and plainly
// copied settings use one configuration changed step by step. The bool result decides what is
// looked at next: the message after a refusal, the parameters after a success.
TEST(BackupParams, MaxDiffSizeUnits) {
  struct TCase {
    const char* Unit;
    std::int32_t Value;
    bool Rotation;
    bool Ok;
    TMaxDiffIncrBackupSizeUnit ExpectedUnit;
    // Bytes for mdbsuByte, the bare percentage for mdbsuPercent. The 0 in refused rows is a
    // filler: the loop moves on before comparing it.
    std::int64_t Expected;
  };
  const std::int64_t MB = 1 << 20;
  // Units match whatever their case and surrounding blanks, so "mb " with 3 gives 3145728 bytes.
  // The TB limit comes from the signed 64-bit result: 8388607 is 2^23 - 1, and shifted by 40 bits
  // it gives 2^63 - 2^40, which fits, while one more gives 2^63, which does not.
  const std::vector<TCase> cases = {
      {"mb ", 3, true, true, mdbsuByte, 3 * MB},
      {"Mb", 3, true, true, mdbsuByte, 3 * MB},
      {"kB", 5, true, true, mdbsuByte, 5 * 1024},
      {" % ", 50, true, true, mdbsuPercent, 50},
      {"B", 7, true, true, mdbsuByte, 7},
      {"TB", 8388607, true, true, mdbsuByte, std::int64_t{8388607} << 40},  // the largest that fits
      {"TB", 8388608, true, false, mdbsuByte, 0},                           // 2^63 bytes
      {"TB", 2147483647, true, false, mdbsuByte, 0},
      {"PB", 1, true, false, mdbsuByte, 0},
      {"", 1, true, false, mdbsuByte, 0},
      {"PB", 9, false, true, mdbsuByte, 9},  // without rotation the unit is not read
  };
  for (const auto& c : cases) {
    TBackupConfig C = RotationJob();
    C.BackupsRotation = c.Rotation;
    C.MaxDiffSizeUnit = c.Unit;
    C.MaxDiffSizeValue = c.Value;
    TVMBackupParams P;
    std::string err;
    const bool ok = BuildVMBackupParams(C, P, err);
    EXPECT_EQ(ok, c.Ok) << c.Unit << " " << c.Value;
    if (!c.Ok) {
      // The message quotes the unit as configured and blames it even when the value overflows:
      // 8388608 with "TB" is reported as an invalid unit "TB".
      EXPECT_EQ(err, std::string("Invalid max. differential / incremental backup size unit \"") + c.Unit + "\"");
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(P.MaxDiffSizeUnit, c.ExpectedUnit) << c.Unit;
    EXPECT_EQ(P.MaxDiffSizeValue, c.Expected) << c.Unit;
  }
}

TEST(BackupParams, FormatsCompressionEncryption) {
  struct TExpect {
    TDiskFileFormat Full, Diff;
    std::int32_t FullLevel, DiffLevel;
    bool FullCrypted, DiffCrypted;
  };
  struct TCase {
    const char* Name;
    TBackupFileFormat Format;
    // Levels asked for, not those expected: the ESXi row asks for 5 on both sides and must get 0
    // on both.
    std::int32_t FullCompression, DiffCompression;
    // Splitting applies only to the VMDK row without compression. In the first row level 6 on the
    // full side also leaves the uncompressed diff side unsplit, and the ESXi and VHD rows ignore
    // the request.
    bool Split;
    const char* FullPass;
    const char* DiffPass;
    TExpect E;
  };
  const std::vector<TCase> cases = {
      {"VMDK compressed full only, split asked", bffVMDK, 6, 0, true, "", "",
       {dfmVMDK_Compressed, dfmVMDK_Growable, 6, 0, false, false}},
      {"VMDK split", bffVMDK, 0, 0, true, "", "", {dfmVMDK_GrowableSplit, dfmVMDK_GrowableSplit, 0, 0, false, false}},
      {"VMDK", bffVMDK, 0, 0, false, "", "", {dfmVMDK_Growable, dfmVMDK_Growable, 0, 0, false, false}},
      {"VMDK diff compressed", bffVMDK, 0, 9, false, "", "", {dfmVMDK_Growable, dfmVMDK_Compressed, 0, 9, false, false}},
      {"ESXi", bffVMDK_ESX, 5, 5, true, "", "", {dfmVMDK_Growable_ESX, dfmVMDK_Growable_ESX, 0, 0, false, false}},
      {"VHD", bffVHD, 0, 0, true, "", "", {dfmVHD_Growable, dfmVHD_Growable, 0, 0, false, false}},
      {"QCOW2 compressed", bffQCOW2, 1, 2, false, "", "", {dfmQCOW2, dfmQCOW2, 1, 2, false, false}},
      {"QCOW2 full encrypted", bffQCOW2, 0, 0, false, "pw", "", {dfmQCOW2, dfmQCOW2, 0, 0, true, false}},
      {"QCOW2 both encrypted", bffQCOW2, 0, 0, false, "pw", "pw2", {dfmQCOW2, dfmQCOW2, 0, 0, true, true}},
  };
  for (const auto& c : cases) {
    TBackupConfig C = RotationJob();
    C.DiskFileFormat = c.Format;
    C.FullCompression = c.FullCompression;
    C.DiffCompression = c.DiffCompression;
    C.LimitFileSizeTo2GB = c.Split;
    // The cipher is set even in rows without a password, so the checks below can see that an
    // unencrypted full side comes out with both password and cipher empty.
    C.FullDiskEnc = {c.FullPass, "aes-xts-plain64", "sha256"};
    C.DiffDiskEnc = {c.DiffPass, "", ""};
    TVMBackupParams P;
    std::string err;
    // A refusal ends the whole test here, since the comparisons below would read parameters that
    // were not built.
    ASSERT_TRUE(BuildVMBackupParams(C, P, err)) << c.Name << ": " << err;
    EXPECT_EQ(P.FullFileFormat, c.E.Full) << c.Name;
    EXPECT_EQ(P.DiffFileFormat, c.E.Diff) << c.Name;
    EXPECT_EQ(P.FullCompressionLevel, c.E.FullLevel) << c.Name;
    EXPECT_EQ(P.DiffCompressionLevel, c.E.DiffLevel) << c.Name;
    EXPECT_EQ(P.FullCompressed, c.E.FullLevel > 0) << c.Name;
    EXPECT_EQ(P.DiffCompressed, c.E.DiffLevel > 0) << c.Name;
    EXPECT_EQ(P.FullCrypted, c.E.FullCrypted) << c.Name;
    EXPECT_EQ(P.DiffCrypted, c.E.DiffCrypted) << c.Name;
    EXPECT_EQ(P.FullDiskEnc.Password, c.E.FullCrypted ? c.FullPass : "") << c.Name;
    EXPECT_EQ(P.FullDiskEnc.Cipher, c.E.FullCrypted ? "aes-xts-plain64" : "") << c.Name;
    EXPECT_EQ(P.DiffDiskEnc.Password, c.E.DiffCrypted ? c.DiffPass : "") << c.Name;
  }
}

TEST(BackupParams, RefusedJobs) {
  TBackupConfig C = RotationJob();
  C.DiskFileFormat = bffQCOW2;
  // Neither side is both compressed and encrypted: the diff side has level 4 and no password, the
  // full side a password and level 0. The refusal therefore weighs the two sides together.
  C.FullCompression = 0;
  C.DiffCompression = 4;
  C.DiffDiskEnc.Password = "";  // the full side's password alone is enough to refuse
  TVMBackupParams P;
  std::string err;
  EXPECT_FALSE(BuildVMBackupParams(C, P, err));
  EXPECT_EQ(err, "QCOW2 backup files can't be both compressed and encrypted");

  // A fresh job drops the QCOW2 settings above, while err is reused and must be overwritten by the
  // new message.
  C = RotationJob();
  C.DiskFileFormat = bffRAW;
  EXPECT_FALSE(BuildVMBackupParams(C, P, err));
  EXPECT_EQ(err, "Unknown disk file format");
}

TEST(BackupParams, CopiedSettingsAndLimits) {
  TBackupConfig C = RotationJob();
  C.BackupsFolder.Expanded = "/exp/backups";
  C.OffsiteTransportPath.Expanded = "/exp/transport";
  C.TransferLimitValue = 2;
  C.TransferLimitUnit = tluMBps;
  // With this scope only the diff side is limited: 2 MB/s becomes 2097152 bytes per second there,
  // and the full side stays at 0.
  C.TransferLimitScope = tlsDiffIncr;
  TVMBackupParams P;
  std::string err;
  ASSERT_TRUE(BuildVMBackupParams(C, P, err)) << err;
  EXPECT_EQ(P.FullTransferLimitBps_x64, 0);
  EXPECT_EQ(P.DiffTransferLimitBps_x64, 2 * 1048576);
  EXPECT_EQ(P.BackupsFolder, "/exp/backups");
  EXPECT_EQ(P.FullBackupsFolderOriginal, C.FullBackupsFolder.Original);
  EXPECT_EQ(P.FullBackupsFolderExpanded, C.FullBackupsFolder.Expanded);
  EXPECT_EQ(P.OffsiteTransportPathOriginal, C.OffsiteTransportPath.Original);
  EXPECT_EQ(P.OffsiteTransportPathExpanded, "/exp/transport");
  EXPECT_EQ(P.OffsiteDiffStorage.Folder, C.OffsiteDiffStorage.Folder);
  // This value and IncrementalBkp below are not set in this test; they come from RotationJob(), so
  // changing that helper's defaults changes what must be expected here.
  EXPECT_EQ(P.FBFolderNotAvailAct, fbfnaaCreateDiff);
  EXPECT_EQ(P.BR_Full, C.BR_Full);
  EXPECT_TRUE(P.IncrementalBkp);
  C.TransferLimitScope = tlsAll;
  ASSERT_TRUE(BuildVMBackupParams(C, P, err)) << err;
  EXPECT_EQ(P.FullTransferLimitBps_x64, 2 * 1048576);
  EXPECT_EQ(P.DiffTransferLimitBps_x64, 2 * 1048576);
}
