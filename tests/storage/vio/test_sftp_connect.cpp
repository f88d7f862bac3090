// Logging in to a real OpenSSH server: host-key fingerprints and their check before any secret
// is sent, passwords and every supported key file, clear errors, reconnects; names the listing
// must not hide.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/SshServer.h"
#include "TestFiles.h"
#include "tests/support/TempFolder.h"
#include "foundation/MemoryStream.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/VirtualIOLocal.h"
#include "storage/vio/VirtualIOSFTP.h"

namespace {

std::string B(bool b) { return b ? "true" : "false"; }

std::string Exists(const std::string& p) {
  return std::filesystem::exists(std::filesystem::symlink_status(p)) ? "1" : "0";
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Connects with a key or the password; the error text, or "" on success.
std::string Login(TTestSshServer& AServer, const std::string& APass, const std::string& AKeyFile,
                  const std::string& AFingerPrint, TSFTPHostKeyCheck ACheck = {}) {
  try {
    TVirtualIOSFTP io("127.0.0.1", AServer.Port(), AServer.User(), APass, AKeyFile, AFingerPrint, 1, 0,
                      std::move(ACheck));
    std::vector<std::string> names;
    return io.GetDirNames(AServer.Dir(), "", names) ? "" : "listing failed";
  } catch (const std::exception& e) {
    return ExceptionText(e);
  }
}

// TCP_NODELAY of this process's connection to APort, -1 when there is none.
int NoDelayOfConnectionTo(int APort) {
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != APort)
      continue;
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0) return value;
  }
  return -1;
}

}  // namespace

TEST(SFTPConnect, FingerPrintOfEveryHostKeyTypeAsSshKeygenShowsIt) {
  TTestSshServer server({"ed25519"});
  for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
    server.Restart({type});
    const std::string expected = server.HostFingerPrint(type);
    ASSERT_EQ(expected.size(), 6u + 47u) << type;
    std::string shownType, shownFp, fp, err;
    const bool ok = TestSFTPConnection("127.0.0.1", std::to_string(server.Port()), server.User(), "unused", true,
                                       server.UserKey("ed25519"),
                                       [&](const std::string& t, const std::string& f) {
                                         shownType = t;
                                         shownFp = f;
                                         return true;
                                       },
                                       fp, err);
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(fp, expected) << type;
    EXPECT_EQ(shownFp, expected) << type;
    EXPECT_NE(shownType.find(type == std::string("rsa") ? "rsa" : type), std::string::npos) << shownType;
    EXPECT_EQ(err, "Unknown Error");
  }
}

TEST(SFTPConnect, HostKeyIsCheckedBeforeLogin) {
  TTestSshServer server({"ed25519"});
  const std::string fp = server.HostFingerPrint("ed25519");
  const std::string key = server.UserKey("ed25519");
  const std::string other = "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
  int asked = 0;
  auto refuse = [&](const std::string&, const std::string&) { return ++asked, false; };
  struct {
    const char* Name;
    std::string Expected;  // a known fingerprint
    TSFTPHostKeyCheck Check;
    std::string Error;     // start of the error text, "" for success
  } cases[] = {
      {"stored fingerprint", fp, {}, ""},
      {"other letter case and blanks", "  " + Upper(fp) + " ", {}, ""},
      {"different fingerprint, nobody asked",
       other,
       {},
       "EVirtualIOSFTPError : Host key ssh-ed25519 " + fp + " of 127.0.0.1:" + std::to_string(server.Port()) +
           " does not match the expected fingerprint " + other},
      {"no fingerprint, nobody asked", "", {}, "EVirtualIOSFTPError : Host key ssh-ed25519 " + fp},
      {"different fingerprint, the user refuses", other, refuse, "EVirtualIOSFTPError : Host key ssh-ed25519 " + fp},
      {"different fingerprint, the user accepts", other, [](const std::string&, const std::string&) { return true; }, ""},
  };
  for (const auto& c : cases) {
    const std::string err = Login(server, "unused", key, c.Expected, c.Check);
    EXPECT_EQ(err.substr(0, c.Error.size()), c.Error) << c.Name;
    EXPECT_EQ(err.empty(), c.Error.empty()) << c.Name << ": " << err;
  }
  EXPECT_EQ(asked, 1);
  // The host-key refusal comes before the login: a wrong password is never tried.
  if (!server.Password().empty()) {
    EXPECT_NE(Login(server, "wrong", "", other).find("Host key"), std::string::npos);
  }
}

