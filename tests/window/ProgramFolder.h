#pragma once
// The program itself, started as a user or a scheduler starts it: copied into a folder of its
// own with a Logs folder above it, so its paths (last settings, recent files, run logs) lie in
// the test's folder, and run without any display.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

struct TProgramFolder {
  TTempFolder Root{"bgprogram"};
  std::string Program;
  std::string Logs;
  // AProgramFile: the built program; AVixDiskLib: the disk library placed beside the copy
  // (none when empty).
  explicit TProgramFolder(const std::string& AProgramFile, const std::string& AVixDiskLib = "");
};

// No display of any kind for the child.
TSpawnOptions NoDisplay();

int ExitStatus(int AWaitStatus);

std::vector<std::string> FilesIn(const std::string& AFolder);

// One run of the program without a display, its Logs folder emptied first.
struct TProgramRun {
  int Status = -1;
  std::string Output;   // standard output and error together: an unattended run's boxes show there
  std::string LogText;  // the one run log it left, without CRs; empty when it left none or more
  std::size_t Logs = 0;
};
TProgramRun RunProgram(const TProgramFolder& AFolder, const std::vector<std::string>& AArgs,
                       const std::vector<std::pair<std::string, std::string>>& AEnv = {});
