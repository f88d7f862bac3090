// Folder copies between local folders: the byte-exact result, the failures and the clean-up
// after them, abort, transfer limit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ForwardingIO.h"
#include "SyncCopySupport.h"
#include "TestFiles.h"
#include "tests/support/TempFolder.h"
#include "foundation/AppLog.h"
#include "storage/vio/SyncFolderThread.h"
#include "storage/vio/VirtualIOLocal.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Local storage with a given free space and sizes that lie (a file that shrinks while copied).
class TFaultyLocalIO : public TForwardingIO {
 public:
  TFaultyLocalIO() : TForwardingIO(LocalVirtualIO()) {}
  std::int64_t FreeSpace = -1;  // -1: the real figure
  std::string GrowFile;         // this file reports 1 MiB more than it holds
  bool GetFreeSpaceInt64(const std::string& F, std::int64_t& S, std::string& E) override {
    if (FreeSpace < 0) return Inner.GetFreeSpaceInt64(F, S, E);
    S = FreeSpace;
    return true;
  }
  std::int64_t GetFileSizeInt64(const std::string& F) override {
    const std::int64_t size = Inner.GetFileSizeInt64(F);
    return (!GrowFile.empty() && F.size() >= GrowFile.size() && F.compare(F.size() - GrowFile.size(), GrowFile.size(), GrowFile) == 0)
               ? size + MiB
               : size;
  }
};

// Local storage that notes, for every file it creates, whether the writes came from the thread
// that created the file (the copy thread) or from another one (the write-behind thread), the
// seconds from its creation to its Close (the transfer, without flushing it to the disk) and
// the seconds spent inside its writes.
class TWatchedIO : public TForwardingIO {
 public:
  TWatchedIO() : TForwardingIO(LocalVirtualIO()) {}
  std::mutex Lock;
  std::map<std::string, std::string> Writers;  // created name -> "copy thread" / "other thread" / "none"
  std::map<std::string, double> Seconds;       // created name -> creation to Close
  std::map<std::string, double> WriteSeconds;  // created name -> time inside WriteBytes

  class THandle : public TVirtualIOFileHandle {
   public:
    THandle(TWatchedIO& AOwner, TVirtualIOFileHandlePtr AInner, std::string AName)
        : Owner(AOwner), Inner(std::move(AInner)), Name(std::move(AName)) {
      Valid = Inner->Valid;
    }
    ~THandle() override {
      std::lock_guard<std::mutex> g(Owner.Lock);
      Owner.Writers[Name] = Seen;
    }
    bool Close(std::string& E) override {
      if (Valid) {
        std::lock_guard<std::mutex> g(Owner.Lock);
        Owner.Seconds[Name] = std::chrono::duration<double>(Clock::now() - Created).count();
        Owner.WriteSeconds[Name] = Writing.count();
      }
      Valid = false;
      return Inner->Close(E);
    }
    std::int32_t WriteBytes(std::int64_t P, const std::uint8_t* B, std::int32_t C, std::string& E) override {
      const std::string now = std::this_thread::get_id() == Creator ? "copy thread" : "other thread";
      if (Seen != "none" && Seen != now) Seen = "both";
      else Seen = now;
      const auto start = Clock::now();
      const std::int32_t n = Inner->WriteBytes(P, B, C, E);
      Writing += Clock::now() - start;
      return n;
    }
    std::int32_t ReadBytes(std::int64_t P, std::uint8_t* B, std::int32_t C, std::string& E) override {
      return Inner->ReadBytes(P, B, C, E);
    }
    std::int64_t GetPosition() override { return Inner->GetPosition(); }
    bool SetPosition(std::int64_t P) override { return Inner->SetPosition(P); }
    std::string GetFileName() override { return Inner->GetFileName(); }

   private:
    TWatchedIO& Owner;
    TVirtualIOFileHandlePtr Inner;
    std::string Name;
    std::thread::id Creator = std::this_thread::get_id();
    Clock::time_point Created = Clock::now();
    std::string Seen = "none";
    std::chrono::duration<double> Writing{0};
  };

  TVirtualIOFileHandlePtr CreateFile(const std::string& F, std::int64_t S, std::string& E) override {
    auto inner = Inner.CreateFile(F, S, E);
    if (!inner) return nullptr;
    return std::make_unique<THandle>(*this, std::move(inner), ExtractFileName(F));
  }
};

}  // namespace

