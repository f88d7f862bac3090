/*
 * Runs folder copies on a TSyncFolderThread and checks what they leave at the destination. RunCopy
 * is the core: it queues the folders, waits for the thread and returns its failure state, progress
 * and log. The kill tests put a stopping wrapper around the destination and a sorting one around
 * the source, then run the same copy again with a later stop number. That works because the sorted
 * listing keeps the sequence of operations the same from run to run. The remaining functions build
 * source folders, plant obstacles at the destination and compare files.
 */
#include "SyncCopySupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "TestFiles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FolderWatch.h"
#include "tests/support/TempFolder.h"
#include "foundation/AppLog.h"
#include "storage/vio/FileMask.h"
#include "storage/vio/VirtualIOLocal.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Polls about every 5 ms, calling AWhileRunning, if one is set, on the calling thread while the
// copy goes on. The folders are queued after construction, in the order given.
TCopyResult RunCopy(TVirtualIO& ASrc, TVirtualIO& ADst, const std::string& ASrcBase, const std::string& ADstBase,
                    const std::vector<std::string>& AFolders, std::int64_t ALimit,
                    const std::function<void(TSyncFolderThread&)>& AWhileRunning) {
  // Declared outside the block below because the thread holds a pointer to it: the thread is
  // destroyed first, and the log is flushed after that.
  TAppLogList log({}, false, {});
  TCopyResult r;
  {
    TSyncFolderThread t(&log, "test copy", 7, &ASrc, &ADst, ASrcBase, ADstBase, ALimit, InfoFileMask);
    for (const auto& f : AFolders) t.AddFolderToQueue(f);
    // Bounds the polling, so a copy that hangs ends in a stop request after 60 seconds instead of
    // polling forever.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!t.IsNotRunning() && Clock::now() < deadline) {
      if (AWhileRunning) AWhileRunning(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout the thread may still be running, so it is told to stop before it is waited
    // for. The error and progress are read after the wait, when the thread no longer changes them.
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
  // One byte less than 10 MiB, while at.bin is exactly 10 MiB, so the two sizes lie on either side
  // of that boundary.
  WriteWholeFile(AFolder + "/below.bin", Pattern(10485759, 1));
  WriteWholeFile(AFolder + "/at.bin", Pattern(10485760, 2));
  WriteWholeFile(AFolder + "/large.vmdk", Pattern(13 * MiB + 123, 3));
  WriteWholeFile(AFolder + "/sub/never.bin", std::string("sub-folders are not copied"));
  // An old modification time that the copies must keep.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  // Done after the file is written, since writing sets the time anew. UTIME_OMIT leaves the access
  // time alone, and the nonzero nanoseconds expose a copy that keeps whole seconds only.
  utimensat(AT_FDCWD, (AFolder + "/large.vmdk").c_str(), times, 0);
}

// Compares bytes and modification times of the regular files directly in ASrc. AWholeSeconds drops
// the nanosecond check, for destinations that store times in seconds.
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
  // An entry that is not a regular file weighs 100, so it cannot pass for one file. With five
  // source files, a leftover file gives 6 and a copied sub-folder 105, and both differ from 5.
  for (const auto& e : fs::directory_iterator(ADst)) dstEntries += e.is_regular_file() ? 1 : 100;
  EXPECT_EQ(dstEntries, static_cast<std::size_t>(files)) << "only the source's files, no .part, no sub-folders";
}

std::unique_ptr<TVirtualIOSFTP> Connect(TTestSshServer& AServer, std::int32_t ARetries, std::int32_t APauseMs) {
  return std::make_unique<TVirtualIOSFTP>("127.0.0.1", AServer.Port(), AServer.User(), "unused",
                                          AServer.UserKey("ed25519"), AServer.HostFingerPrint("ed25519"), ARetries,
                                          APauseMs);
}

namespace {

// The files of a backup folder, its info file named AInfoName made before or after the others.
void WriteBackupFolder(const std::string& AFolder, const std::string& AInfoName, bool AInfoFirst) {
  const std::string info = AFolder + "/" + AInfoName;
  if (AInfoFirst) WriteWholeFile(info, Pattern(3000, 11));
  WriteWholeFile(AFolder + "/web.vmx", std::string("displayName = \"web\"\n"));
  WriteWholeFile(AFolder + "/web.vmxf", std::string("<Foundry/>\n"));
  WriteWholeFile(AFolder + "/web.ovf", std::string("<Envelope/>\n"));
  WriteWholeFile(AFolder + "/web-disk0.vmdk", Pattern(1500000, 12));  // three pieces
  WriteWholeFile(AFolder + "/web-disk1.vmdk", Pattern(600000, 13));   // two pieces
  WriteWholeFile(AFolder + "/web-disk1_mount_me.vmdk", Pattern(70000, 14));
  if (!AInfoFirst) WriteWholeFile(info, Pattern(3000, 11));
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 123456789}};
  // Times are set last, after the writes that would change them. The other files keep the time of
  // their creation.
  for (const std::string& name : {AFolder + "/web.vmx", AFolder + "/web-disk0.vmdk", info})
    utimensat(AT_FDCWD, name.c_str(), times, 0);
}

}  // namespace

