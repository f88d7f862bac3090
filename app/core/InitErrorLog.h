#pragma once
// Run logs of a backup run that ends before its job starts: the extra log the command line asks
// for, the complete "INITIALIZATION ERROR" log of a failed start check, and both logs of an
// unattended start whose settings file does not load. Window (or main) thread; nothing raises
// except std::bad_alloc; a log that cannot be written is silently absent.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/RunLog.h"
#include "records/BackupConfig.h"
#include "records/CommandLine.h"

// The extra run log named on the command line, written exactly at its name (an old file there
// is deleted first): kind 1 XML, 2 text, 3 localised text. Null for kind 0, an empty name, or
// when the old file cannot be deleted. ADoLocalize is not consulted: the kind decides.
std::unique_ptr<TLogFile> CreateExtraLogFile(TDateTime ADateTime, bool ADoLocalize, bool ADoAddQLanternTaskInfo,
                                             const std::string& ADescription, const TCommandLine& ACommandLine);

// CreateExtraLogFile for a run, with the file made at once: when the command line names an
// extra log that cannot be made, the result is null and AWarning names the file and why.
std::unique_ptr<TLogFile> OpenExtraLogFile(TDateTime ADateTime, bool ADoAddQLanternTaskInfo,
                                           const std::string& ADescription, const TCommandLine& ACommandLine,
                                           std::string& AWarning);

// A complete run log for a run that failed a start check: the settings, the one error message
// and the result "INITIALIZATION ERROR" with the bit rcbNoneBackuped. Nothing for a null log.
// A non-empty AWarningMsg is written as a warning before the error.
void Create_InitErrorLog(TLogFile* LogFile, const TBackupConfig& C, TBackupType ABackupType,
                         const std::string& AInitializationErrorOrigMsg, const std::string& AInitializationErrorLocMsg,
                         const std::string& AWarningMsg = {});

// An unattended backup (cmlcBackup) whose settings file did not load: a text run log in
// ALogsFolder and the command line's extra log, each with "Can't open configuration file
// \"<file>\" : <reason>". Returns their result code (rcbNoneBackuped), the process's exit
// status.
std::uint32_t WriteSettingsLoadFailureLogs(const std::string& AReason, const TCommandLine& ACommandLine,
                                           const std::string& ALogsFolder);