TEST(SyncFolder, CopiesToLocalFolderAndAgainTransfersNothing) {
  TTempFolder tmp;
  MakeSourceFolder(tmp / "src/vm/backup1");
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/vm/backup1", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  ExpectSameFiles(tmp / "src/vm/backup1", tmp / "dst/vm/backup1", false);
  const std::int64_t total = 10 + 10485759 + 10485760 + 13 * MiB + 123;
  EXPECT_EQ(r.Progress.GrandTotalBytes, total);
  EXPECT_EQ(r.Progress.GrandDoneBytes, total);
  const std::vector<std::string> log = {
      "I*Copying \"" + tmp / "src/vm/backup1" + "\" to \"" + tmp / "dst/vm/backup1",
      "I*Copy \"" + tmp / "src/vm/backup1" + "\" to \"" + tmp / "dst/vm/backup1" + " OK"};
  EXPECT_EQ(r.Log, log);

  // Everything is present with its size: counted, nothing written.
  fs::last_write_time(tmp / "dst/vm/backup1/at.bin", fs::file_time_type{});
  const auto again = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/vm/backup1", "*"});
  EXPECT_FALSE(again.Failed) << again.Error;
  EXPECT_EQ(again.Progress.GrandDoneBytes, total);
  EXPECT_EQ(fs::last_write_time(tmp / "dst/vm/backup1/at.bin"), fs::file_time_type{});
  EXPECT_EQ(again.Log, log);
}

// A copy to a local folder killed at each point (before, in the middle of and after each file)
// has not yet put the info file in place unless every other file of the backup is complete
// under its name, though the source lists the info file first. The next copy completes the
// half copy, with the files' times.
TEST(SyncFolder, KilledCopyHoldsTheInfoFileOnlyWithTheWholeFolder) {
  TTempFolder tmp;
  const std::string src = tmp / "src/web/b1";
  MakeBackupFolderToCopy(src);
  int bases = 0;
  const int kills = CopyKilledAtEachPoint(
      tmp / "src", src, [&] { return tmp / "dst" + std::to_string(bases++); },
      [] { return std::make_unique<TVirtualIOWindows>(); },
      [&](const std::string& ADstBase, const std::string& APoint) {
        SCOPED_TRACE("killed before " + APoint);
        ExpectInfoFileOnlyWhenWhole(src, ADstBase + "/web/b1");
        TSortedLocalIO sorted;
        const auto r = RunCopy(sorted, LocalVirtualIO(), tmp / "src", ADstBase, {src, "*"});
        ASSERT_FALSE(r.Failed) << r.Error;
        ExpectSameFiles(src, ADstBase + "/web/b1", false);
        fs::remove_all(ADstBase);
      });
  EXPECT_EQ(kills, 1 + 7 * 2 + 2) << "the folder, each of the seven files' creation and renaming, two files' middles";
}