// The info file is made first, and its capital B also sorts before the "web" names in byte order.
// Both a listing in creation order and a sorted one therefore offer it before the files it has to
// follow.
void MakeBackupFolderToCopy(const std::string& AFolder) {
  WriteBackupFolder(AFolder, "Brontavex_VMW202612011000F%1.bin", true);
}

// Builds the folder again until its listing does not start with the info file, and returns that
// file's name. The attempt number in the name gives file systems that order by name or hash a new
// chance each time. After 40 tries it records a test failure and returns an empty string.
std::string MakeBackupFolderToDelete(const std::string& AFolder) {
  constexpr int kTries = 40;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    // Removes the previous attempt, whose info file has another name and would otherwise stay
    // beside the new one.
    fs::remove_all(AFolder);
    const std::string info = "Brontavex_VMW202612011000F%" + std::to_string(attempt) + ".bin";
    // Both orders of creation, for file systems that list names in the order they were made.
    WriteBackupFolder(AFolder, info, attempt % 2 == 0);
    // Attempt 1 makes the info file last, which suffices where names are listed in creation order;
    // attempt 2 makes it first, which suffices where the order is reversed.
    if (ListingOrder(AFolder).front() != info) return info;
  }
  ADD_FAILURE() << "every try lists the info file first";
  return "";
}

TSortedLocalIO::TSortedLocalIO() : TForwardingIO(LocalVirtualIO()) {}

bool TSortedLocalIO::GetFileNames(const std::string& F, const std::string& M, std::vector<std::string>& N) {
  // Names already in N keep their places; the sort covers those added by this call. This relies on
  // Inner appending to N and not clearing it.
  const std::size_t before = N.size();
  const bool listed = Inner.GetFileNames(F, M, N);
  std::sort(N.begin() + static_cast<std::ptrdiff_t>(before), N.end());
  return listed;
}

// Passes when the destination folder or its info file does not exist yet. Once an info file is
// there, each source entry must have a complete copy, so ASrc may hold regular files only.
void ExpectInfoFileOnlyWhenWhole(const std::string& ASrc, const std::string& ADst) {
  if (!fs::is_directory(ADst)) return;
  std::string info;
  for (const auto& e : fs::directory_iterator(ADst))
    if (e.is_regular_file() && MatchesFileMask(e.path().filename(), InfoFileMask)) info = e.path().filename();
  if (info.empty()) return;
  for (const auto& e : fs::directory_iterator(ASrc)) {
    const std::string name = e.path().filename();
    const std::string copy = ADst + "/" + name;
    // The file test comes first, so a missing copy is not read.
    EXPECT_TRUE(fs::is_regular_file(copy) && ReadWholeBytes(ASrc + "/" + name) == ReadWholeBytes(copy))
        << name << " is missing or incomplete beside " << info;
  }
}

TStopPoints::TStopPoints(int AStopAt, int AReportFd) : StopAt(AStopAt), ReportFd(AReportFd) {}

// Points are numbered from 0: with StopAt 2 the first two calls return and the third stops. The
// report goes out before the operation starts, so the destination stays as the earlier operations
// left it.
void TStopPoints::Point(const std::string& AWhat) {
  if (Points++ != StopAt) return;
  WriteLineTo(ReportFd, "stopped before " + AWhat);
  // pause returns after a handled signal, hence the loop: the process holds still here until it is
  // killed.
  for (;;) pause();
}

namespace {

// The destination of a copy that is to be killed.
class TStopAtPointIO : public TForwardingIO, public TStopPoints {
 public:
  TStopAtPointIO(TVirtualIO& AInner, int AStopAt, int AReportFd)
      : TForwardingIO(AInner), TStopPoints(AStopAt, AReportFd) {}

