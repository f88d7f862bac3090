#pragma once
// A throw-away OpenSSH server on 127.0.0.1 for the SFTP tests: host keys of the asked types,
// user keys of every type and format, a test user with a password (when run as root), and a
// data folder that user owns. Its SFTP is OpenSSH's own unless a test gives another server
// program (ServeSftpWith). Stopped and removed on destruction.
#include <sys/types.h>

#include <string>
#include <vector>

class TTestSshServer {
 public:
  explicit TTestSshServer(std::vector<std::string> AHostKeyTypes = {"ed25519", "ecdsa", "rsa"});
  ~TTestSshServer();
  TTestSshServer(const TTestSshServer&) = delete;
  TTestSshServer& operator=(const TTestSshServer&) = delete;

  int Port() const { return FPort; }
  const std::string& User() const { return FUser; }
  // Empty when password logins cannot be tested (not run as root).
  const std::string& Password() const { return FPassword; }
  // A private key file: Type ed25519/ecdsa/rsa, Pem for the PEM format, with or without pass phrase.
  std::string UserKey(const std::string& AType, bool APem = false, const std::string& APassPhrase = "") const;
  std::string HostKeyPub(const std::string& AType) const { return FDir + "/host_" + AType + ".pub"; }
  // "(MD5):..." of a host key as ssh-keygen prints it.
  std::string HostFingerPrint(const std::string& AType) const;
  // A fresh folder the test user may write, below the server's data folder.
  std::string NewDataFolder();
  // Hands a tree made locally over to the test user.
  void GiveToUser(const std::string& APath) const;
  // Kills every per-connection server process and waits until they are gone; the listener stays.
  void KillConnections();
  // Stops (SIGSTOP) every per-connection server process, a server gone silent; the listener
  // stays and new connections are served. KillConnections or ContinueConnections end it.
  void StopConnections();
  void ContinueConnections();
  // Whether a per-connection process has APath open (a folder being listed, a file being read).
  bool ConnectionsHoldOpen(const std::string& APath) const;
  // Stops the server with its connections and starts it again on the same port and host keys.
  void RestartWithSameKeys();
  // Starts the listener again on the same port with other host keys.
  void Restart(std::vector<std::string> AHostKeyTypes);
  // Adds sshd_config lines ("MaxSessions 2\n") and restarts with the same port and keys.
  void Configure(const std::string& ALines);
  const std::string& Dir() const { return FDir; }
  // Serves SFTP with the program and arguments of ACommand instead of OpenSSH's own (an empty
  // ACommand goes back to it), restarting with the same port and keys. sshd starts such a
  // program through the login user's shell, which the test user's (nologin) cannot: run as
  // root, the logins are then a second test user's, who has a shell and no password, and the
  // data folder and the folders made from then on are that user's.
  void ServeSftpWith(const std::vector<std::string>& ACommand);
  // Restarts with the same port and keys at another sshd log level ("VERBOSE" logs every
  // authentication attempt); Log() is what the server logged so far.
  void SetLogLevel(const std::string& ALevel);
  std::string Log() const;

 private:
  // The processes of every connection (monitor, session, sftp), the listener not among them.
  std::vector<pid_t> ConnectionProcesses() const;
  void Start();
  void Stop();
  std::vector<std::string> FHostKeyTypes;
  std::string FDir, FUser, FPassword;
  std::string FExtraConfig;
  std::string FSftpCommand = "internal-sftp";
  std::string FLogLevel = "ERROR";
  uid_t FUid = 0;
  gid_t FGid = 0;
  int FPort = 0;
  pid_t FPid = -1;
  int FFolders = 0;
};
