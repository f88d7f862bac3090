/*
 * Exercises the job settings records and the conversions around them: clearing and default filling
 * of a backup configuration, transfer limits turned into bytes per second, text codes for units
 * and log kinds, and the release of disk readers held by a restore configuration. Records are
 * first filled with other values, so that a checked field which clearing leaves untouched shows
 * up. The name tables are also read back through their parsers, which ties array order to
 * enumerator value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "records/BackupConfig.h"
#include "records/RestoreConfig.h"
#include "records/TransferLimits.h"

TEST(BackupConfig, ClearAndDefaultStates) {
  TBackupConfig c;
  c.vCenterPass = "pw";
  c.BackupsFolder = {"/b", "/b"};
  c.OffsiteFullStorage.Port = 22;
  c.FullDiskEnc.Password = "k";
  c.BackupVM.resize(2);
  c.AutoPurgeFullBackupsFolder = false;
  c.IfOVFDescRetrievingFail = lmkError;
  c.TransferLimitUnit = tluGbitps;
  ClearBackupConfig(c);
  EXPECT_TRUE(c.vCenterPass.empty() && c.BackupsFolder.Original.empty() &&
              c.FullDiskEnc.Password.empty() && c.BackupVM.empty());
  EXPECT_EQ(c.OffsiteFullStorage.Port, -1);
  // Clearing gives 0 here; the 3 expected further down comes only from DefaultBackupConfig.
  EXPECT_EQ(c.BR_Full, 0);
  EXPECT_TRUE(c.MaxDiffSizeUnit.empty());
  EXPECT_TRUE(c.AutoPurgeFullBackupsFolder);
  EXPECT_EQ(c.IfOVFDescRetrievingFail, lmkWarning);
  EXPECT_EQ(c.TransferLimitUnit, tluMBps);
  EXPECT_FALSE(c.QuiescedSnapshots);

  // Set again so that the next call must drop old values as well as fill in defaults.
  c.vCenterAddr = "host";
  DefaultBackupConfig(c);
  EXPECT_TRUE(c.vCenterAddr.empty());
  EXPECT_EQ(c.BR_Full, 3);
  EXPECT_EQ(c.BR_Diff, 4);
  EXPECT_EQ(c.BR_Months, 2);
  EXPECT_EQ(c.BR_MonthDay, 15);
  EXPECT_EQ(c.MaxDiffSizeValue, 50);
  EXPECT_EQ(c.MaxDiffSizeUnit, "%");
  EXPECT_EQ(c.OffsiteTransPathFullCnt, 1);
  EXPECT_TRUE(c.CreateMountableEmptyDisk && c.QuiescedSnapshots && c.AutoPurgeFullBackupsFolder);
  EXPECT_EQ(c.DiskFileFormat, bffUnknown);
  EXPECT_EQ(c.TransferLimitScope, tlsAll);
}

TEST(TransferLimits, BytesPerSecond) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Bit units count in thousands with nine bits to the byte, multiplied before dividing: 1 kbit/s
  // gives 1000 / 9 = 111, and 9 kbit/s gives exactly 1000. Byte units go in steps of 1024, so 3
  // kB/s is 3072. The unit number 9 matches no conversion and returns its 77 unchanged.
  struct Case {
    std::int64_t value;
    TTransferLimitUnit unit;
    std::int64_t bps;
  } cases[] = {
      {9, tlukbitps, 1000},
      {1, tlukbitps, 111},
      {-9, tlukbitps, -1000},
      {-1, tlukbitps, -111},  // truncates toward zero
      {3, tlukBps, 3072},
      {2, tluMBps, 2097152},
      {1, tluGBps, 1073741824},
      {9, tluMbitps, 1000000},
      {1, tluGbitps, 111111111},
      {0, tluGbitps, 0},
      {77, static_cast<TTransferLimitUnit>(9), 77},
      {kMax / 2, tluGBps, kMax},  // saturates instead of wrapping
  };
  for (const auto& c : cases)
    EXPECT_EQ(TransferLimitToBytesPerSec(c.value, c.unit), c.bps) << c.value << " " << int(c.unit);
}

TEST(TransferLimits, UnitAndLogKindCodes) {
  struct UnitCase {
    const char* text;
    bool ok;
    TTransferLimitUnit unit;
  } units[] = {
      {"kB/s", true, tlukBps},   {" MB/s ", true, tluMBps},  {"gb/s", true, tluGBps},
      {"KBIT/S", true, tlukbitps}, {" mbit/s ", true, tluMbitps}, {"Gbit/s", true, tluGbitps},
      {"MB", false, tluGBps},    {"", false, tluGBps},      {"M B/s", false, tluGBps},
  };
  for (const auto& c : units) {
    // A refused text must leave the variable alone, so the false rows expect this starting value
    // back. For the "gb/s" row only the return value tells success from refusal.
    TTransferLimitUnit u = tluGBps;
    EXPECT_EQ(StrToTransferLimitUnit(c.text, u), c.ok) << c.text;
    EXPECT_EQ(u, c.unit) << c.text;
  }
  struct KindCase {
    const char* text;
    bool ok;
    TLogMessageKind kind;
  } kinds[] = {
      {"NL", true, lmkNone}, {" li", true, lmkInfo}, {"lw ", true, lmkWarning},
      {"Le", true, lmkError}, {"LX", false, lmkInfo}, {"", false, lmkInfo},
  };
  for (const auto& c : kinds) {
    TLogMessageKind k = lmkInfo;
    EXPECT_EQ(StrToLogMessageKind(c.text, k), c.ok) << c.text;
    EXPECT_EQ(k, c.kind) << c.text;
  }
  // What is written reads back as the same member.
  for (std::size_t i = 0; i < TransferLimitUnitNames.size(); ++i) {
    // The loop takes a name's position as its enumerator value, so names and enumeration have to
    // be reordered together.
    TTransferLimitUnit u = tlukBps;
    ASSERT_TRUE(StrToTransferLimitUnit(TransferLimitUnitNames[i], u));
    EXPECT_EQ(u, static_cast<TTransferLimitUnit>(i));
  }
  for (std::size_t i = 0; i < LogMessageKindNames.size(); ++i) {
    TLogMessageKind k = lmkNone;
    ASSERT_TRUE(StrToLogMessageKind(LogMessageKindNames[i], k));
    EXPECT_EQ(k, static_cast<TLogMessageKind>(i));
  }
}

namespace {

// Stands for an opened reader: the record never looks inside, so a counting deleter on a
// token address shows when a reader would be freed.
std::shared_ptr<TReadVirtualDisk> CountedReader(int& token, int& freed) {
  // The deleter keeps a reference to freed, so that counter has to outlive all copies of the
  // pointer. It must not delete the token, which is a local variable of the caller.
  return std::shared_ptr<TReadVirtualDisk>(reinterpret_cast<TReadVirtualDisk*>(&token),
                                           [&freed](TReadVirtualDisk*) { ++freed; });
}

}  // namespace

TEST(RestoreConfig, ClearFreesOnlyHeldReadersAndResetsAll) {
  int tokens[3], freed = 0;
  TRestoreConfig c;
  c.RestoreToESX = true;
  c.vCenterPass = "pw";
  c.VMStorage.DSName = "ds1";
  c.VMStorage.FreeSize_x64 = 5;
  c.NotRestoredDisksCount = 2;
  c.BackupDetails.BackupKind = bckkIncr;
  c.BackupDetails.VMInfo.VMName = "web";
  c.DiskInfo.resize(2);
  // Null entries stand among the held readers and run no deleter, so the expected 3 is made up of
  // two readers on the first disk and one on the second.
  c.DiskInfo[0].Disk = {CountedReader(tokens[0], freed), nullptr, CountedReader(tokens[1], freed)};
  c.DiskInfo[1].Disk = {nullptr, CountedReader(tokens[2], freed)};
  ClearRestoreConfig(c);
  EXPECT_EQ(freed, 3);
  EXPECT_TRUE(c.DiskInfo.empty());
  EXPECT_FALSE(c.RestoreToESX);
  EXPECT_TRUE(c.vCenterPass.empty() && c.VMStorage.DSName.empty() &&
              c.BackupDetails.VMInfo.VMName.empty());
  EXPECT_EQ(c.VMStorage.FreeSize_x64, 0);
  EXPECT_EQ(c.NotRestoredDisksCount, 0);
  EXPECT_EQ(c.BackupDetails.BackupKind, bckkUnknown);
}

TEST(RestoreConfig, CopiesShareReadersUntilTheLastCopyIsCleared) {
  int token, freed = 0;
  TRestoreConfig wizard;
  wizard.DiskInfo.resize(1);
  wizard.DiskInfo[0].Disk.push_back(CountedReader(token, freed));
  {
    // The copy shares ownership: two owners here, one after the wizard record is cleared.
    TRestoreConfig job = wizard;
    ClearRestoreConfig(wizard);
    EXPECT_EQ(freed, 0);
    ASSERT_EQ(job.DiskInfo[0].Disk.size(), 1u);
    EXPECT_EQ(job.DiskInfo[0].Disk[0].get(), reinterpret_cast<TReadVirtualDisk*>(&token));
    ClearRestoreConfig(wizard);  // clearing twice is harmless
    EXPECT_EQ(freed, 0);
  }
  // Leaving the block destroyed job, the last owner, which frees the reader without a clear call
  // on it.
  EXPECT_EQ(freed, 1);
}
