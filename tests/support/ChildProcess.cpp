/*
 * Runs programs and functions in child processes for tests and carries their input, output and
 * exit status over pipes. Programs start through posix_spawnp, functions through fork; RunProcess
 * and RunInChild wait for the result, while TChildProcess keeps the child running so that a test
 * can read lines from it, signal it and stop it. TChildProcess sets its FPid to -1 once the child
 * is reaped, and its methods check that before they touch the process. KilledAtEachPoint builds on
 * it to kill a step at one point after another.
 */
#include "tests/support/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Owns both ends of a pipe, with -1 for an end it no longer holds. TakeRead and TakeWrite hand an
// end to the caller, who must close it; the destructor closes what is left, also when starting a
// child throws. Close-on-exec keeps stray copies out of spawned programs, where a leftover write
// end would hold back the end of input.
struct TPipe {
  int Read = -1, Write = -1;
  TPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    Read = fds[0];
    Write = fds[1];
  }
  ~TPipe() {
    if (Read >= 0) close(Read);
    if (Write >= 0) close(Write);
  }
  int TakeRead() { return std::exchange(Read, -1); }
  int TakeWrite() { return std::exchange(Write, -1); }
};

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
  // dup2 clears close-on-exec on the target, so only the mapped ends reach the child.
  void Map(int AFd, int ATarget) { posix_spawn_file_actions_adddup2(&FActions, AFd, ATarget); }
  const posix_spawn_file_actions_t* Get() const { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions;
};

// Copies this process's environment without the names given in AEnv, then appends those. The
// comparison includes the "=", so overriding PATH drops "PATH=/bin" but keeps "PATHEXT=x".
std::vector<std::string> MergedEnvironment(const std::vector<std::pair<std::string, std::string>>& AEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : AEnv) replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) env.push_back(std::move(entry));
  }
  for (const auto& [name, value] : AEnv) env.push_back(name + "=" + value);
  return env;
}

// Builds the null-terminated array that argv and envp need. The pointers lead into AStrings, which
// must outlive the result and stay unchanged while it is used.
std::vector<char*> PointerVector(std::vector<std::string>& AStrings) {
  std::vector<char*> ptrs;
  for (auto& s : AStrings) ptrs.push_back(s.data());
  ptrs.push_back(nullptr);
  return ptrs;
}

// Ignored and blocked signals are inherited across exec. With ADefaultSignals the child starts
// with SIGTERM, SIGINT and SIGHUP at their default action and nothing blocked, whatever this
// process has set; without it no flag is set and the child inherits both.
class TSpawnAttributes {
 public:
  explicit TSpawnAttributes(bool ADefaultSignals) {
    posix_spawnattr_init(&FAttr);
    if (!ADefaultSignals) return;
    sigset_t stopSignals, none;
    sigemptyset(&stopSignals);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&FAttr, &stopSignals);
    posix_spawnattr_setsigmask(&FAttr, &none);
    posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&FAttr); }
  const posix_spawnattr_t* Get() const { return &FAttr; }

 private:
  posix_spawnattr_t FAttr;
};

pid_t Spawn(std::vector<std::string> AArgs, std::vector<std::string> AEnv, const TSpawnActions& AActions,
            const TSpawnAttributes& AAttributes = TSpawnAttributes(false)) {
  if (AArgs.empty()) throw std::invalid_argument("no program to run");
  std::vector<char*> argv = PointerVector(AArgs), envp = PointerVector(AEnv);
  pid_t pid = -1;
  // The error comes back as the return value, not in errno. AArgs and AEnv are held by value, so
  // the pointers stay valid during the call.
  int rc = posix_spawnp(&pid, argv[0], AActions.Get(), AAttributes.Get(), argv.data(), envp.data());
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "starting " + AArgs[0]);
  return pid;
}

// The hexadecimal signal mask of a "/proc/.../status" line starting with AKey; 0 without one.
unsigned long long StatusMask(const std::string& AStatusFile, const std::string& AKey) {
  std::ifstream in(AStatusFile);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(AKey, 0) == 0) return std::stoull(line.substr(AKey.size()), nullptr, 16);
  return 0;
}

