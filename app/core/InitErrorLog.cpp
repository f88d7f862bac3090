/*
 * Makes the logs of backup runs that fail before the job starts. The extra log is built from the
 * command line's kind and name, with or without a check that its file can be made, and may be
 * null. The failure log is written through one TLogFile pointer, so a fork passed there fills the
 * main and the extra log in a single pass. The fork holds raw pointers and has to go before the
 * logs it writes to.
 */
#include "app/core/InitErrorLog.h"

#include <filesystem>

#include "app/jobs/BackupSettingsLog.h"
#include "foundation/Exception.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtils.h"
#include "foundation/RunLogFork.h"
#include "foundation/RunLogText.h"
#include "foundation/RunLogXml.h"
#include "foundation/TextUtils.h"

std::unique_ptr<TLogFile> CreateExtraLogFile(TDateTime ADateTime, bool, bool ADoAddQLanternTaskInfo,
                                             const std::string& ADescription, const TCommandLine& ACommandLine) {
  const std::string name = TrimText(ACommandLine.CmdLineExtraLogFileName);
  const std::int32_t kind = ACommandLine.CmdLineExtraLogKind;
  if (kind == 0 || name.empty()) return nullptr;
  // The old file goes before the kind is looked at. OpenExtraLogFile relies on this order to tell
  // the two causes of a null result apart.
  if (PathExists(name) && !DeleteFileForce(name)) return nullptr;
  std::unique_ptr<TLogFile> log;
  switch (kind) {
    case 1: log = std::make_unique<TLogFileDravXML>(ADateTime, false, ADoAddQLanternTaskInfo, ADescription); break;
    case 2: log = std::make_unique<TLogFileDravTXT>(ADateTime, false, ADoAddQLanternTaskInfo, ADescription); break;
    case 3: log = std::make_unique<TLogFileDravTXT>(ADateTime, true, ADoAddQLanternTaskInfo, ADescription); break;
    default: return nullptr;
  }
  log->SetFileName(name);
  return log;
}

std::unique_ptr<TLogFile> OpenExtraLogFile(TDateTime ADateTime, bool ADoAddQLanternTaskInfo,
                                           const std::string& ADescription, const TCommandLine& ACommandLine,
                                           std::string& AWarning) {
  AWarning.clear();
  const std::string name = TrimText(ACommandLine.CmdLineExtraLogFileName);
  // The same test as in CreateExtraLogFile, made first: no extra log was asked for, so the null
  // comes with an empty warning.
  if (ACommandLine.CmdLineExtraLogKind == 0 || name.empty()) return nullptr;
  const std::string prefix = "Extra log file \"" + name + "\" can't be created : ";
  std::unique_ptr<TLogFile> log = CreateExtraLogFile(ADateTime, false, ADoAddQLanternTaskInfo, ADescription, ACommandLine);
  if (!log) {
    // A file still there means the delete failed; otherwise the switch refused the kind. With kind
    // 7 and an old file, the file is deleted, the switch returns null and the text is "unknown log
    // kind".
    AWarning = prefix + (PathExists(name) ? "the existing file can't be deleted" : "unknown log kind");
    return nullptr;
  }
  // The log makes its file only at its first line and drops what it cannot write; making the
  // file now tells the run whether the log will exist. Its first line makes it anew.
  try {
    // A bare name such as "run.log" has an empty parent path, and there is no folder to make.
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    TFileStream probe(name, fmCreate);
  } catch (const std::exception& e) {
    AWarning = prefix + ExceptionText(e);
    return nullptr;
  }
  return log;
}

void Create_InitErrorLog(TLogFile* LogFile, const TBackupConfig& C, TBackupType ABackupType,
                         const std::string& AInitializationErrorOrigMsg, const std::string& AInitializationErrorLocMsg,
                         const std::string& AWarningMsg) {
  if (!LogFile) return;
  // RunBackup picks its section title by the same flag, so a failed start stands under the same
  // heading as a full run of that job.
  const char* section = C.BackupsRotation ? "Backups Rotation" : "Simple Backup";
  LogFile->OpenSection(section, section);
  AddSettingsToLog(LogFile, C, ABackupType);
  LogFile->OpenSubSection("Messages", "Messages");
  if (!AWarningMsg.empty()) LogFile->AddMessage(lmtWarning, TDateTime::Now(), AWarningMsg, AWarningMsg);
  LogFile->AddMessage(lmtError, TDateTime::Now(), AInitializationErrorOrigMsg, AInitializationErrorLocMsg);
  LogFile->CloseCurrentSubSection();
  LogFile->OpenSubSection("Result", "Result");
  LogFile->AddLocValue("Result", "Result", "INITIALIZATION ERROR", "INITIALIZATION ERROR");
  // Callers read this bit back through ResultCode(): it becomes the return value of
  // WriteSettingsLoadFailureLogs.
  LogFile->SetResultCodeBit(rcbNoneBackuped);
  LogFile->CloseCurrentSubSection();
  LogFile->CloseCurrentSection();
}

std::uint32_t WriteSettingsLoadFailureLogs(const std::string& AReason, const TCommandLine& ACommandLine,
                                           const std::string& ALogsFolder) {
  const std::string& file = ACommandLine.CmdLineSettingsFileName;
  const std::string description = "CmdLine : Backup V.M., settings file : \"" + file + "\"";
  const std::string message = "Can't open configuration file \"" + file + "\" : " + AReason;
  const TDateTime now = TDateTime::Now();
  const std::unique_ptr<TLogFile> main = DefaultRunLogClass(now, true, true, description);
  main->SetFileName(MakeRunLogFileName(ALogsFolder, now, main->GetDefaultExt()));
  // Null when no extra log is wanted or it can't be made; the fork is then given a null entry and
  // the main log is still written.
  const std::unique_ptr<TLogFile> extra = CreateExtraLogFile(now, false, true, description, ACommandLine);
  std::uint32_t result = 0;
  {
    TLogFileFork fork({main.get(), extra.get()});
    // No settings were loaded, so the settings part is written from a default-constructed
    // configuration. The code is read while the fork still exists, and the fork ends before both
    // logs.
    Create_InitErrorLog(&fork, TBackupConfig{}, bcktAutoDiff, message, message);
    result = fork.ResultCode();
  }
  return result;
}
