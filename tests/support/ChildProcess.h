#pragma once
// Programs the tests run: always an argument vector handed to posix_spawnp, never a shell
// command line, so no argument is ever reinterpreted. Every wait has a deadline.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs AArgs[0] (looked up on PATH) to its end; AOutput receives its standard output and
// error together. The child reads AInput as its standard input (empty without one). Returns
// the exit status, or -1 when it could not start or died on a signal.
int RunProcess(const std::vector<std::string>& AArgs, std::string* AOutput = nullptr,
               const std::string* AInput = nullptr);

// Runs AFn in a forked child, for changes that must not reach the test process (a mount
// namespace, a system-call filter); its answer, or "child failed" when it died.
std::string RunInChild(const std::function<std::string()>& AFn);
// As RunInChild, with a tmpfs (mount options AOptions, e.g. "size=N") at AMount, made when
// missing, in a private mount namespace of the child, so nothing stays mounted; "skip" when
// mounting is not allowed here. A tmpfs holds sparse files of any size below 2^63.
std::string RunOnPrivateTmpfs(const std::string& AMount, const std::string& AOptions,
                              const std::function<std::string()>& AFn);

struct TSpawnOptions {
  // Variables set (or replaced) in the child's copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> Env;
  // The child's standard output goes to a pipe ReadLine reads; otherwise it is inherited.
  bool CaptureStdout = false;
  // The child's standard input is a pipe this object holds open until Stop, so a child that
  // watches it sees its end when the test process dies, however it dies.
  bool HoldStdin = false;
  // The child starts with SIGTERM, SIGINT and SIGHUP at their default dispositions and no
  // signal blocked, as a scheduler starts a program, whatever this process ignores or blocks.
  bool DefaultSignals = false;
};

// A started child process; the destructor stops it.
class TChildProcess {
 public:
  using TDuration = std::chrono::steady_clock::duration;

  TChildProcess(const std::vector<std::string>& AArgs, const TSpawnOptions& AOptions = {});
  // Runs AFn in a forked copy of this process, for a test that stops it dead at a point the
  // child reports: the whole lines AFn writes to AOutputFd are what ReadLine reads. The child
  // ends with _exit (status 0, or 1 when AFn throws) and runs no destructor of the test's
  // objects. Fork only while the test runs no other thread.
  explicit TChildProcess(const std::function<void(int AOutputFd)>& AFn);
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  pid_t Pid() const { return FPid; }
  // One line of the captured output without its newline. Throws std::runtime_error when the
  // output ends or ATimeout passes first.
  std::string ReadLine(TDuration ATimeout);
  // Sends SIGTERM and waits up to ATimeout, then kills. Returns the wait status (see
  // <sys/wait.h>); -1 when it had already been stopped.
  int Stop(TDuration ATimeout);
  // SIGKILL, so the child stops where it is without any clean-up of its own; waits for its end.
  // Returns the wait status; -1 when it had already been stopped.
  int Kill();
  // Sends ASignal and waits up to ATimeout until the child has taken it: no thread of it has
  // the signal pending any more (or it has ended). Throws std::runtime_error when it has not.
  void Signal(int ASignal, TDuration ATimeout);
  // Waits up to ATimeout for the child to end by itself, then kills it. Returns the wait
  // status; -1 when it had already been stopped.
  int Wait(TDuration ATimeout);
  // Without waiting: true (and AStatus the wait status) when the child has ended; it then
  // counts as stopped.
  bool Ended(int& AStatus);

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FStdout = -1;
  std::string FPending;
};

// Writes ALine and a newline whole to AFd (a forked child's report to its test).
void WriteLineTo(int AFd, const std::string& ALine);

// Runs AStep in a forked child once for each point where it can be stopped, N counting from 0
// until a child gets through: the child stops just before its point N, writes a line
// "stopped before " and what the point is, and is killed there (SIGKILL: none of its clean-up
// runs); AAfterKill then gets what followed "stopped before ". A child that gets through writes
// "done" and ends with status 0; any other line fails the test. Answers the number of kills.
// Fork only while the test runs no other thread.
int KilledAtEachPoint(const std::function<void(int AStopAt, int AOutputFd)>& AStep,
                      const std::function<void(const std::string& APoint)>& AAfterKill);
