#pragma once
// The XML run log (".xml") of command-line runs: UTF-8 without byte-order mark, CR LF line
// ends, one element per line, base-language texts only. Names and values are escaped, and
// invalid UTF-8 and characters XML does not allow are left out, so the file is well-formed
// once its footer is written.
#include "foundation/RunLog.h"

class TLogFileDravXML final : public TLogFile {
 public:
  using TLogFile::TLogFile;
  ~TLogFileDravXML() override;

  std::string GetDefaultExt() const override { return ".xml"; }
  void GetHeader(std::vector<std::string>& SList, bool& WriteBOM) override;
  // Closes the root element and "classes".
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
  void AddLocValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                   const std::string& ALocValue) override;
  void AddLocString(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                    const std::string& ALocValue) override;
  void AddMessage(TLogMessageType AMessageType, TDateTime ADateTime, const std::string& AOrigMsg,
                  const std::string& ALocMsg) override;
  // Writes nothing.
  void AddLineSeparator() override;

 private:
  void OpenLevel(int Level, const std::string& AOrigName, const std::string& ALocName);
  void CloseLevel(int Level);
  void AddData(const std::string& AName, const char* AType, const std::string& AValue);
};