// A copy that fails once a file that completes the folder is in place (here the second of two)
// takes back what it put in place newest first, that file before the disks, both into a folder
// it made and into one that was there; the removals stop at the first that fails.
TEST(SyncFolder, FailedCopyTakesBackTheFilesThatCompleteTheFolderFirst) {
  // Fails putting the second info file in place, then notes the removals and fails ARemovalFails.
  class TFailingLastIO : public TForwardingIO {
   public:
    TFailingLastIO() : TForwardingIO(LocalVirtualIO()) {}
    std::string RemovalFails;
    std::vector<std::string> Removals;
    bool Failed = false;
    bool RenameFile(const std::string& S, const std::string& D) override {
      if (ExtractFileName(D) != "Brontavex_B.bin") return Inner.RenameFile(S, D);
      Failed = true;
      return false;
    }
    bool DeleteFile(const std::string& F) override {
      if (!Failed) return Inner.DeleteFile(F);
      Removals.push_back(ExtractFileName(F));
      return ExtractFileName(F) != RemovalFails && Inner.DeleteFile(F);
    }
    bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override {
      if (Failed) Removals.push_back("the folder");
      return Inner.DeleteDir(D, M, E);
    }
  };
  struct {
    bool FolderThere;
    const char* RemovalFails;
    std::vector<std::string> Removals;
    std::vector<std::string> Left;  // of the destination folder, sorted; empty: gone
  } cases[] = {
      {false, "", {"Brontavex_A.bin", "disk1.vmdk", "disk0.vmdk", "Brontavex_B.bin.part", "the folder"}, {}},
      {true, "", {"Brontavex_A.bin", "disk1.vmdk", "disk0.vmdk", "Brontavex_B.bin.part"}, {"keep.txt"}},
      {true, "Brontavex_A.bin", {"Brontavex_A.bin"},
       {"Brontavex_A.bin", "Brontavex_B.bin.part", "disk0.vmdk", "disk1.vmdk", "keep.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.FolderThere ? "folder there" : "new folder") + ", failing " + c.RemovalFails);
    TTempFolder tmp;
    for (const char* name : {"Brontavex_A.bin", "Brontavex_B.bin", "disk0.vmdk", "disk1.vmdk"})
      WriteWholeFile(tmp / "src/b/" + name, Pattern(1000, 1));
    if (c.FolderThere) WriteWholeFile(tmp / "dst/b/keep.txt", std::string("not ours"));
    TFailingLastIO dst;
    dst.RemovalFails = c.RemovalFails;
    TSortedLocalIO src;
    const auto r = RunCopy(src, dst, tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(dst.Removals, c.Removals);
    std::vector<std::string> left;
    if (fs::exists(tmp / "dst/b"))
      for (const auto& e : fs::directory_iterator(tmp / "dst/b")) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.Left);
  }
}

// Every file goes to its ".part" name first; from 10 MiB on, a thread of its own writes it.
TEST(SyncFolder, FilesFromTheThresholdUpAreWrittenBehind) {
  TTempFolder tmp;
  MakeSourceFolder(tmp / "src/b");
  TWatchedIO dst;
  const auto r = RunCopy(LocalVirtualIO(), dst, tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  const std::map<std::string, std::string> expected = {{"empty.bin.part", "none"},
                                                       {"small.txt.part", "copy thread"},
                                                       {"below.bin.part", "copy thread"},
                                                       {"at.bin.part", "other thread"},
                                                       {"large.vmdk.part", "other thread"}};
  EXPECT_EQ(dst.Writers, expected);
  ExpectSameFiles(tmp / "src/b", tmp / "dst/b", false);
}

TEST(SyncFolder, ReplacesADestinationFileOfAnotherSize) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/b/f.bin", Pattern(1000, 1));
  fs::create_directories(tmp / "dst/b");
  WriteWholeFile(tmp / "dst/b/f.bin", Pattern(10, 2));
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  EXPECT_TRUE(ReadWholeBytes(tmp / "dst/b/f.bin") == Pattern(1000, 1));
}

TEST(SyncFolder, OnlyARegularFileOfTheSizeCountsAsCopied) {
  TTempFolder tmp;
  ExpectOnlyARegularFileCountsAsCopied(LocalVirtualIO(), tmp / "dst", [](const std::string&) {});
}

TEST(SyncFolder, FolderFailures) {
  TTempFolder tmp;
  fs::create_directories(tmp / "src/empty/sub");
  WriteWholeFile(tmp / "src/big/f.bin", std::vector<std::uint8_t>(25 * MiB));
  WriteWholeFile(tmp / "src/mid/f.bin", std::vector<std::uint8_t>(15 * MiB));
  WriteWholeFile(tmp / "src/shrinks/a.bin", Pattern(1000, 1));
  WriteWholeFile(tmp / "src/shrinks/b.bin", Pattern(1000, 2));
  WriteWholeFile(tmp / "src/into/a.bin", Pattern(1000, 1));
  WriteWholeFile(tmp / "src/into/b.bin", Pattern(1000, 2));
  fs::create_directories(tmp / "dst/into");
  WriteWholeFile(tmp / "dst/into/keep.txt", std::string("not ours"));
  WriteWholeFile(tmp / "src/blocked/a.bin", Pattern(1000, 1));
  WriteWholeFile(tmp / "dst/blocked", std::string("a file where the folder goes"));

  TFaultyLocalIO src, dst;
  dst.FreeSpace = 30 * MiB;
  struct {
    const char* Folder;
    std::string Error;        // expected start of the error text; empty: success
    const char* DstLeft;      // what is left of the destination folder: "" none, else a listing
  } cases[] = {
      {"OTHER/x", "Invalid folder \"" + tmp / "OTHER/x" + "\" - not in base folder \"" + tmp / "src" + "\"", nullptr},
      {"missing", "Source folder \"" + tmp / "src/missing" + "\" not found", ""},
      {"empty", "", "[]"},
      {"big", "Not enought free space", ""},  // 25 + 10 > 30
      {"mid", "", "[f.bin]"},
      {"shrinks", "ReadBuffer fail : \"" + tmp / "src/shrinks/", ""},
      {"into", "ReadBuffer fail : \"" + tmp / "src/into/", "[keep.txt]"},  // only what this run wrote goes
      {"blocked", "Can't prepare destination folder \"" + tmp / "dst/blocked" + "\" : Not a directory (20)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    src.GrowFile = std::string(c.Folder) == "shrinks" || std::string(c.Folder) == "into" ? "/b.bin" : "";
    const std::string folder = std::string(c.Folder) == "OTHER/x" ? tmp / c.Folder : tmp / "src/" + c.Folder;
    const auto r = RunCopy(src, dst, tmp / "src", tmp / "dst", {folder, "*"});
    EXPECT_EQ(r.Failed, !c.Error.empty());
    EXPECT_EQ(r.Error.substr(0, c.Error.size()), c.Error);
    if (!c.DstLeft) continue;
    std::vector<std::string> left;
    if (fs::exists(tmp / "dst" + "/" + c.Folder))
      for (const auto& e : fs::directory_iterator(tmp / "dst" + "/" + c.Folder)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::string shown = fs::exists(tmp / "dst" + "/" + c.Folder) ? "[" : "";
    for (const auto& n : left) shown += (shown.size() > 1 ? "," : "") + n;
    if (!shown.empty()) shown += "]";
    EXPECT_EQ(shown, c.DstLeft);
  }
  // Letter case of the base does not matter.
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "SRC", tmp / "dst2", {tmp / "src/mid", "*"});
  EXPECT_FALSE(r.Failed) << r.Error;
}

TEST(SyncFolder, EndMarkerStopsTheQueue) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/a/f", std::string("a"));
  WriteWholeFile(tmp / "src/b/f", std::string("b"));
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/a", "*", tmp / "src/b"});
  EXPECT_FALSE(r.Failed);
  EXPECT_TRUE(fs::exists(tmp / "dst/a/f"));
  EXPECT_FALSE(fs::exists(tmp / "dst/b"));
}

TEST(SyncFolder, AbortDuringALargeFile) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/a/big.bin", Pattern(12 * MiB, 4));
  bool aborted = false;
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/a", "*"}, 4 * MiB,
                         [&](TSyncFolderThread& t) {
                           if (!aborted && t.GetCurrentProgressData().DoneBytes > 0) {
                             t.Abort("stopped by the user");
                             aborted = true;
                           }
                         });
  EXPECT_TRUE(r.Failed);
  EXPECT_EQ(r.Error, "stopped by the user");
  EXPECT_FALSE(fs::exists(tmp / "dst/a"));
  EXPECT_EQ(r.Log.back().substr(0, 2), "E*");
}