TEST(SFTPConnect, PasswordAndKeyLogins) {
  TTestSshServer server({"ed25519"});
  const std::string fp = server.HostFingerPrint("ed25519");
  const std::string port = std::to_string(server.Port());
  TTempFolder tmp;
  WriteWholeFile(tmp / "key.ppk", std::string("PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n"));
  WriteWholeFile(tmp / "garbage", std::string("not a key"));
  struct {
    std::string Name, Pass, KeyFile, Error;
  } cases[] = {
      {"ed25519 key", "unused", server.UserKey("ed25519"), ""},
      {"ecdsa key", "unused", server.UserKey("ecdsa"), ""},
      {"rsa key", "unused", server.UserKey("rsa"), ""},
      {"ed25519 key, PEM", "unused", server.UserKey("ed25519", true), ""},
      {"ecdsa key, PEM", "unused", server.UserKey("ecdsa", true), ""},
      {"rsa key, PEM", "unused", server.UserKey("rsa", true), ""},
      {"rsa key with pass phrase", "secret phrase", server.UserKey("rsa", false, "secret phrase"), ""},
      {"ed25519 key with pass phrase", "secret phrase", server.UserKey("ed25519", false, "secret phrase"), ""},
      {"wrong pass phrase", "wrong phrase", server.UserKey("ecdsa", false, "secret phrase"),
       "EVirtualIOSFTPError : Private key loading fail : "},
      {"PuTTY key file", "unused", tmp / "key.ppk",
       "EVirtualIOSFTPError : Private key loading fail : EVirtualIOSFTPError : \"" + tmp / "key.ppk" +
           "\" is a PuTTY key file; convert it to an OpenSSH key file"},
      {"public key file", "unused", server.UserKey("rsa") + ".pub",
       "EVirtualIOSFTPError : Private key not found in file \"" + server.UserKey("rsa") + ".pub\""},
      {"no key in the file", "unused", tmp / "garbage", "EVirtualIOSFTPError : Private key loading fail : "},
      {"missing key file", "unused", tmp / "missing",
       "EVirtualIOSFTPError : Private key file not exists \"" + tmp / "missing" + "\""},
      {"key pass phrase is required", "", server.UserKey("ed25519"), "EVirtualIOSFTPError : Undefined password"},
  };
  for (const auto& c : cases) {
    const std::string err = Login(server, c.Pass, c.KeyFile, fp);
    EXPECT_EQ(err.substr(0, c.Error.size()), c.Error) << c.Name;
    EXPECT_EQ(err.empty(), c.Error.empty()) << c.Name << ": " << err;
  }
  if (server.Password().empty()) GTEST_SKIP() << "password logins need the test user (run as root)";
  EXPECT_EQ(Login(server, server.Password(), "", fp), "");
  const std::string err = Login(server, "wrong password", "", fp);
  EXPECT_EQ(err, "EVirtualIOSFTPError : Authentication of user \"" + server.User() + "\" on 127.0.0.1:" + port +
                     " fail : access denied");
}

TEST(SFTPConnect, ArgumentErrorsAndUnreachableServer) {
  auto text = [](const std::function<void()>& f) {
    try {
      f();
      return std::string();
    } catch (const std::exception& e) {
      return ExceptionText(e);
    }
  };
  auto createEx = [](const std::string& port, bool useKey, const std::string& key) {
    TVirtualIOSFTP::CreateEx("127.0.0.1", port, "u", "p", useKey, key, "", 1, 0);
  };
  auto create = [](const std::string& host, int port, const std::string& user, const std::string& pass) {
    TVirtualIOSFTP("" + host, port, user, pass, "", "", 1, 0);
  };
  EXPECT_EQ(text([&] { createEx("", false, ""); }), "EVirtualIOSFTPError : Undefined port number");
  EXPECT_EQ(text([&] { createEx("abc", false, ""); }), "EVirtualIOSFTPError : Invalid port number");
  EXPECT_EQ(text([&] { createEx("65536", false, ""); }), "EVirtualIOSFTPError : Invalid port number");
  EXPECT_EQ(text([&] { createEx("22", true, ""); }), "EVirtualIOSFTPError : Undefined private key file");
  EXPECT_EQ(text([&] { create("h", 70000, "u", "p"); }), "EVirtualIOSFTPError : Invalid port number : 70000");
  EXPECT_EQ(text([&] { create("", 22, "u", "p"); }), "EVirtualIOSFTPError : Undefined host");
  EXPECT_EQ(text([&] { create("h", 22, "", "p"); }), "EVirtualIOSFTPError : Undefined user");
  EXPECT_EQ(text([&] { create("h", 22, "u", ""); }), "EVirtualIOSFTPError : Undefined password");

  // A port that is bound but never listens refuses every connection.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string err = text([&] { create("127.0.0.1", ntohs(a.sin_port), "u", "p"); });
  close(s);
  EXPECT_EQ(err.rfind("EVirtualIOSFTPError : Can't connect to 127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + " : ", 0),
            0u)
      << err;

  std::string fp, testErr;
  EXPECT_FALSE(TestSFTPConnection("127.0.0.1", "x", "u", "p", false, "", {}, fp, testErr));
  EXPECT_EQ(testErr, "SFTP Connection Fail : Invalid port number");
}

TEST(SFTPConnect, StorageFactory) {
  TTestSshServer server({"ecdsa"});
  std::string err;
  TStorageSettings s;
  EXPECT_EQ(CreateStorageIO(s, err), nullptr);
  EXPECT_EQ(err, "Undefined storage settings");
  s.Kind = skWinPath;
  auto local = CreateStorageIO(s, err);
  EXPECT_NE(dynamic_cast<TVirtualIOWindows*>(local.get()), nullptr);
  EXPECT_EQ(err, "Unknown error");
  s.Kind = skSFTP;
  s.Host = "127.0.0.1";
  s.Port = server.Port();
  s.User = server.User();
  s.Pass = "unused";
  s.PrivateKeyFile = server.UserKey("rsa");
  auto unknown = CreateStorageIO(s, err);  // unattended: an unknown key is refused
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(err.rfind("EVirtualIOSFTPError : Host key ecdsa-sha2-nistp256 " + server.HostFingerPrint("ecdsa"), 0), 0u)
      << err;
  s.ServerFingerprint = "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";  // and a different one
  EXPECT_EQ(CreateStorageIO(s, err), nullptr);
  EXPECT_NE(err.find("does not match the expected fingerprint " + s.ServerFingerprint), std::string::npos) << err;
  s.ServerFingerprint = server.HostFingerPrint("ecdsa");
  auto sftp = CreateStorageIO(s, err);
  ASSERT_NE(sftp, nullptr) << err;
  EXPECT_TRUE(sftp->DirectoryExists(server.Dir()));
}

// A reconnect meets the key of the first connection, and only that one.
TEST(SFTPConnect, ReconnectNeedsTheSameHostKey) {
  TTestSshServer server({"ed25519"});
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"), "", 1, 0,
                    [](const std::string&, const std::string&) { return true; });
  const std::string folder = server.NewDataFolder();
  std::string err;
  server.KillConnections();
  EXPECT_FALSE(io.IsConnected() && io.DirectoryExists(folder + "/x"));
  EXPECT_TRUE(io.Reconnect(err)) << err;
  EXPECT_TRUE(io.IsConnected());
  server.Restart({"ed25519"});  // a new host key on the same address
  EXPECT_FALSE(io.DirectoryExists(folder));
  EXPECT_FALSE(io.Reconnect(err));
  EXPECT_NE(err.find("differs from the key"), std::string::npos) << err;
}

