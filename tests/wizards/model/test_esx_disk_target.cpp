/*
 * Checks the rules for naming a virtual disk's target on an ESX host. CheckNameChars finds the
 * first character that is not allowed, and InvalidNameCharText turns it into a message.
 * CheckESXDiskTarget combines these with FileNameWithoutExt and a comparison against disks already
 * placed, which ExistingDisksOf collects from the restore list.
 */
#include <gtest/gtest.h>

#include "wizards/model/ESXDiskTarget.h"
#include "wizards/model/NameChars.h"

namespace {

TEST(NameChars, ReportsTheFirstOtherCharacterWhole) {
  struct TCase {
    std::string Text;
    bool Ok;
    std::string Bad;
  };
  const TCase cases[] = {
      {"", true, ""},
      {"vm_01-A", true, ""},
      {"vm 01", false, " "},
      {"vms/one", false, "/"},
      {" lead", false, " "},
      {"a.b", false, "."},
      {"\xD0\x96" "ar", false, "\xD0\x96"},             // a Cyrillic letter, both bytes
      {"x\xE2\x82\xAC", false, "\xE2\x82\xAC"},       // the euro sign, three bytes
      {"ok\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80"},
      {"a\xE9z", false, "\xE9"},                      // not UTF-8: the byte alone
      {"a\xE2\x82", false, "\xE2"},                   // cut short
      {std::string("a\0b", 3), false, std::string("\0", 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Starting from "stale" shows that a successful check empties the output instead of leaving it
    // untouched.
    std::string bad = "stale";
    EXPECT_EQ(CheckNameChars(c.Text, bad), c.Ok);
    EXPECT_EQ(bad, c.Bad);
  }
  std::string bad;
  // This overload takes the allowed characters as a set, so their order does not matter.
  EXPECT_TRUE(CheckNameChars("abc", "cba", bad));
  EXPECT_FALSE(CheckNameChars("abcd", "cba", bad));
  EXPECT_EQ(bad, "d");
  EXPECT_EQ(InvalidNameCharText("/", "Virtual Machine name"),
            "Invalid character \"/\" found in the Virtual Machine name\r\n\r\nOnly alpha numeric characters and "
            "\"_\", \"-\" are allowed.");
}

TEST(ESXDiskTarget, FileNamesLoseTheirExtension) {
  EXPECT_EQ(FileNameWithoutExt("disk-1.vmdk"), "disk-1");
  EXPECT_EQ(FileNameWithoutExt("disk"), "disk");
  EXPECT_EQ(FileNameWithoutExt(".vmdk"), "");
  EXPECT_EQ(FileNameWithoutExt("a.b.vmdk"), "a.b");
  // The dot belongs to the folder part, so it starts no extension and the text stays whole.
  EXPECT_EQ(FileNameWithoutExt("dir.x/disk"), "dir.x/disk");
  EXPECT_EQ(FileNameWithoutExt(""), "");
}

TEST(ESXDiskTarget, OKChecksInOrder) {
  // The disk number is the digit at index 63, which the last case replaces with 2 to build the
  // message for the second existing disk.
  const std::string dup =
      "Specified datastore, folder and name is already used for disk #1, please for this disk use another name or "
      "folder or datastore";
  // A clash needs datastore, folder and name to match one entry together, ignoring case and the
  // extension. DS2 with "disk-1" is accepted, since it takes its datastore from the second entry
  // and its name from the first.
  const std::vector<TExistingDiskInfo> existing = {{"DS1", "vm_01", "disk-1"}, {"DS2", "vm_01", "disk-2"}};
  struct TCase {
    bool Have;
    std::string DS, Folder, Name, Error;
  };
  const TCase cases[] = {
      {false, "", "vm_01", "x.vmdk", "None datastore is selected."},
      {true, "DS3", "vm_01", "disk-1.vmdk", ""},
      {true, "DS3", "", "disk-1", ""},
      {true, "DS3", "vm 01", "a", InvalidNameCharText(" ", "Virtual Disk folder name")},
      {true, "DS3", "vms/one", "a", InvalidNameCharText("/", "Virtual Disk folder name")},
      {true, "DS3", "vm_01", "", "Virtual Disk file name is not specified"},
      {true, "DS3", "vm_01", ".vmdk", "Virtual Disk file name is not specified"},
      {true, "DS3", "vm_01", "my disk.vmdk", InvalidNameCharText(" ", "Virtual Disk file name")},
      {true, "DS3", "vm_01", "../x.vmdk", InvalidNameCharText(".", "Virtual Disk file name")},
      {true, "ds1", "VM_01", "DISK-1.VMDK", dup},
      {true, "DS2", "vm_01", "disk-1.vmdk", ""},
      {true, "DS2", "vm_01", "Disk-2", dup.substr(0, 63) + "2" + dup.substr(64)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder + " | " + c.Name);
    std::string error = "stale";
    // An accepted target is one whose expected error is empty, so the same column gives both the
    // result and the text.
    EXPECT_EQ(CheckESXDiskTarget(c.Have, c.DS, c.Folder, c.Name, existing, error), c.Error.empty());
    EXPECT_EQ(error, c.Error);
  }
}

TEST(ESXDiskTarget, ExistingDisksAreThoseInFront) {
  TRestoreDisksArray disks(3);
  for (int k = 0; k < 3; ++k) {
    disks[k].DestStorage.DSName = "DS" + std::to_string(k);
    disks[k].DestFolder = "f";
    disks[k].DestName = "n" + std::to_string(k);
  }
  const auto two = ExistingDisksOf(disks, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].Storage, "DS1");
  EXPECT_EQ(two[1].FileName, "n1");
  // A count beyond the array is cut to its size: 7 asked for, 3 returned.
  EXPECT_EQ(ExistingDisksOf(disks, 7).size(), 3u);
  EXPECT_TRUE(ExistingDisksOf(disks, 0).empty());
}

}  // namespace
