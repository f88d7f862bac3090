/*
 * Runs a real sshd as a child process, out of a temporary folder with its keys, configuration, log
 * and data. The constructor prepares the user, the keys and authorized_keys, then calls Start,
 * which writes the configuration from the members and waits until the port accepts. Methods that
 * change a setting store it in a member and restart, so it takes effect in Start. Connection
 * processes are found by walking /proc down from FPid; freezing, killing and the open-file check
 * build on that walk.
 */
#include "tests/support/SshServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace {

constexpr const char* kTestUser = "bgviotest";
// Logs in where sshd runs an SFTP server program, which needs a shell; it has no password.
constexpr const char* kShellUser = "bgviosftp";
constexpr const char* kUserLock = "/run/bg-vio-testuser.lock";
constexpr const char* kPasswordFile = "/run/bg-vio-testuser.pw";

void RunOrThrow(const std::vector<std::string>& AArgs) {
  std::string out;
  const int code = RunProcess(AArgs, &out);
  if (code != 0) throw std::runtime_error(AArgs[0] + " failed (" + std::to_string(code) + "): " + out);
}

// sshd ends with the test process, also when the test crashes.
pid_t SpawnServer(const std::string& AConfig, const std::string& ALog) {
  // Both descriptors are close-on-exec, but the copies dup2 makes are not: sshd keeps them just as
  // 0, 1 and 2.
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int log = open(ALog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before the prctl call would send no signal; the changed parent pid shows
    // it, and the child leaves by itself.
    if (getppid() != parent) _exit(1);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(log, 2);
    // -D keeps sshd in the foreground, so the forked pid stays the listener's; -e logs to stderr,
    // which is the log file here.
    execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", AConfig.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(devNull);
  close(log);
  if (pid < 0) throw std::runtime_error("cannot start sshd");
  return pid;
}

// Killed connection processes are re-parented to the test process (a sub-reaper) and reaped
// here, so none stays behind as a zombie. AWaitMs bounds the wait for ones still dying.
void ReapOrphans(int AWaitMs) {
  // Only sleeping counts towards the limit. With AWaitMs 0 the loop still collects every child
  // that is already dead, and returns without a pause.
  for (int waited = 0;;) {
    const pid_t pid = waitpid(-1, nullptr, WNOHANG);
    if (pid > 0) continue;
    if (pid < 0 || waited >= AWaitMs) return;  // no children left, or enough waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waited += 5;
  }
}

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back. The port is
// released on return, so another process may take it before sshd does; Start tries again with a
// new one for that case.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

bool CanConnect(int APort) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(APort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string RandomPassword() {
  std::random_device rd;
  const char* chars = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string pw;
  // 56 is the length of chars (24 small letters, 24 capitals, 8 digits); change both together.
  for (int i = 0; i < 24; ++i) pw += chars[rd() % 56];
  return pw;
}

// The test user exists with a known password: created once per machine, under a lock, as
// parallel test processes may start together.
std::string EnsureTestUser() {
  const int lock = open(kUserLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the test user set-up");
  std::string pw;
  std::ifstream(kPasswordFile) >> pw;
  // A stored password is used as it is: setting a new one while the user exists would break the
  // logins of test processes already running with the old one. A missing or empty file, or a
  // missing user, leads to a new password.
  if (pw.empty() || !getpwnam(kTestUser)) {
    if (!getpwnam(kTestUser))
      RunOrThrow({"useradd", "--system", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", kTestUser});
    pw = RandomPassword();
    const std::string entry = std::string(kTestUser) + ":" + pw + "\n";
    // chpasswd reads "user:password" lines from its input, which keeps the password out of the
    // process list.
    if (RunProcess({"chpasswd"}, nullptr, &entry) != 0) throw std::runtime_error("chpasswd failed");
    const int fd = open(kPasswordFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || write(fd, pw.data(), pw.size()) != static_cast<ssize_t>(pw.size())) throw std::runtime_error("cannot store the test password");
    close(fd);
  }
  close(lock);  // releases the lock
  return pw;
}

// The second test user exists, under the first one's lock. Its password field "*" matches no
// password, yet does not lock the account against key logins as "!" would.
void EnsureShellUser() {
  const int lock = open(kUserLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock the test user set-up");
  if (!getpwnam(kShellUser))
    RunOrThrow({"useradd", "--system", "-M", "-d", "/nonexistent", "-s", "/bin/sh", "-p", "*", kShellUser});
  close(lock);
}

// AArgs as the command of a Subsystem line. sshd takes the line's quotes away before the
// login shell reads the command, so only arguments the shell takes as they are can be passed.
std::string SubsystemCommand(const std::vector<std::string>& AArgs) {
  static const std::string kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._:+-";
  std::string line;
  for (const std::string& arg : AArgs) {
    // A blank is not in kPlain, so "my dir" is refused. An empty argument is refused too, as it
    // would vanish from the joined line.
    if (arg.empty() || arg.find_first_not_of(kPlain) != std::string::npos)
      throw std::runtime_error("cannot pass \"" + arg + "\" to an SFTP server program");
    line += (line.empty() ? "" : " ") + arg;
  }
  return line;
}

void KeyGen(const std::string& AType, const std::string& AFile, bool APem, const std::string& APassPhrase) {
  // ssh-keygen asks before it overwrites a key file, so the old pair goes first.
  std::filesystem::remove(AFile);
  std::filesystem::remove(AFile + ".pub");
  std::vector<std::string> args{"ssh-keygen", "-q", "-t", AType, "-N", APassPhrase, "-C", "", "-f", AFile};
  if (AType == "rsa") args.insert(args.end(), {"-b", "2048"});
  if (APem) args.insert(args.end(), {"-m", "PEM"});
  RunOrThrow(args);
}

}  // namespace

TTestSshServer::TTestSshServer(std::vector<std::string> AHostKeyTypes) : FHostKeyTypes(std::move(AHostKeyTypes)) {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/bgvio-sshd.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  FDir = tmpl;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  chmod(FDir.c_str(), 0755);  // the test user reads authorized_keys and reaches its data folder
  if (geteuid() == 0) {
    FPassword = EnsureTestUser();
    FUser = kTestUser;
    const passwd* pw = getpwnam(kTestUser);
    FUid = pw->pw_uid;
    FGid = pw->pw_gid;
    // sshd started as root wants its privilege separation folder; if it exists already, mkdir
    // fails and changes nothing.
    mkdir("/run/sshd", 0755);
  } else {
    const passwd* pw = getpwuid(geteuid());
    FUser = pw->pw_name;
    FUid = pw->pw_uid;
    FGid = pw->pw_gid;
  }
  std::filesystem::create_directory(FDir + "/data");
  GiveToUser(FDir + "/data");
  std::ofstream keys(FDir + "/authorized_keys");
  // Nine keys end up in authorized_keys: for each of the three types an OpenSSH one, a PEM one and
  // one with a pass phrase. UserKey generates each on this first request, and later calls return
  // the same files.
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    for (bool pem : {false, true}) {
      std::ifstream pub(UserKey(type, pem) + ".pub");
      keys << pub.rdbuf() << "\n";
    }
    std::ifstream pub(UserKey(type, false, "secret phrase") + ".pub");
    keys << pub.rdbuf() << "\n";
  }
  keys.close();
  chmod((FDir + "/authorized_keys").c_str(), 0644);
  FPort = FreePort();
  Start();
}

TTestSshServer::~TTestSshServer() {
  Stop();
  std::error_code ec;
  std::filesystem::remove_all(FDir, ec);
}

// The file name records whether there is a pass phrase, not which one. The constructor makes the
// "_phrase" keys with "secret phrase", so callers have to use that one.
std::string TTestSshServer::UserKey(const std::string& AType, bool APem, const std::string& APassPhrase) const {
  const std::string file =
      FDir + "/user_" + AType + (APem ? "_pem" : "") + (APassPhrase.empty() ? "" : "_phrase");
  if (!std::filesystem::exists(file)) KeyGen(AType, file, APem, APassPhrase);
  return file;
}

std::string TTestSshServer::HostFingerPrint(const std::string& AType) const {
  // "256 MD5:aa:bb:... comment (ED25519)"
  std::string text;
  RunProcess({"ssh-keygen", "-l", "-E", "md5", "-f", HostKeyPub(AType)}, &text);
  std::istringstream out(text);
  std::string bits, fp;
  out >> bits >> fp;
  // "MD5:aa:bb" becomes "(MD5):aa:bb". If ssh-keygen prints no such second word, for instance
  // because the key file is missing, the result is empty.
  return fp.rfind("MD5:", 0) == 0 ? "(MD5):" + fp.substr(4) : "";
}

std::string TTestSshServer::NewDataFolder() {
  const std::string folder = FDir + "/data/f" + std::to_string(++FFolders);
  std::filesystem::create_directory(folder);
  GiveToUser(folder);
  return folder;
}

void TTestSshServer::GiveToUser(const std::string& APath) const {
  // Without root the server's user is the one running the tests, who owns the files already.
  if (geteuid() != 0) return;
  lchown(APath.c_str(), FUid, FGid);
  // symlink_status does not follow links: a link to a folder changes owner itself, while the tree
  // behind it stays untouched.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(APath)))
    for (const auto& e : std::filesystem::recursive_directory_iterator(APath))
      lchown(e.path().c_str(), FUid, FGid);
}

void TTestSshServer::Start() {
  // Only missing keys are generated, which is what keeps the host keys the same over a restart.
  for (const auto& type : FHostKeyTypes)
    if (!std::filesystem::exists(FDir + "/host_" + type)) KeyGen(type, FDir + "/host_" + type, false, "");
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string config = FDir + "/sshd_config";
    std::ofstream cfg(config);
    cfg << "ListenAddress 127.0.0.1:" << FPort << "\n";
    for (const auto& type : FHostKeyTypes) cfg << "HostKey " << FDir << "/host_" << type << "\n";
    // FExtraConfig comes last. For a keyword such as LogLevel sshd keeps the first value it reads,
    // so a later line does not override the one written here.
    cfg << "PidFile none\nUsePAM no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\nAuthorizedKeysFile "
        << FDir << "/authorized_keys\nStrictModes no\nSubsystem sftp " << FSftpCommand << "\nAllowUsers " << FUser
        << "\nLogLevel " << FLogLevel << "\nMaxStartups 100\nUseDNS no\nPermitRootLogin no\n"
        << FExtraConfig;
    cfg.close();
    FPid = SpawnServer(config, FDir + "/sshd.log");
    // Up to 500 rounds with 10 ms pauses, about 5 s per attempt. An sshd that exits early, as when
    // the port is taken, ends the wait at once.
    for (int i = 0; i < 500; ++i) {
      if (CanConnect(FPort)) return;
      int status;
      if (waitpid(FPid, &status, WNOHANG) == FPid) {
        // waitpid has released this pid and the system may reuse it, so the Stop below must not
        // signal it.
        FPid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    FPort = FreePort();  // the port was taken meanwhile
  }
  std::ifstream log(FDir + "/sshd.log");
  std::stringstream text;
  text << log.rdbuf();
  throw std::runtime_error("sshd did not start: " + text.str());
}

void TTestSshServer::SetLogLevel(const std::string& ALevel) {
  FLogLevel = ALevel;
  RestartWithSameKeys();
}

// The log is opened for appending at each start, so the text covers all runs since construction.
std::string TTestSshServer::Log() const {
  std::ifstream log(FDir + "/sshd.log");
  std::stringstream text;
  text << log.rdbuf();
  return text.str();
}

std::vector<pid_t> TTestSshServer::ConnectionProcesses() const {
  // A connection is a tree (monitor, session, sftp) below the listener.
  std::vector<std::pair<pid_t, pid_t>> procs;  // pid, parent
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // The process may have ended since /proc was listed; it is then left out.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command may hold blanks, so read after the last ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    procs.emplace_back(std::stoi(name), ppid);
  }
  // The list grows while it is walked. With listener 100, its child 101 and grandchild 102 it goes
  // from {100} to {100, 101} to {100, 101, 102}; at the end the listener is dropped from the
  // front.
  std::vector<pid_t> tree{FPid};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : procs)
      if (ppid == tree[i]) tree.push_back(pid);
  tree.erase(tree.begin());
  return tree;
}

void TTestSshServer::StopConnections() {
  if (FPid <= 0) return;
  const std::vector<pid_t> procs = ConnectionProcesses();
  for (const pid_t pid : procs) kill(pid, SIGSTOP);
  // Stopped before the test goes on: a process still running might answer one more request.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One deadline of 10 s covers the whole list, and the index moves on only when the current
  // process has stopped.
  for (std::size_t i = 0; i < procs.size() && std::chrono::steady_clock::now() < deadline;) {
    std::ifstream stat("/proc/" + std::to_string(procs[i]) + "/stat");
    std::string line;
    // The + 2 skips the bracket and the blank: "42 (sshd) S 1" gives "S". A process that is gone
    // reads as "X" and counts as stopped.
    const std::string state = std::getline(stat, line) ? line.substr(line.rfind(')') + 2, 1) : "X";
    if (state != "R" && state != "S" && state != "D") {
      ++i;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TTestSshServer::ContinueConnections() {
  if (FPid <= 0) return;
  // The tree is read afresh; SIGCONT does nothing to stop or harm a process that was not frozen.
  for (const pid_t pid : ConnectionProcesses()) kill(pid, SIGCONT);
}

bool TTestSshServer::ConnectionsHoldOpen(const std::string& APath) const {
  std::error_code ec;
  // The links in /proc/<pid>/fd hold resolved paths, so APath is resolved before comparing. A path
  // that does not exist gives false.
  const std::filesystem::path wanted = std::filesystem::canonical(APath, ec);
  if (ec) return false;
  for (const pid_t pid : ConnectionProcesses())
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
      if (std::filesystem::read_symlink(fd.path(), ec) == wanted) return true;
  return false;
}

void TTestSshServer::KillConnections() {
  if (FPid <= 0) return;
  ReapOrphans(0);
  std::vector<pid_t> tree{FPid};
  const std::vector<pid_t> procs = ConnectionProcesses();
  tree.insert(tree.end(), procs.begin(), procs.end());
  // Index 0 is the listener, so this loop and the wait below start at 1. SIGKILL also ends
  // processes frozen by StopConnections.
  for (std::size_t i = 1; i < tree.size(); ++i) kill(tree[i], SIGKILL);
  // Gone (or a zombie) before the test goes on, so the client meets a dead peer, not a dying one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (std::size_t i = 1; i < tree.size() && std::chrono::steady_clock::now() < deadline;) {
    std::ifstream stat("/proc/" + std::to_string(tree[i]) + "/stat");
    std::string line;
    // A zombie counts as gone: it has closed its sockets and only waits for its parent to reap it.
    if (!std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z") {
      ++i;
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ReapOrphans(0);
}

void TTestSshServer::Stop() {
  if (FPid <= 0) return;
  // Connections go first, while the listener is alive: after its death they would get another
  // parent, and the walk from FPid would no longer find them.
  KillConnections();
  kill(FPid, SIGTERM);
  waitpid(FPid, nullptr, 0);
  // Marks the server as stopped, which makes a further Stop return at once.
  FPid = -1;
  ReapOrphans(500);
}

void TTestSshServer::RestartWithSameKeys() {
  Stop();
  const int port = FPort;
  Start();
  // Start moves to another port when the old one is taken. Tests may still hold the old number, so
  // that ends in an error here.
  if (FPort != port) throw std::runtime_error("the port was taken during the restart");
}

void TTestSshServer::Configure(const std::string& ALines) {
  FExtraConfig = ALines;
  RestartWithSameKeys();
}

void TTestSshServer::ServeSftpWith(const std::vector<std::string>& ACommand) {
  FSftpCommand = ACommand.empty() ? "internal-sftp" : SubsystemCommand(ACommand);
  // Logins can switch to another user only as root; otherwise FUser stays the account running the
  // tests.
  if (geteuid() == 0) {
    if (!ACommand.empty()) EnsureShellUser();
    FUser = ACommand.empty() ? kTestUser : kShellUser;
    // FUser goes into the AllowUsers line at the restart, while FUid and FGid decide who owns
    // folders made later. All three must change together, before the data folder is handed over.
    const passwd* pw = getpwnam(FUser.c_str());
    FUid = pw->pw_uid;
    FGid = pw->pw_gid;
    GiveToUser(FDir + "/data");
  }
  RestartWithSameKeys();
}

void TTestSshServer::Restart(std::vector<std::string> AHostKeyTypes) {
  Stop();
  // Deleting the private key file makes Start generate a new pair, so even a type that was in use
  // before comes back with another key.
  for (const auto& type : AHostKeyTypes) std::filesystem::remove(FDir + "/host_" + type);
  FHostKeyTypes = std::move(AHostKeyTypes);
  const int port = FPort;
  Start();
  if (FPort != port) throw std::runtime_error("the port was taken during the restart");
}
