/*
 * Checks how a virtual machine configuration is turned into the list of its disks, and what is
 * reported when it cannot be. The fixture configuration is used as it stands, changed as objects
 * through Device, or changed as text before parsing, and then handed to GetVMDisksInfo. That call
 * answers through its return value, the list and the error text together, and the tests hold the
 * three in step: success fills the list and leaves the error empty, failure leaves an empty list
 * and one message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "VimFixtures.h"
#include "vsphere/data/VMDisks.h"

namespace {

// Returns a pointer into AConfig, so it is good only while that configuration lives and keeps the
// device; null if no device has the key. The configuration must still have its hardware object,
// which is dereferenced at once.
TDataObject* Device(TDataObject& AConfig, int AKey) {
  for (TDataValue* v : AConfig.GetObject("hardware")->GetAll("device"))
    if (v->Object() && v->Object()->GetInt("key") == AKey) return v->Object();
  return nullptr;
}

}  // namespace

TEST(VMDisks, ReadsChainsSparseAndRawMappingSkipsOtherBackings) {
  TDataObject config = FixtureConfig();
  TVMDisksInfo disks;
  std::string error;
  ASSERT_TRUE(GetVMDisksInfo(&config, disks, error)) << error;
  EXPECT_EQ(error, "");
  ASSERT_EQ(disks.size(), 3u);  // the space-efficient sparse disk is not one the program backs up

  const TVMDiskInfo& flat = disks[0];
  EXPECT_EQ(flat.FileName, "[LocalDS_0] web/web-000002.vmdk");
  EXPECT_EQ(flat.RootFileName, "[LocalDS_0] web/web.vmdk");  // deepest parent of the snapshot chain
  EXPECT_EQ(flat.CapacitykB_x64, 20971520);
  EXPECT_EQ(flat.DiskType, "VirtualDiskFlatVer2BackingInfo");
  EXPECT_EQ(flat.DeviceKey, 2000);
  EXPECT_TRUE(flat.CanBackup);
  EXPECT_TRUE(flat.ChangeIDAvail);
  EXPECT_EQ(flat.ChangeID, "52 aa bb/7");
  EXPECT_EQ(flat.DiskUUID, "6000C29a-0002");
  EXPECT_TRUE(flat.ThinProvisioned);
  EXPECT_FALSE(flat.EagerlyScrub);
  EXPECT_TRUE(flat.WriteThrough);
  EXPECT_FALSE(flat.SplittedTo2GBFiles);
  EXPECT_EQ(flat.DiskMode, "persistent");

  const TVMDiskInfo& sparse = disks[1];
  EXPECT_EQ(sparse.RootFileName, "[LocalDS_0] web/data.vmdk");
  EXPECT_EQ(sparse.DiskType, "VirtualDiskSparseVer2BackingInfo");
  EXPECT_TRUE(sparse.ChangeIDAvail);
  EXPECT_EQ(sparse.ChangeID, "*");
  EXPECT_TRUE(sparse.SplittedTo2GBFiles);
  EXPECT_EQ(sparse.DiskMode, "independent_persistent");

  const TVMDiskInfo& raw = disks[2];
  EXPECT_EQ(raw.FileName, "[LocalDS_0] web/lun.vmdk");
  EXPECT_EQ(raw.RootFileName, raw.FileName);
  EXPECT_FALSE(raw.CanBackup);
  EXPECT_TRUE(raw.ChangeIDAvail);
  EXPECT_EQ(raw.ChangeID, "rdm/1");
  EXPECT_EQ(raw.DiskMode, "persistent");
}

TEST(VMDisks, FailuresLeaveNoPartialList) {
  struct TCase {
    const char* What;
    std::function<void(TDataObject&)> Change;
    const char* Error;
  };
  const TCase cases[] = {
      {"no hardware", [](TDataObject& c) { c.Remove("hardware"); }, "VirtualMachineConfigInfo.hardware not assigned"},
      {"later disk unreadable", [](TDataObject& c) { Device(c, 2001)->SetText("capacityInKB", "many"); },
       "EVimDataError : VirtualDisk.capacityInKB is not a number: \"many\""},
      {"later disk without capacity", [](TDataObject& c) { Device(c, 2002)->Remove("capacityInKB"); },
       "EVimDataError : VirtualDisk.capacityInKB not assigned"},
      {"no supported disk",
       [](TDataObject& c) {
         // Gives the three disks that normally list a backing type the reader skips. A list left
         // empty by skipping counts as a failure, not as an empty success.
         for (int key : {2000, 2001, 2002}) {
           TDataObject se("VirtualDiskSeSparseBackingInfo");
           se.SetText("fileName", "[LocalDS_0] web/se.vmdk");
           Device(c, key)->Set("backing", se);
         }
       },
       "No supported virtual disk in VirtualMachineConfigInfo"},
  };
  for (const TCase& c : cases) {
    TDataObject config = FixtureConfig();
    c.Change(config);
    // Two stale entries and an old message go in, so a failure has to clear the list and replace
    // the text, not just add nothing.
    TVMDisksInfo disks(2);
    std::string error = "old";
    EXPECT_FALSE(GetVMDisksInfo(&config, disks, error)) << c.What;
    EXPECT_TRUE(disks.empty()) << c.What;
    EXPECT_EQ(error, c.Error) << c.What;
  }
  TVMDisksInfo disks;
  std::string error;
  EXPECT_FALSE(GetVMDisksInfo(nullptr, disks, error));
  EXPECT_EQ(error, "VirtualMachineConfigInfo not assigned");
}

TEST(VMDisks, VersionOneBackingsCarryNoChangeId) {
  TDataObject config = FixtureConfig();
  // Beyond the backing's type name and parent nothing is changed. Disk 2000 has a change ID and a
  // UUID in the unaltered fixture, so the blanks expected below must come from the version 1 type;
  // without a parent the root is the disk's own file.
  for (auto [key, type] : {std::pair{2000, "VirtualDiskFlatVer1BackingInfo"}, {2001, "VirtualDiskSparseVer1BackingInfo"}}) {
    TDataObject* backing = Device(config, key)->GetObject("backing");
    backing->SetTypeName(type);
    backing->Remove("parent");
  }
  TVMDisksInfo disks;
  std::string error;
  ASSERT_TRUE(GetVMDisksInfo(&config, disks, error)) << error;
  ASSERT_EQ(disks.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_FALSE(disks[i].ChangeIDAvail);
    EXPECT_EQ(disks[i].ChangeID, "");
    EXPECT_EQ(disks[i].DiskUUID, "");
    EXPECT_EQ(disks[i].RootFileName, disks[i].FileName);
  }
  EXPECT_FALSE(disks[0].ThinProvisioned);  // only version 2 tells
  EXPECT_TRUE(disks[1].SplittedTo2GBFiles);
}

// The capacity a host or a stored configuration gives, as its XML text carries it: a size of 0
// lists (a backup refuses it later), one that is negative or whose bytes pass 64 bits fails the
// list naming the disk.
TEST(VMDisks, CapacitiesOutsideTheByteRangeFailTheList) {
  const std::string fixture = ReadFixture("vm_config.xml");
  const std::string normal = "<capacityInKB>20971520</capacityInKB>";
  ASSERT_NE(fixture.find(normal), std::string::npos);
  const std::string disk = "\"[LocalDS_0] web/web-000002.vmdk\"";
  // Bytes are kB times 1024 in a signed 64-bit number. 2^53 - 1 = 9007199254740991 gives 2^63 -
  // 1024, which fits; 2^53 gives 2^63, one more than the largest value. An empty Error marks a row
  // that must list.
  const struct {
    std::string KiB;
    std::string Error;
  } cases[] = {
      {"0", ""},
      {"-1", "EVimDataError : Invalid capacity -1 kB of disk " + disk},
      {"-9223372036854775808", "EVimDataError : Invalid capacity -9223372036854775808 kB of disk " + disk},
      {"9007199254740992", "EVimDataError : Invalid capacity 9007199254740992 kB of disk " + disk},  // 2^53
      {"9223372036854775807", "EVimDataError : Invalid capacity 9223372036854775807 kB of disk " + disk},
      {"9007199254740991", ""},  // the largest whose bytes fit
      {"20971520", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.KiB);
    std::string text = fixture;
    // Replaces the first match, which belongs to the disk that comes out as disks[0]. The
    // assertion above made sure there is one; with npos as the position, replace would throw.
    text.replace(text.find(normal), normal.size(), "<capacityInKB>" + c.KiB + "</capacityInKB>");
    auto config = XMLToRemotable(text);
    ASSERT_TRUE(config);
    TVMDisksInfo disks;
    std::string error;
    EXPECT_EQ(GetVMDisksInfo(&*config, disks, error), c.Error.empty());
    EXPECT_EQ(error, c.Error);
    if (c.Error.empty()) {
      ASSERT_EQ(disks.size(), 3u);
      EXPECT_EQ(std::to_string(disks[0].CapacitykB_x64), c.KiB);
    } else {
      EXPECT_TRUE(disks.empty());
    }
  }
}
