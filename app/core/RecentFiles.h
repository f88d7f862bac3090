#pragma once
// The settings files last opened or saved, newest first, as the File menu offers them, and the
// small file they are kept in between runs. UI thread only; owned by the window; nothing
// raises except std::bad_alloc. Reading and writing the file never report a failure: a
// missing or foreign file gives an empty list, a failed save loses this run's changes.
//
// Paths compare exactly (a local path is case-sensitive). In command-line mode the list is
// read and shown but never changed or saved.
#include <string>
#include <vector>

class TRecentFiles {
 public:
  static constexpr std::size_t kMaxEntries = 9;
  // Menu items are tagged kFirstTag + entry index.
  static constexpr int kFirstTag = 100;

  explicit TRecentFiles(bool ACommandLineMode) : FCommandLineMode(ACommandLineMode) {}

  // "Q-Brontavex Recent Files File VER #1.00".
  static const std::string& GetRecentFilesFileHeader();

  const std::vector<std::string>& Entries() const { return FEntries; }
  bool CommandLineMode() const { return FCommandLineMode; }

  // Empties the list and reads up to 9 entries from the file (also in command-line mode).
  void LoadRecentFiles(const std::string& AFileName);
  // Replaces the file atomically (a new file gets mode 0600); nothing in command-line mode.
  void SaveRecentFiles(const std::string& AFileName) const;
  // Puts a path first, dropping an equal entry and the entries beyond 9; nothing in
  // command-line mode or for an empty path.
  void AddToRecentFiles(const std::string& AFileName);

  // One File-menu item per entry, in list order: "1. /jobs/daily.dbw" with every "&" doubled
  // (a single one marks a mnemonic), disabled in command-line mode.
  struct TMenuItem {
    int Tag = 0;
    std::string Caption;
    bool Enabled = true;
  };
  std::vector<TMenuItem> MenuItems() const;
  // The separator above the items shows when there is at least one.
  bool SeparatorVisible() const { return !FEntries.empty(); }
  // The entry a menu item's tag stands for; false when it stands for none.
  bool EntryOfTag(int ATag, std::string& AFileName) const;

 private:
  bool FCommandLineMode;
  std::vector<std::string> FEntries;
};