// Reads and writes of an open file are repeated on a new connection when the server process
// of the connection dies between them; an error on a living connection is not repeated.
TEST(SFTPConnect, HandlesSurviveALostConnection) {
  TTestSshServer server({"ed25519"});
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 5, 10);
  const std::string file = server.NewDataFolder() + "/f.bin";
  const auto data = Pattern(4 * 524288 + 1000, 9);
  std::string err;
  auto w = io.CreateFile(file, -1, err);
  ASSERT_TRUE(w) << err;
  for (std::size_t pos = 0, piece = 0; pos < data.size(); pos += 524288, ++piece) {
    if (piece == 1 || piece == 3) server.KillConnections();
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(524288, data.size() - pos));
    ASSERT_EQ(w->WriteBytes(static_cast<std::int64_t>(pos), data.data() + pos, n, err), n) << err;
  }
  ASSERT_TRUE(w->Close(err)) << err;
  EXPECT_TRUE(ReadWholeBytes(file) == data);

  auto r = io.OpenFileForRead(file, err);
  ASSERT_TRUE(r) << err;
  std::vector<std::uint8_t> back(data.size());
  for (std::size_t pos = 0, piece = 0; pos < data.size(); pos += 524288, ++piece) {
    if (piece == 2) server.KillConnections();
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(524288, data.size() - pos));
    ASSERT_EQ(r->ReadBytes(static_cast<std::int64_t>(pos), back.data() + pos, n, err), n) << err;
  }
  EXPECT_EQ(r->ReadBytes(static_cast<std::int64_t>(data.size()), back.data(), 10, err), 0);
  EXPECT_TRUE(back == data);

  // A write the server refuses (the file is open for reading) fails on a living connection:
  // writes are confirmed in the background, so the refusal comes back with the next call.
  EXPECT_EQ(r->WriteBytes(0, data.data(), 10, err), 10);
  EXPECT_FALSE(r->Close(err));
  EXPECT_EQ(err.rfind("Write file fail : EVirtualIOSFTPError : \"" + file + "\" at 0 : ", 0), 0u) << err;
  EXPECT_TRUE(io.IsConnected());

  // A server that stays away: the attempts run out with the reconnect's reason.
  r = io.OpenFileForRead(file, err);
  ASSERT_TRUE(r) << err;
  server.Restart({"ed25519"});  // another key: every reconnect is refused
  EXPECT_EQ(r->ReadBytes(0, back.data(), 10, err), -1);
  EXPECT_NE(err.find("differs from the key"), std::string::npos) << err;
}

// Without TCP_NODELAY, SFTP writes crawl at a few MB/s. The user's and the system's ssh files
// play no part: known_hosts and config entries that would make the library negotiate the RSA
// host key leave the stored Ed25519 fingerprint valid.
TEST(SFTPConnect, ConnectionOwesNothingToTheSshFilesOfTheMachine) {
  TTestSshServer server;
  const std::string fp = server.HostFingerPrint("ed25519");
  {
    TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"), fp, 1, 0);
    EXPECT_EQ(NoDelayOfConnectionTo(server.Port()), 1);
  }
  const std::string rsaKey = ReadWholeFile(server.HostKeyPub("rsa"));
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string home = pw->pw_dir;
  if (home.empty() || home == "/") GTEST_SKIP() << "no home folder of its own to cover";
  const std::string answer = RunInChild([&]() -> std::string {
    // The files are put in place in a mount namespace of this child alone.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip";
    for (const std::string& dir : {home, std::string("/etc/ssh")})
      if (mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0) return "skip";
    const std::string hostLine = "[127.0.0.1]:" + std::to_string(server.Port()) + " " + rsaKey;
    const std::string config = "Host *\n  HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256\n";
    WriteWholeFile(home + "/.ssh/known_hosts", hostLine);
    WriteWholeFile(home + "/.ssh/config", config);
    WriteWholeFile("/etc/ssh/ssh_known_hosts", hostLine);
    WriteWholeFile("/etc/ssh/ssh_config", config);
    try {
      TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"), fp, 1, 0);
      return io.CurrServerFingerPrint();
    } catch (const std::exception& e) {
      return ExceptionText(e);
    }
  });
  if (answer == "skip") GTEST_SKIP() << "no mount namespace for the ssh files";
  EXPECT_EQ(answer, fp);
}

