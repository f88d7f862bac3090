/*
 * Checks how mounted volumes and their labels are found, how free space is answered for a folder
 * and how the program finds its own file. The parsers run on fixed text; the other tests ask the
 * running system and skip where it lacks a labelled volume, root rights or the needed tools. The
 * mount test does its work in a child process, which hands its finding back as a string.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FreeSpace.h"
#include "platform/ProgramFile.h"
#include "platform/VolumeLabels.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

TEST(MountInfo, ParsesFieldsAndDecodesEscapes) {
  // The optional fields before the lone dash vary in number, with one, two and none in the first
  // three lines, so type and source must be found from the dash and not by a fixed column.
  const std::string text =
      "36 35 98:0 / /mnt/my\\040backup rw,noatime master:1 - ext4 /dev/sdb1 rw,errors=continue\n"
      "37 35 98:0 /sub /srv/bind rw shared:2 master:3 - ext4 /dev/sdb1 rw\n"
      "38 35 0:40 / /proc rw - proc proc rw\n"
      "garbage line\n"
      "39 35 8:1 / /tab\\011and\\134slash rw - vfat /dev/sdc1 rw\n";
  const auto entries = ParseMountInfo(text);
  // Five lines go in and four entries come out: the garbage line is dropped and parsing goes on
  // after it.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].MountPoint, "/mnt/my backup");
  EXPECT_EQ(entries[0].Root, "/");
  EXPECT_EQ(entries[0].FsType, "ext4");
  EXPECT_EQ(entries[0].Source, "/dev/sdb1");
  EXPECT_EQ(entries[1].Root, "/sub");
  EXPECT_EQ(entries[1].MountPoint, "/srv/bind");
  EXPECT_EQ(entries[2].Source, "proc");
  // The escapes are three octal digits: 011 is a tab and 134 a backslash, as 040 is a space in the
  // first entry.
  EXPECT_EQ(entries[3].MountPoint, "/tab\tand\\slash");
}

TEST(MountInfo, DecodesUdevLabelNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"BACKUP", "BACKUP"},
      {"My\\x20Disk", "My Disk"},
      {"a\\x2fb", "a/b"},
      {"trail\\x2", "trail\\x2"},  // incomplete escape stays
      {"\\xzz", "\\xzz"},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(DecodeUdevLabel(name), label) << name;
}

TEST(MountInfo, SystemLabelsAreMountedFolders) {
  const std::vector<TMountedVolume> volumes = GetMountedVolumeLabels();
  if (volumes.empty()) GTEST_SKIP() << "no labelled volume is mounted on this machine";
  for (const TMountedVolume& v : volumes) {
    EXPECT_FALSE(v.Label.empty());
    EXPECT_TRUE(std::filesystem::is_directory(v.MountPoint)) << v.MountPoint;
  }
}

// A labelled filesystem of our own, loop-mounted in a private mount namespace so no other
// process sees it, is listed with its label where it is mounted.
TEST(MountInfo, ListsALabelledVolumeWhereItIsMounted) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a labelled volume needs root";
  TTempFolder dir("bg-volume");
  const std::string image = dir / "volume.img", mountPoint = dir / "mnt";
  std::filesystem::create_directory(mountPoint);
  WriteWholeFile(image, std::string());
  // resize_file needs an existing file, hence the empty one written first. 2 << 20 makes it 2 MiB.
  std::filesystem::resize_file(image, 2 << 20);
  std::string out;
  if (RunProcess({"mkfs.ext2", "-q", "-L", "BG label", image}, &out) != 0)
    GTEST_SKIP() << "cannot make a labelled filesystem: " << out;
  // The child alone enters the new namespace, so the test process keeps its own view of the
  // mounts.
  const std::string answer = RunInChild([&]() -> std::string {
    // A new namespace can still share mount events with the old one; marking the whole tree
    // private stops the loop mount from spreading back.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: no private mount namespace";
    std::string text;
    if (RunProcess({"mount", "-o", "loop,ro", image, mountPoint}, &text) != 0) return "skip: cannot loop-mount: " + text;
    // The brackets make a double listing visible: it would read "[BG label][BG label]" and fail
    // the comparison.
    std::string found;
    for (const TMountedVolume& v : GetMountedVolumeLabels())
      if (v.MountPoint == mountPoint) found += "[" + v.Label + "]";
    return found;
  });
  // rfind with position 0 tests for the prefix only, and substr(6) cuts off its six characters to
  // leave the reason.
  if (answer.rfind("skip: ", 0) == 0) GTEST_SKIP() << answer.substr(6);
  EXPECT_EQ(answer, "[BG label]");
}

TEST(FreeSpace, AnswersForExistingFoldersOnly) {
  TTempFolder folder("bg-free");
  const std::string& dir = folder.Path();
  // Starts below zero, so the check for at least 0 also shows that the call stored a value.
  int64_t bytes = -1;
  EXPECT_TRUE(GetFolderFreeSpace(dir, bytes));
  EXPECT_GE(bytes, 0);
  EXPECT_TRUE(GetFolderFreeSpace(dir + "/", bytes));

  for (const std::string& bad : {std::string(), dir + "/missing"}) {
    // Set back for each folder, because a failed call must itself store 0.
    bytes = -1;
    EXPECT_FALSE(GetFolderFreeSpace(bad, bytes)) << bad;
    EXPECT_EQ(bytes, 0);
  }
}

TEST(ProgramFile, NamesThisExecutable) {
  const std::filesystem::path self = GetProgramFileName();
  EXPECT_TRUE(self.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(self));
  // This is the name of the built test program, so renaming that program means changing it here
  // too.
  EXPECT_EQ(self.filename(), "platform_test_volumes");
}
