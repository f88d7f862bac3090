// The recent-files list, its file and its menu items.
#include <gtest/gtest.h>

#include "app/core/RecentFiles.h"
#include "tests/support/TempFolder.h"

namespace {

// Exercises the list through adding, saving, loading and its menu, with a fresh TRecentFiles in
// each test or table case. The file tests compare the saved bytes exactly, then load them into a
// second object that must hold the same entries. Input files are written by hand where a load has
// to cope with what a save would not produce. The constructor argument is false except in the last
// test, where true makes the list read-only. kHeader is the first line a file needs before its
// entries are read.
const std::string kHeader = "Q-Brontavex Recent Files File VER #1.00\r\n";

TEST(RecentFiles, NewestFirstAtMostNineExactPaths) {
  TRecentFiles r(false);
  // Ten adds meet a limit of nine: 10 ends up in front, 1 drops off and 2 becomes the last.
  for (int i = 1; i <= 10; ++i) r.AddToRecentFiles("/jobs/" + std::to_string(i) + ".dbw");
  ASSERT_EQ(r.Entries().size(), 9u);
  EXPECT_EQ(r.Entries().front(), "/jobs/10.dbw");
  EXPECT_EQ(r.Entries().back(), "/jobs/2.dbw");  // the oldest went

  // Adding a listed path moves it to the front instead of listing it twice.
  r.AddToRecentFiles("/jobs/5.dbw");
  EXPECT_EQ(r.Entries().front(), "/jobs/5.dbw");
  EXPECT_EQ(std::count(r.Entries().begin(), r.Entries().end(), "/jobs/5.dbw"), 1);
  // Local paths are case-sensitive: another spelling is another file.
  r.AddToRecentFiles("/JOBS/5.dbw");
  EXPECT_EQ(r.Entries()[0], "/JOBS/5.dbw");
  EXPECT_EQ(r.Entries()[1], "/jobs/5.dbw");
  // An empty path is ignored, so the front entry stays.
  r.AddToRecentFiles("");
  EXPECT_EQ(r.Entries()[0], "/JOBS/5.dbw");
}

TEST(RecentFiles, FileRoundTripWithEscapes) {
  TTempFolder dir("recent");
  TRecentFiles r(false);
  r.AddToRecentFiles("/a/plain.dbw");
  // The # has to be escaped as well: "#1" is saved as "#231", which reads back as #23 followed by
  // a plain 1.
  r.AddToRecentFiles("/b/odd #1; <x>|y,z.dbw");
  // An entry is one line of the file, so a raw line break would cut this path in two; it is saved
  // as #0A.
  r.AddToRecentFiles("/c/line\nbreak.dbw");
  std::string error;
  ASSERT_TRUE(r.SaveRecentFiles(dir / "BronRecentFiles.cnf", error)) << error;
  EXPECT_EQ(ReadWholeFile(dir / "BronRecentFiles.cnf"),
            kHeader + "/c/line#0Abreak.dbw\r\n/b/odd #231#3B #3Cx#3E#7Cy#2Cz.dbw\r\n/a/plain.dbw\r\n");

  TRecentFiles back(false);
  back.LoadRecentFiles(dir / "BronRecentFiles.cnf");
  EXPECT_EQ(back.Entries(), r.Entries());
}

// Paths are bytes: whatever they hold comes back, is compared and opened as it is, and only the
// menu shows what is no UTF-8 replaced.
TEST(RecentFiles, PathsComeBackByteForByte) {
  TTempFolder dir("recent");
  const std::vector<std::string> paths = {
      "/jobs/caf\xE9.dbw",              // a Latin-1 name
      "/jobs/\xC3\xA9t\xC3\xA9.dbw",     // UTF-8 stays as it is
      "/jobs/\xFF\xFE\xED\xA0\x80.dbw",  // no UTF-8 at all, and a surrogate's bytes
      "/jobs/\xE2\x82.dbw",             // a cut sequence
      "/jobs/#E9.dbw",                  // what an escape looks like
  };
  TRecentFiles r(false);
  // Adding in reverse leaves paths[0] in front and the list in the order of the array. The next
  // two adds put the UTF-8 spelling first and then paths[0] ahead of it, which gives six entries.
  for (auto p = paths.rbegin(); p != paths.rend(); ++p) r.AddToRecentFiles(*p);
  r.AddToRecentFiles("/jobs/caf\xC3\xA9.dbw");  // the same name in UTF-8 is another file
  r.AddToRecentFiles(paths[0]);
  ASSERT_EQ(r.Entries().size(), paths.size() + 1);
  std::string error;
  ASSERT_TRUE(r.SaveRecentFiles(dir / "r.cnf", error)) << error;
  // Valid UTF-8 is written as it is, any other byte as its own escape. The literal "#E9" becomes
  // "#23E9", or it would come back as the byte E9.
  EXPECT_EQ(ReadWholeFile(dir / "r.cnf"),
            kHeader + "/jobs/caf#E9.dbw\r\n/jobs/caf\xC3\xA9.dbw\r\n/jobs/\xC3\xA9t\xC3\xA9.dbw\r\n"
                      "/jobs/#FF#FE#ED#A0#80.dbw\r\n/jobs/#E2#82.dbw\r\n/jobs/#23E9.dbw\r\n");

  TRecentFiles back(false);
  back.LoadRecentFiles(dir / "r.cnf");
  EXPECT_EQ(back.Entries(), r.Entries());
  EXPECT_EQ(back.MenuItems()[0].Caption, "1. /jobs/caf\xEF\xBF\xBD.dbw");
  // Five bytes that form no UTF-8 give five replacement characters, one for each byte.
  EXPECT_EQ(back.MenuItems()[3].Caption, "4. /jobs/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.dbw");
  std::string file;
  // Opening goes by tag, because the caption has lost the real bytes.
  ASSERT_TRUE(back.EntryOfTag(100, file));
  EXPECT_EQ(file, paths[0]);

  // A file an earlier version wrote holds such a path as its raw bytes: it comes back too.
  WriteWholeFile(dir / "old.cnf", kHeader + "/jobs/caf\xE9.dbw\r\n/jobs/a#3Bb.dbw\r\n");
  // The list still holds six entries here; loading replaces them rather than adding to them.
  back.LoadRecentFiles(dir / "old.cnf");
  EXPECT_EQ(back.Entries(), (std::vector<std::string>{paths[0], "/jobs/a;b.dbw"}));
}

// What cannot be a path is neither read nor added, and reading goes on after it.
TEST(RecentFiles, EntriesLongerThanAPathAreRefused) {
  TTempFolder dir("recent");
  // The slash counts, so this is exactly kMaxPathBytes long and one more byte is too many.
  const std::string longest = "/" + std::string(TRecentFiles::kMaxPathBytes - 1, 'a');
  const std::string longestNoUtf8 = "/" + std::string(TRecentFiles::kMaxPathBytes - 1, '\xE9');
  // Each byte takes three characters in the file, so this line is far longer than the limit while
  // its decoded path just fits. The limit applies to the decoded path.
  std::string escaped;
  for (std::size_t i = 1; i < longestNoUtf8.size(); ++i) escaped += "#E9";
  WriteWholeFile(dir / "r.cnf", kHeader + longest + "\r\n" + longest + "b\r\n" + std::string(1 << 20, 'm') +
                                    "\r\n/zero#00byte.dbw\r\n/" + escaped + "\r\n/after.dbw\r\n");
  TRecentFiles r(false);
  r.LoadRecentFiles(dir / "r.cnf");
  EXPECT_EQ(r.Entries(), (std::vector<std::string>{longest, longestNoUtf8, "/after.dbw"}));

  r.AddToRecentFiles(longest + "b");
  // The explicit length keeps the zero byte inside the string; a plain literal would end at it.
  r.AddToRecentFiles(std::string("/zero\0byte.dbw", 15));
  EXPECT_EQ(r.Entries().front(), longest);
}

TEST(RecentFiles, LoadCases) {
  TTempFolder dir("recent");
  std::string twelve = kHeader;
  // The blank line after each entry must not count as an entry, and only nine of the twelve are
  // kept.
  for (int i = 1; i <= 12; ++i) twelve += "/j/" + std::to_string(i) + ".dbw\r\n\r\n";
  struct TCase {
    std::string text;
    std::size_t count;
  } cases[] = {
      {twelve, 9},
      {"q-brontavex recent files file ver #1.00\r\n/x.dbw\r\n", 1},
      {"/x.dbw\r\n/y.dbw\r\n", 0},
      {"", 0},
      {std::string(118, 'Q') + "\r\n/x.dbw\r\n", 0},
  };
  for (const TCase& c : cases) {
    WriteWholeFile(dir / "r.cnf", c.text);
    TRecentFiles r(false);
    // A load that finds no valid header must still clear this entry, hence the counts of 0.
    r.AddToRecentFiles("/stale.dbw");
    r.LoadRecentFiles(dir / "r.cnf");
    EXPECT_EQ(r.Entries().size(), c.count) << c.text;
    EXPECT_EQ(r.SeparatorVisible(), c.count > 0);
    EXPECT_EQ(r.MenuItems().size(), c.count);
  }
  TRecentFiles missing(false);
  missing.LoadRecentFiles(dir / "none.cnf");
  EXPECT_TRUE(missing.Entries().empty());
}

TEST(RecentFiles, MenuItems) {
  TRecentFiles r(false);
  r.AddToRecentFiles("/b/R&D.dbw");
  r.AddToRecentFiles("/a/x.dbw");
  const auto items = r.MenuItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Tag, 100);
  EXPECT_EQ(items[0].Caption, "1. /a/x.dbw");
  EXPECT_EQ(items[1].Tag, 101);
  // A single & in a menu caption marks a shortcut key, so it is doubled there; the entry itself
  // keeps one.
  EXPECT_EQ(items[1].Caption, "2. /b/R&&D.dbw");
  EXPECT_TRUE(items[1].Enabled);
  std::string file;
  ASSERT_TRUE(r.EntryOfTag(101, file));
  EXPECT_EQ(file, "/b/R&D.dbw");
  // With two entries the valid tags are 100 and 101; 102 and 99 lie just outside.
  EXPECT_FALSE(r.EntryOfTag(102, file));
  EXPECT_FALSE(r.EntryOfTag(99, file));
}

TEST(RecentFiles, CommandLineModeShowsButNeverChanges) {
  TTempFolder dir("recent");
  WriteWholeFile(dir / "r.cnf", kHeader + "/x.dbw\r\n");
  TRecentFiles r(true);
  r.LoadRecentFiles(dir / "r.cnf");
  ASSERT_EQ(r.Entries().size(), 1u);
  EXPECT_FALSE(r.MenuItems()[0].Enabled);
  r.AddToRecentFiles("/y.dbw");
  EXPECT_EQ(r.Entries().size(), 1u);
  // Text that no save would produce shows whether the file was written. Saving still reports
  // success in this mode, though it does nothing.
  WriteWholeFile(dir / "r.cnf", "untouched");
  std::string error;
  EXPECT_TRUE(r.SaveRecentFiles(dir / "r.cnf", error));
  EXPECT_EQ(ReadWholeFile(dir / "r.cnf"), "untouched");
}

}  // namespace