// Writes wait unconfirmed while other calls use the same connection: a storage call that finds
// the connection lost is answered on a new one and the writes go again there, as does the
// flush to the server's disk at Close; a read on another handle leaves the writes'
// confirmations to them.
TEST(SFTPConnect, UnconfirmedWritesMeetOtherCalls) {
  TTestSshServer server({"ed25519"});
  const std::string folder = server.NewDataFolder();
  const auto data = Pattern(1048576, 3);
  std::string err;
  {
    TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                      server.HostFingerPrint("ed25519"), 5, 10);
    auto w = io.CreateFile(folder + "/lost.bin", -1, err);
    ASSERT_TRUE(w) << err;
    ASSERT_EQ(w->WriteBytes(0, data.data(), 1048576, err), 1048576) << err;
    server.KillConnections();
    EXPECT_LE(io.GetFileSizeInt64(folder + "/lost.bin"), 1048576);
    EXPECT_TRUE(w->Close(err)) << err;
    EXPECT_TRUE(ReadWholeBytes(folder + "/lost.bin") == data);

    // Every write confirmed, then the connection goes: the file still reaches the server's
    // disk through a new connection before Close succeeds.
    w = io.CreateFile(folder + "/confirmed.bin", -1, err);
    ASSERT_TRUE(w) << err;
    ASSERT_EQ(w->WriteBytes(0, data.data(), 1048576, err), 1048576) << err;
    EXPECT_EQ(io.GetFileSizeInt64(folder + "/confirmed.bin"), 1048576);  // collects the confirmations
    server.KillConnections();
    EXPECT_TRUE(w->Close(err)) << err;
    EXPECT_TRUE(ReadWholeBytes(folder + "/confirmed.bin") == data);
  }
  // One attempt only: a connection dropped for being out of step would fail the Close.
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 1, 0);
  auto w = io.CreateFile(folder + "/w.bin", -1, err);
  auto r = io.OpenFileForRead(folder + "/lost.bin", err);
  ASSERT_TRUE(w && r) << err;
  std::vector<std::uint8_t> back(data.size());
  ASSERT_EQ(w->WriteBytes(0, data.data(), 1048576, err), 1048576) << err;
  ASSERT_EQ(r->ReadBytes(0, back.data(), 1048576, err), 1048576) << err;
  EXPECT_TRUE(w->Close(err)) << err;
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(ReadWholeBytes(folder + "/w.bin") == data);
}

// The storage reconnects on its own account (the folder copy does so before each folder)
// while a handle is open: the handle moves to the new connection; with none to be had it fails.
TEST(SFTPConnect, HandlesOutliveAReconnectOfTheirStorage) {
  TTestSshServer server({"ed25519"});
  const std::string file = server.NewDataFolder() + "/f.bin";
  const auto data = Pattern(300000, 5);
  WriteWholeFile(file, data);
  server.GiveToUser(file);
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 3, 10);
  std::string err;
  auto r = io.OpenFileForRead(file, err);
  auto w = io.CreateFile(file + ".copy", -1, err);
  ASSERT_TRUE(r && w) << err;
  std::vector<std::uint8_t> back(data.size());
  server.KillConnections();
  io.DirectoryExists(file);  // notices the loss (the answer may race with the kill)
  ASSERT_TRUE(io.Reconnect(err)) << err;
  ASSERT_EQ(r->ReadBytes(0, back.data(), 300000, err), 300000) << err;
  EXPECT_TRUE(back == data);
  ASSERT_EQ(w->WriteBytes(0, data.data(), 300000, err), 300000) << err;
  EXPECT_TRUE(w->Close(err)) << err;
  EXPECT_TRUE(ReadWholeBytes(file + ".copy") == data);

  server.Restart({"ed25519"});  // another key: no reconnect succeeds
  EXPECT_FALSE(io.DirectoryExists(file));
  EXPECT_FALSE(io.Reconnect(err));
  EXPECT_EQ(r->ReadBytes(0, back.data(), 10, err), -1);
  EXPECT_NE(err.find("differs from the key"), std::string::npos) << err;
}

