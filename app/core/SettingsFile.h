#pragma once
// The settings file (".dbw"): one backup job as key/value lines. This header holds the line
// format both ways; TSettingsDocument does the file itself. Pure functions of their arguments;
// any thread; nothing raises except std::bad_alloc.
//
// Line 1 is the header, every further line one setting as the escaped two-item list
// key;value; (Booleans "X" or empty). Keys and their order are fixed here; a text is written
// only when not blank, passwords only in their stored (scrambled) form.
#include <cstdint>
#include <string>
#include <vector>

#include "records/BackupConfig.h"

// "Q-Brontavex Settings VER #1.00".
const std::string& GetSetingsFileHeader();

// The stored text last read or written for each password of the job. An unchanged password
// keeps its text from save to save, so unchanged settings save to the same bytes.
struct TStoredPasswordTexts {
  std::string vCenterPassCrypted;
  std::string FullPasswordCrypted;
  std::string DiffPasswordCrypted;
  std::string OffsiteFullPassCrypted;
  std::string OffsiteDiffPassCrypted;
};

// Appends the setting lines (no header) to SList. Equal passwords of the two disk encryptions,
// and of two offsite storages of one kind, are given one stored text. Updates the caches.
void PutSettingsToStringList(const TBackupConfig& C, TStoredPasswordTexts& Caches, std::vector<std::string>& SList);

// What one settings file may hold, for the writer and the reader alike: the writer refuses a
// job beyond it before any file is touched, so every file it writes reads back; the reader
// refuses a file whose job the writer would refuse (SettingsSaveLimitText), so every job it
// gives saves. A save can be far smaller than the file it was loaded from (no unknown keys, no
// empty lines) or larger (escaping triples a "," for one).
//
// The file's size, header included.
inline constexpr std::int64_t kMaxSettingsFileBytes = 64 << 20;
// VM, disk and excluded-VM entries in all. An indexed key can make entries for every index up
// to its own, so the entries are also held to one per kSettingsBytesPerEntry bytes of the file
// beyond the first kFreeSettingsEntries: the memory a load takes follows the file's size. A
// wizard's VM or disk takes some 200 bytes.
inline constexpr std::int64_t kMaxSettingsEntries = 1000000;
inline constexpr std::int64_t kSettingsBytesPerEntry = 128;
inline constexpr std::int64_t kFreeSettingsEntries = 1024;
// The entries a file of AFileBytes may make.
std::int64_t SettingsEntriesAllowed(std::int64_t AFileBytes);
// Why a file of AFileBytes making AEntries entries would not read back; empty when it would.
std::string SettingsFileLimitText(std::int64_t AFileBytes, std::int64_t AEntries);

// Reads setting lines into a job. Unknown keys and lines without two items are ignored; a
// number that does not parse keeps the field's value; the last of repeated keys wins.
class TSettingsParser {
 public:
  // AConfig and ACaches receive the values; they are expected cleared, resp. as the caller
  // keeps them between loads. AMaxEntries: SettingsEntriesAllowed of the file's size.
  TSettingsParser(TBackupConfig& AConfig, TStoredPasswordTexts& ACaches, std::int64_t AMaxEntries);
  // False only when the line would take the entries past AMaxEntries; nothing is then grown and
  // the load must fail.
  bool ParseSettingsLine(const std::string& Line);

 private:
  bool ParseVMKey(const std::string& Key, const std::string& Value);
  bool ParseExcludedVMKey(const std::string& Key, const std::string& Value);
  // Grows a count by AWanted - ACurrent entries, within the limit.
  bool Reserve(std::size_t ACurrent, std::size_t AWanted);

  TBackupConfig& C;
  TStoredPasswordTexts& Caches;
  std::int64_t FMaxEntries;
  std::int64_t FEntries = 0;
};

// The entries a load of the file AConfig saves to makes: its VMs, their disks, and, when every
// VM is backed up (only then are they written), its excluded VMs up to the last one not blank.
std::int64_t SettingsEntries(const TBackupConfig& AConfig);
// The bytes of the file a save of C writes now, header and line ends included, counted without
// making a line. Updates the caches as that save would, so the save writes exactly this many.
std::int64_t SettingsFileBytes(const TBackupConfig& C, TStoredPasswordTexts& Caches);
// Why a save of C now would write a file the reader refuses (SettingsIndexLimitText,
// SettingsFileLimitText); empty when it would not. Updates the caches as SettingsFileBytes.
std::string SettingsSaveLimitText(const TBackupConfig& C, TStoredPasswordTexts& Caches);
// Empty when the lists of AConfig fit the indexed keys (VMs, disks of one VM and excluded VMs,
// each at most kMaxIndexedKey + 1); else which does not. A key beyond is ignored on load.
std::string SettingsIndexLimitText(const TBackupConfig& AConfig);
