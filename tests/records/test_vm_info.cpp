/*
 * Tests the text form of a virtual machine record: writing it as a flat list of alternating keys
 * and values, and reading one pair at a time back into a record. A sample record goes through the
 * writer and then the reader, and its fields are compared. The other tests mostly hand the reader
 * single keys, to settle how it treats letter case, indexes, bad numbers and unknown names. The
 * reader changes the record it is given, so effects add up over calls.
 */
#include "records/VMInfo.h"

#include <gtest/gtest.h>

namespace {

TVMInfo SampleVM() {
  TVMInfo vm;
  vm.GuestName = "Debian";
  vm.Text = "vm-12";
  vm.Type_ = "VirtualMachine";
  vm.VMName = "web";
  vm.VMPath = "[ds1] web/web.vmx";
  vm.VMSMBIOSID = "4211-aa";
  vm.VMInstanceID = "5011-bb";
  vm.XMLConfig = "<config/>";
  vm.changeTrackingEnabled = true;
  vm.snapshotOperationsSupported = false;
  vm.VMHostInfo.HostName = "esx1";
  vm.VMHostInfo.DatacenterPath = "/dc";
  TVMDiskInfo d;
  d.FileName = "[ds1] web/web.vmdk";
  // 2^40 does not fit in 32 bits, so a capacity narrowed on the way would show up in the round
  // trip.
  d.CapacitykB_x64 = 1LL << 40;
  d.DeviceKey = 2000;
  d.CanBackup = true;
  d.ChangeID = "52 aa/7";
  d.ThinProvisioned = true;  // not part of the text form
  vm.DisksInfo.push_back(d);
  return vm;
}

TVMInfo ReadBack(const std::vector<std::string>& pairs, bool expectAllKnown = true) {
  TVMInfo vm;
  // Keys sit at even positions with their values right after them; the i + 1 test keeps a list of
  // odd length from being read past its end.
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2)
    EXPECT_EQ(ReadVMInfoValue(vm, pairs[i], pairs[i + 1]), expectAllKnown) << pairs[i];
  return vm;
}

}  // namespace

TEST(VMInfoText, WritesPrefixedKeysInOrderAndSkipsEmptyTexts) {
  std::vector<std::string> out;
  // Index 2 gives the "VMI[2]" prefix, and the two false flags leave out host and disks. A true
  // state is written as "X"; a false one still gets its key, with an empty value, unlike an empty
  // text.
  WriteVMInfoValues(SampleVM(), 2, false, false, out);
  const std::vector<std::string> expected = {
      "VMI[2]GuestName", "Debian",  "VMI[2]Text",       "vm-12",
      "VMI[2]Type",      "VirtualMachine", "VMI[2]VMName", "web",
      "VMI[2]VMPath",    "[ds1] web/web.vmx", "VMI[2]VMSMBIOSID", "4211-aa",
      "VMI[2]VMInstanceID", "5011-bb", "VMI[2]XMLConfig", "<config/>",
      "VMI[2]_CTE", "X", "VMI[2]_CTS", "", "VMI[2]_MSS", "", "VMI[2]_QSS", "",
      "VMI[2]_PSS", "", "VMI[2]_SOS", ""};
  EXPECT_EQ(out, expected);
}

TEST(VMInfoText, RoundTripWithHostAndDisks) {
  const TVMInfo vm = SampleVM();
  std::vector<std::string> out;
  // A negative index drops the brackets from the keys, and the two true flags add the host and
  // disk entries.
  WriteVMInfoValues(vm, -1, true, true, out);
  EXPECT_EQ(out.front(), "VMIGuestName");
  const TVMInfo back = ReadBack(out);
  EXPECT_EQ(back.VMPath, vm.VMPath);
  EXPECT_EQ(back.XMLConfig, vm.XMLConfig);
  EXPECT_TRUE(back.changeTrackingEnabled);
  EXPECT_FALSE(back.snapshotOperationsSupported);
  EXPECT_EQ(back.VMHostInfo.HostName, "esx1");
  EXPECT_EQ(back.VMHostInfo.DatacenterPath, "/dc");
  ASSERT_EQ(back.DisksInfo.size(), 1u);
  EXPECT_EQ(back.DisksInfo[0].FileName, vm.DisksInfo[0].FileName);
  EXPECT_EQ(back.DisksInfo[0].CapacitykB_x64, 1LL << 40);
  EXPECT_EQ(back.DisksInfo[0].DeviceKey, 2000);
  EXPECT_TRUE(back.DisksInfo[0].CanBackup);
  EXPECT_EQ(back.DisksInfo[0].ChangeID, "52 aa/7");
  EXPECT_FALSE(back.DisksInfo[0].ThinProvisioned);
}

