/*
 * Checks listing by mask and attributes, and how links are told from real folders.
 * MakeListingFixture builds the same small folder for each test, and List runs the first/next loop
 * to its end and gathers the entries by name. The search calls answer 0 while there is an entry,
 * and otherwise a code that says why there is none.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/FindFile.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {
// dir: a.dbl, b.txt, .hidden, sub/, dirlink -> sub, filelink -> b.txt
void MakeListingFixture(const TTempFolder& dir) {
  WriteWholeFile(dir / "a.dbl", "12345");
  WriteWholeFile(dir / "b.txt", "");
  WriteWholeFile(dir / ".hidden", "");
  fs::create_directory(dir / "sub");
  fs::create_directory_symlink("sub", dir / "dirlink");
  fs::create_symlink("b.txt", dir / "filelink");
}

// rc keeps the code that ended the loop. No close is called here: the call that finds nothing more
// must itself have dropped the handle. The map sorts by name, so comparisons do not depend on
// folder order.
std::map<std::string, TFindData> List(const std::string& path, uint32_t attr, int& rc) {
  std::map<std::string, TFindData> out;
  TFindFileRec rec;
  for (rc = FindFirstEntry(path, attr, rec); rc == 0; rc = FindNextEntry(rec)) out[rec.FindData.Name] = rec.FindData;
  EXPECT_FALSE(rec.FindHandle) << "closed at the end";
  return out;
}
}  // namespace

TEST(FindFile, ListsWithMasksAndTellsLinksApart) {
  TTempFolder dir;
  MakeListingFixture(dir);
  int rc;
  // "*.*" also takes names without a dot, such as sub.
  auto all = List(dir / "*.*", faAnyFile, rc);
  EXPECT_EQ(rc, ENOENT);
  ASSERT_EQ(all.size(), 8u);  // with "." and ".."
  EXPECT_EQ(all["a.dbl"].Attr, faArchive);
  EXPECT_EQ(all["a.dbl"].Size, 5);
  EXPECT_EQ(all[".hidden"].Attr, faArchive | faHidden);
  EXPECT_EQ(all["sub"].Attr, faDirectory);
  EXPECT_EQ(all["dirlink"].Attr, faDirectory | faReparsePoint);
  EXPECT_EQ(all["dirlink"].ReparseTag, kReparseTagSymlink);
  // A link to a file must not look like a folder.
  EXPECT_EQ(all["filelink"].Attr & faDirectory, 0u);

  struct Case {
    std::string mask;
    uint32_t attr;
    std::vector<std::string> names;
  };
  // "?.*" takes ".." because ? stands for the first dot, the second is matched as such and the
  // rest is empty; "." is too short. Masking out faDirectory drops dirlink too, but filelink
  // stays.
  for (const Case& c : {
           Case{"*.dbl", faAnyFile, {"a.dbl"}},
           Case{"?.*", faAnyFile, {"..", "a.dbl", "b.txt"}},
           Case{"*", faAnyFile & ~faDirectory & ~faHidden, {"a.dbl", "b.txt", "filelink"}},
           Case{"sub", faAnyFile, {"sub"}},  // a single path
           Case{"*.bin", faAnyFile, {}},
       }) {
    std::vector<std::string> names;
    for (auto& [name, data] : List(dir / c.mask, c.attr, rc)) names.push_back(name);
    EXPECT_EQ(names, c.names) << c.mask;
  }
  EXPECT_EQ(List(dir / "missing/*.*", faAnyFile, rc).size(), 0u);
  EXPECT_EQ(rc, ENOENT);
}

TEST(FindFile, LinkTypes) {
  TTempFolder dir;
  MakeListingFixture(dir);
  struct Case {
    std::string path;
    int type;
  };
  // A missing path and a link to a file both count as ordinary, 1. A link to a folder gives 2, and
  // /proc, a mounted file system, gives 3.
  for (const Case& c : {Case{"", 0}, Case{dir / "missing", 1}, Case{dir / "a.dbl", 1}, Case{dir / "sub", 1},
                        Case{dir / "dirlink", 2}, Case{dir / "filelink", 1}, Case{"/proc", 3}})
    EXPECT_EQ(GetLinkType(c.path), c.type) << c.path;
}

TEST(FindFile, NoLinksRefusesAFolderThatIsALink) {
  TTempFolder dir;
  MakeListingFixture(dir);
  WriteWholeFile(dir / "sub/x", "");
  TFindFileRec rec;
  EXPECT_EQ(FindFirstEntryNoLinks(dir / "dirlink/*.*", faAnyFile, rec), kFindRefusedLink);
  EXPECT_FALSE(rec.FindHandle);
  // Closed twice with no handle open; both calls must simply return.
  FindCloseEntry(rec);
  FindCloseEntry(rec);
  EXPECT_EQ(FindFirstEntryNoLinks(dir / "sub/x", faAnyFile, rec), 0);
  EXPECT_EQ(rec.FindData.Name, "x");
  EXPECT_EQ(FindFirstEntryNoLinks("/*", faAnyFile, rec), 0);  // the root is listed
}
