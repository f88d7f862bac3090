/*
 * Intercepts removals with a seccomp filter that notifies user space. HoldRemovals starts a
 * watcher thread, installs the filter and passes the listener descriptor over through a promise;
 * Watch then receives each held call, asks the decision and sends the answer back. The table of
 * RemovalSyscalls serves both ends: it builds the filter and turns a call number back into a name
 * and path.
 */
#include "tests/support/RemovalHold.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the removal hold knows no system-call table of this architecture"
#endif

struct TRemovalSyscall {
  long Number;
  const char* Name;
  // Index into the call's arguments: unlinkat has the folder descriptor at 0 and the path at 1.
  int PathArg;
};

const std::vector<TRemovalSyscall>& RemovalSyscalls() {
  static const std::vector<TRemovalSyscall> calls = {
#ifdef __NR_unlink
      {__NR_unlink, "unlink", 0},
#endif
#ifdef __NR_rmdir
      {__NR_rmdir, "rmdir", 0},
#endif
      {__NR_unlinkat, "unlinkat", 1},
  };
  return calls;
}

// Removals go to the listener; everything else, and calls of another architecture, runs.
int InstallFilter() {
  // Jump offsets count instructions to skip: a matching architecture skips the first ALLOW, and a
  // number that does not match skips its own USER_NOTIF and reaches the next comparison.
  std::vector<sock_filter> code{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const auto& call : RemovalSyscalls()) {
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call.Number), 0, 1));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  // An unprivileged thread may install a filter only after this is set.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

void Watch(int AListener, const TRemovalDecision& ADecide) {
  for (int index = 0;;) {
    // The kernel refuses a request structure that is not zeroed, so each round makes a new one.
    seccomp_notif request{};
    if (ioctl(AListener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
      if (errno == EINTR) continue;
      return;
    }
    TRemovalCall call;
    call.Index = index++;
    for (const auto& known : RemovalSyscalls())
      if (known.Number == request.data.nr) {
        call.Call = known.Name;
        // The caller shares this address space and waits inside the call, so its path is readable.
        call.Path = reinterpret_cast<const char*>(request.data.args[known.PathArg]);
      }
    const int error = ADecide(call);
    seccomp_notif_resp response{};
    response.id = request.id;
    // The kernel takes the error negated: EACCES (13) is sent as -13.
    if (error == 0)
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    else
      response.error = -error;
    ioctl(AListener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
}

}  // namespace

void HoldRemovals(TRemovalDecision ADecide) {
  // The watcher starts before the filter, which binds only the thread installing it and the
  // threads that thread starts later: the watcher's own calls are never held.
  std::promise<int> listener;
  std::thread([ready = listener.get_future(), decide = std::move(ADecide)]() mutable {
    const int fd = ready.get();
    if (fd >= 0) Watch(fd, decide);
  }).detach();
  const int fd = InstallFilter();
  // Saved at once, as set_value may change errno.
  const int error = errno;
  // Set on failure too: the watcher then gets a negative value and ends.
  listener.set_value(fd);
  if (fd < 0) throw std::system_error(error, std::generic_category(), "seccomp listener");
}

TRemovalDecision StopBeforeRemoval(int AStopAt, int AOutputFd) {
  return [AStopAt, AOutputFd](const TRemovalCall& ACall) {
    if (ACall.Index != AStopAt) return 0;
    WriteLineTo(AOutputFd, "stopped before " + ACall.Call + " " + ACall.Path);
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
  };
}