TEST(VMInfoText, ReadKeyForms) {
  // The index in brackets may be empty or absent and does not choose a record, but an opened
  // bracket must be closed. Names have to match in whole: one letter too many, or nothing after
  // the prefix, makes the key unknown.
  struct Case {
    const char* key;
    bool known;
  } cases[] = {
      {"vmi[2]guestname", true}, {"VMIGUESTNAME", true},   {"VMI[]GuestName", true},
      {"VMI[2GUESTNAME", false}, {"VM[2]GUESTNAME", false}, {"VMIGUESTNAMEX", false},
      {"VMIovfdescriptor", true}, {"VMIDCPATH", true},     {"VMI", false},
  };
  for (const auto& c : cases) {
    TVMInfo vm;
    EXPECT_EQ(ReadVMInfoValue(vm, c.key, " v "), c.known) << c.key;
  }
  TVMInfo vm;
  ReadVMInfoValue(vm, "vmi[2]guestname", " Debian ");
  EXPECT_EQ(vm.GuestName, " Debian ");  // texts are kept as they stand
  // A state reads as true when the value holds anything besides blanks and tabs, so the empty text
  // written for false reads back as false.
  ReadVMInfoValue(vm, "VMI_QSS", " \t");
  EXPECT_FALSE(vm.quiescedSnapshotsSupported);
  ReadVMInfoValue(vm, "VMI_QSS", " x");
  EXPECT_TRUE(vm.quiescedSnapshotsSupported);
}

TEST(VMInfoText, DiskKeysGrowTheListWithinBounds) {
  TVMInfo vm;
  EXPECT_TRUE(ReadVMInfoValue(vm, "VMIDI[3]FILENAME", "[ds] a.vmdk"));
  // Index 3 needs four entries; those before it are created with default values.
  ASSERT_EQ(vm.DisksInfo.size(), 4u);
  EXPECT_EQ(vm.DisksInfo[3].FileName, "[ds] a.vmdk");
  EXPECT_TRUE(vm.DisksInfo[0].FileName.empty());

  // An index above 100000 or an unclosed bracket is refused before the list grows, which limits
  // how much memory a single key can claim.
  EXPECT_FALSE(ReadVMInfoValue(vm, "VMIDI[100001]FILENAME", "x"));
  EXPECT_FALSE(ReadVMInfoValue(vm, "VMIDI[7FILENAME", "x"));
  EXPECT_EQ(vm.DisksInfo.size(), 4u);
  EXPECT_FALSE(ReadVMInfoValue(vm, "VMIDI[5]NOSUCHKEY", "x"));
  EXPECT_EQ(vm.DisksInfo.size(), 6u);  // extended before the key is judged

  // The bound itself is still accepted: index 100000 gives 100001 entries.
  TVMInfo big;
  EXPECT_TRUE(ReadVMInfoValue(big, "VMIDI[100000]FILENAME", "x"));
  EXPECT_EQ(big.DisksInfo.size(), 100001u);
}

TEST(VMInfoText, DiskNumbersKeepOldValueOnBadInput) {
  struct Case {
    const char* value;
    std::int64_t capacity;
  } cases[] = {
      {" 1024 ", 1024}, {"abc", 7}, {"", 7}, {"12x", 7}, {"-5", -5},
      {"+8", 8},        {"+-8", 7}, {"99999999999999999999", 7},
  };
  for (const auto& c : cases) {
    TVMInfo vm;
    vm.DisksInfo.resize(1);
    // The 7 stands for an old value, and rows that expect it hold text not accepted as a number,
    // such as "12x" or one too large for 64 bits. The call returns true even then, because the
    // result tells whether the key is known.
    vm.DisksInfo[0].CapacitykB_x64 = 7;
    EXPECT_TRUE(ReadVMInfoValue(vm, "VMIDI[0]CAPACITYKB", c.value)) << c.value;
    EXPECT_EQ(vm.DisksInfo[0].CapacitykB_x64, c.capacity) << c.value;
  }
  TVMInfo vm;
  EXPECT_TRUE(ReadVMInfoValue(vm, "VMIDI[0]DEVICEKEY", "4294967296"));  // beyond 32 bits
  EXPECT_EQ(vm.DisksInfo[0].DeviceKey, 0);
}

TEST(VMInfoText, ParseIndexedKey) {
  // The prefix matches in either case while the rest keeps its own, and leading zeros are read as
  // decimal, so 0012 is 12.
  struct Case {
    const char* key;
    bool ok;
    int index;
    const char* rest;
  } cases[] = {
      {"di[0]x", true, 0, "x"},       {"DI[100000]", true, 100000, ""},
      {"DI[100001]X", false, -1, ""}, {"DI[]X", false, -1, ""},
      {"DI[12", false, -1, ""},       {"DX[1]X", false, -1, ""},
      {"DI1]X", false, -1, ""},       {"DI[0012]Rest", true, 12, "Rest"},
  };
  for (const auto& c : cases) {
    // Both outputs start with values no row expects: a failure must set the index to -1 and empty
    // the rest, not leave them as they were.
    std::int32_t index = 99;
    std::string rest = "old";
    EXPECT_EQ(ParseIndexedKey("DI", c.key, index, rest), c.ok) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
    EXPECT_EQ(rest, c.rest) << c.key;
  }
}

TEST(VMInfoRecords, ClearResetsToUnknownStates) {
  TVMInfo vm = SampleVM();
  // SampleVM does not set these two states, so they get values here for clearing to undo.
  vm.VMPowerState = vmpsPoweredOn;
  vm.VMStatus = mesRed;
  ClearVMInfo(vm);
  EXPECT_TRUE(vm.VMName.empty() && vm.XMLConfig.empty() && vm.DisksInfo.empty());
  EXPECT_TRUE(vm.VMHostInfo.HostName.empty());
  EXPECT_FALSE(vm.changeTrackingEnabled);
  EXPECT_EQ(vm.VMPowerState, vmpsUnknown);
  EXPECT_EQ(vm.VMStatus, mesUnknown);
}
