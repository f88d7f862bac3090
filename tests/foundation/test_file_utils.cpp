/*
 * Checks size sums, masked and whole-tree deletion, folder tests, and path and size texts against
 * real files. For deletions, links point out of the tree being deleted, and the file outside is
 * looked at again afterwards. Cases that need a chroot or a mount are kept away from the real
 * system, in a forked child or through RunOnPrivateTmpfs. A forked child reports by exit status,
 * with one bit for each kind of failure, because a gtest failure recorded there would not reach
 * the parent.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/ByteSize.h"
#include "foundation/FileUtils.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

TEST(FileUtils, Sizes) {
  TTempFolder dir;
  WriteWholeFile(dir / "a.bin", "123");
  WriteWholeFile(dir / "b.bin", "4567");
  fs::create_directory(dir / "sub");
  WriteWholeFile(dir / "sub/big", "");
  fs::resize_file(dir / "sub/big", 0x180000000LL);  // sparse: low 32 bits have the top bit set
  EXPECT_EQ(GetFileSize64(dir / "a.bin"), 3);
  EXPECT_EQ(GetFileSize64(dir / "sub/big"), 0x180000000LL);
  // 0x180000000 is 6 GiB; its low half 0x80000000 is INT32_MIN as a signed number. The 32-bit size
  // is cut, not held at its top.
  EXPECT_EQ(GetFileSize32(dir / "sub/big"), INT32_MIN);
  // Cleared so that the ENOENT checked below comes from this lookup.
  errno = 0;
  EXPECT_EQ(GetFileSize64(dir / "none"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetFileSize32(dir / "none"), -1);
  // 3 + 4 = 7; entering sub would add 6 GiB.
  EXPECT_EQ(GetFilesSize(dir.Path(), "*.*"), 7);  // not recursive, folders not counted
  EXPECT_EQ(GetFilesSize(dir.Path(), "b*"), 4);
  EXPECT_EQ(GetFilesSize(dir / "none", "*.*"), 0);
  EXPECT_EQ(GetFilesSize("", "*.*"), 0);
  // A mask is accepted here, and the answer is whether something matches it.
  EXPECT_TRUE(PathExists(dir / "*.bin"));
  EXPECT_FALSE(PathExists(dir / "*.dbl"));
}

TEST(FileUtils, DeleteFilesByMaskKeepsLinkedTargetsAndNonEmptyFolders) {
  TTempFolder dir, outside;
  const std::string root = dir / "root";
  for (const char* d : {"", "/s1", "/s2", "/s3", "/s3/deep"}) fs::create_directories(root + d);
  for (const char* f : {"/a.tmp", "/keep.txt", "/s1/b.tmp", "/s2/c.tmp", "/s2/keep", "/s3/deep/d.tmp"})
    WriteWholeFile(root + f, "xy");
  WriteWholeFile(outside / "x.tmp", "x");
  fs::create_directory_symlink(outside.Path(), root + "/dirlink");
  fs::create_symlink(outside / "x.tmp", root + "/filelink.tmp");

  int dirs, files;
  int64_t bytes;
  // A folder goes once it is empty, so the work runs from the inside out: s3 held only deep and
  // can go after it. s2 still holds keep and stays.
  DeleteFolderFilesEx(root, "*.tmp", true, dirs, files, bytes);
  EXPECT_EQ(files, 5);  // a, b, c, d and the file link itself
  EXPECT_EQ(dirs, 3);   // s1, s3/deep, s3
  // Four files of 2 bytes make 8; the link may add a size of its own, hence no exact number.
  EXPECT_GE(bytes, 8);
  EXPECT_TRUE(fs::exists(root + "/keep.txt"));
  EXPECT_TRUE(fs::exists(root + "/s2/keep"));
  EXPECT_FALSE(fs::exists(root + "/s2/c.tmp"));
  EXPECT_FALSE(fs::exists(root + "/s1"));
  EXPECT_TRUE(fs::is_symlink(root + "/dirlink"));
  EXPECT_EQ(ReadWholeFile(outside / "x.tmp"), "x");

  DeleteFolderFilesEx(root + "/dirlink", "*.*", true, dirs, files, bytes);  // a link is never entered
  EXPECT_EQ(files, 0);
  EXPECT_TRUE(fs::exists(outside / "x.tmp"));
  // keep.txt is the one file directly in root; dirlink is not counted, and s2 is not entered.
  DeleteFolderFilesEx(root, "*.*", false, dirs, files, bytes);
  EXPECT_EQ(files, 1);
  EXPECT_EQ(dirs, 0);
  EXPECT_TRUE(fs::exists(root + "/s2/keep"));
}

TEST(FileUtils, DeleteTree) {
  TTempFolder dir, outside;
  WriteWholeFile(outside / "precious", "p");
  fs::create_directories(dir / "t/a/b");
  WriteWholeFile(dir / "t/a/b/f", "1234");
  WriteWholeFile(dir / "t/g", "5");
  fs::create_symlink(outside / "precious", dir / "t/a/link");
  int dirs, files;
  int64_t bytes;
  // The trailing slash is accepted. Folders are t, a and b; files are f, g and the link, which
  // counts as a file while its target stays.
  EXPECT_TRUE(DeleteFolderTreeEx(dir / "t/", dirs, files, bytes));
  EXPECT_EQ(dirs, 3);
  EXPECT_EQ(files, 3);
  EXPECT_FALSE(fs::exists(dir / "t"));
  EXPECT_EQ(ReadWholeFile(outside / "precious"), "p");

  // A missing tree counts as deleted, and the counters, still holding the last call's numbers,
  // must come back as 0.
  EXPECT_TRUE(DeleteFolderTreeEx(dir / "missing", dirs, files, bytes));
  EXPECT_EQ(dirs + files + bytes, 0);

  // A tree given as a link loses only the link.
  fs::create_directory_symlink(outside.Path(), dir / "lnk");
  EXPECT_TRUE(DeleteFolderTree(dir / "lnk"));
  EXPECT_FALSE(fs::is_symlink(dir / "lnk"));
  EXPECT_TRUE(fs::exists(outside / "precious"));

  // A link to a folder inside is neither entered nor removed, so the tree stays.
  fs::create_directories(dir / "u");
  fs::create_directory_symlink(outside.Path(), dir / "u/lnk");
  EXPECT_FALSE(DeleteFolderTree(dir / "u"));
  EXPECT_TRUE(fs::exists(outside / "precious"));
}

// The root refusal is checked inside a chroot into a private folder, so a failure there could only
// ever empty that folder.
TEST(FileUtils, RootAndEmptyPathsAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for chroot";
  TTempFolder dir;
  WriteWholeFile(dir / "marker", "m");
  fs::create_directory(dir / "sub");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // chroot alone leaves the current folder outside the new root, so chdir must follow. 99 cannot
    // be mistaken for the flags below, which reach 3 at most.
    if (chroot(dir.Path().c_str()) != 0 || chdir("/") != 0) _exit(99);
    int bad = 0;
    // Spellings that could end at the root after trimming or resolving, and the empty path. sub
    // exists so that "/sub/.." really leads there.
    for (const char* p : {"", "/", "  /  ", "//", "/..", "/./", "/sub/.."}) {
      if (DeleteFolderTree(p)) bad |= 1;
      int d, f;
      int64_t b;
      DeleteFolderFilesEx(p, "*.*", true, d, f, b);
      if (d + f) bad |= 2;
    }
    // _exit skips the atexit handlers and buffered output that fork copied from the parent.
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this is asked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(dir / "marker"), "m");
  EXPECT_TRUE(fs::exists(dir / "sub"));
}

// A tmpfs holds sparse files of up to 2^63 - 1 bytes: two of 2^62 pass the 64-bit range
// together, and the total stays at its top instead of turning negative.
TEST(FileUtils, SizesPastTheByteRangeTogetherHoldAtTheTop) {
  TTempFolder dir;
  const std::string answer = RunOnPrivateTmpfs(dir / "mnt", "", [&] {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) WriteWholeFile(dir / "mnt/" + name, "12345");
    // a.bin and b.bin grow to 2^62 each, 2^63 together, which is one above INT64_MAX; c.bin keeps
    // its 5 bytes. The total must hold at INT64_MAX in whatever order they are listed.
    for (const char* name : {"a.bin", "b.bin"}) fs::resize_file(dir / "mnt/" + name, std::uintmax_t{1} << 62);
    // Has to come before the deletion, which removes the files summed here.
    const int64_t listed = GetFilesSize(dir / "mnt", "*.*");
    // The deletion's byte count adds the same sizes.
    int dirs = 0, files = 0;
    int64_t bytes = 0;
    DeleteFolderFilesEx(dir / "mnt", "*", false, dirs, files, bytes);
    return std::to_string(listed) + " " + std::to_string(files) + " " + std::to_string(bytes);
  });
  if (answer == "skip") GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(answer, std::to_string(INT64_MAX) + " 3 " + std::to_string(INT64_MAX));
}

// Mounts live in a private mount namespace of a child process, so nothing stays mounted.
TEST(FileUtils, DeletionsNeverEmptyAnotherFileSystem) {
  TTempFolder dir;
  fs::create_directories(dir / "tree/inner");
  fs::create_directories(dir / "tree/mnt");
  fs::create_directories(dir / "mnt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A new mount namespace can still pass mounts on to the old one; MS_REC | MS_PRIVATE cuts that
    // for the whole tree and has to come before the tmpfs mounts.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("bgtest", (dir / "tree/mnt").c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("bgtest", (dir / "mnt").c_str(), "tmpfs", 0, nullptr) != 0)
      _exit(77);
    // Written after mounting, so both "kept" files lie on the tmpfs and not in the folders
    // beneath.
    for (const char* f : {"tree/inner/a", "tree/b", "tree/mnt/kept", "mnt/kept"}) WriteWholeFile(dir / f, "x");
    int bad = 0;
    // What lies on the tree's own file system still goes, inner and b, but the answer is false
    // because tree cannot be removed.
    if (DeleteFolderTree(dir / "tree")) bad |= 1;  // the mount point inside cannot go
    if (fs::exists(dir / "tree/inner") || fs::exists(dir / "tree/b")) bad |= 2;
    if (!fs::exists(dir / "tree/mnt/kept")) bad |= 4;
    // A mount point given as the tree itself is refused too, and its content stays.
    if (DeleteFolderTree(dir / "mnt") || !fs::exists(dir / "mnt/kept")) bad |= 8;
    _exit(bad);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The flags add up to 15 at most, so 77 can only mean that the setup failed.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileUtils, FolderEmptiness) {
  TTempFolder dir;
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "hidden");
  WriteWholeFile(dir / "hidden/.x", "");
  fs::create_directory_symlink("empty", dir / "link");
  struct Case {
    std::string folder;
    bool empty;
  };
  // A missing folder counts as empty but an empty name does not, and a single dot file is enough
  // to make a folder non-empty.
  for (const Case& c : {Case{"", false}, Case{dir / "missing", true}, Case{dir / "empty", true},
                        Case{dir / "empty/", true}, Case{dir / "hidden", false},
                        Case{dir / "link", false}})  // exists, but a link is never listed
    EXPECT_EQ(IsFolderEmpty(c.folder), c.empty) << c.folder;
  // Root can list a folder of mode 0, so this tells something for other users only. A folder that
  // cannot be read is answered as not empty.
  if (geteuid() != 0) {
    fs::create_directory(dir / "locked");
    chmod((dir / "locked").c_str(), 0);
    EXPECT_FALSE(IsFolderEmpty(dir / "locked"));
    // Gives access back so that the folder can be cleaned up.
    chmod((dir / "locked").c_str(), 0700);
  }
}

TEST(FileUtils, DeleteFileForce) {
  TTempFolder dir;
  WriteWholeFile(dir / "f", "");
  WriteWholeFile(dir / "ro", "");
  // On Linux, removing a file needs write permission on its folder, not on the file.
  chmod((dir / "ro").c_str(), 0444);
  WriteWholeFile(dir / "target", "t");
  fs::create_symlink("target", dir / "flink");
  fs::create_directory(dir / "d");
  fs::create_directory_symlink("d", dir / "dlink");
  struct Case {
    std::string name;
    bool result, gone;
  };
  // True does not mean that something was deleted: a missing name gives true, and so do a folder
  // and a link to one, which both stay.
  for (const Case& c : {Case{dir / "f", true, true}, Case{dir / "ro", true, true}, Case{dir / "flink", true, true},
                        Case{dir / "missing", true, true}, Case{dir / "d", true, false},
                        Case{dir / "dlink", true, false}}) {
    EXPECT_EQ(DeleteFileForce(c.name), c.result) << c.name;
    // symlink_status looks at the link itself, so a link whose target is missing would still count
    // as present.
    EXPECT_EQ(!fs::exists(fs::symlink_status(c.name)), c.gone) << c.name;
  }
  EXPECT_FALSE(DeleteFileForce(""));
  EXPECT_EQ(ReadWholeFile(dir / "target"), "t");
}

TEST(FileUtils, PathTexts) {
  struct Parent {
    std::string path;
    bool ok;
    std::string parent;
  };
  // Outer spaces and doubled or trailing slashes do not count: " /a//b " gives "/a". The root and
  // a bare name have no parent.
  for (const Parent& c : {Parent{"", false, ""}, Parent{"/", false, ""}, Parent{"name", false, ""},
                          Parent{"/a", true, "/"}, Parent{"/a/b/", true, "/a"}, Parent{" /a//b ", true, "/a"},
                          Parent{"rel/x", true, "rel"}}) {
    // Compared on success only; what a refused path leaves here is not pinned.
    std::string p = "unchanged";
    EXPECT_EQ(TryGetParentFolder(c.path, p), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(p, c.parent) << c.path;
    }
  }
  struct Valid {
    std::string path;
    bool ok;
  };
  for (const Valid& c : {Valid{"/backups/vm1", true}, Valid{"\\\\server\\share\\dir", true},
                         Valid{"\\\\?\\UNC\\server\\share", true}, Valid{"/a\\\\b", false}, Valid{"/a:b", true}, Valid{"/mnt/backup/10:30", true},
                         Valid{"/a/*.vmdk", false}, Valid{"/a?", false}, Valid{"/a|b", false},
                         Valid{"/x/<*Drive \"USB\" not found*>/y", false}, Valid{"/a\tb", false},
                         Valid{"/a\nb", false}, Valid{"/b\xc3\xa4" "ckups", true}})
    EXPECT_EQ(IsValidPathChars(c.path), c.ok) << c.path;

  TTempFolder dir;
  WriteWholeFile(dir / "f", "");
  EXPECT_TRUE(FolderExists(dir.Path()));
  EXPECT_FALSE(FolderExists(dir / "f"));
  EXPECT_FALSE(FolderExists(""));
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(FileUtils, SizeTexts) {
  // Asks for the C locale, whose decimal sign is the point used in the expected texts. The setting
  // stays for the rest of the process.
  setenv("LC_ALL", "C", 1);
  struct Case {
    int64_t size;
    int decimals;
    std::string dec, plain;
  };
  // Units step by 1024: 1536 / 1024 = 1.5. Plain bytes get no decimals, and asking for 9 gives 3.
  // TB is the last unit, so 5 << 50 shows as 5 * 1024 = 5120 TB.
  for (const Case& c : {Case{0, 2, "0 B", "0 B"}, Case{1023, 2, "1023 B", "1023 B"},
                        Case{1536, 2, "1.50 kB", "1.500 kB"}, Case{1048576, 0, "1 MB", "1.000 MB"},
                        Case{42949672960, 9, "40.000 GB", "40.000 GB"},
                        Case{5LL << 50, 1, "5120.0 TB", "5120.000 TB"}}) {
    EXPECT_EQ(FormatByteSizeDec(c.size, c.decimals), c.dec) << c.size;
    EXPECT_EQ(FormatByteSize(c.size), c.plain) << c.size;
  }
}
