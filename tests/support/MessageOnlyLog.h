/*
 * Gives TLogFile's section, value, header and footer calls empty bodies, so code under test can
 * write a complete log while only its messages have an effect. AddMessage is not overridden here,
 * which leaves it to the derived test class.
 */
#pragma once
// A run log for tests that look only at the messages: every other entry is dropped, so a test
// overrides AddMessage alone.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/RunLog.h"

class TMessageOnlyLog : public TLogFile {
 public:
  // The log starts at the current time; AName is handed on to the base class.
  explicit TMessageOnlyLog(const std::string& AName) : TLogFile(TDateTime::Now(), false, false, AName) {}

  std::string GetDefaultExt() const override { return ".dbl"; }
  // The lines and the flag stay as the caller passed them, so the caller's initial values stand.
  void GetHeader(std::vector<std::string>&, bool&) override {}
  void GetFooter(std::vector<std::string>&) override {}
  void OpenSection(const std::string&, const std::string&) override {}
  void CloseCurrentSection() override {}
  void OpenSubSection(const std::string&, const std::string&) override {}
  void CloseCurrentSubSection() override {}
  void OpenSubSubSection(const std::string&, const std::string&) override {}
  void CloseCurrentSubSubSection() override {}
  void AddValue(const std::string&, const std::string&, const std::string&) override {}
  void AddString(const std::string&, const std::string&, const std::string&) override {}
  void AddStrings(const std::string&, const std::string&, const std::vector<std::string>&) override {}
  void AddStringsSimple(const std::vector<std::string>&) override {}
  void AddInteger(const std::string&, const std::string&, std::int64_t) override {}
  void AddBoolean(const std::string&, const std::string&, bool) override {}
  void AddLocValue(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void AddLocString(const std::string&, const std::string&, const std::string&, const std::string&) override {}
  void AddLineSeparator() override {}
};
