/*
 * Checks the helpers behind several wizard pages: rotation preview, variable menu, recent server
 * addresses and folder browser. The first two work on values built in the test, while the others
 * read and write real files inside a TTempFolder. The address list is compared with the exact
 * bytes of its file, and the folder tree with the directories on disk. TRemovalMasks sits between
 * the tree and the local storage to record how folders are removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/backupinfo/BackupInfo.h"
#include "storage/vio/VirtualIOLocal.h"
#include "tests/storage/vio/ForwardingIO.h"
#include "tests/support/TempFolder.h"
#include "wizards/model/FolderTree.h"
#include "wizards/model/RecentServerAddr.h"
#include "wizards/model/RotationPreview.h"
#include "wizards/model/SettingsFlow.h"
#include "wizards/model/VariableMenu.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& Path) {
  // Binary mode keeps the "\r\n" line ends as they are, so the comparisons see the file's exact
  // bytes.
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The local storage, noting the first-files mask of every folder removal.
class TRemovalMasks : public TForwardingIO {
 public:
  explicit TRemovalMasks(TVirtualIO& AInner) : TForwardingIO(AInner) {}
  using TVirtualIO::DeleteDir;
  bool DeleteDir(const std::string& D, const std::string& M, std::string& E) override {
    // Noted before the call is passed on, so a removal that fails is recorded too.
    Masks.push_back(M);
    return TForwardingIO::DeleteDir(D, M, E);
  }
  std::vector<std::string> Masks;
};

}  // namespace

TEST(RotationPreview, CountsAndIconRow) {
  TSettingsState s;
  s.HistoryFull = 2;  // 3 full
  s.HistoryDiff = 4;
  s.HistoryMonths = 2;
  s.HistoryMonthDay = 15;
  TRotationCounts c = RotationCounts(s);
  // The total is 3 full backups with 4 differential ones each, 3 * 5 = 15, plus 2 monthly ones.
  EXPECT_EQ(RotationTotalsText(c), "Total Backups: 17, Minimal Backups: 11");
  // Pictures 16 wide are placed 20 apart from 10 on: the fifth covers 90 to 106, and a sixth would
  // start at 110, the right edge.
  const auto icons = RotationPreviewIcons(c, 10, 16, 10 + 5 * 20);
  ASSERT_EQ(icons.size(), 5u);  // the sixth would reach the edge
  EXPECT_EQ(icons[0].Icon, piMonth);
  EXPECT_EQ(icons[2].Icon, piFull);
  EXPECT_EQ(icons[3].Icon, piDiff);
  EXPECT_EQ(icons[4].X, 10 + 4 * 20);
  s.HistoryMonthDay = 0;  // a loaded job's "none": the months do not count
  EXPECT_EQ(RotationCounts(s).Total, 15);
  // A day below 1 becomes 1 once months are chosen, since "none" would leave them uncounted.
  EXPECT_EQ(MonthDayAfterChoice(0), 1);
  EXPECT_EQ(MonthDayAfterChoice(-1), 1);
  EXPECT_EQ(MonthDayAfterChoice(7), 7);
}

TEST(VariableMenu, UserComputerAndLabelledDrivesOnly) {
  TPathVariableSources src;
  src.UserName = [] { return std::string("alice"); };
  src.ComputerName = [] { return std::string("box"); };
  src.MountedVolumes = [] {
    return std::vector<TMountedVolume>{{"BACKUP", "/media/backup"}, {"", "/mnt/x"}, {"Data 2", "/srv/d"}};
  };
  const auto items = BuildVariableMenu(src);
  // User, computer and the label template make three entries, and the two labelled volumes add
  // two; the volume with an empty label gets none.
  ASSERT_EQ(items.size(), 5u);
  // The caption shows the variable and its present value around a tab, while Insert holds the
  // variable alone.
  EXPECT_EQ(items[0].Caption, "%USERNAME%\talice");
  EXPECT_EQ(items[0].Insert, "%USERNAME%");
  EXPECT_EQ(items[1].Caption, "%COMPUTERNAME%\tbox");
  EXPECT_EQ(items[2].Insert, "%DRIVEBYLABEL:<drivelabel>%");
  EXPECT_EQ(items[3].Caption, "%DRIVEBYLABEL:BACKUP%\t/media/backup");
  EXPECT_EQ(items[3].Insert, "%DRIVEBYLABEL:BACKUP%");  // never the mount point
  EXPECT_EQ(items[4].Insert, "%DRIVEBYLABEL:Data 2%");
}

TEST(RecentServerAddrs, FileRoundTripOrderAndLimits) {
  TTempFolder tmp;
  const std::string file = tmp / "BronRecentAddr.cnf";
  TRecentServerAddrs list(file);
  EXPECT_TRUE(list.AddRecentServerAddr("host"));
  EXPECT_TRUE(list.AddRecentServerAddr("a;b"));
  EXPECT_TRUE(list.AddRecentServerAddr("Host"));  // second: moves up in the new spelling
  EXPECT_FALSE(list.AddRecentServerAddr("HOST"));  // first already
  EXPECT_EQ(list.Addrs(), (std::vector<std::string>{"Host", "a;b"}));
  // The newest address comes first, and ";" is stored as "#" with its hex code 3B. Loading has to
  // undo this for the lists to match.
  EXPECT_EQ(ReadAll(file), "Q-Brontavex Recent Server Addrs File VER #1.00\r\nHost\r\na#3Bb\r\n");
  TRecentServerAddrs again(file);
  again.LoadRecentServerAddrs();
  EXPECT_EQ(again.Addrs(), list.Addrs());

  // The header is accepted in any case and the blank line takes no place in the list. The
  // temporary stream closes at the end of the statement, before the file is opened again for
  // appending.
  std::ofstream(file, std::ios::binary) << "q-brontavex recent server addrs file ver #1.00\r\n\r\n";
  {
    std::ofstream more(file, std::ios::binary | std::ios::app);
    for (int i = 0; i < 25; ++i) more << "h" << i << "\r\n";
  }
  again.LoadRecentServerAddrs();
  // Of the 25 addresses the first 20 are kept, h0 to h19, so the newest survive the limit.
  ASSERT_EQ(again.Addrs().size(), 20u);
  EXPECT_EQ(again.Addrs().back(), "h19");

  // An address longer than any host name and port is neither read nor added.
  const std::string longest(TRecentServerAddrs::kMaxAddrBytes, 'a');
  std::ofstream(file, std::ios::binary) << "Q-Brontavex Recent Server Addrs File VER #1.00\r\n"
                                        << std::string(1 << 20, 'm') << "\r\n"
                                        << longest << "b\r\n"
                                        << longest << "\r\nh1\r\n";
  again.LoadRecentServerAddrs();
  // The limit is inclusive: an address of exactly kMaxAddrBytes is read, one byte more is skipped,
  // and reading goes on with the lines after it.
  EXPECT_EQ(again.Addrs(), (std::vector<std::string>{longest, "h1"}));
  EXPECT_FALSE(again.AddRecentServerAddr(longest + "b"));

  std::ofstream(file, std::ios::binary) << "Another header\r\nh1\r\n";
  again.LoadRecentServerAddrs();
  // A file with a foreign header empties the list, dropping what was loaded before; the next add
  // rewrites the file under the proper header.
  EXPECT_TRUE(again.Addrs().empty());
  EXPECT_TRUE(again.AddRecentServerAddr("x"));
  EXPECT_EQ(ReadAll(file), "Q-Brontavex Recent Server Addrs File VER #1.00\r\nx\r\n");

  TRecentServerAddrs unwritable(tmp / "missing-folder/f.cnf");
  EXPECT_TRUE(unwritable.AddRecentServerAddr("y"));  // the list keeps it; the failure stays silent
  EXPECT_FALSE(fs::exists(tmp / "missing-folder"));
}

TEST(FolderTree, ReadsLazilyFocusesAndActs) {
  TTempFolder tmp;
  const std::string root = tmp.Path();
  fs::create_directories(root + "/backup/vm/a");
  fs::create_directories(root + "/Backup2");
  fs::create_directories(root + "/zz");
  TVirtualIOWindows local;
  TRemovalMasks io(local);
  TFolderTree tree;
  tree.Init("local", root, root + "/backup/vm/missing", &io);
  ASSERT_TRUE(tree.Selected);
  EXPECT_EQ(tree.GetSelection(), root + "/backup/vm");  // the deepest existing folder
  EXPECT_EQ(tree.Root()->Children.size(), 3u);
  // Children are sorted without regard to case; by byte order "Backup2" would come before
  // "backup".
  EXPECT_EQ(tree.Root()->Children[0]->Text, "backup");
  EXPECT_EQ(tree.Root()->Children[1]->Text, "Backup2");

  // A path outside the root gives null, so callers must check the result before using the node.
  EXPECT_EQ(tree.FocusPath("/elsewhere"), nullptr);
  EXPECT_EQ(tree.FocusPath(root), tree.Root());

  std::string error;
  // The path is matched without regard to case, but the node keeps the spelling found on disk.
  TFolderNode* backup = tree.FocusPath(root + "/BACKUP");
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->Text, "backup");
  ASSERT_TRUE(tree.NewFolder(backup, "new #1", error)) << error;
  EXPECT_TRUE(fs::is_directory(root + "/backup/new #1"));
  // A new folder becomes the selection, and it stays selected through the rename, so Rename and
  // Remove below can both work on tree.Selected.
  EXPECT_EQ(tree.GetSelection(), root + "/backup/new #1");
  ASSERT_TRUE(tree.Rename(tree.Selected, "renamed", error));
  EXPECT_TRUE(fs::is_directory(root + "/backup/renamed"));
  // The root can be neither renamed nor removed.
  EXPECT_FALSE(tree.Rename(tree.Root(), "x", error));
  EXPECT_FALSE(tree.Remove(tree.Root(), error));
  ASSERT_TRUE(tree.Remove(tree.Selected, error));
  EXPECT_FALSE(fs::exists(root + "/backup/renamed"));
  // A backup folder removed from the browser goes info file first, as every removal does.
  EXPECT_EQ(io.Masks, std::vector<std::string>{TBackupInfo::FileNameMask()});
  // A removal that stops at the storage's bound says why.
  std::string deep = root + "/deep";
  // Counting from 0 up to and including the bound builds kMaxDeleteDepth + 1 folders below "deep",
  // enough to pass it.
  for (int level = 0; level <= kMaxDeleteDepth; ++level) deep += "/l";
  fs::create_directories(deep);
  TFolderTree direct;
  // This tree works on the local storage itself, so its removal adds nothing to io.Masks. The
  // start path makes "deep" the selected node.
  direct.Init("local", root, root + "/deep", &local);
  EXPECT_FALSE(direct.Remove(direct.Selected, error));
  EXPECT_EQ(error, "Remove folder fail.\r\nDeleting folder \"" + root +
                       "/deep\" stopped : folders nest more than 64 levels deep");
  std::string text;
  EXPECT_TRUE(tree.FreeSpace(tree.Root(), text));
  // Only the beginning is compared, because the amount of free space depends on the machine.
  EXPECT_EQ(text.rfind("Free space in \"" + root + "\"\r\nis ", 0), 0u);
}
