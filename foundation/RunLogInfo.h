#pragma once
// Reading text run logs back: TLogInfo is what one log's header and result say, and its display
// text for the viewer; TLogInfoList is the logs of one folder, sorted and pruned to a size.
// XML run logs are not read. Used on one thread; nothing here raises.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/TextLines.h"

class TLogInfo {
 public:
  explicit TLogInfo(const std::string& AFileName) { InitFromFile(AFileName); }

  // Resets every field, then reads the header and the result of the file.
  void InitFromFile(const std::string& AFileName);
  // What the viewer is given of one log at most. Our own logs stay far below both.
  static constexpr std::int64_t kMaxDisplayBytes = 16 << 20;
  static constexpr std::size_t kMaxDisplayLines = 1 << 20;

  // Appends a summary of the header and then the body lines (without the hidden result lines).
  // Reads no more than kMaxDisplayBytes of the file and appends no more than kMaxDisplayLines
  // lines: a log beyond either is cut there, after the summary, and a last line says so. False
  // when the log is not valid or the file cannot be read to its end or to the cut.
  bool LoadLogData(TTextLines& SList) const;
  // Deletes the file of a valid log (a file already gone counts as deleted); the log is then
  // no longer valid. True without action for an invalid log.
  bool DeleteLogFile();

  // A readable text run log whose header has a valid "DateTime" and reaches "[DATA]".
  bool DataValid = false;
  // Place in the list: the newest log has the highest.
  int RecNo = 0;
  // Full path; set only for a valid log.
  std::string FileName;
  // The number after the first "%" of the path; 0 when none.
  int ID = 0;
  TDateTime DateTime;
  std::string Description;
  std::string FileVersion, ProductVersion;
  std::string UserName, ComputerName, AccessCredentials;
  // Result text of the run, pieces joined with "; "; pieces that would carry it past 1 MiB are
  // left out.
  std::string LogResult;
  // Bytes, as read when the log was listed; 0 when unreadable.
  std::int64_t Size = 0;
};

class TLogInfoList {
 public:
  // Lists the logs of ALogFolder matching AFileMask (e.g. "*.dbl").
  TLogInfoList(std::string ALogFolder, std::string AFileMask);

  void Clear() { FList.clear(); }
  int Count() const { return static_cast<int>(FList.size()); }
  // Null for an index outside 0..Count-1.
  TLogInfo* GetItem(int Index) const;
  // Puts Value at a valid index and hands back the item it replaces; an invalid index changes
  // nothing and hands Value back.
  std::unique_ptr<TLogInfo> SetItem(int Index, std::unique_ptr<TLogInfo> Value);
  void DeleteAndFree(int Index);

  // Rebuilds the list from the folder with the valid logs only, newest first, RecNo counting
  // down from Count.
  void Refresh();

  // SortDirection 1 ascending, -1 descending.
  void SortByRecNo(int SortDirection);
  // By ID, then by date-time.
  void SortByIDAndDateTime(int SortDirection);
  void SortByDateTime(int SortDirection);
  // Equal descriptions put the newer log first in either direction.
  void SortByDescription(int SortDirection);
  // Then by description, then the newer first.
  void SortByLogResult(int SortDirection);

  // Latest date-time among the logs; false (and 0) when the list is empty.
  bool GetMaxDateTime(TDateTime& MaxDateTime) const;
  // Deletes the oldest logs until the rest add up to at most AMaxSizeMB MiB; the newest log
  // always stays. True when anything was deleted (the list is then rebuilt); otherwise the list
  // is left sorted oldest first.
  bool RemoveLogsFromLogsBySize(int AMaxSizeMB);

  const std::string& LogFolder() const { return FLogFolder; }
  const std::string& FileMask() const { return FFileMask; }

 private:
  template <class Cmp>
  void SortBy(Cmp Compare, int SortDirection);

  std::vector<std::unique_ptr<TLogInfo>> FList;
  std::string FLogFolder;
  std::string FFileMask;
};
