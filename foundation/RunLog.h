#pragma once
// Run logs: one file per backup, restore or conversion run with its settings, messages and
// result. TLogFile keeps the file, the header and footer, three levels of sections and the
// result code; the concrete writers (text, XML) choose the format, and TLogFileFork feeds
// several logs at once.
//
// Every name, value and message comes twice: in the base language ("Orig") and localised
// ("Loc"). Values, strings, lists and messages are written only inside a sub-section; elsewhere
// they are dropped. No operation raises: a failed write ends that operation, and the next one
// tries again. The file is open only while one operation writes. One thread uses a log.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/FileStream.h"
#include "foundation/NetworkDrives.h"

enum TLogMessageType : std::uint8_t {
  lmtUnknown = 0,
  lmtInformation = 1,
  lmtError = 2,
  lmtWarning = 3,
};

// "Unknown", "Information", "Error", "Warning"; "???" for any other value.
std::string GetLogMessageTypeText(TLogMessageType Type, bool Localized);

// Bits of a run's result code; after a command-line backup the code is the exit status.
enum TResultCodeBit : std::uint32_t {
  rcbAborted = 1,                // the run was stopped
  rcbNoneBackuped = 2,           // no VM was backed up
  rcbSomeBackuped = 4,           // only some VMs were backed up
  rcbUnaccFolder = 8,            // a backup folder could not be reached
  rcbNoSpace = 32,               // not enough free space
  rcbCopyToTransportFail = 128,  // copying to the transport medium failed
  rcbCopyToOffsiteFail = 256,    // copying to the offsite storage failed
};

// First line of a text run log: "DRAV Brontavex LogFile VER #1.00".
const std::string& GetRunLogSignature();
// Lines of the environment variable QLanternTask (the scheduler's task block); false when empty.
bool LoadQLanternTaskInfo(std::vector<std::string>& Lines);
// DT's year, month and day joined by DateSep, then Middle, then its hours, minutes and seconds
// joined by TimeSep: (".", " / ", ":") gives "2024.03.05 / 14:07:09".
std::string FormatRunLogStamp(TDateTime DT, std::string_view DateSep, std::string_view Middle,
                              std::string_view TimeSep);
// The decimal number right after the first "%" of Name (capped at INT32_MAX); 0 when there is
// no "%" or no digit follows it.
int RunLogIDFromName(std::string_view Name);
// Names of the entries of Folder matching Mask ("*" and "?" wildcards) that are not folders.
std::vector<std::string> ListRunLogFiles(const std::string& Folder, const std::string& Mask);
// Largest number after the first "%" in the names of the files of Folder matching Mask
// (0 when no digit follows the "%"); -1 when there is none, or Folder or Mask is empty.
int FindMaxRunLogID(const std::string& Folder, const std::string& Mask);

// Line itself when it has at most MaxBytes bytes; otherwise its start, cut before a UTF-8
// sequence, followed by "..." so that the result has at most MaxBytes bytes.
std::string CutRunLogLine(std::string_view Line, std::size_t MaxBytes);

// Name of a new log in Folder: "YYYYMMDD_HHNNSSZZZ%N" + Ext, N one above the highest number of
// the folder's logs with that extension (at least 1). Empty when Folder is empty.
std::string MakeRunLogFileName(const std::string& Folder, TDateTime DT, const std::string& Ext);

class TLogFile {
 public:
  // Touches no file: the file is made by the first write.
  TLogFile(TDateTime ADateTime, bool ADoLocalize, bool ADoAddQLanternTaskInfo, std::string ADescription);
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;
  // Concrete writers complete the log (footer, close) in their own destructors.
  virtual ~TLogFile();

  std::uint32_t ResultCode() const { return FResultCode; }
  virtual void SetResultCode(std::uint32_t Value);
  void SetResultCodeBit(TResultCodeBit ABit) { SetResultCode(ResultCode() | ABit); }

  // Extension of new log files, with its dot.
  virtual std::string GetDefaultExt() const = 0;
  // Nested opens share one open file; the file is made (with its header) by the first open.
  virtual bool OpenLogFile();
  virtual bool CloseLogFile();
  // Closes open sections and writes the footer; the log returns to state 0.
  virtual bool WriteFooter();
  virtual void GetHeader(std::vector<std::string>& SList, bool& WriteBOM) = 0;
  virtual void GetFooter(std::vector<std::string>& SList) = 0;

