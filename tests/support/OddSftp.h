#pragma once
// The tests' SFTP server that misbehaves on purpose (OddSftpServer.cpp), for the test sshd to
// serve in place of OpenSSH's own (TTestSshServer::ServeSftpWith). It serves the real file
// system, except where its mode lies:
//   "plain"    nowhere
//   "deep"     every folder holds one more folder "d", without end (nothing real is touched)
//   "deep:N"   the same, N levels deep; removing the deepest folder empties its parent
//   "endless"  a listing sends new file names after the real ones, without end
//   "size:N"   every regular file states N bytes (stat, fstat, lstat and listings)
//   "free:N"   the free space stated is N bytes; "free:N:U" N units of U bytes
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The server's command line; it writes its counts into AReportFile, a file the sshd's login
// user may create (in a folder of TTestSshServer::NewDataFolder).
std::vector<std::string> OddSftpCommand(const std::string& AMode, const std::string& AReportFile);
// What the server was asked so far: "requests", "reads", "readdirs", "names" (entries its
// listings sent), "removes", "rmdirs" and "depth" (the deepest folder listed in a deep mode).
// The counts are current once the client has the answer to its last request. Empty before the
// server has answered anything.
std::map<std::string, std::int64_t> OddSftpCounts(const std::string& AReportFile);