// The transfer limit, direct (after each piece but the last) and written behind (after each
// buffer): 3 MiB at 1 MiB/s is due at 2.5 s; 12 MiB at 6 MiB/s at 2 s. Timed up to Close, so
// a busy disk's flush does not count. The limit is never exceeded; a copy may end later only
// by the time its writes took (a loaded disk), never by waits of its own beyond the due time.
TEST(SyncFolder, TransferLimitIsHonoured) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/direct/f.bin", Pattern(3 * MiB, 5));
  WriteWholeFile(tmp / "src/behind/f.bin", Pattern(12 * MiB, 6));
  struct {
    const char* Folder;
    std::int64_t Limit;
    double Seconds;
  } cases[] = {{"direct", MiB, 2.5}, {"behind", 6 * MiB, 2.0}};
  for (const auto& c : cases) {
    TWatchedIO dst;
    const auto r = RunCopy(LocalVirtualIO(), dst, tmp / "src", tmp / "dst", {tmp / "src/" + c.Folder, "*"}, c.Limit);
    ASSERT_EQ(dst.Seconds.count("f.bin.part"), 1u) << c.Folder;
    const double took = dst.Seconds["f.bin.part"];
    const double writing = dst.WriteSeconds["f.bin.part"];
    EXPECT_FALSE(r.Failed) << r.Error;
    EXPECT_GE(took, c.Seconds * 0.99) << c.Folder;
    // Only gross over-waiting is caught: a loaded machine stretches every sleep.
    EXPECT_LE(took - writing, c.Seconds * 3 + 5) << c.Folder << ", writes took " << writing << " s";
  }
}