  virtual void OpenSection(const std::string& AOrigName, const std::string& ALocName) = 0;
  virtual void CloseCurrentSection() = 0;
  virtual void OpenSubSection(const std::string& AOrigName, const std::string& ALocName) = 0;
  virtual void CloseCurrentSubSection() = 0;
  virtual void OpenSubSubSection(const std::string& AOrigName, const std::string& ALocName) = 0;
  virtual void CloseCurrentSubSubSection() = 0;
  virtual void AddValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) = 0;
  virtual void AddString(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) = 0;
  virtual void AddStrings(const std::string& AOrigName, const std::string& ALocName,
                          const std::vector<std::string>& AStrings) = 0;
  virtual void AddStringsSimple(const std::vector<std::string>& AStrings) = 0;
  virtual void AddInteger(const std::string& AOrigName, const std::string& ALocName, std::int64_t AValue) = 0;
  virtual void AddBoolean(const std::string& AOrigName, const std::string& ALocName, bool AValue) = 0;
  virtual void AddLocValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                           const std::string& ALocValue) = 0;
  virtual void AddLocString(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                            const std::string& ALocValue) = 0;
  virtual void AddMessage(TLogMessageType AMessageType, TDateTime ADateTime, const std::string& AOrigMsg,
                          const std::string& ALocMsg) = 0;
  virtual void AddLineSeparator() = 0;

  // Full path of the file; empty until the first write names it in the logs folder, unless
  // set before.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string AFileName) { FFileName = std::move(AFileName); }
  TDateTime DateTime() const { return FDateTime; }
  const std::string& Description() const { return FDescription; }
  bool DoLocalize() const { return FDoLocalize; }
  bool DoAddQLanternTaskInfo() const { return FDoAddQLanternTaskInfo; }
  // 0 no file written (or footer written), 1 header written, 2 in a section, 3 in a
  // sub-section, 4 in a sub-sub-section.
  int CurrentState() const { return FCurrentState; }

 protected:
  // Footer, then the file is closed whatever the open count. For the concrete destructors.
  void Finish() noexcept;

  // Longest line the format writes, line end not counted; longer lines, the header's too, are
  // cut by CutRunLogLine. 0: lines are written whole.
  virtual std::size_t MaxLineBytes() const { return 0; }
  // One line and CR LF; false when the file could not be opened or written.
  bool WriteLine(const std::string& Line);
  // All lines within one open; false at the first line that failed.
  bool WriteLines(const std::vector<std::string>& Lines);

  // Nesting shared by the formats. Level 2 section, 3 sub-section, 4 sub-sub-section.
  // True when the level's opening lines are to be written now; then EnteredLevel once they were.
  bool BeginLevel(int Level, const std::string& AOrigName);
  void EnteredLevel(int Level, const std::string& AOrigName, const std::string& ALocName);
  // True when Level is the open innermost level after its deeper levels were closed; then
  // LeftLevel once its closing lines (if any) were written.
  bool BeginClose(int Level);
  void LeftLevel(int Level);
  // Values and messages go only into a sub-section or sub-sub-section.
  bool InDataLevel() const { return FCurrentState == 3 || FCurrentState == 4; }
  const std::string& LevelOrigName(int Level) const { return FLevelOrig[Level - 2]; }
  // The text in the language this log writes.
  const std::string& Pick(const std::string& AOrig, const std::string& ALoc) const {
    return FDoLocalize ? ALoc : AOrig;
  }

 private:
  void CloseStream() noexcept;
  std::string Fit(const std::string& Line) const;
  void CloseLevel(int Level);

  std::unique_ptr<TFileStream> FStream;  // open only during one write operation
  int FOpenCounter = 0;
  std::uint32_t FResultCode = 0;
  bool FDoLocalize;
  bool FDoAddQLanternTaskInfo;
  std::string FFileName;
  TDateTime FDateTime;
  std::string FDescription;
  int FCurrentState = 0;
  std::string FLevelOrig[3], FLevelLoc[3];
};
