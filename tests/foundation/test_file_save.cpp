/*
 * Runs the save and load helpers on real files in a scratch folder, then looks at what is left
 * there: content, folder listing, modes and links. A save writes under a temporary name and the
 * target name gets the new content on commit, so the sorted listing shows whether anything extra
 * stayed behind. The helpers report failure by returning false and filling err, which the calls
 * within a test share.
 */
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FileSave.h"
#include "foundation/MemoryStream.h"
#include "foundation/SafeFileStream.h"
#include "foundation/StreamUtils.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// Keeps the permission, setuid, setgid and sticky bits and drops the file type.
mode_t ModeOf(const std::string& f) {
  struct stat st {};
  stat(f.c_str(), &st);
  return st.st_mode & 07777;
}

// Sorted because directory_iterator gives entries in no set order. It shows dot files too, so a
// leftover temporary would be seen.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// Gives some bytes, then fails like a broken disk.
class TFailingStream : public TMemoryStream {
 public:
  // At most 4 bytes a call: of the 12 stored below, the first read gives 4, the next finds
  // Position() at 4 and throws, so the save fails with part of the data already taken.
  int64_t Read(void* b, int64_t n) override {
    if (Position() >= 4) throw EReadError("Cannot read file \"src\". Input/output error (5)");
    return TMemoryStream::Read(b, std::min<int64_t>(n, 4));
  }
};
}  // namespace

TEST(FileSave, SavesAndLoadsBack) {
  TTempFolder dir;
  // Filled beforehand to prove that a successful save clears it.
  std::string err = "stale";
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "a.txt", "line\r\n", err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadWholeFile(dir / "a.txt"), "line\r\n");
  ASSERT_TRUE(SaveBytesToFile(dir / "b.bin", {1, 2, 3}, err));
  ASSERT_TRUE(SaveBytesToFile(dir / "empty.bin", {}, err));
  TMemoryStream src;
  src.WriteBuffer("stream data", 11);  // saved from its start, whatever its position
  ASSERT_TRUE(SaveStreamToFile(dir / "c.bin", src, err));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"a.txt", "b.bin", "c.bin", "empty.bin"}));

  TMemoryStream t;
  // Longer than the 11 bytes loaded next, so a load that only overwrote the front would show in
  // Size().
  t.WriteBuffer("old content that is longer", 26);
  ASSERT_TRUE(LoadFileToStream(dir / "c.bin", t, err));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(t.Memory()), t.Size()), "stream data");
  // Loading leaves the position at the end; a reader has to rewind first.
  EXPECT_EQ(t.Position(), 11);
  ASSERT_TRUE(LoadFileToStream(dir / "empty.bin", t, err));
  EXPECT_EQ(t.Size(), 0);
  EXPECT_EQ(ReadWholeFile(dir / "b.bin"), "\x01\x02\x03");
}

TEST(FileSave, FailuresKeepTheOldFileAndLeaveNoTemporary) {
  TTempFolder dir;
  const std::string target = dir / "settings.dbw";
  WriteWholeFile(target, "old settings");
  TFailingStream src;
  src.WriteBuffer("new settings", 12);
  std::string err;
  EXPECT_FALSE(SaveStreamToFile(target, src, err));
  EXPECT_EQ(err, "EXCEPTION EReadError (0) Cannot read file \"src\". Input/output error (5)");
  EXPECT_EQ(ReadWholeFile(target), "old settings");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"settings.dbw"});

  const std::string missing = dir / "no/x.txt";
  EXPECT_FALSE(SaveAnsiStrToFile(missing, "x", err));
  EXPECT_EQ(err, "EXCEPTION EFCreateError (0) Cannot create file \"" + missing + "\". No such file or directory (2)");
  EXPECT_FALSE(SaveAnsiStrToFile(dir.Path(), "x", err));
  EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;

  TMemoryStream t;
  // One byte goes in first to show that a failed load empties the stream instead of keeping old
  // content.
  t.WriteBuffer("x", 1);
  EXPECT_FALSE(LoadFileToStream(missing, t, err));
  EXPECT_EQ(t.Size(), 0);
  EXPECT_EQ(err, "EXCEPTION EFOpenError (0) Cannot open file \"" + missing + "\". No such file or directory (2)");
}