  // Forwards to the inner handle and adds a stop point to the writes. It refers to its owner,
  // which has to outlive it.
  class THandle : public TVirtualIOFileHandle {
   public:
    THandle(TStopAtPointIO& AOwner, TVirtualIOFileHandlePtr AInner, std::string AName)
        : Owner(AOwner), Inner(std::move(AInner)), Name(std::move(AName)) {
      // Valid is a field, not a call, so it is not forwarded: it is copied here and cleared in
      // Close.
      Valid = Inner->Valid;
    }
    bool Close(std::string& E) override {
      Valid = false;
      return Inner->Close(E);
    }
    std::int32_t WriteBytes(std::int64_t P, const std::uint8_t* B, std::int32_t C, std::string& E) override {
      // The second write is the point, so a file stops with its first piece written and the rest
      // missing. A file written in one piece has no such point, and a longer one has just this
      // one.
      if (++Writes == 2) Owner.Point("writing " + Name + " at " + std::to_string(P));
      return Inner->WriteBytes(P, B, C, E);
    }
    std::int32_t ReadBytes(std::int64_t P, std::uint8_t* B, std::int32_t C, std::string& E) override {
      return Inner->ReadBytes(P, B, C, E);
    }
    std::int64_t GetPosition() override { return Inner->GetPosition(); }
    bool SetPosition(std::int64_t P) override { return Inner->SetPosition(P); }
    std::string GetFileName() override { return Inner->GetFileName(); }

   private:
    TStopAtPointIO& Owner;
    TVirtualIOFileHandlePtr Inner;
    std::string Name;
    int Writes = 0;
  };

  // Here and in the overrides below, the point comes before the call to Inner. Operations that are
  // not overridden, such as DeleteFile and SetFileModTime, pass without one.
  bool ForceDirectories(const std::string& P, std::string& E) override {
    Point("making " + P);
    return Inner.ForceDirectories(P, E);
  }
  bool RenameDir(const std::string& S, const std::string& D) override {
    Point("renaming " + S + " -> " + D);
    return Inner.RenameDir(S, D);
  }
  bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override {
    Point("deleting " + D);
    return Inner.DeleteDir(D, M, E);
  }
  bool ClearDir(const std::string& D) override {
    Point("clearing " + D);
    return Inner.ClearDir(D);
  }
  bool RenameFile(const std::string& S, const std::string& D) override {
    Point("renaming " + ExtractFileName(S) + " -> " + ExtractFileName(D));
    return Inner.RenameFile(S, D);
  }
  TVirtualIOFileHandlePtr CreateFile(const std::string& F, std::int64_t S, std::string& E) override {
    Point("creating " + ExtractFileName(F));
    auto inner = Inner.CreateFile(F, S, E);
    // A failed creation is passed on as null, because the THandle constructor dereferences the
    // inner handle.
    if (!inner) return nullptr;
    return std::make_unique<THandle>(*this, std::move(inner), ExtractFileName(F));
  }
};

}  // namespace

// Repeats one copy with rising stop numbers through KilledAtEachPoint, whose result it returns.
// AAfterKill gets the destination as the kill left it, together with the text of the point.
int CopyKilledAtEachPoint(
    const std::string& ASrcBase, const std::string& ASrcFolder, const std::function<std::string()>& ANewDstBase,
    const std::function<std::unique_ptr<TVirtualIO>()>& AMakeDst,
    const std::function<void(const std::string& ADstBase, const std::string& APoint)>& AAfterKill) {
  std::string dstBase = ANewDstBase();
  return KilledAtEachPoint(
      [&](int AStopAt, int AOut) {
        // The destination is made inside the run, so a run does not share its storage object with
        // another. It is declared before the wrapper that refers to it and so is destroyed after
        // it.
        std::unique_ptr<TVirtualIO> inner = AMakeDst();
        TStopAtPointIO dst(*inner, AStopAt, AOut);
        TSortedLocalIO src;
        const TCopyResult r = RunCopy(src, dst, ASrcBase, dstBase, {ASrcFolder, "*"});
        // Reached when the copy ends without meeting its stop number.
        WriteLineTo(AOut, r.Failed ? "failed: " + r.Error : "done");
      },
      [&](const std::string& APoint) {
        // The check has to precede the next line, which replaces dstBase. The first lambda reads
        // the same variable by reference, so the next run copies to the new base.
        AAfterKill(dstBase, APoint);
        dstBase = ANewDstBase();
      });
}

