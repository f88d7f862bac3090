#pragma once
// The settings files last opened or saved, newest first, as the File menu offers them, and the
// small file they are kept in between runs. UI thread only; owned by the window; nothing
// raises except std::bad_alloc. Reading the file never reports a failure: a missing or foreign
// file gives an empty list; a failed save returns its reason.
//
// Paths are bytes: they are kept, compared (exactly: a local path is case-sensitive) and stored
// as they are, not as text; only the menu shows them with invalid UTF-8 replaced. In
// command-line mode the list is read and shown but never changed or saved.
#include <climits>
#include <string>
#include <string_view>
#include <vector>

class TRecentFiles {
 public:
  static constexpr std::size_t kMaxEntries = 9;
  // The longest path the system opens (PATH_MAX counts the terminating zero). An entry longer,
  // or holding a zero byte, is no path: it is neither read nor added.
  static constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;
  // Menu items are tagged kFirstTag + entry index.
  static constexpr int kFirstTag = 100;

  explicit TRecentFiles(bool ACommandLineMode) : FCommandLineMode(ACommandLineMode) {}

  // "Q-Brontavex Recent Files File VER #1.00".
  static const std::string& GetRecentFilesFileHeader();

  const std::vector<std::string>& Entries() const { return FEntries; }
  bool CommandLineMode() const { return FCommandLineMode; }

  // Empties the list and reads up to 9 entries from the file (also in command-line mode). Each
  // line is one path, hash-escaped; escapes name bytes (HashUnescapeBytes).
  void LoadRecentFiles(const std::string& AFileName);
  // Replaces the file atomically (a new file gets mode 0600): every byte that is no UTF-8 is
  // escaped, so each path comes back as it was. Nothing in command-line mode (true). False with
  // the reason when the file could not be written.
  bool SaveRecentFiles(const std::string& AFileName, std::string& AErrorText) const;
  // Puts a path first, dropping an equal entry and the entries beyond 9; nothing in
  // command-line mode or for what is no path (empty, too long, a zero byte).
  void AddToRecentFiles(const std::string& AFileName);

  // One File-menu item per entry, in list order: "1. /jobs/daily.dbw" with every "&" doubled
  // (a single one marks a mnemonic) and invalid UTF-8 shown as U+FFFD, disabled in command-line
  // mode. EntryOfTag gives the path itself.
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
  static bool IsPath(std::string_view AName);

  bool FCommandLineMode;
  std::vector<std::string> FEntries;
};
