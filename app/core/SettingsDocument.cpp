/*
 * Holds the current backup job and moves it between memory and its settings file. A load fills a
 * staging record, checks it, and only then replaces the job; a save builds the whole output in
 * memory before the file is written. Opening, loading the last settings and saving under a new
 * name wrap these two steps and then adjust name and caption. Loads, saves and the change test
 * share the stored password texts and the joined setting lines, which both directions must build
 * in the same form.
 */
#include "app/core/SettingsDocument.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "foundation/FileSave.h"
#include "foundation/FileStream.h"
#include "foundation/LnStreamReader.h"
#include "foundation/MemoryStream.h"
#include "foundation/StreamUtils.h"
#include "foundation/TextUtils.h"
#include "platform/SysError.h"

namespace {

std::string NameWithoutFolder(const std::string& AFileName) {
  return std::filesystem::path(AFileName).filename().string();
}

// Staging area for one load. A read that fails halfway leaves its partial job here, and the caller
// drops it.
struct TLoadedSettings {
  TBackupConfig Config;
  TStoredPasswordTexts Caches;
  std::string Text;
};

// Fills ALoaded from the file; false with the reason. Raises on read errors.
bool ReadSettingsFile(const std::string& AFileName, TLoadedSettings& ALoaded, std::string& AErrorText) {
  struct stat st {};
  if (::stat(AFileName.c_str(), &st) != 0) {
    AErrorText = SysErrorText(static_cast<std::uint32_t>(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    AErrorText = "Not a regular file";
    return false;
  }
  TFileStream file(AFileName, fmOpenRead | fmShareDenyWrite);
  // The size comes from the open stream, not from stat, so the limits apply to the file actually
  // read.
  const std::int64_t size = file.Size();
  const std::string tooLarge = "The file is larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MiB";
  if (size > kMaxSettingsFileBytes) {
    AErrorText = tooLarge;
    return false;
  }
  TLnStreamReaderEx reader(file, teUTF8);
  const std::string& header = GetSetingsFileHeader();
  std::string line;
  if (!reader.ReadLnStrMaxBytes(static_cast<int>(3 * header.size()), line) || !SameTextAscii(line, header)) {
    AErrorText = "The file does not begin with the line \"" + header + "\"";
    return false;
  }
  // The lines joined are never longer than the file.
  ALoaded.Text.reserve(static_cast<std::size_t>(size));
  const std::int64_t allowed = SettingsEntriesAllowed(size);
  TSettingsParser parser(ALoaded.Config, ALoaded.Caches, allowed);
  bool first = true;
  while (reader.ReadLnStr(line)) {
    // Empty lines skip the parser but still go into the text. A false result can only mean the
    // entry limit, so the message names that.
    if (!line.empty() && !parser.ParseSettingsLine(line)) {
      AErrorText = "The file lists more than " + std::to_string(allowed) +
                   " virtual machines, disks and excluded virtual machines, the most a settings file of " +
                   std::to_string(size) + " bytes may list";
      return false;
    }
    // The separator goes before each line but the first, as in JoinLines. The flag is needed
    // because an empty first line leaves the text empty: the lines "" and "a" must join to a
    // newline followed by "a".
    if (!first) ALoaded.Text += '\n';
    ALoaded.Text += line;
    first = false;
    // A file that grows while it is read is held to the same size.
    if (ALoaded.Text.size() > static_cast<std::size_t>(kMaxSettingsFileBytes)) {
      AErrorText = tooLarge;
      return false;
    }
  }
  // A job the writer would refuse is refused here, so every job loaded can be saved. The caches
  // are judged on a copy: a load keeps the texts of the job before.
  TStoredPasswordTexts caches = ALoaded.Caches;
  if (std::string reason = SettingsSaveLimitText(ALoaded.Config, caches); !reason.empty()) {
    AErrorText = "The job in the file could not be saved. " + reason;
    return false;
  }
  return true;
}

// Joins without a newline at the end, the form ReadSettingsFile builds too, because IsChanged
// compares the two texts byte for byte.
std::string JoinLines(const std::vector<std::string>& ALines) {
  std::size_t size = 0;
  for (const std::string& line : ALines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i < ALines.size(); ++i) {
    if (i) text += '\n';
    text += ALines[i];
  }
  return text;
}

}  // namespace

TSettingsDocument::TSettingsDocument(std::string ALastSettingsFileName, TSavedNotify AOnSaved)
    : FLastSettingsFileName(std::move(ALastSettingsFileName)), FOnSaved(std::move(AOnSaved)) {}

bool TSettingsDocument::LoadSettings(const std::string& AFileName, std::string& AErrorText) {
  AErrorText.clear();
  TLoadedSettings loaded;
  // A file without password lines keeps the texts of the job before, as a save would.
  loaded.Caches = FPasswordTexts;
  try {
    if (!ReadSettingsFile(AFileName, loaded, AErrorText)) return false;
  } catch (const std::exception& e) {
    AErrorText = e.what();
    return false;
  }
  // Nothing is moved before the read and its checks have passed, so a failed load leaves the
  // members alone.
  FConfig = std::move(loaded.Config);
  FPasswordTexts = std::move(loaded.Caches);
  FLoadedText = std::move(loaded.Text);
  FHasJob = true;
  return true;
}

bool TSettingsDocument::OpenSettingsFile(const std::string& AFileName, std::string& AErrorText) {
  if (!LoadSettings(AFileName, AErrorText)) return false;
  FSettingsFileName = AFileName;
  FCaption = NameWithoutFolder(AFileName);
  return true;
}

bool TSettingsDocument::LoadLastSettings(std::string& AErrorText) {
  if (LoadSettings(FLastSettingsFileName, AErrorText)) {
    FSettingsFileName.clear();
    FCaption = "Last Settings";
    return true;
  }
  struct stat st {};
  if (::lstat(FLastSettingsFileName.c_str(), &st) != 0) return false;  // none: nothing to keep
  // A link is followed to the file itself, which is kept beside where it lies.
  std::string file = FLastSettingsFileName;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(file, ec);
    if (ec == std::errc::no_such_file_or_directory) return false;  // a link to nothing: nothing to keep
    // After any other error the path still names the link, so the regular-file test below fails
    // and the file is held instead of renamed.
    if (!ec) file = target.string();
  }
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string bad = file + ".bad";
    if (std::rename(file.c_str(), bad.c_str()) == 0) {
      AErrorText += "; the file was kept as \"" + bad + "\"";
      return false;
    }
  }
  // Nothing clears this flag again, so SaveSettings refuses this file for as long as the object
  // lives.
  FLastSettingsHeld = true;
  AErrorText += "; the file is left as it is and not written over";
  return false;
}

