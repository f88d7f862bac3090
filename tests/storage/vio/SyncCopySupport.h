#pragma once
// Shared pieces of the folder-copy tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SshServer.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOSFTP.h"

constexpr std::int64_t MiB = 1048576;

struct TCopyResult {
  bool Failed = false;
  std::string Error;
  TSyncFolderProgressData Progress;
  std::vector<std::string> Log;  // "I*text" / "E*text" with the stamp cut out
};

// Queues AFolders and waits until the thread has ended; AWhileRunning runs once per poll.
TCopyResult RunCopy(TVirtualIO& ASrc, TVirtualIO& ADst, const std::string& ASrcBase, const std::string& ADstBase,
                    const std::vector<std::string>& AFolders, std::int64_t ALimit = 0,
                    const std::function<void(TSyncFolderThread&)>& AWhileRunning = {});
// A source folder with the sizes that matter: empty, small, just below and at the write-behind
// threshold, a larger file with an old modification time, and a sub-folder.
void MakeSourceFolder(const std::string& AFolder);
// The destination holds exactly the source's files, byte for byte, with their times.
void ExpectSameFiles(const std::string& ASrc, const std::string& ADst, bool AWholeSeconds);
std::unique_ptr<TVirtualIOSFTP> Connect(TTestSshServer& AServer, std::int32_t ARetries = 10, std::int32_t APauseMs = 100);
