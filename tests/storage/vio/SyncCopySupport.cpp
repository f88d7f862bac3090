#include "SyncCopySupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestFiles.h"
#include "tests/support/TempFolder.h"
#include "foundation/AppLog.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TCopyResult RunCopy(TVirtualIO& ASrc, TVirtualIO& ADst, const std::string& ASrcBase, const std::string& ADstBase,
                    const std::vector<std::string>& AFolders, std::int64_t ALimit,
                    const std::function<void(TSyncFolderThread&)>& AWhileRunning) {
  TAppLogList log({}, false, {});
  TCopyResult r;
  {
    TSyncFolderThread t(&log, "test copy", 7, &ASrc, &ADst, ASrcBase, ADstBase, ALimit);
    for (const auto& f : AFolders) t.AddFolderToQueue(f);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!t.IsNotRunning() && Clock::now() < deadline) {
      if (AWhileRunning) AWhileRunning(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t.Terminate();
    t.WaitFor();
    r.Failed = t.IsFailed(r.Error);
    r.Progress = t.GetCurrentProgressData();
  }
  std::vector<std::string> lines;
  log.Flush(lines);
  for (const auto& l : lines) r.Log.push_back(l.substr(0, 1) + l.substr(l.find('*')));
  return r;
}

void MakeSourceFolder(const std::string& AFolder) {
  fs::create_directories(AFolder + "/sub");
  WriteWholeFile(AFolder + "/empty.bin", std::vector<std::uint8_t>{});
  WriteWholeFile(AFolder + "/small.txt", std::string("small file"));
  WriteWholeFile(AFolder + "/below.bin", Pattern(10485759, 1));
  WriteWholeFile(AFolder + "/at.bin", Pattern(10485760, 2));
  WriteWholeFile(AFolder + "/large.vmdk", Pattern(13 * MiB + 123, 3));
  WriteWholeFile(AFolder + "/sub/never.bin", std::string("sub-folders are not copied"));
  // An old modification time that the copies must keep.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  utimensat(AT_FDCWD, (AFolder + "/large.vmdk").c_str(), times, 0);
}

void ExpectSameFiles(const std::string& ASrc, const std::string& ADst, bool AWholeSeconds) {
  int files = 0;
  for (const auto& e : fs::directory_iterator(ASrc)) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string name = e.path().filename();
    EXPECT_TRUE(ReadWholeBytes(ASrc + "/" + name) == ReadWholeBytes(ADst + "/" + name)) << name;
    struct stat s {}, d {};
    stat((ASrc + "/" + name).c_str(), &s);
    stat((ADst + "/" + name).c_str(), &d);
    EXPECT_EQ(s.st_mtim.tv_sec, d.st_mtim.tv_sec) << name;
    if (!AWholeSeconds) {
      EXPECT_EQ(s.st_mtim.tv_nsec, d.st_mtim.tv_nsec) << name;
    }
  }
  std::size_t dstEntries = 0;
  for (const auto& e : fs::directory_iterator(ADst)) dstEntries += e.is_regular_file() ? 1 : 100;
  EXPECT_EQ(dstEntries, static_cast<std::size_t>(files)) << "only the source's files, no .part, no sub-folders";
}

std::unique_ptr<TVirtualIOSFTP> Connect(TTestSshServer& AServer, std::int32_t ARetries, std::int32_t APauseMs) {
  return std::make_unique<TVirtualIOSFTP>("127.0.0.1", AServer.Port(), AServer.User(), "unused",
                                          AServer.UserKey("ed25519"), AServer.HostFingerPrint("ed25519"), ARetries,
                                          APauseMs);
}