void TSettingsDocument::DefaultSettings(bool ASetCaption) {
  DefaultBackupConfig(FConfig);
  FHasJob = true;
  if (ASetCaption) FCaption = "Default Settings";
}

// The loaded text stays as it was, so a job that differs from it is reported by IsChanged.
void TSettingsDocument::SetBackupConfig(const TBackupConfig& AConfig) {
  FConfig = AConfig;
  FHasJob = true;
}

bool TSettingsDocument::SaveSettings(const std::string& AFileName, std::string& AErrorText) {
  AErrorText.clear();
  if (FLastSettingsHeld && IsLastSettingsFile(AFileName)) {
    AErrorText = "\"" + FLastSettingsFileName +
                 "\" did not load at start and could not be kept aside; it is not written over";
    return false;
  }
  std::vector<std::string> lines;
  TMemoryStream data;
  // An exception while the lines are built leaves the target file untouched, because only memory
  // has been written so far.
  try {
    // A job the file cannot give back is refused before its lines are made.
    AErrorText = SettingsSaveLimitText(FConfig, FPasswordTexts);
    if (!AErrorText.empty()) return false;
    PutSettingsToStringList(FConfig, FPasswordTexts, lines);
    StreamWriteLnA(data, GetSetingsFileHeader());
    for (const std::string& line : lines) StreamWriteLnA(data, line);
  } catch (const std::exception& e) {
    AErrorText = e.what();
    return false;
  }
  if (!SaveStreamToFile(AFileName, data, AErrorText, 0600)) return false;
  FLoadedText = JoinLines(lines);
  if (AFileName != FLastSettingsFileName && FOnSaved) FOnSaved(AFileName);
  return true;
}

// The exact comparison comes first because it also holds when the file does not exist. Given an
// error code, equivalent returns false instead of throwing; a link to the file counts as the same
// file.
bool TSettingsDocument::IsLastSettingsFile(const std::string& AFileName) const {
  std::error_code ec;
  return AFileName == FLastSettingsFileName || std::filesystem::equivalent(AFileName, FLastSettingsFileName, ec);
}

bool TSettingsDocument::SaveSettingsAs(const std::string& AFileName, std::string& AErrorText) {
  if (!SaveSettings(AFileName, AErrorText)) return false;
  FSettingsFileName = AFileName;
  FCaption = NameWithoutFolder(AFileName);
  return true;
}

std::vector<std::string> TSettingsDocument::SettingsLines() {
  std::vector<std::string> lines;
  PutSettingsToStringList(FConfig, FPasswordTexts, lines);
  return lines;
}

// An unchanged password gives back its cached text, so it is no change by itself. Lines the writer
// would not produce, such as unknown keys or empty lines, make even a freshly loaded file count as
// changed.
bool TSettingsDocument::IsChanged() { return JoinLines(SettingsLines()) != FLoadedText; }

// An unnamed job goes to the last settings without being compared, so the lines are built only for
// a named job.
TSettingsDocument::TBeforeReplace TSettingsDocument::BeforeReplace() {
  if (!FHasJob) return brNothing;
  if (FSettingsFileName.empty()) return brSaveLastSettings;
  return IsChanged() ? brAskSave : brNothing;
}

bool TSettingsDocument::MustSaveLastSettingsAtExit(bool ACommandLineMode) const {
  return FHasJob && FSettingsFileName.empty() && !ACommandLineMode;
}
