/*
 * Builds the message texts for loading, saving and retrying settings files and for a program that
 * could not be started. Each function fills a fixed English pattern through FormatEsc, where a
 * backslash and n mark a line break. The three failure texts then go through WithReason, which
 * puts the cause below them.
 */
#include "app/core/SettingsMessages.h"

#include <cstdint>
#include <filesystem>

#include "foundation/TextEscape.h"
#include "platform/SysError.h"

namespace {
// An empty reason adds nothing, so no blank lines trail the text. The reason is joined after
// formatting, so a % in it is not read as a format specifier.
std::string WithReason(std::string AText, const std::string& AReason) {
  if (!AReason.empty()) AText += "\r\n\r\n" + AReason;
  return AText;
}
}  // namespace

std::string LoadingSettingsFailText(const std::string& AFileName, const std::string& AReason) {
  return WithReason(FormatEsc("Loading settings from file\\n\"%s\" fail!", AFileName.c_str()), AReason);
}

std::string SavingSettingsFailText(const std::string& AFileName, const std::string& AReason) {
  return WithReason(FormatEsc("Saving settings to file\\n\"%s\" fail!", AFileName.c_str()), AReason);
}

std::string SavingRecentFilesFailText(const std::string& AFileName, const std::string& AReason) {
  return WithReason(FormatEsc("Saving recent files to file\\n\"%s\" fail!", AFileName.c_str()), AReason);
}

std::string SettingsSavedText(const std::string& AFileName) {
  return FormatEsc("Settings was saved to file\\n\"%s\"", AFileName.c_str());
}

std::string SettingsChangedQuestionText(const std::string& AFileName) {
  return FormatEsc("Settings (or file format) was changed, do you want save settings to file\\n\"%s\" ?",
                   AFileName.c_str());
}

std::string RetryOpenConfigText(const std::string& AFileName, const std::string& AReason) {
  return FormatEsc("Can't open configuration file \"%s\"\\n%s\\n\\nDo you want try again open this configuration file?",
                   AFileName.c_str(), AReason.c_str());
}

// Shows the last path part alone: bin/run appears as run. The temporary strings live until the
// FormatEsc call has ended, so their c_str() pointers stay valid.
std::string CantExecuteText(const std::string& AProgramFileName, int AErrno) {
  return FormatEsc("Can't execute %s : ErrorCode : $%8x : %s",
                   std::filesystem::path(AProgramFileName).filename().string().c_str(), static_cast<unsigned>(AErrno),
                   SysErrorText(static_cast<std::uint32_t>(AErrno)).c_str());
}