// Plants something at the place where a copy has to land, runs the copy and checks which content
// is there afterwards. A regular file of equal size counts as already copied even though its bytes
// differ; a link does not, whatever it points to.
void ExpectOnlyARegularFileCountsAsCopied(TVirtualIO& ADst, const std::string& ADstBase,
                                          const std::function<void(const std::string&)>& AHandOver) {
  using TPlant = std::function<void(const std::string& AAt, const std::string& AOutside)>;
  struct {
    const char* Name;
    std::size_t SrcSize;
    // Creates the obstacle at AAt; AOutside holds the targets for links.
    TPlant Plant;
    const char* Outcome;  // copied: the source's bytes; kept: the older file; refused: the copy fails
  } cases[] = {
      {"link to another file of the same size", 1000,
       [](const std::string& at, const std::string& out) { fs::create_symlink(out + "/same.bin", at); }, "copied"},
      {"link to a folder", 1000,
       [](const std::string& at, const std::string& out) { fs::create_directory_symlink(out + "/dir", at); }, "copied"},
      {"link to a folder in place of an empty file", 0,
       [](const std::string& at, const std::string& out) { fs::create_directory_symlink(out + "/dir", at); }, "copied"},
      {"dangling link", 1000,
       [](const std::string& at, const std::string& out) { fs::create_symlink(out + "/missing", at); }, "copied"},
      {"folder in place of an empty file", 0,
       [](const std::string& at, const std::string&) { WriteWholeFile(at + "/inner", std::string("inner")); }, "refused"},
      {"regular file of the same size", 1000,
       [](const std::string& at, const std::string&) { WriteWholeFile(at, Pattern(1000, 5)); }, "kept"},
      {"regular file of another size", 1000,
       [](const std::string& at, const std::string&) { WriteWholeFile(at, Pattern(10, 5)); }, "copied"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder tmp;
    // Each case gets its own base, e1, e2 and so on, so nothing planted for one case affects
    // another.
    const std::string base = ADstBase + "/e" + std::to_string(++n), out = base + "/outside";
    const std::string at = base + "/vm/b/f.bin";
    const auto source = Pattern(c.SrcSize, 1);
    WriteWholeFile(tmp / "src/vm/b/f.bin", source);
    // Has the same 1000 bytes in length as the source but another pattern, so a size check that
    // followed the link would wrongly accept it.
    WriteWholeFile(out + "/same.bin", Pattern(1000, 9));
    WriteWholeFile(out + "/dir/keep", std::string("keep"));
    fs::create_directories(base + "/vm/b");
    c.Plant(at, out);
    // Called once everything is planted and before the copy starts, the caller's last chance to
    // prepare the tree.
    AHandOver(base);
    const auto r = RunCopy(LocalVirtualIO(), ADst, tmp / "src", base, {tmp / "src/vm/b", "*"});
    const std::string outcome = std::string(c.Outcome);
    if (outcome == "refused") {
      EXPECT_TRUE(r.Failed);
      // The refusal must name the path, and the planted folder must keep its content.
      EXPECT_NE(r.Error.find("\"" + at + "\" is not a regular file"), std::string::npos) << r.Error;
      EXPECT_EQ(ReadWholeFile(at + "/inner"), "inner");
    } else {
      EXPECT_FALSE(r.Failed) << r.Error;
      // symlink_status does not follow links, so a link left in place fails here even if it points
      // to a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      // The patterns tell the outcomes apart: 5 is the older file, 1 the source. The 10-byte file
      // must have become the 1000 source bytes.
      EXPECT_TRUE(ReadWholeBytes(at) == (outcome == "kept" ? Pattern(1000, 5) : source));
    }
    // What a link pointed to is untouched, and no temporary file stays.
    EXPECT_TRUE(ReadWholeBytes(out + "/same.bin") == Pattern(1000, 9));
    EXPECT_EQ(ReadWholeFile(out + "/dir/keep"), "keep");
    // It would exist if the copy had written through the dangling link.
    EXPECT_FALSE(fs::exists(out + "/missing"));
    for (const auto& e : fs::directory_iterator(base + "/vm/b")) EXPECT_EQ(e.path().filename().string(), "f.bin");
  }
}