// Whether ASignal waits to be delivered to APid: pending for the process or one of its threads.
bool SignalPending(pid_t APid, int ASignal) {
  const std::string proc = "/proc/" + std::to_string(APid);
  // Bit 0 stands for signal 1, so SIGTERM, 15, is bit 14, or 0x4000.
  const unsigned long long bit = 1ULL << (ASignal - 1);
  if (StatusMask(proc + "/status", "ShdPnd:") & bit) return true;
  // With the error code, a process that is already gone gives an empty loop instead of an
  // exception.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ec))
    if (StatusMask(task.path().string() + "/status", "SigPnd:") & bit) return true;
  return false;
}

// Blocks until the child ends and returns the raw wait status, or -1 when waitpid fails for a
// reason other than an interruption.
int WaitStatus(pid_t APid) {
  int status = 0;
  while (waitpid(APid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

// Feeds AText to a child's standard input beside the reading of its output, so neither side
// waits for the other; a child that stops reading ends the feed (EPIPE, SIGPIPE blocked here).
class TInputFeed {
 public:
  // Takes over AFd and closes it after the last write, which gives the child its end of input.
  // AText is captured by reference and must outlive this object. The kernel sends SIGPIPE to the
  // thread that writes, so blocking it in this thread is enough and leaves the caller's mask
  // alone.
  TInputFeed(int AFd, const std::string& AText) : FFd(AFd) {
    FThread = std::thread([this, &AText] {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
      for (std::size_t done = 0; done < AText.size();) {
        ssize_t n = write(FFd, AText.data() + done, AText.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR) break;
      }
      close(FFd);
    });
  }
  // Waits until the text is written or the child's reading end is closed.
  ~TInputFeed() { FThread.join(); }
  TInputFeed(const TInputFeed&) = delete;
  TInputFeed& operator=(const TInputFeed&) = delete;

 private:
  int FFd;
  std::thread FThread;
};

}  // namespace

// Returns the exit code, or -1 when the program could not be started or was ended by a signal.
// Standard output and standard error arrive mixed in AOutput, which receives the error text if the
// start fails.
int RunProcess(const std::vector<std::string>& AArgs, std::string* AOutput, const std::string* AInput) {
  static const std::string kNoInput;
  TPipe in, out;
  // Output nobody reads goes straight to /dev/null, as fast as the program can write it.
  const int sink = AOutput ? out.Write : open("/dev/null", O_WRONLY | O_CLOEXEC);
  TSpawnActions actions;
  actions.Map(in.Read, STDIN_FILENO);
  actions.Map(sink, STDOUT_FILENO);
  actions.Map(sink, STDERR_FILENO);
  pid_t pid;
  try {
    pid = Spawn(AArgs, MergedEnvironment({}), actions);
  } catch (const std::system_error& e) {
    if (!AOutput) close(sink);
    if (AOutput) *AOutput = e.what();
    return -1;
  }
  if (!AOutput) close(sink);
  // The parent must drop its own copies of the child's ends: with the write end open, the read
  // loop below would never see the end of output, and with the read end open, the feed would get
  // no EPIPE from a child that is gone.
  close(out.TakeWrite());
  close(in.TakeRead());
  std::optional<TInputFeed> feed;
  // Without AInput the feed writes nothing and closes at once, so the child reads an immediate end
  // of input.
  feed.emplace(in.TakeWrite(), AInput ? *AInput : kNoInput);
  std::string text;
  char buf[4096];
  for (;;) {
    // Without AOutput the child writes to /dev/null and holds no end of this pipe, so the first
    // read returns 0 and WaitStatus does the waiting.
    ssize_t n = read(out.Read, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  feed.reset();
  if (AOutput) *AOutput = std::move(text);
  int status = WaitStatus(pid);
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Streams that are not mapped stay those of this process. The pipe ends not taken below are closed
// when the constructor returns, so the child holds the only write end of its output and ReadLine
// can notice when it ends.
TChildProcess::TChildProcess(const std::vector<std::string>& AArgs, const TSpawnOptions& AOptions) {
  TPipe in, out;
  TSpawnActions actions;
  if (AOptions.HoldStdin) actions.Map(in.Read, STDIN_FILENO);
  if (AOptions.CaptureStdout) actions.Map(out.Write, STDOUT_FILENO);
  FPid = Spawn(AArgs, MergedEnvironment(AOptions.Env), actions, TSpawnAttributes(AOptions.DefaultSignals));
  if (AOptions.HoldStdin) FStdin = in.TakeWrite();
  if (AOptions.CaptureStdout) FStdout = out.TakeRead();
}

// Runs AFn in a forked copy of this process and gives it the write end of the pipe. An exception
// becomes exit status 1.
TChildProcess::TChildProcess(const std::function<void(int AOutputFd)>& AFn) {
  TPipe out;
  FPid = fork();
  if (FPid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (FPid == 0) {
    int status = 0;
    try {
      AFn(out.Write);
    } catch (...) {
      status = 1;
    }
    // Leaves without exit handlers or destructors, which belong to the parent's test run, and
    // without returning into the parent's code.
    _exit(status);
  }
  FStdout = out.TakeRead();
}

TChildProcess::~TChildProcess() { Stop(std::chrono::seconds(30)); }

// Returns the next line without its newline. Bytes read beyond it stay in FPending for the next
// call: after "a\nb" arrives, "a" is returned and "b" waits. A last piece without a newline is not
// returned but appears in the exception when the output ends.
std::string TChildProcess::ReadLine(TDuration ATimeout) {
  if (FStdout < 0) throw std::logic_error("the child's output is not captured");
  const auto deadline = TClock::now() + ATimeout;
  for (;;) {
    if (auto nl = FPending.find('\n'); nl != std::string::npos) {
      std::string line = FPending.substr(0, nl);
      FPending.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) throw std::runtime_error("no line from the child in time; got: " + FPending);
    pollfd pfd{FStdout, POLLIN, 0};
    int rc = poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    // A timeout or an interruption goes back to the top, where the remaining time is worked out
    // again from the fixed deadline.
    if (rc <= 0) continue;
    char buf[4096];
    ssize_t n = read(FStdout, buf, sizeof buf);
    if (n == 0) throw std::runtime_error("the child's output ended; got: " + FPending);
    if (n < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
    if (n > 0) FPending.append(buf, n);
  }
}

// Asks the child to end with SIGTERM; Wait turns to SIGKILL if it is still there after ATimeout.
// Returns a raw wait status, or -1 when the child was already reaped.
int TChildProcess::Stop(TDuration ATimeout) {
  if (FPid < 0) return -1;
  kill(FPid, SIGTERM);
  return Wait(ATimeout);
}

int TChildProcess::Kill() {
  if (FPid < 0) return -1;
  kill(FPid, SIGKILL);
  return Wait(std::chrono::seconds(30));
}

// Returns once the signal is no longer pending, which does not mean that a handler has finished. A
// signal the child keeps blocked stays pending and ends in the timeout exception.
void TChildProcess::Signal(int ASignal, TDuration ATimeout) {
  if (FPid < 0) throw std::runtime_error("the child has already been stopped");
  if (kill(FPid, ASignal) != 0) throw std::system_error(errno, std::generic_category(), "kill");
  const auto deadline = TClock::now() + ATimeout;
  // No notice comes of a delivery: look at short intervals. A child that ended (left unreaped
  // here) may still show what was pending when it died.
  const auto ended = [this] {
    siginfo_t info{};
    // waitid also returns 0 while the child is running; si_pid then keeps its initial 0, hence the
    // second test.
    return waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == FPid;
  };
  while (SignalPending(FPid, ASignal) && !ended()) {
    if (TClock::now() >= deadline) throw std::runtime_error("the child did not take signal " + std::to_string(ASignal));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Checks without blocking. On true the child is reaped, AStatus holds the raw wait status and the
// pipes are closed, so read any output needed before this call. On false AStatus is untouched.
bool TChildProcess::Ended(int& AStatus) {
  if (FPid < 0) return false;
  int status = 0;
  if (waitpid(FPid, &status, WNOHANG) != FPid) return false;
  AStatus = status;
  FPid = -1;
  if (FStdin >= 0) close(std::exchange(FStdin, -1));
  if (FStdout >= 0) close(std::exchange(FStdout, -1));
  return true;
}

// Returns the raw wait status, so exit code 3 comes back as 768 on Linux and needs WEXITSTATUS.
// The child's input is closed only after it has ended: one that reads until end of input is not
// released by this call and runs into the timeout.
int TChildProcess::Wait(TDuration ATimeout) {
  if (FPid < 0) return -1;
  const auto deadline = TClock::now() + ATimeout;
  int status = 0;
  pid_t done = 0;
  // No child-exit descriptor to poll on every kernel this runs on: look at short intervals.
  while ((done = waitpid(FPid, &status, WNOHANG)) == 0 && TClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done == 0) {
    // Time is up, so the child is killed and then reaped with a blocking wait; the status shows
    // SIGKILL.
    kill(FPid, SIGKILL);
    status = WaitStatus(FPid);
  } else if (done < 0) {
    status = -1;
  }
  // The system may give a reaped process's number to another one, so it must not be signalled
  // again.
  FPid = -1;
  if (FStdin >= 0) close(std::exchange(FStdin, -1));
  if (FStdout >= 0) close(std::exchange(FStdout, -1));
  return status;
}

// Runs AFn in a forked child, so what it changes in its own process does not reach the test, and
// returns its answer. A std::exception comes back as text starting with "exception: ".
std::string RunInChild(const std::function<std::string()>& AFn) {
  int fds[2];
  if (pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    close(fds[0]);
    std::string answer;
    try {
      answer = AFn();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    for (std::size_t done = 0; done < answer.size();) {
      const ssize_t n = write(fds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  // The child is reaped only after its answer is read to the end; one with more to say than the
  // pipe holds would otherwise block in write and never exit.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}

std::string RunOnPrivateTmpfs(const std::string& AMount, const std::string& AOptions,
                              const std::function<std::string()>& AFn) {
  std::filesystem::create_directories(AMount);
  return RunInChild([&]() -> std::string {
    // The new mount namespace belongs to the child, so the tmpfs goes away with it. Making "/"
    // private first matters where mounts are shared, since the tmpfs would otherwise appear
    // outside too. Where a step is refused, as without the privilege to mount, the answer is
    // "skip" and AFn does not run.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("bgtest", AMount.c_str(), "tmpfs", 0, AOptions.empty() ? nullptr : AOptions.c_str()) != 0)
      return "skip";
    return AFn();
  });
}

// Continues after partial writes and interruptions, and gives up silently on other errors. The
// added newline is what ReadLine waits for at the other end.
void WriteLineTo(int AFd, const std::string& ALine) {
  const std::string line = ALine + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = write(AFd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Runs AStep in a new child for point 0, 1, 2 and so on. The child must report "stopped before "
// and a name, then stay there until killed, or report "done" and exit with 0. With three points,
// children 0 to 2 are killed, child 3 gets through and 3 is returned.
int KilledAtEachPoint(const std::function<void(int AStopAt, int AOutputFd)>& AStep,
                      const std::function<void(const std::string& APoint)>& AAfterKill) {
  constexpr int kMaxPoints = 1000;  // a step that never gets through stops the test
  const std::string kStopped = "stopped before ";
  for (int point = 0; point < kMaxPoints; ++point) {
    TChildProcess child([&](int AOut) { AStep(point, AOut); });
    const std::string line = child.ReadLine(std::chrono::minutes(2));
    if (line == "done") {
      const int status = child.Wait(std::chrono::seconds(30));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      return point;
    }
    if (line.rfind(kStopped, 0) != 0) {
      ADD_FAILURE() << "point " << point << ": " << line;
      return point;
    }
    const int status = child.Kill();
    // A child that ended by itself after its report fails here, as it was not stopped at the
    // point.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Runs after the child is reaped, so it sees what the kill left behind; "stopped before
    // rename" passes "rename".
    AAfterKill(line.substr(kStopped.size()));
  }
  ADD_FAILURE() << "no child got through within " << kMaxPoints << " points";
  return kMaxPoints;
}