// An owner that lets go of a running copy does not wait for the copy to finish.
TEST(SyncFolder, DestroyingARunningCopyAbortsIt) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/a/big.bin", Pattern(12 * MiB, 4));
  {
    TSyncFolderThread t(nullptr, "copy", 1, &LocalVirtualIO(), &LocalVirtualIO(), tmp / "src", tmp / "dst", MiB, "");
    t.AddFolderToQueue(tmp / "src/a");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (t.GetCurrentProgressData().DoneBytes == 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the copy never got under way";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_FALSE(fs::exists(tmp / "dst/a"));
}

// A link at a file's temporary name never receives the copy: a stale one goes before the file
// is created, and one planted after that makes the copy fail naming the file. The outside file
// stays as it was and no destination file becomes a link.
TEST(SyncFolder, NeverWritesThroughALinkAtTheTemporaryName) {
  // Plants the link again right after the copy has removed whatever stood at the name.
  class TReplantingIO : public TForwardingIO {
   public:
    TReplantingIO(const std::string& AOutside) : TForwardingIO(LocalVirtualIO()), Outside(AOutside) {}
    bool DeleteFile(const std::string& F) override {
      const bool ok = Inner.DeleteFile(F);
      if (F.size() > 5 && F.compare(F.size() - 5, 5, ".part") == 0) fs::create_symlink(Outside, F);
      return ok;
    }
    std::string Outside;
  };
  for (const bool replant : {false, true}) {
    SCOPED_TRACE(replant ? "planted after the clean-up" : "stale link");
    TTempFolder tmp;
    WriteWholeFile(tmp / "outside.txt", std::string("outside"));
    WriteWholeFile(tmp / "src/b/small.bin", Pattern(1000, 1));
    WriteWholeFile(tmp / "src/b/large.bin", Pattern(11 * MiB, 2));
    fs::create_directories(tmp / "dst/b");
    fs::create_symlink(tmp / "outside.txt", tmp / "dst/b/small.bin.part");
    fs::create_symlink(tmp / "outside.txt", tmp / "dst/b/large.bin.part");
    TReplantingIO replanting(tmp / "outside.txt");
    TVirtualIO& dst = replant ? static_cast<TVirtualIO&>(replanting) : LocalVirtualIO();
    const auto r = RunCopy(LocalVirtualIO(), dst, tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
    EXPECT_EQ(ReadWholeFile(tmp / "outside.txt"), "outside");
    for (const auto& e : fs::directory_iterator(tmp / "dst/b"))
      EXPECT_TRUE(e.path().extension() == ".part" || !e.is_symlink()) << e.path();
    if (!replant) {
      EXPECT_FALSE(r.Failed) << r.Error;
      ExpectSameFiles(tmp / "src/b", tmp / "dst/b", false);
    } else {
      EXPECT_TRUE(r.Failed);
      EXPECT_NE(r.Error.find(".bin.part\". The name is a link"), std::string::npos) << r.Error;
    }
  }
}

// A link in a source folder (listed by its target's kind) is never copied: its target could be
// any file of the machine. Each skipped link is named in a warning.
TEST(SyncFolder, SkipsLinksWithAWarning) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "secret.txt", std::string("outside the backups"));
  WriteWholeFile(tmp / "src/b/real.bin", Pattern(1000, 1));
  fs::create_symlink(tmp / "secret.txt", tmp / "src/b/link.bin");
  fs::create_symlink(tmp / "src/b/real.bin", tmp / "src/b/inner.bin");
  const auto r = RunCopy(LocalVirtualIO(), LocalVirtualIO(), tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  std::vector<std::string> copied;
  for (const auto& e : fs::directory_iterator(tmp / "dst/b")) copied.push_back(e.path().filename());
  EXPECT_EQ(copied, std::vector<std::string>{"real.bin"});
  std::vector<std::string> warnings;
  for (const auto& l : r.Log)
    if (l[0] == 'W') warnings.push_back(l);
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "W*Skipped \"" + tmp / "src/b/inner.bin" + "\": not a regular file (links are not copied)",
                          "W*Skipped \"" + tmp / "src/b/link.bin" + "\": not a regular file (links are not copied)"}));
}

