/*
 * Spawns a child process from an argument vector and hands back its id or an error number. A stack
 * object owns the spawn file actions and attributes; its preparation step must succeed before
 * pointers to them go to posix_spawn, and it must live until that call returns. The spawn
 * functions return their error codes directly, so errno is not read.
 */
#include "app/core/ProcessStart.h"

#include <spawn.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

class TSpawnSetup {
 public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&FActions);
    posix_spawnattr_init(&FAttr);
  }
  ~TSpawnSetup() {
    posix_spawnattr_destroy(&FAttr);
    posix_spawn_file_actions_destroy(&FActions);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  // 0 or an errno value.
  int Prepare(const std::string& AWorkingFolder) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&FActions, AWorkingFolder.c_str())) return rc;
    // File actions run in the order added, after which the program is executed, so a relative
    // AArgv[0] is resolved inside AWorkingFolder.
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&FActions, 3)) return rc;
    // The child starts with no blocked signals and with SIGPIPE at its default, whatever this
    // process (or its toolkit) set for itself.
    sigset_t none, deflt;
    sigemptyset(&none);
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    if (int rc = posix_spawnattr_setsigmask(&FAttr, &none)) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&FAttr, &deflt)) return rc;
    // Without these two flags the stored sets are ignored, and the child would inherit this
    // process's signal mask and an ignored SIGPIPE.
    return posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  const posix_spawn_file_actions_t* Actions() const { return &FActions; }
  const posix_spawnattr_t* Attr() const { return &FAttr; }

 private:
  posix_spawn_file_actions_t FActions;
  posix_spawnattr_t FAttr;
};

}  // namespace

bool StartProcess(const std::vector<std::string>& AArgv, const std::string& AWorkingFolder, int& AErrno,
                  pid_t* APid) {
  AErrno = 0;
  if (AArgv.empty() || AArgv[0].empty()) {
    AErrno = ENOENT;
    return false;
  }
  TSpawnSetup setup;
  if (int rc = setup.Prepare(AWorkingFolder)) {
    AErrno = rc;
    return false;
  }
  // posix_spawn wants mutable char pointers. They point into args, which must not change until the
  // call returns.
  std::vector<std::string> args = AArgv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (int rc = posix_spawn(&pid, argv[0], setup.Actions(), setup.Attr(), argv.data(), environ)) {
    AErrno = rc;
    return false;
  }
  if (APid) *APid = pid;
  return true;
}
