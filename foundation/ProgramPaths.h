#pragma once
// Where the program keeps its files, worked out once at start-up from the program file's place,
// and the program-options file an administrator may put next to it.
#include <cstdint>
#include <string>

struct TProgramPaths {
  // Folder of the program file, or its parent when that folder is named "bin"; trailing "/".
  std::string ProgramFolder;
  // ProgramFolder's "Logs", or "<parent>/Logs/QBrontavexG2" when one of up to 4 parents has a
  // Logs folder (the nearest wins); not created here.
  std::string LogsFolder;
  std::string LastSettingsFileName;
  std::string ProgramOptionsFileName;
  std::string RecentFilesFileName;
  std::string RecentAddrFileName;
  // The console program in the program folder or the nearest of 4 parents; empty when none.
  std::string ConsoleProgramFileName;
  // Total size in MB of the run logs kept in LogsFolder.
  int32_t LogsMaxSizeMB = 10;
};

// Every path for a program file at ProgramFileName (a full path), with the options file read.
TProgramPaths MakeProgramPaths(const std::string& ProgramFileName);

// The program-wide paths. InitProgramPaths sets them once at start-up, before any other thread
// exists, loads the partner-branding file the About box shows and seeds the program's random
// generator; afterwards they are only read. The command line is parsed next (InitCommandLine).
void InitProgramPaths();
const TProgramPaths& ProgramPaths();

// First line of the program-options file.
std::string GetConfigFileSignature();
// Reads LG_MS of the program-options file into LogsMaxSizeMB; a missing, unreadable or foreign
// file, or a value that is no positive integer, leaves it as it is. Reports nothing.
void LoadProgramOptions(const std::string& FileName, int32_t& LogsMaxSizeMB);

// FileName next to the program file or in its "Cnf" sub-folder, or in the same two places of
// up to 4 parent folders; empty when not found.
std::string FindProgramFile(const std::string& FileName);
std::string FindProgramFile(const std::string& FileName, const std::string& ProgramFileName);
// The partner-branding file, under either of its two names.
std::string FindPartnerBrandingFile();
