#pragma once
// Each settings-wizard page's own part of a backup job: FromConfig fills the page's fields of a
// TSettingsState from a job (the VM selection goes aside into the selection's Initial fields);
// ToConfig writes the page's fields of the job, or names the first invalid value and returns
// false (the job is then partly written and must not be used). Pages the current choices skip
// write nothing (the offsite pages without rotation and "Offsite backup"). None raises.
//
// SettingsConfig.h composes them in page order into InitFromConfig and GetConfig; the page
// classes of the wizard (wizards/Settings*Page.h) show the same fields.
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "wizards/model/SettingsState.h"
#include "wizards/model/VMSelection.h"

// One item of page 8's cipher combos.
struct TDiskEncryptionCB {
  int Index = -1;
  std::string Cipher, Hash;
};
using TDiskEncryptionCBArray = std::vector<TDiskEncryptionCB>;
// The five QCOW2 choices in combo order, with their texts.
const TDiskEncryptionCBArray& QCOW2EncryptionChoices();
std::vector<std::string> QCOW2EncryptionTexts();
// The first choice with the encryption's cipher and hash (folded); -1 when none matches, or
// when the match has neither and the encryption no password.
int SelectDiskEncryptionCB(const TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices);
// Cipher and hash of the choice at Index; false when there is none.
bool GetDiskEncryptionFromCB(TDiskEncryption& Enc, const TDiskEncryptionCBArray& Choices, int Index);

// Page 0's pin in use: the job's thumbprint while the address typed is the job's (folded).
std::string PinnedThumbprintFor(const TSettingsState& S);
// The password a login sends: the job's while the edit holds the placeholder.
std::string LoginPassword(const TSettingsState& S);

// Page 0: the host address, user and password (the job's stays behind a placeholder), the pin.
void LoginFromConfig(TSettingsState& S, const TBackupConfig& C);
bool LoginToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 1: the VMs and disks chosen, and the all-VMs mode. Writing never fails: that something
// is chosen is GetConfig's closing rule.
void VMachinesFromConfig(TVMSelection& Selection, const TBackupConfig& C);
bool VMachinesToConfig(const TVMSelection& Selection, TBackupConfig& C, std::string& ErrorDesc);
// Page 2: the backup management and "Offsite backup".
void BackupTypeFromConfig(TSettingsState& S, const TBackupConfig& C);
bool BackupTypeToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 3: the backups folders, the rotation counts and the maximum differential size.
void BackupSpecsFromConfig(TSettingsState& S, const TBackupConfig& C);
bool BackupSpecsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 4: the transport medium folder and the offsite storage of full backups.
void OffsiteFullFromConfig(TSettingsState& S, const TBackupConfig& C);
bool OffsiteFullToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 5: the offsite storage of differential / incremental backups; "Same SFTP server" copies
// the login of the full storage page 4 wrote.
void OffsiteDiffIncrFromConfig(TSettingsState& S, const TBackupConfig& C);
bool OffsiteDiffIncrToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 6: the disk file format.
void FormatSpecsFromConfig(TSettingsState& S, const TBackupConfig& C);
bool FormatSpecsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 7: the compression levels (only compressed formats store any).
void CompressionFromConfig(TSettingsState& S, const TBackupConfig& C);
bool CompressionToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 8: the encryption passwords and ciphers (only the encrypted QCOW2 format stores any).
void EncryptionFromConfig(TSettingsState& S, const TBackupConfig& C);
bool EncryptionToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
// Page 9: the advanced options and the transfer limit.
void OptionsFromConfig(TSettingsState& S, const TBackupConfig& C);
bool OptionsToConfig(const TSettingsState& S, TBackupConfig& C, std::string& ErrorDesc);
