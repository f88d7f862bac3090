// An SFTP server that nests folders, lists names or states sizes beyond measure
// (tests/support/OddSftp.h): each operation ends within its bounds with a clear answer, and
// nothing is deleted that should not be.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SyncCopySupport.h"
#include "TestFiles.h"
#include "foundation/MemoryStream.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OddSftp.h"
#include "tests/support/SshServer.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// An operation that never ends fails its case here rather than holding the suite.
constexpr auto kDeadline = std::chrono::seconds(240);

std::string B(bool b) { return b ? "true" : "false"; }

// AText with every AFolder written as "DIR", so expected answers do not depend on where the
// test's folder lies.
std::string Shown(std::string AText, const std::string& AFolder) {
  for (std::size_t at; (at = AText.find(AFolder)) != std::string::npos;) AText.replace(at, AFolder.size(), "DIR");
  return AText;
}

struct TOddCase {
  const char* Name;
  std::string Mode;
  std::function<void(const std::string& ADir)> Setup;
  // Runs in a child process against the server; ADir is a folder of the server's file system.
  std::function<std::string(TVirtualIOSFTP& AIO, const std::string& ADir, const std::string& AReport)> Op;
  std::string Expected;
};

std::string Counted(const std::string& AReport, const char* AName) {
  return std::string(AName) + " " + std::to_string(OddSftpCounts(AReport)[AName]);
}

// A copy of a new 1000-byte file over a 6-byte one; the free space stated, the result.
void CopySetup(const std::string& ADir) { WriteWholeFile(ADir + "/dst/vm/b/f.bin", std::string("old!!!")); }
std::string CopyOp(TVirtualIOSFTP& AIO, const std::string& ADir, const std::string&) {
  std::int64_t free = 0;
  std::string error;
  AIO.GetFreeSpaceInt64(ADir, free, error);
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/vm/b/f.bin", std::string(1000, 'n'));
  const auto r = RunCopy(LocalVirtualIO(), AIO, tmp / "src", ADir + "/dst", {tmp / "src/vm/b", "*"});
  return std::to_string(free) + " " + (r.Failed ? "failed: " + r.Error : std::string("copied")) + " " +
         std::to_string(fs::file_size(ADir + "/dst/vm/b/f.bin"));
}

}  // namespace

TEST(SFTPOddServer, EveryOperationEndsWithinItsBounds) {
  const std::int64_t kHuge = std::int64_t(1) << 62;
  const std::vector<TOddCase> cases = {
      // The deletion goes 64 levels down, deleting nothing (the server's folders never empty).
      {"a purge of folders nested without end", "deep", nullptr,
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string& AReport) {
         std::string why;
         const bool ok = AIO.DeleteDir(ADir + "/deep", "", why);
         return B(ok) + " " + why + " " + Counted(AReport, "depth") + " " + Counted(AReport, "removes") + " " +
                Counted(AReport, "rmdirs");
       },
       "false Deleting folder \"DIR/deep\" stopped : folders nest more than 64 levels deep depth 64 removes 0 "
       "rmdirs 0"},
      {"a purge whose listing never ends deletes nothing", "endless",
       [](const std::string& ADir) { WriteWholeFile(ADir + "/endless/real.bin", std::string("data")); },
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string& AReport) {
         std::string why;
         const bool ok = AIO.DeleteDir(ADir + "/endless", "", why);
         return B(ok) + " " + why + " " + Counted(AReport, "removes") + " " +
                (fs::exists(ADir + "/endless/real.bin") ? "kept" : "gone");
       },
       "false Listing of folder \"DIR/endless\" stopped : more than 1000000 entries removes 0 kept"},
      // Every entry counts, matching or not: a folder listing of a server that sends only files.
      {"a listing never ending in names that do not match", "endless",
       [](const std::string& ADir) { fs::create_directories(ADir + "/endless"); },
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string& AReport) {
         std::vector<std::string> names;
         const bool ok = AIO.GetDirNames(ADir + "/endless", "", names);
         const std::int64_t sent = OddSftpCounts(AReport)["names"];
         return B(ok) + " " + std::to_string(names.size()) +
                (sent <= 1001000 ? " bounded" : " read " + std::to_string(sent));
       },
       "false 0 bounded"},
      // A stated size smaller than the file is no piece size: 150,000 bytes in three pieces and the end.
      {"a file stating 1 byte is read whole in few requests", "size:1",
       [](const std::string& ADir) { WriteWholeFile(ADir + "/info.bin", std::string(150000, 'i')); },
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string& AReport) {
         TMemoryStream data;
         std::string error;
         const bool ok = AIO.ReadStreamFromFile(ADir + "/info.bin", &data, error);
         const std::int64_t reads = OddSftpCounts(AReport)["reads"];
         return B(ok) + error + " " + std::to_string(data.Size()) +
                (reads <= 4 ? " few reads" : " reads " + std::to_string(reads));
       },
       "true 150000 few reads"},
      {"sizes that overflow a sum saturate it", "size:" + std::to_string(kHuge),
       [](const std::string& ADir) {
         for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteWholeFile(ADir + "/huge/" + name, std::string("x"));
       },
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string&) {
         return std::to_string(AIO.GetFilesSize(ADir + "/huge", "*")) + " " +
                std::to_string(AIO.GetFileSizeInt64(ADir + "/huge/a.bin"));
       },
       "9223372036854775807 4611686018427387904"},
      // SFTP states sizes unsigned: one above the largest signed size belongs to no file.
      {"a size no file can have", "size:9223372036854775808",
       [](const std::string& ADir) { WriteWholeFile(ADir + "/huge/a.bin", std::string("x")); },
       [](TVirtualIOSFTP& AIO, const std::string& ADir, const std::string&) {
         return std::to_string(AIO.GetFilesSize(ADir + "/huge", "*")) + " " +
                std::to_string(AIO.GetFileSizeInt64(ADir + "/huge/a.bin"));
       },
       "9223372036854775807 -1"},
      // The free space grows by the old copy's size, which must not wrap past the largest size.
      {"a copy onto a server stating the largest free space", "free:9223372036854775807",
       CopySetup, CopyOp, "9223372036854775807 copied 1000"},
      // 2^52 + 1 blocks of 4 KiB: the product wraps to 4 KiB in 64 bits.
      {"a copy onto a server stating more free blocks than bytes can count", "free:4503599627370497:4096",
       CopySetup, CopyOp, "9223372036854775807 copied 1000"},
  };
  TTestSshServer server({"ed25519"});
  for (const TOddCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string report = server.NewDataFolder() + "/report";
    server.ServeSftpWith(OddSftpCommand(c.Mode, report));
    const std::string dir = server.NewDataFolder();
    if (c.Setup) {
      c.Setup(dir);
      server.GiveToUser(dir);
    }
    TChildProcess child([&](int AOut) {
      auto io = Connect(server, 1, 10);
      WriteLineTo(AOut, Shown(c.Op(*io, dir, report), dir));
    });
    std::string answer;
    try {
      answer = child.ReadLine(kDeadline);
    } catch (const std::exception& e) {
      answer = std::string("no answer: ") + e.what();
    }
    EXPECT_EQ(answer, c.Expected);
  }
}
