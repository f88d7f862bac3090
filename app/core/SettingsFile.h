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

// A load never makes more VM, disk and excluded-VM entries than this in all.
inline constexpr std::int64_t kMaxSettingsEntries = 1000000;

// Reads setting lines into a job. Unknown keys and lines without two items are ignored; a
// number that does not parse keeps the field's value; the last of repeated keys wins.
class TSettingsParser {
 public:
  // AConfig and ACaches receive the values; they are expected cleared, resp. as the caller
  // keeps them between loads.
  TSettingsParser(TBackupConfig& AConfig, TStoredPasswordTexts& ACaches);
  // False only when the line would take the entries past kMaxSettingsEntries; nothing is then
  // grown and the load must fail.
  bool ParseSettingsLine(const std::string& Line);

 private:
  bool ParseVMKey(const std::string& Key, const std::string& Value);
  bool ParseExcludedVMKey(const std::string& Key, const std::string& Value);
  // Grows a count by AWanted - ACurrent entries, within the limit.
  bool Reserve(std::size_t ACurrent, std::size_t AWanted);

  TBackupConfig& C;
  TStoredPasswordTexts& Caches;
  std::int64_t FEntries = 0;
};
