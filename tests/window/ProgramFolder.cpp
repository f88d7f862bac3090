/*
 * Copies a built program into a temporary folder and runs it there as a child process without a
 * display, gathering its exit status, output and log. A TProgramFolder comes first; RunProgram
 * then empties its Logs folder, starts the copy through the shell, reads until reading fails or
 * time runs out, waits for the exit and collects the logs left behind.
 */
#include "tests/window/ProgramFolder.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

TProgramFolder::TProgramFolder(const std::string& AProgramFile, const std::string& AVixDiskLib) {
  std::filesystem::create_directories(Root / "prog");
  std::filesystem::create_directories(Root / "Logs/QBrontavexG2");
  Program = Root / "prog/BrontavexG2";
  std::filesystem::copy_file(AProgramFile, Program);
  ::chmod(Program.c_str(), 0755);
  Logs = Root / "Logs/QBrontavexG2";
  if (!AVixDiskLib.empty()) std::filesystem::copy_file(AVixDiskLib, Root / "prog/libvixDiskLib.so");
}

TSpawnOptions NoDisplay() {
  TSpawnOptions O;
  O.Env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  return O;
}

// A child ended by a signal has no exit code and gives -1, which no real exit code (0 to 255) can
// equal.
int ExitStatus(int AWaitStatus) { return WIFEXITED(AWaitStatus) ? WEXITSTATUS(AWaitStatus) : -1; }

std::vector<std::string> FilesIn(const std::string& AFolder) {
  std::vector<std::string> Files;
  for (const auto& E : std::filesystem::directory_iterator(AFolder)) Files.push_back(E.path().string());
  return Files;
}

TProgramRun RunProgram(const TProgramFolder& AFolder, const std::vector<std::string>& AArgs,
                       const std::vector<std::pair<std::string, std::string>>& AEnv) {
  for (const std::string& F : FilesIn(AFolder.Logs)) std::filesystem::remove_all(F);
  TSpawnOptions O = NoDisplay();
  O.Env.insert(O.Env.end(), AEnv.begin(), AEnv.end());
  O.CaptureStdout = true;
  // The arguments stay positional: the shell only joins the error output to the captured one.
  std::vector<std::string> Args{"sh", "-c", "exec \"$0\" \"$@\" 2>&1", AFolder.Program};
  Args.insert(Args.end(), AArgs.begin(), AArgs.end());
  TChildProcess Child(Args, O);
  TProgramRun Run;
  // One deadline covers the whole output: each read gets what is left of the 300 seconds, not a
  // fresh 300.
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  try {
    // The loop has no exit of its own. It ends when ReadLine throws, and the lines added until
    // then stay in Output.
    for (;;) Run.Output += Child.ReadLine(Deadline - std::chrono::steady_clock::now()) + "\n";
  } catch (const std::runtime_error&) {
  }
  Run.Status = ExitStatus(Child.Wait(std::chrono::seconds(60)));
  const std::vector<std::string> Logs = FilesIn(AFolder.Logs);
  Run.Logs = Logs.size();
  // Two logs leave LogText empty just as none does; Logs tells the cases apart.
  if (Logs.size() == 1)
    for (char C : ReadWholeFile(Logs.front()))
      if (C != '\r') Run.LogText += C;
  return Run;
}
