#pragma once
// A run log that passes every operation on to several run logs, in order. It owns none of
// them and never writes a file of its own; a log that fails does not stop the others.
#include <vector>

#include "foundation/RunLog.h"

class TLogFileFork final : public TLogFile {
 public:
  // Takes the given logs that exist and have not written anything yet; others are left out.
  // The logs must outlive the fork.
  explicit TLogFileFork(const std::vector<TLogFile*>& ALogFiles);
  // Writes the footers of its logs.
  ~TLogFileFork() override;

  const std::vector<TLogFile*>& LogFiles() const { return FLogFiles; }

  void SetResultCode(std::uint32_t Value) override;
  std::string GetDefaultExt() const override { return {}; }
  // True when any log answered true.
  bool OpenLogFile() override;
  bool CloseLogFile() override;
  bool WriteFooter() override;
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
  void AddLocValue(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                   const std::string& ALocValue) override;
  void AddLocString(const std::string& AOrigName, const std::string& ALocName, const std::string& AOrigValue,
                    const std::string& ALocValue) override;
  void AddMessage(TLogMessageType AMessageType, TDateTime ADateTime, const std::string& AOrigMsg,
                  const std::string& ALocMsg) override;
  void AddLineSeparator() override;

 private:
  template <class F>
  void ForEach(F&& Call);
  template <class F>
  bool AnyTrue(F&& Call);

  std::vector<TLogFile*> FLogFiles;  // not owned
};