TEST(FileSave, ModesOfNewAndReplacedFiles) {
  TTempFolder dir;
  // The mask belongs to the whole process, so it is put back before the checks. Under 022, 0666
  // becomes 0644.
  const mode_t mask = umask(022);
  std::string err;
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "plain", "x", err));
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "secret", "pw", err, 0600));
  WriteWholeFile(dir / "kept", "x");
  chmod((dir / "kept").c_str(), 0640);
  // The mode passed here counts for a new file only; the replaced one keeps its 0640.
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "kept", "y", err, 0600));
  umask(mask);
  EXPECT_EQ(ModeOf(dir / "plain"), 0644u);
  EXPECT_EQ(ModeOf(dir / "secret"), 0600u);
  EXPECT_EQ(ModeOf(dir / "kept"), 0640u);
  EXPECT_EQ(ReadWholeFile(dir / "kept"), "y");
  if (geteuid() == 0) {  // root saving another user's file leaves it theirs
    ASSERT_EQ(chown((dir / "kept").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(SaveAnsiStrToFile(dir / "kept", "z", err));
    struct stat st {};
    stat((dir / "kept").c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST(FileSave, TemporaryNameMatchesNoListingMask) {
  TTempFolder dir;
  for (const std::string name : {"run.dbl", "Brontavex7.bin", "BrontavexG2.cnf"}) {
    // Until Commit the temporary is the folder's sole entry and the target name does not exist.
    TSafeFileStream f(dir / name);
    StreamWriteStrA(f, "data");
    const auto names = Names(dir.Path());
    ASSERT_EQ(names.size(), 1u);
    // fnmatch gives 0 on a match, so nonzero is wanted throughout, even for the target's own name:
    // a listing by mask must not pick up a half-written file.
    for (const char* mask : {"*.dbl", "Brontavex*.bin", "*.cnf", "*.tmp", name.c_str()})
      EXPECT_NE(fnmatch(mask, names[0].c_str(), 0), 0) << names[0] << " ~ " << mask;
    EXPECT_FALSE(fs::exists(dir / name));
    f.Commit();
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
    // Emptied so that the next name again finds a single entry.
    fs::remove(dir / name);
  }
}

// Saves killed mid-write leave temporaries behind: the next save of that target removes those
// not written for a while, and nothing else (file times are set back instead of waiting).
TEST(FileSave, NextSaveRemovesItsTargetsStaleTemporaries) {
  TTempFolder dir;
  WriteWholeFile(dir / "outside", "x");
  auto Put = [&](const std::string& name, time_t age, bool link = false) {
    if (link)
      fs::create_symlink(dir / "outside", dir / name);
    else
      WriteWholeFile(dir / name, "partial");
    const timespec t[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
    // NOFOLLOW ages the link itself; without it the link case would change the time of "outside".
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
  };
  // A minute to either side of the limit, so the time the test itself takes does not carry a file
  // across it.
  const time_t stale = TSafeFileStream::kStaleTempSeconds + 60, recent = TSafeFileStream::kStaleTempSeconds - 60;
  Put(".run.dbl.tmpabcd1234", stale);
  Put(".run.dbl.tmp0000zzzz", 24 * 3600);
  Put(".run.dbl.tmpwxyz9876", recent);     // another save may still be writing it
  Put(".other.dbl.tmpabcd1234", stale);    // another target's
  Put(".run.dbl.tmpabc", stale);           // not a name a save makes
  Put(".run.dbl.tmpABCD1234", stale);
  // Name and age both fit, so being a link is what keeps it.
  Put(".run.dbl.tmplink0000", stale, true);
  fs::create_directory(dir / ".run.dbl.tmpdir00000");
  std::string err;
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "run.dbl", "log", err)) << err;
  EXPECT_EQ(Names(dir.Path()),
            (std::vector<std::string>{".other.dbl.tmpabcd1234", ".run.dbl.tmpABCD1234", ".run.dbl.tmpabc",
                                      ".run.dbl.tmpdir00000", ".run.dbl.tmplink0000", ".run.dbl.tmpwxyz9876", "outside",
                                      "run.dbl"}));
  EXPECT_EQ(ReadWholeFile(dir / "outside"), "x");
}

TEST(FileSave, SavingThroughALinkKeepsTheLink) {
  TTempFolder dir;
  WriteWholeFile(dir / "real.txt", "old");
  // The link text is relative and resolves from the link's own folder.
  fs::create_symlink("real.txt", dir / "link.txt");
  std::string err;
  ASSERT_TRUE(SaveAnsiStrToFile(dir / "link.txt", "new", err)) << err;
  // Renaming a temporary onto link.txt itself would turn the link into a plain file and leave
  // real.txt old.
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadWholeFile(dir / "real.txt"), "new");
}
