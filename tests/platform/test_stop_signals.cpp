// The stop signals of a run, each case in a child process of its own, so the test process keeps
// its dispositions: a signal during a run is recorded and the run's end gives the signal back
// its disposition; an ignored signal stays ignored; a second signal ends the process by it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/StopSignals.h"
#include "tests/support/ChildProcess.h"

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool Disposition(int ASignal, void (*AHandler)(int)) {
  struct sigaction action {};
  return sigaction(ASignal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
         action.sa_handler == AHandler;
}

}  // namespace

TEST(StopSignals, ASignalDuringARunIsRecordedAndItsDispositionComesBack) {
  for (int sig : kSignals) {
    const std::string answer = RunInChild([sig] {
      signal(sig, SIG_DFL);
      {
        const TStopSignals run;
        if (StopSignal() != 0) return std::string("a request before any signal");
        raise(sig);
        if (StopSignal() != sig) return "recorded " + std::to_string(StopSignal());
      }
      if (StopSignal() != 0) return std::string("the request outlived the run");
      return std::string(Disposition(sig, SIG_DFL) ? "ok" : "not the default disposition after the run");
    });
    EXPECT_EQ(answer, "ok") << "signal " << sig;
  }
}

TEST(StopSignals, ASignalTheProcessIgnoresStaysIgnored) {
  const std::string answer = RunInChild([] {
    signal(SIGHUP, SIG_IGN);
    {
      const TStopSignals run;
      raise(SIGHUP);
      if (StopSignal() != 0) return std::string("an ignored signal asked to stop");
    }
    return std::string(Disposition(SIGHUP, SIG_IGN) ? "ok" : "no longer ignored");
  });
  EXPECT_EQ(answer, "ok");
}

TEST(StopSignals, ASecondSignalEndsTheProcessByIt) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int sig : kSignals) signal(sig, SIG_DFL);
    const TStopSignals run;
    raise(SIGINT);
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
