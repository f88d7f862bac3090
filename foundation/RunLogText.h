#pragma once
// The program's text run log (".dbl"): UTF-8 with byte-order mark, CR LF line ends, a header of
// escaped key/value pairs, then the body after "[DATA]". The run-log list reads it back.
//
// Body text is written as it stands, not escaped; so that no name, value or message can start
// a line of its own, control characters in them (TAB aside) are written as blanks, and each
// line of a multi-line message becomes a message line of its own.
//
// No line is longer than kMaxLineBytes: a longer one is cut and ends in "..." (see
// CutRunLogLine), well below the bound of the run-log reader, which leaves longer lines out.
// Header values are cut before they are escaped, so their line stays a whole key/value pair.
#include "foundation/RunLog.h"

class TLogFileDravTXT final : public TLogFile {
 public:
  static constexpr std::size_t kMaxLineBytes = 65536;

  using TLogFile::TLogFile;
  ~TLogFileDravTXT() override;

  std::string GetDefaultExt() const override { return ".dbl"; }
  void GetHeader(std::vector<std::string>& SList, bool& WriteBOM) override;
  void GetFooter(std::vector<std::string>& SList) override;

  void OpenSection(const std::string& AOrigName, const std::string& ALocName) override;
  void CloseCurrentSection() override;
  void OpenSubSection(const std::string& AOrigName, const std::string& ALocName) override;
  void CloseCurrentSubSection() override;
  void OpenSubSubSection(const std::string& AOrigName, const std::string& ALocName) override;
  void CloseCurrentSubSubSection() override;
  void AddValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) override;
  void AddString(const std::string& AOrigName, const std::string& ALocName, const std::string& AValue) override;
  void AddStrings(const std::string& AOrigName, const std::string& ALocName,
                  const std::vector<std::string>& AStrings) override;
  void AddStringsSimple(const std::vector<std::string>& AStrings) override;
  void AddInteger(const std::string& AOrigName, const std::string& ALocName, std::int64_t AValue) override;
  void AddBoolean(const std::string& AOrigName, const std::string& ALocName, bool AValue) override;
  // Under the name "Result" inside the sub-section "Result" it also writes the two hidden
  // result lines "**Result*O*" + base value and "**Result*L*" + localised value.
  void AddLocValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                   const std::string& ALocValue) override;
  void AddLocString(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                    const std::string& ALocValue) override;
  // "2024.03.05 / 14:07:09 : Information : text".
  void AddMessage(TLogMessageType AMessageType, TDateTime ADateTime, const std::string& AOrigMsg,
                  const std::string& ALocMsg) override;
  // An empty line, in every state (in state 0 it makes the file).
  void AddLineSeparator() override;

 private:
  std::size_t MaxLineBytes() const override { return kMaxLineBytes; }
};

// The class every run's main log is created as.
using TLogFileFactory = std::unique_ptr<TLogFile> (*)(TDateTime ADateTime, bool ADoLocalize,
                                                      bool ADoAddQLanternTaskInfo, const std::string& ADescription);
extern const TLogFileFactory DefaultRunLogClass;
