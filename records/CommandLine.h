#pragma once
// The program's command line: a settings file, a command (a backup, with an optional forced
// backup type from a rotation keyword and day list, or the logs page), a file to delete and an
// extra run log.
#include <cstdint>
#include <string>
#include <vector>


// The command given on the command line: none, run a backup, show the logs page.
enum TCMLCommand : std::uint8_t { cmlcNone, cmlcBackup, cmlcLogs };

struct TCommandLine {
  // First argument as a full path; empty when none (or when the only one is "-cLogs").
  std::string CmdLineSettingsFileName;
  // Text after "-c" of the first argument that gives one.
  std::string CmdLineCommandText;
  TCMLCommand CmdLineCommand = cmlcNone;
  // "F", "D", "I", "DI" from a rotation keyword; empty for an unforced backup.
  std::string CmdLineForcedBackupType;
  // File named after "-dlf", as a full path.
  std::string CmdLineDeleteFileName;
  // 0 none, 1 XML ("-elxml"), 2 text ("-eldbw"), 3 localised text ("-eldbwl").
  int32_t CmdLineExtraLogKind = 0;
  std::string CmdLineExtraLogFileName;
};

// The local day a rotation keyword's day list is checked against.
struct TCommandLineDay {
  int DayOfWeek = 0;   // 1 Sunday .. 7 Saturday
  int DayOfMonth = 0;  // 1..31
};
TCommandLineDay CommandLineToday();

// Args without the program name, as the system passed them (no shell splitting or expansion);
// relative paths are made full against CurrentDir without touching the disk.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args, const std::string& CurrentDir,
                              TCommandLineDay Today);

// Parses the process's own argv (before any toolkit removes its options) into the program-wide
// command line, then deletes the "-dlf" file when one is named (a missing file or a folder is
// no error). Called once at start-up before any other thread exists; after it, CommandLine()
// may be read from any thread. Nothing here raises.
void InitCommandLine(int argc, const char* const argv[]);
const TCommandLine& CommandLine();