// The server process of an idle connection dies. Reconnect notices it by a round trip and
// replaces the connection; queries (listings, attributes, folder creation) are asked again on a
// new connection; a rename or delete whose answer may be lost fails, and the next call finds a
// new connection.
TEST(SFTPConnect, AnIdleConnectionLostIsNoticedByEveryOperation) {
  TTestSshServer server({"ed25519"});
  const std::string dir = server.NewDataFolder();
  WriteWholeFile(dir + "/f.bin", std::string("12345"));
  WriteWholeFile(dir + "/g.bin", std::string("1"));
  server.GiveToUser(dir);
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 2, 0);
  std::string err;
  server.KillConnections();
  EXPECT_TRUE(io.IsConnected());  // nothing read since: the library cannot know
  ASSERT_TRUE(io.Reconnect(err)) << err;
  const std::string first = io.CurrServerFingerPrint();
  EXPECT_TRUE(io.IsConnected());
  EXPECT_EQ(io.GetFileSizeInt64(dir + "/f.bin"), 5);  // on the new connection
  EXPECT_EQ(first, server.HostFingerPrint("ed25519"));

  struct {
    const char* Name;
    std::function<std::string()> Op;
    std::string Expected;
  } cases[] = {
      {"file names",
       [&] {
         std::vector<std::string> v;
         const bool ok = io.GetFileNames(dir, "*", v);
         return B(ok) + std::to_string(v.size());
       },
       "true2"},
      {"folder names", [&] { std::vector<std::string> v; return B(io.GetDirNames(dir, "*", v)); }, "true"},
      {"files size", [&] { return std::to_string(io.GetFilesSize(dir, "*")); }, "6"},
      {"empty test", [&] { return B(io.IsDirEmpty(dir)); }, "false"},
      {"file size", [&] { return std::to_string(io.GetFileSizeInt64(dir + "/f.bin")); }, "5"},
      {"folder exists", [&] { return B(io.DirectoryExists(dir)); }, "true"},
      {"absolute path",
       [&] {
         std::string a;
         const bool ok = io.GetAbsolutePath(dir + "/", a);
         return B(ok) + a;
       },
       "true" + dir},
      {"free space", [&] { std::int64_t f = 0; return B(io.GetFreeSpaceInt64(dir, f, err) && f > 0); }, "true"},
      {"modification time set", [&] { return B(io.SetFileModTime(dir + "/f.bin", 1600000000000000000)); }, "true"},
      {"modification time",
       [&] {
         std::int64_t t = 0;
         const bool ok = io.GetFileModTime(dir + "/f.bin", t);
         return B(ok) + std::to_string(t / 1000000000);
       },
       "true1600000000"},
      {"folders made",
       [&] {
         err.clear();
         const bool ok = io.ForceDirectories(dir + "/n1/n2", err);
         return B(ok) + err + Exists(dir + "/n1/n2");
       },
       "true1"},
      {"delete, not repeated",
       [&] {
         const bool ok = io.DeleteFile(dir + "/g.bin");
         return B(ok) + Exists(dir + "/g.bin");
       },
       "false1"},
      {"rename, not repeated",
       [&] {
         const bool ok = io.RenameFile(dir + "/g.bin", dir + "/h.bin");
         return B(ok) + Exists(dir + "/g.bin");
       },
       "false1"},
  };
  for (const auto& c : cases) {
    server.KillConnections();
    EXPECT_EQ(c.Op(), c.Expected) << c.Name;
    EXPECT_TRUE(io.Reconnect(err)) << c.Name << ": " << err;
    EXPECT_EQ(io.CurrServerFingerPrint(), first);
  }
  // After a rename or delete that lost its answer, they succeed on the next connection.
  EXPECT_TRUE(io.RenameFile(dir + "/g.bin", dir + "/h.bin"));
  EXPECT_TRUE(io.DeleteFile(dir + "/h.bin"));
  EXPECT_EQ(Exists(dir + "/g.bin") + Exists(dir + "/h.bin"), "00");
}