// Names up to the 255-byte limit copy whole. A name whose ".part" name would not fit, or would
// be another file's name, is copied under a hidden temporary name of its own: within the
// limit, unique in the folder, never cut inside a UTF-8 character.
TEST(SyncFolder, LongNamesGetATemporaryNameThatFits) {
  TTempFolder tmp;
  std::string accented = "z";  // then 126 two-byte characters: 253 bytes, byte 240 inside one
  for (int i = 0; i < 126; ++i) accented += "\xc3\xa9";
  const std::vector<std::string> names = {
      std::string(250, 'a'),        // its ".part" name is 255 bytes: kept
      std::string(251, 'b'),        // the first that does not fit
      std::string(255, 'c'),        // the longest name
      std::string(254, 'c') + "d",  // shares the bytes kept of the one above
      accented,
      "x", "x.part",  // the ".part" name of one is the other's name
      std::string(250, 'e'),  // written behind
  };
  for (std::size_t i = 0; i < names.size(); ++i)
    WriteWholeFile(tmp / "src/b/" + names[i], Pattern(i + 1 == names.size() ? 11 * MiB : 100 + i, i));
  TWatchedIO dst;
  const auto r = RunCopy(LocalVirtualIO(), dst, tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
  ASSERT_FALSE(r.Failed) << r.Error;
  ExpectSameFiles(tmp / "src/b", tmp / "dst/b", false);
  EXPECT_EQ(dst.Writers.size(), names.size()) << "every temporary name is unique";
  std::vector<std::string> kept;  // of each hidden temporary name, the part kept of the file's name
  for (const auto& [temp, writer] : dst.Writers) {
    EXPECT_LE(temp.size(), 255u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 5), ".part");
    if (temp[0] == '.')
      kept.push_back(temp.substr(1, temp.size() - 15));  // "." kept "." 8 hex digits ".part"
    else
      EXPECT_EQ(std::count(names.begin(), names.end(), temp.substr(0, temp.size() - 5)), 1) << temp;
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{std::string(240, 'b'), std::string(240, 'c'), std::string(240, 'c'), "x",
                                            accented.substr(0, 239)}));
}

// A storage that throws instead of answering fails the copy with the reason; the process goes on
// and the half-copied file goes.
TEST(SyncFolder, AStorageThatThrowsFailsTheCopy) {
  class TThrowingIO : public TForwardingIO {
   public:
    TThrowingIO() : TForwardingIO(LocalVirtualIO()) {}
    bool SetFileModTime(const std::string&, std::int64_t) override { throw std::runtime_error("storage broke"); }
  };
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/b/f.bin", Pattern(1000, 1));
  fs::create_directories(tmp / "dst/b");
  TThrowingIO dst;
  const auto r = RunCopy(LocalVirtualIO(), dst, tmp / "src", tmp / "dst", {tmp / "src/b", "*"});
  EXPECT_TRUE(r.Failed);
  EXPECT_NE(r.Error.find("storage broke"), std::string::npos) << r.Error;
  EXPECT_TRUE(fs::is_empty(tmp / "dst/b"));
}

// The owner waits in slices: a wait ends at its deadline while the queue is open, and as soon as
// the thread has ended once it is closed.
TEST(SyncFolder, TimedWaitEndsWithTheThread) {
  TTempFolder tmp;
  WriteWholeFile(tmp / "src/a/one.bin", Pattern(1000, 1));
  TSyncFolderThread t(nullptr, "copy", 7, &LocalVirtualIO(), &LocalVirtualIO(), tmp / "src", tmp / "dst", 0, "");
  t.AddFolderToQueue(tmp / "src/a");
  EXPECT_FALSE(t.WaitFor(50));
  t.AddEOLToQueue();
  const auto start = Clock::now();
  EXPECT_TRUE(t.WaitFor(600000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(300));  // woken by the end, not the deadline
  EXPECT_TRUE(t.IsNotRunning());
  EXPECT_TRUE(t.WaitFor(0));
  EXPECT_EQ(ReadWholeFile(tmp / "dst/a/one.bin"), ReadWholeFile(tmp / "src/a/one.bin"));
}
