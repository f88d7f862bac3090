#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/FreeSpace.h"
#include "platform/ProgramFile.h"
#include "platform/VolumeLabels.h"

TEST(MountInfo, ParsesFieldsAndDecodesEscapes) {
  const std::string text =
      "36 35 98:0 / /mnt/my\\040backup rw,noatime master:1 - ext4 /dev/sdb1 rw,errors=continue\n"
      "37 35 98:0 /sub /srv/bind rw shared:2 master:3 - ext4 /dev/sdb1 rw\n"
      "38 35 0:40 / /proc rw - proc proc rw\n"
      "garbage line\n"
      "39 35 8:1 / /tab\\011and\\134slash rw - vfat /dev/sdc1 rw\n";
  const auto entries = ParseMountInfo(text);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].MountPoint, "/mnt/my backup");
  EXPECT_EQ(entries[0].Root, "/");
  EXPECT_EQ(entries[0].FsType, "ext4");
  EXPECT_EQ(entries[0].Source, "/dev/sdb1");
  EXPECT_EQ(entries[1].Root, "/sub");
  EXPECT_EQ(entries[1].MountPoint, "/srv/bind");
  EXPECT_EQ(entries[2].Source, "proc");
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
  for (const TMountedVolume& v : GetMountedVolumeLabels()) {
    EXPECT_FALSE(v.Label.empty());
    EXPECT_TRUE(std::filesystem::is_directory(v.MountPoint)) << v.MountPoint;
  }
}

TEST(FreeSpace, AnswersForExistingFoldersOnly) {
  char tmpl[] = "/tmp/bg-free-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  int64_t bytes = -1;
  EXPECT_TRUE(GetFolderFreeSpace(dir, bytes));
  EXPECT_GE(bytes, 0);
  EXPECT_TRUE(GetFolderFreeSpace(dir + "/", bytes));

  for (const std::string& bad : {std::string(), dir + "/missing"}) {
    bytes = -1;
    EXPECT_FALSE(GetFolderFreeSpace(bad, bytes)) << bad;
    EXPECT_EQ(bytes, 0);
  }
  std::filesystem::remove(dir);
}

TEST(ProgramFile, NamesThisExecutable) {
  const std::filesystem::path self = GetProgramFileName();
  EXPECT_TRUE(self.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(self));
  EXPECT_EQ(self.filename(), "platform_test_volumes");
}