// A server that stops answering (its connection's processes stopped; the listener still serves)
// ends every operation within the reply timeout as a lost connection, also in the middle of a
// listing or a purge, and the connection is replaced on the next repeatable operation. A purge
// whose listing failed deletes nothing; one stopped mid-way deletes nothing more.
TEST(SFTPConnect, ASilentServerEndsEveryOperationAsALostConnection) {
  using Clock = std::chrono::steady_clock;
  TTestSshServer server({"ed25519"});
  const std::string dir = server.NewDataFolder();
  WriteWholeFile(dir + "/f.bin", std::string("12345"));
  WriteWholeFile(dir + "/sub/g.bin", std::string("1"));
  // Folders whose listing takes many requests, so the server can be stopped in the middle.
  constexpr int kMany = 20000;
  for (const char* name : {"list", "purge"})
    for (int i = 0; i < kMany; ++i) WriteWholeFile(dir + "/" + name + "/" + std::to_string(i), std::string());
  constexpr int kPurged = 2000;
  for (int i = 0; i < kPurged; ++i) WriteWholeFile(dir + "/midway/" + std::to_string(i), std::string());
  server.GiveToUser(dir);
  auto count = [](const std::string& AFolder) {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(AFolder), {}));
  };
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 1, 0);
  // Long enough that a loaded machine's live server is never taken for a silent one.
  io.SetReplyTimeout(std::chrono::seconds(3));
  std::string err;
  TVirtualIOFileHandlePtr open;
  std::atomic<int> leftAtStop{-1};
  const std::string silent = "Connection lost : no answer from the server within 3 s";
  auto lost = [&](bool AOk, const std::string& AText) {
    return B(AOk) + (AText.find(silent) != std::string::npos ? " lost" : " (" + AText + ")");
  };
  struct {
    const char* Name;
    std::function<bool()> StopWhen;  // none: stopped before the operation
    std::function<std::string()> Op;
    std::string Expected;
    std::function<void()> Prepare = {};  // before the server stops
  } cases[] = {
      {"listing, stopped in the middle", [&] { return server.ConnectionsHoldOpen(dir + "/list"); },
       [&] {
         std::vector<std::string> v;
         const bool ok = io.GetFileNames(dir + "/list", "*", v);
         return B(ok) + std::to_string(v.size());
       },
       "false0"},
      {"purge whose listing is stopped: nothing deleted", [&] { return server.ConnectionsHoldOpen(dir + "/purge"); },
       [&] {
         const bool ok = io.DeleteDir(dir + "/purge");
         return B(ok) + std::to_string(count(dir + "/purge"));
       },
       "false" + std::to_string(kMany)},
      {"purge stopped mid-way: nothing deleted after",
       [&] {
         if (count(dir + "/midway") > kPurged - 100) return false;
         leftAtStop = -2;  // counted once stopped
         return true;
       },
       [&] {
         const bool ok = io.DeleteDir(dir + "/midway");
         const int left = count(dir + "/midway");
         return B(ok) + (left > 0 && left == leftAtStop ? " stopped" : " went on: " + std::to_string(left));
       },
       "false stopped"},
      {"folder names", nullptr, [&] { std::vector<std::string> v; return B(io.GetDirNames(dir, "*", v)); }, "false"},
      {"files size", nullptr, [&] { return std::to_string(io.GetFilesSize(dir, "*")); }, "-1"},
      {"empty test", nullptr, [&] { return B(io.IsDirEmpty(dir + "/sub")); }, "false"},
      {"file size (lstat)", nullptr, [&] { return std::to_string(io.GetFileSizeInt64(dir + "/f.bin")); }, "-1"},
      {"folder exists (lstat)", nullptr, [&] { return B(io.DirectoryExists(dir + "/sub")); }, "false"},
      {"modification time (stat)", nullptr,
       [&] { std::int64_t t = 0; return B(io.GetFileModTime(dir + "/f.bin", t)); }, "false"},
      {"modification time set", nullptr, [&] { return B(io.SetFileModTime(dir + "/f.bin", 1600000000000000000)); },
       "false"},
      {"absolute path", nullptr, [&] { std::string a; return B(io.GetAbsolutePath(dir + "/sub", a)); }, "false"},
      {"free space", nullptr,
       [&] {
         std::int64_t f = 0;
         const bool ok = io.GetFreeSpaceInt64(dir, f, err);
         return lost(ok, err);
       },
       "false lost"},
      {"delete a file", nullptr,
       [&] {
         const bool ok = io.DeleteFile(dir + "/f.bin");
         return B(ok) + Exists(dir + "/f.bin");
       },
       "false1"},
      {"rename", nullptr,
       [&] {
         const bool ok = io.RenameFile(dir + "/f.bin", dir + "/h.bin");
         return B(ok) + Exists(dir + "/f.bin");
       },
       "false1"},
      {"delete a folder", nullptr,
       [&] {
         const bool ok = io.DeleteDir(dir + "/sub");
         return B(ok) + Exists(dir + "/sub/g.bin");
       },
       "false1"},
      {"make a folder (mkdir)", nullptr,
       [&] {
         err.clear();
         const bool ok = io.ForceDirectories(dir + "/sub/n", err);
         return B(ok) + Exists(dir + "/sub/n");
       },
       "false0"},
      {"read a whole file", nullptr,
       [&] {
         TMemoryStream m;
         const bool ok = io.ReadStreamFromFile(dir + "/f.bin", &m, err);
         return lost(ok, err);
       },
       "false lost"},
      {"read an open file", nullptr,
       [&] {
         std::uint8_t b[5];
         err.clear();
         const bool ok = open && open->ReadBytes(0, b, 5, err) == 5;
         return lost(ok, err);
       },
       "false lost", [&] { open = io.OpenFileForRead(dir + "/f.bin", err); }},
      {"close a written file", nullptr,
       [&] {
         err.clear();
         const bool ok = open && open->WriteBytes(0, reinterpret_cast<const std::uint8_t*>("abc"), 3, err) == 3 &&
                         open->Close(err);
         return lost(ok, err);
       },
       "false lost", [&] { open = io.CreateFile(dir + "/w.bin", 3, err); }},
      // A reconnect finds the connection silent and makes a new one.
      {"reconnect", nullptr, [&] { return B(io.Reconnect(err)) + err; }, "true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(io.Reconnect(err)) << err;
    if (c.Prepare) c.Prepare();
    std::future<bool> stopped;
    if (!c.StopWhen) {
      server.StopConnections();
    } else {
      stopped = std::async(std::launch::async, [&] {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end)
          if (c.StopWhen()) {
            server.StopConnections();
            if (leftAtStop == -2) leftAtStop = count(dir + "/midway");
            return true;
          }
        return false;
      });
    }
    // Without a deadline the operation would wait for ever: the test then kills the server's
    // connection, which ends the wait, and fails.
    const auto start = Clock::now();
    auto result = std::async(std::launch::async, c.Op);
    const bool ended = result.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const auto took = Clock::now() - start;
    if (stopped.valid()) {
      EXPECT_TRUE(stopped.get()) << "the server was not stopped during the operation";
    }
    server.KillConnections();
    const std::string got = result.get();
    open.reset();
    EXPECT_TRUE(ended) << "still waiting after " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(got, c.Expected);
  }
}

