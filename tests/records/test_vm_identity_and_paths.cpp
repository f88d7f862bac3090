#include <gtest/gtest.h>

#include "records/DatastorePath.h"
#include "records/DiskFileFormat.h"
#include "records/VMIdentity.h"

TEST(VMIdentity, CheckSameVM) {
  struct Case {
    const char *smA, *smB, *inA, *inB;
    bool same;
    const char* reason;
  } cases[] = {
      {"s1", "s1", "", "", true, ""},
      {"s1", "S1", "", "", true, ""},
      {"s1", "s2", "ID-a", "id-A", true, ""},  // instance ids decide when set
      {"s1", "s1", "i1", "i2", false, "VM Instance ID (\"i1\" <> \"i2\")"},
      {"s1", "s1", "i1", "", false, "VM Instance ID (\"i1\" <> \"\")"},
      {"s1", "s2", "", "", false, "VM SMBIOS ID (\"s1\" <> \"s2\")"},
  };
  for (const auto& c : cases) {
    std::string reason = "stale";
    EXPECT_EQ(CheckSameVM(c.smA, c.smB, c.inA, c.inB, reason), c.same) << c.reason;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(IsSameVM(c.smA, c.smB, c.inA, c.inB), c.same);
  }
}

TEST(DatastorePath, SplitsNameAndPath) {
  struct Case {
    const char *path, *name, *dir;
  } cases[] = {
      {"[ds1] vm/vm.vmx", "vm.vmx", "[ds1] vm/"},
      {"[ds1] vm.vmx", "vm.vmx", "[ds1] "},
      {"[ds1]vm.vmx", "vm.vmx", "[ds1]"},
      {"[ds1] a\\b\\c.vmdk", "c.vmdk", "[ds1] a\\b\\"},
      {"plain.vmdk", "plain.vmdk", ""},
      {"[ds1] ", "", "[ds1] "},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractDSFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractDSFilePath(c.path), c.dir) << c.path;
  }
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds] a//"), "[ds] a/");
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds] a\\"), "[ds] a");
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds]"), "[ds]");
  EXPECT_TRUE(SameVMPath("[ds1] a/VM.vmx", "[other] b\\vm.VMX"));
  EXPECT_FALSE(SameDiskFileName("[ds1] a/disk.vmdk", "[ds1] a/disk_1.vmdk"));
}

TEST(DiskFileFormat, Extensions) {
  EXPECT_EQ(DiskFileFormatExt(dfmVMDK_Growable), "vmdk");
  EXPECT_EQ(DiskFileFormatExt(dfmVMDK_Prealloc_ESX), "vmdk");
  EXPECT_EQ(DiskFileFormatExt(dfmQCOW2), "qcow2");
  EXPECT_EQ(DiskFileFormatExt(dfmVHD_Prealloc), "vhd");
  EXPECT_EQ(DiskFileFormatExt(dfmRAW), "img");
  EXPECT_EQ(DiskFileFormatExt(static_cast<TDiskFileFormat>(12)), "");
}
