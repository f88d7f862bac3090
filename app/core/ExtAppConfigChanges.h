#pragma once
// The changed-settings list of the product family: a file "ExtAppChangedConfig.log" in a Logs
// folder near the program, which other programs of the family create and read. After saving a
// settings file the program appends its path there once, so a scheduler reloads it. Best
// effort: no failure reaches the caller and the file is never created. UI thread only.
//
// The file: a header line, then one full path per line, UTF-8, CR LF. It is locked with an
// exclusive flock while it is read and appended to; a lock held by another program is waited
// for in up to 10 tries 500 ms apart.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class TExtAppConfigChanges {
 public:
  using TSleep = std::function<void(std::chrono::milliseconds)>;
  static constexpr int kLockTries = 10;
  static constexpr std::chrono::milliseconds kLockRetryPause{500};
  // The list is a few lines per settings file; a larger one is left alone, and no path is
  // appended beyond it.
  static constexpr std::int64_t kMaxListBytes = 16 << 20;

  // An empty AListFileName turns the list off. ASleep paces the lock tries (default: the
  // thread sleeps).
  explicit TExtAppConfigChanges(std::string AListFileName, TSleep ASleep = {});

  // "Q-LANTERN EXTERNAL APP CHANGED CONFIG FILES VER #1.00".
  static const std::string& GetHeader();
  // "Logs/ExtAppChangedConfig.log" in AProgramFileFolder (the program file's own folder), its
  // parent or its grandparent, the nearest that holds it; empty when none does.
  static std::string LocateExtAppChangedConfigFile(const std::string& AProgramFileFolder);

  const std::string& FileName() const { return FFileName; }

  // Appends AFileName unless the list already holds it (compared exactly, lines trimmed), the
  // list is off or missing, its header is foreign, or the lock is not had. A path holding a
  // line break, or blanks or control characters at either end, cannot be a line of the list and
  // is left out.
  void AddExtAppChangedConfigFile(const std::string& AFileName) const;

 private:
  std::string FFileName;
  TSleep FSleep;
};
