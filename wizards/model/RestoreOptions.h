#pragma once
// The option pages of the restore wizard: provisioning and conversion format tables, the
// datastore usage estimate and its note, the format, compression and encryption read from and
// shown in the controls, and the provisioning each disk had in the backed-up VM. Functions of
// their arguments; none raises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "records/RestoreConfig.h"
#include "records/VMInfo.h"
#include "wizards/model/RestoreWizardState.h"

struct TConversionFormatInfo {
  const char* ButtonName;
  const char* Caption;
  TBackupFileFormat DiskFileFormat;
  bool LimitTo2GB;
  bool Preallocated;
  int NextPage;  // rpVirtDiskCompression, rpVirtDiskEncryption, or -1
  const char* Hint;
};
const TConversionFormatInfo& ConversionFormatInfo(int AButton);


struct TQCOW2CipherRow {
  const char* Cipher;
  const char* Hash;
};
inline constexpr int kQCOW2CipherCount = 5;
const TQCOW2CipherRow& QCOW2CipherRow(int AItem);

// Provisioning a restored disk takes on its datastore (step E): thin or eager fall back to
// thick lazy where the datastore does not offer them; the original format stands for the VM's.
TRestoreDiskFormat EffectiveDiskFormat(const TRestoreDiskInfo& ADisk, TRestoreDiskFormat AFormat);
// Bytes the disk takes in its datastore in AFormat; -1 unknown.
std::int64_t EstimatedDiskUsage(const TRestoreDiskInfo& ADisk, TRestoreDiskFormat AFormat);
std::int64_t EstimatedDiskUsage(const TRestoreDiskInfo& ADisk);
// Sum with unknown (-1) winning, held at INT64_MAX.
std::int64_t AddUsage(std::int64_t A, std::int64_t B);

// Whether a provisioning button of page 5 is enabled for the current disk.
bool DiskFormatEnabled(const TRestoreWizardState& S, TRestoreDiskFormat AFormat);
// The size note under the provisioning buttons (styled text); empty with none checked.
std::string ProvisioningNote(const TRestoreWizardState& S);

// Step C: the checked format into ASettings; false with "File format not specified".
bool GetConversionFormat(const TRestoreWizardState& S, TDiskConversionSettings& ASettings, std::string& ErrorDesc);
// Step D: the encryption the page holds.
bool GetEncryptionSettings(const TRestoreWizardState& S, TDiskEncryption& AEncryption, std::string& ErrorDesc);
// Step E: the page shows AEncryption for the format button AButton.
void ShowEncryptionSettings(TRestoreWizardState& S, const TDiskEncryption& AEncryption, int AButton);

// Step A: each selected disk's provisioning in the backed-up VM (thick lazy when unknown).
void InitOriginalDiskFormats(TRestoreWizardState& S);

inline constexpr std::size_t kNoConfigDisk = static_cast<std::size_t>(-1);
// For each of ADisks, the index in AListed (the stored configuration's disks) of the first with
// its root file, uuid and type (ASCII case ignored), capacity and device key; kNoConfigDisk
// when none has them. ASteps grows by the pairs of disks compared: some (n + m) log m.
std::vector<std::size_t> ConfigDisksOf(const TRestoreDisksArray& ADisks, const TVMDisksInfo& AListed,
                                       std::uint64_t& ASteps);
