#pragma once
// The job the main window shows and saves: the current TBackupConfig with the settings file it
// came from, the lines last loaded or saved (the unsaved-change test), the stored password
// texts and the caption naming the job. UI thread only; owned by the window; never raises
// except std::bad_alloc.
//
// Every change is whole or nothing: a load that fails leaves job, caches, lines, name and
// caption as they were; a save that fails leaves the lines, so the job still counts as changed.
// Error texts name the file and the reason and never hold a password.
#include <functional>
#include <string>
#include <vector>

#include "app/core/SettingsFile.h"
#include "records/BackupConfig.h"

class TSettingsDocument {
 public:
  // Called after every successful save to a file other than ALastSettingsFileName (compared
  // exactly): the changed-settings list of the product family.
  using TSavedNotify = std::function<void(const std::string& AFileName)>;

  explicit TSettingsDocument(std::string ALastSettingsFileName, TSavedNotify AOnSaved = {});

  TBackupConfig& BackupConfig() { return FConfig; }
  const TBackupConfig& BackupConfig() const { return FConfig; }
  // The named settings file; empty when the job has none (the last or the default settings).
  const std::string& SettingsFileName() const { return FSettingsFileName; }
  // What the window title shows after the product name: the file name without its folder,
  // "Last Settings", "Default Settings", or empty.
  const std::string& Caption() const { return FCaption; }
  // A job was loaded or the defaults were taken. A start that ends before that must not save
  // its empty job over "LastSettings.dbw".
  bool HasJob() const { return FHasJob; }
  // The setting lines last loaded or saved, joined with "\n" (empty lines of a file too).
  const std::string& LoadedText() const { return FLoadedText; }
  TStoredPasswordTexts& PasswordTexts() { return FPasswordTexts; }
  const std::string& LastSettingsFileName() const { return FLastSettingsFileName; }

  // Reads a settings file into a fresh job; only on success are job, caches and lines
  // replaced. Name and caption stay. A file whose job a save would refuse (SettingsFile.h) is
  // refused, so every job loaded can be saved.
  bool LoadSettings(const std::string& AFileName, std::string& AErrorText);
  // LoadSettings; on success the file becomes the named one, its name the caption.
  bool OpenSettingsFile(const std::string& AFileName, std::string& AErrorText);
  // LoadSettings of "LastSettings.dbw"; on success no file is named and the caption is "Last
  // Settings". A file there that does not load is never written over: it is renamed to its name
  // + ".bad" where it lies (replacing an older one), behind a link the file the link leads to;
  // when that cannot be done, every later save to it (by any name) fails with the reason.
  bool LoadLastSettings(std::string& AErrorText);
  // The default job; the file name stays. ASetCaption: the caption becomes "Default Settings".
  void DefaultSettings(bool ASetCaption);
  // The wizard's result.
  void SetBackupConfig(const TBackupConfig& AConfig);

  // Writes the job atomically (a new file gets mode 0600); the lines become the loaded ones
  // only after the file was written. A job beyond what a settings file may hold (SettingsFile.h)
  // is refused with the reason before any file is touched.
  bool SaveSettings(const std::string& AFileName, std::string& AErrorText);
  // SaveSettings; on success the file becomes the named one, its name the caption.
  bool SaveSettingsAs(const std::string& AFileName, std::string& AErrorText);
  // No file is named any more (a failed save before scheduling).
  void ForgetSettingsFileName() { FSettingsFileName.clear(); }

  // The lines a save would write now (updates the password caches).
  std::vector<std::string> SettingsLines();
  // The unsaved-change test: the lines a save would write differ from the loaded ones.
  bool IsChanged();

  // What must happen to the current job before another replaces it (Open, a recent file).
  enum TBeforeReplace {
    brNothing,           // a named job without changes, or no job at all
    brSaveLastSettings,  // an unnamed job: save it to "LastSettings.dbw" first
    brAskSave,           // a named job with changes: ask whether to save it first
  };
  TBeforeReplace BeforeReplace();
  // At exit: an unnamed job of an interactive start goes to "LastSettings.dbw".
  bool MustSaveLastSettingsAtExit(bool ACommandLineMode) const;

 private:
  // AFileName is "LastSettings.dbw" or another name of the same file.
  bool IsLastSettingsFile(const std::string& AFileName) const;

  std::string FLastSettingsFileName;
  TSavedNotify FOnSaved;
  TBackupConfig FConfig;
  std::string FSettingsFileName;
  std::string FCaption;
  bool FHasJob = false;
  std::string FLoadedText;
  // "LastSettings.dbw" did not load and stays where it is: no save may replace it.
  bool FLastSettingsHeld = false;
  TStoredPasswordTexts FPasswordTexts;
};