// "\" is an ordinary character of a name on the server: such names are listed, so a folder
// holding them is not empty, and it can be emptied and deleted.
TEST(SFTPConnect, NamesWithABackslashAreListedClearedAndDeleted) {
  TTestSshServer server({"ed25519"});
  const std::string dir = server.NewDataFolder();
  WriteWholeFile(dir + "/t/a\\b.bin", std::string("12"));
  WriteWholeFile(dir + "/t/c\\", std::string("3"));
  WriteWholeFile(dir + "/t/d\\e/f\\g", std::string("4"));
  server.GiveToUser(dir);
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 1, 0);
  std::vector<std::string> files, dirs;
  ASSERT_TRUE(io.GetFileNames(dir + "/t", "*", files));
  ASSERT_TRUE(io.GetDirNames(dir + "/t/", "", dirs));
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a\\b.bin", "c\\"}));
  EXPECT_EQ(dirs, std::vector<std::string>{"d\\e"});
  EXPECT_EQ(io.GetFilesSize(dir + "/t", "a\\*"), 2);
  EXPECT_EQ(io.GetFileSizeInt64(dir + "/t/c\\"), 1);
  EXPECT_FALSE(io.IsDirEmpty(dir + "/t"));
  EXPECT_FALSE(io.IsDirEmpty(dir + "/t/d\\e"));
  EXPECT_TRUE(io.ClearDir(dir + "/t/d\\e"));
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/t/d\\e"));
  EXPECT_TRUE(io.DeleteDir(dir + "/t"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/t"));
}

// The write window follows the confirmation delay: delays near the shortest one (a long path,
// nothing waiting at the server) open it, doubling until bytes are first seen waiting, up to
// its limit, and a few late confirmations (jitter) do not stop it; delays all well above the
// shortest one (writes waiting in the server's buffers) close it to its floor, and from then on
// it grows by an eighth, at least a request, per window of confirmations. What counts as few
// and many bytes waiting grows with the window.
TEST(SFTPWriteWindow, FollowsTheConfirmationDelay) {
  using std::chrono::milliseconds;
  constexpr std::int64_t request = 128 * 1024, MiB = 1 << 20;
  TSFTPWriteWindow w;
  const std::int64_t floor = w.Bytes();
  EXPECT_EQ(floor, 512 * 1024);
  // Doubling: 16 MiB after 15.5 MiB of confirmations; one request per window would need 1 GiB.
  std::int64_t confirmed = 0;
  for (int i = 0; i < 1000 && w.Bytes() < 16 * MiB; ++i, confirmed += request)
    w.Confirmed(request, milliseconds(i % 3 ? 20 : 45));
  EXPECT_EQ(w.Bytes(), 16 * MiB);
  EXPECT_LE(confirmed, 16 * MiB);
  for (int i = 0; i < 400; ++i) w.Confirmed(request, milliseconds(i % 3 ? 20 : 45));
  EXPECT_EQ(w.Bytes(), 16 * MiB);
  for (int i = 0; i < 400; ++i) w.Confirmed(request, milliseconds(80));
  EXPECT_EQ(w.Bytes(), floor);

  // Bytes seen waiting end the doubling: an eighth more per window of short delays after.
  TSFTPWriteWindow a;
  for (int i = 0; i < 4; ++i) a.Confirmed(request, milliseconds(20));
  EXPECT_EQ(a.Bytes(), 2 * floor);
  for (int i = 0; i < 8; ++i) a.Confirmed(request, milliseconds(40));  // half of the window waits
  const std::int64_t settled = 2 * floor - request;
  EXPECT_EQ(a.Bytes(), settled);
  for (std::int64_t round = 1, expected = settled; round <= 4; ++round) {
    const std::int64_t before = a.Bytes();
    for (std::int64_t sent = 0; sent < before; sent += request) a.Confirmed(request, milliseconds(20));
    expected += std::max(request, expected / 8);
    EXPECT_EQ(a.Bytes(), expected) << round;
  }
  // A limit (the channels a server opened) holds the window below it.
  a.Limit(3 * MiB);
  for (int i = 0; i < 2000; ++i) a.Confirmed(request, milliseconds(20));
  EXPECT_EQ(a.Bytes(), 3 * MiB);

  // A long path's jitter moves a round's shortest delay by a tenth: a window of megabytes
  // keeps doubling through it; a third of it waiting gives up the excess over a quarter.
  TSFTPWriteWindow j;
  for (int i = 0; i < 1000 && j.Bytes() < 8 * MiB; ++i) j.Confirmed(request, milliseconds(20));
  for (std::int64_t sent = 0; sent < 8 * MiB; sent += request) j.Confirmed(request, milliseconds(22));
  EXPECT_EQ(j.Bytes(), 16 * MiB);
  for (std::int64_t sent = 0; sent < 16 * MiB; sent += request) j.Confirmed(request, milliseconds(30));
  EXPECT_EQ(j.Bytes(), 16 * MiB - (16 * MiB / 3 - 4 * MiB));
}

// A long path needs more bytes in flight than one channel's window (OpenSSH: 2 MiB): a file's
// writes spread over further SFTP channels of the connection, up to 8, or as many as the server
// opens. The file arrives whole, also when the connection is lost with writes unconfirmed on
// every channel. A stopped confirmation clock makes every path look long.
TEST(SFTPConnect, WritesSpreadOverFurtherChannelsOnALongPath) {
  TTestSshServer server({"ed25519"});
  const std::string folder = server.NewDataFolder();
  constexpr std::int32_t piece = 1 << 20;
  // Doubling from 512 KiB, the window needs all 8 channels after about 24 MiB.
  const auto data = Pattern(36 * static_cast<std::size_t>(piece) + 1000, 11);
  // The most channels seen open while writing, with the connection lost at piece ALoseAt.
  // Further channels open while the writes go on, at the server's pace: until AExpect are open
  // (or a deadline passes) the file's pieces are written again, the same bytes in place.
  auto write = [&](const std::string& AName, int ALoseAt, std::size_t AExpect) {
    TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                      server.HostFingerPrint("ed25519"), 5, 10);
    io.SetConfirmationClock([] { return std::chrono::steady_clock::time_point{}; });
    std::string err;
    auto w = io.CreateFile(folder + "/" + AName, -1, err);
    EXPECT_TRUE(w) << err;
    if (!w) return std::size_t{0};
    std::size_t most = 0;
    for (std::size_t pos = 0, n = 0; pos < data.size(); pos += piece, ++n) {
      if (static_cast<int>(n) == ALoseAt) {
        most = std::max(most, io.OpenChannels());
        server.KillConnections();
      }
      const auto count = static_cast<std::int32_t>(std::min<std::size_t>(piece, data.size() - pos));
      EXPECT_EQ(w->WriteBytes(static_cast<std::int64_t>(pos), data.data() + pos, count, err), count) << err;
      most = std::max(most, io.OpenChannels());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (std::size_t pos = 0; most < AExpect && std::chrono::steady_clock::now() < deadline;
         pos = (pos + piece) % (data.size() - piece)) {
      EXPECT_EQ(w->WriteBytes(static_cast<std::int64_t>(pos), data.data() + pos, piece, err), piece) << err;
      most = std::max(most, io.OpenChannels());
    }
    EXPECT_TRUE(w->Close(err)) << err;
    EXPECT_TRUE(ReadWholeBytes(folder + "/" + AName) == data) << AName;
    return most;
  };
  EXPECT_EQ(write("long.bin", -1, 8), 8u);
  EXPECT_EQ(write("lost.bin", 20, 8), 8u);
  server.Configure("MaxSessions 3\n");
  EXPECT_EQ(write("three.bin", 20, 3), 3u);
}

// One write refused among many in flight on every lane (the server's disk is full past a
// size): the refusal fails the writes that follow and the close, naming the file and the
// refused offset, although every other write was confirmed; the bytes written before it
// arrived in place, and the connection stays in step for the next file.
TEST(SFTPConnect, AWriteRefusedAmongManyInFlightFailsTheFile) {
  TTestSshServer server({"ed25519"});
  const std::string folder = server.NewDataFolder();
  constexpr std::int32_t piece = 1 << 20;
  constexpr std::int64_t limit = 48 * piece, stray = 56 * piece;
  {
    TFileSizeLimit serverLimit(static_cast<rlim_t>(limit));
    server.Configure("");  // the server's processes keep the limit they start with
  }
  const auto data = Pattern(40 * static_cast<std::size_t>(piece), 13);
  TVirtualIOSFTP io("127.0.0.1", server.Port(), server.User(), "unused", server.UserKey("ed25519"),
                    server.HostFingerPrint("ed25519"), 1, 0);
  io.SetConfirmationClock([] { return std::chrono::steady_clock::time_point{}; });
  const std::string file = folder + "/full.bin";
  std::string err;
  auto w = io.CreateFile(file, -1, err);
  ASSERT_TRUE(w) << err;
  std::size_t most = 0, written = 0;
  bool failed = false;
  for (std::size_t n = 0; n < 40 && !failed; ++n) {
    if (n == 12) {  // lanes are open by now; this write alone is past the limit
      ASSERT_EQ(w->WriteBytes(stray, data.data(), 128 * 1024, err), 128 * 1024) << err;
    }
    failed = w->WriteBytes(static_cast<std::int64_t>(written), data.data() + written, piece, err) != piece;
    if (!failed) written += piece;
    most = std::max(most, io.OpenChannels());
  }
  // The window holds at most 16 MiB: the refusal is confirmed well before the last piece.
  ASSERT_TRUE(failed);
  EXPECT_GE(most, 3u);
  const std::string refused = "Write file fail : EVirtualIOSFTPError : \"" + file + "\" at " + std::to_string(stray);
  EXPECT_EQ(err.rfind(refused, 0), 0u) << err;
  err.clear();
  EXPECT_FALSE(w->Close(err));
  EXPECT_EQ(err.rfind(refused, 0), 0u) << err;
  w.reset();
  const auto back = ReadWholeBytes(file);
  ASSERT_GE(back.size(), written);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(written), back.begin()));
  EXPECT_TRUE(io.IsConnected());

  w = io.CreateFile(folder + "/next.bin", -1, err);
  ASSERT_TRUE(w) << err;
  ASSERT_EQ(w->WriteBytes(0, data.data(), 3 * piece, err), 3 * piece) << err;
  EXPECT_TRUE(w->Close(err)) << err;
  EXPECT_TRUE(ReadWholeBytes(folder + "/next.bin") == TBytes(data.begin(), data.begin() + 3 * piece));
}
