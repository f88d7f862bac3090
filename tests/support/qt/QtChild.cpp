/*
 * Runs a registered function in a second copy of the test program and collects its standard output
 * and wait status. RunQtChild is the parent's side, RunRequestedQtChild the child's; they agree on
 * the option text and on the names in the Children map, which both copies fill during start-up.
 */
#include "tests/support/qt/QtChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>

#include "tests/support/ChildProcess.h"

namespace {

const char* const kChildOption = "-bgchild";

// A local static is built on first use, so registrations from other source files work whatever the
// order of static initialisation.
std::map<std::string, std::function<void()>>& Children() {
  static std::map<std::string, std::function<void()>> children;
  return children;
}

std::string SelfPath() {
  char path[4096] = {};
  // readlink writes no terminator; the zeroed array and the byte held back supply it.
  return readlink("/proc/self/exe", path, sizeof path - 1) > 0 ? std::string(path) : std::string();
}

}  // namespace

bool RegisterQtChild(const std::string& AName, std::function<void()> AFn) {
  Children()[AName] = std::move(AFn);
  // The value lets the initialiser of a namespace-scope variable make the call.
  return true;
}

bool TQtChildResult::Succeeded() const { return Status >= 0 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }

TQtChildResult RunQtChild(const std::string& AName, std::chrono::seconds ATimeout) {
  TQtChildResult r;
  // One deadline covers reading and waiting: with 10 seconds allowed and output ending after 7,
  // Wait gets the remaining 3, or zero once the time is used up.
  const auto deadline = std::chrono::steady_clock::now() + ATimeout;
  TSpawnOptions options;
  options.CaptureStdout = true;
  TChildProcess child({SelfPath(), kChildOption, AName}, options);
  try {
    for (;;) r.Lines.push_back(child.ReadLine(deadline - std::chrono::steady_clock::now()));
  } catch (const std::runtime_error&) {
    // the output ended, or the time did
  }
  const auto left = deadline - std::chrono::steady_clock::now();
  r.Status = child.Wait(left > decltype(left)::zero() ? left : decltype(left)::zero());
  return r;
}

bool RunRequestedQtChild(int argc, char** argv, int& AExitCode) {
  if (argc != 3 || std::string(argv[1]) != kChildOption) return false;
  const auto found = Children().find(argv[2]);
  if (found == Children().end()) {
    std::fprintf(stderr, "no child named %s\n", argv[2]);
    AExitCode = 2;
    return true;
  }
  found->second();
  // Puts the report out before main tears down the application, where a crash would lose buffered
  // lines.
  std::fflush(stdout);
  AExitCode = 0;
  return true;
}
