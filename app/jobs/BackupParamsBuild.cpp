/*
 * Translates a job's settings into the parameters of the backup engine without touching a disk or
 * a connection. BuildVMBackupParams copies the plain fields and leaves the two groups that can be
 * refused to SetMaxDiffSize and SetFormats, stopping at the first one that fails. The expanded
 * folders are taken as they are, so they must have been filled in beforehand.
 */
#include "app/jobs/BackupParamsBuild.h"

#include <limits>

#include "foundation/TextUtils.h"
#include "records/TransferLimits.h"

namespace {

// With rotation the unit decides whether the value is a percentage or a size in bytes.
bool SetMaxDiffSize(const TBackupConfig& C, TVMBackupParams& P, std::string& ErrorDesc) {
  // Without rotation the value goes through unscaled and the unit text is not even looked at, so a
  // wrong unit does not stop such a job.
  P.MaxDiffSizeValue = C.MaxDiffSizeValue;
  P.MaxDiffSizeUnit = mdbsuByte;
  if (!C.BackupsRotation) return true;
  const std::string unit = UpperCaseAscii(TrimText(C.MaxDiffSizeUnit));
  if (unit == "%") {
    P.MaxDiffSizeUnit = mdbsuPercent;
    return true;
  }
  // Stays -1 for an unknown or blank unit, which the test below turns into a refusal. For " gb "
  // the shift is 30, so a value of 2 becomes 2147483648 bytes.
  int shift = -1;
  if (unit == "B") shift = 0;
  if (unit == "KB") shift = 10;
  if (unit == "MB") shift = 20;
  if (unit == "GB") shift = 30;
  if (unit == "TB") shift = 40;
  const std::int64_t value = C.MaxDiffSizeValue;
  // A hand-edited job may hold any value: one that does not fit in bytes is refused like an
  // unknown unit rather than wrapped into a small or negative limit.
  const bool fits = shift >= 0 && (value >= 0 ? value <= (std::numeric_limits<std::int64_t>::max() >> shift)
                                              : value >= (std::numeric_limits<std::int64_t>::min() >> shift));
  if (!fits) {
    ErrorDesc = "Invalid max. differential / incremental backup size unit \"" + C.MaxDiffSizeUnit + "\"";
    return false;
  }
  P.MaxDiffSizeValue = value * (std::int64_t{1} << shift);
  return true;
}

// Sets both sides to uncompressed and unencrypted first; the cases then only switch on what
// applies. Full and differential files are decided separately but share the job's one base format.
bool SetFormats(const TBackupConfig& C, TVMBackupParams& P, std::string& ErrorDesc) {
  P.FullCompressed = P.DiffCompressed = false;
  P.FullCompressionLevel = P.DiffCompressionLevel = 0;
  P.FullCrypted = P.DiffCrypted = false;
  ClearDiskEncryption(P.FullDiskEnc);
  ClearDiskEncryption(P.DiffDiskEnc);
  const bool compressed = C.FullCompression > 0 || C.DiffCompression > 0;
  // Changes only the sides with a level above 0. A VMDK job with full level 5 and differential
  // level 0 gets compressed full files, while the differential ones stay dfmVMDK_Growable.
  auto Compress = [&](TDiskFileFormat AFormat) {
    if (C.FullCompression > 0) {
      P.FullFileFormat = AFormat;
      P.FullCompressed = true;
      P.FullCompressionLevel = C.FullCompression;
    }
    if (C.DiffCompression > 0) {
      P.DiffFileFormat = AFormat;
      P.DiffCompressed = true;
      P.DiffCompressionLevel = C.DiffCompression;
    }
  };
  switch (C.DiskFileFormat) {
    case bffVMDK:
      P.FullFileFormat = P.DiffFileFormat = dfmVMDK_Growable;
      if (compressed)
        Compress(dfmVMDK_Compressed);
      else if (C.LimitFileSizeTo2GB)
        P.FullFileFormat = P.DiffFileFormat = dfmVMDK_GrowableSplit;
      return true;
    // This format and VHD leave the cleared flags alone, so the job's compression levels do not
    // reach P.
    case bffVMDK_ESX:
      P.FullFileFormat = P.DiffFileFormat = dfmVMDK_Growable_ESX;
      return true;
    case bffVHD:
      P.FullFileFormat = P.DiffFileFormat = dfmVHD_Growable;
      return true;
    case bffQCOW2:
      P.FullFileFormat = P.DiffFileFormat = dfmQCOW2;
      if (compressed) {
        // Encryption would be dropped without a word: a job asking for both is refused.
        if (!C.FullDiskEnc.Password.empty() || !C.DiffDiskEnc.Password.empty()) {
          ErrorDesc = "QCOW2 backup files can't be both compressed and encrypted";
          return false;
        }
        Compress(dfmQCOW2);
        return true;
      }
      if (!C.FullDiskEnc.Password.empty()) {
        P.FullCrypted = true;
        P.FullDiskEnc = C.FullDiskEnc;
      }
      if (!C.DiffDiskEnc.Password.empty()) {
        P.DiffCrypted = true;
        P.DiffDiskEnc = C.DiffDiskEnc;
      }
      return true;
    default:
      ErrorDesc = "Unknown disk file format";
      return false;
  }
}

}  // namespace

// Starts from a fresh P, so nothing of an earlier build remains. After false P is only partly
// filled and must not be used; after true ErrorDesc is empty.
bool BuildVMBackupParams(const TBackupConfig& C, TVMBackupParams& P, std::string& ErrorDesc) {
  ErrorDesc.clear();
  P = TVMBackupParams{};
  P.BackupsRotation = C.BackupsRotation;
  P.IncrementalBkp = C.IncrementalBkp;
  P.BackupsFolder = C.BackupsFolder.Expanded;
  P.BR_Full = C.BR_Full;
  P.BR_Diff = C.BR_Diff;
  P.BR_Months = C.BR_Months;
  P.BR_MonthDay = C.BR_MonthDay;
  if (!SetMaxDiffSize(C, P, ErrorDesc)) return false;
  P.FullBackupsFolderOriginal = C.FullBackupsFolder.Original;
  P.FullBackupsFolderExpanded = C.FullBackupsFolder.Expanded;
  P.AutoPurgeFullBackupsFolder = C.AutoPurgeFullBackupsFolder;
  P.FBFolderNotAvailAct = C.FBFolderNotAvailAct;
  if (!SetFormats(C, P, ErrorDesc)) return false;
  P.CreateMountableEmptyDisk = C.CreateMountableEmptyDisk;
  P.PowerOffBeforeBackup = C.PowerOffBeforeBackup;
  P.QuiescedSnapshots = C.QuiescedSnapshots;
  P.IfOVFDescRetrievingFail = C.IfOVFDescRetrievingFail;
  const std::int64_t limit = TransferLimitToBytesPerSec(C.TransferLimitValue, C.TransferLimitUnit);
  // Differential transfers get the limit whatever the scope, full ones only with tlsAll. A limit
  // of 1000 bytes per second under another scope gives 0 for full and 1000 for differential.
  P.FullTransferLimitBps_x64 = C.TransferLimitScope == tlsAll ? limit : 0;
  P.DiffTransferLimitBps_x64 = limit;
  P.OffsiteTransportPathOriginal = C.OffsiteTransportPath.Original;
  P.OffsiteTransportPathExpanded = C.OffsiteTransportPath.Expanded;
  P.OffsiteFullStorage = C.OffsiteFullStorage;
  P.OffsiteDiffStorage = C.OffsiteDiffStorage;
  return true;
}
