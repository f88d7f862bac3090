#pragma once
// The texts of the boxes about settings files and scheduling, line breaks as CR LF. A reason
// comes from the load or save that failed and holds no password. Pure functions.
#include <string>

// "Loading settings from file\n\"<file>\" fail!" and the reason.
std::string LoadingSettingsFailText(const std::string& AFileName, const std::string& AReason);
// "Saving settings to file\n\"<file>\" fail!" and the reason.
std::string SavingSettingsFailText(const std::string& AFileName, const std::string& AReason);
// "Saving recent files to file\n\"<file>\" fail!" and the reason.
std::string SavingRecentFilesFailText(const std::string& AFileName, const std::string& AReason);
// "Settings was saved to file\n\"<file>\"".
std::string SettingsSavedText(const std::string& AFileName);
// The close (and open) question for a changed named job.
std::string SettingsChangedQuestionText(const std::string& AFileName);
// The start-up retry question for a settings file named on the command line, with the reason.
std::string RetryOpenConfigText(const std::string& AFileName, const std::string& AReason);
// "Can't execute <name> : ErrorCode : $<errno, hex> : <system text>".
std::string CantExecuteText(const std::string& AProgramFileName, int AErrno);
