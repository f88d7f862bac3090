/*
 * Checks how virtual machines and disks are told apart: by ids, by comparing whole entries,
 * through a lookup index and by datastore paths. Two of the tests hold a form made for sorting or
 * lookup, an order and a key, against the plain pairwise function and demand the same verdict,
 * because a difference would make a lookup miss entries or merge them. The case tables also settle
 * which fields count and whether letter case does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/DiskFileFormat.h"
#include "records/VMIdentity.h"

TEST(VMIdentity, CheckSameVM) {
  // Instance ids decide as soon as either side has one, so "i1" against an empty id differs
  // although the SMBIOS ids match. The SMBIOS ids count only when both instance ids are empty. The
  // reason names the kind of id that decided, with both values.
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

// The order keeps together exactly the records SameVMEntry takes for one VM: each field it
// compares tells records apart, in either order, and nothing else does.
TEST(VMIdentity, EntryOrderAgreesWithSameVMEntry) {
  TVMIdentity withIds;
  withIds.Text = "vm-42";
  withIds.Type_ = "VirtualMachine";
  withIds.VMName = "web";
  withIds.VMPath = "[ds1] web/web.vmx";
  withIds.VMSMBIOSID = "4211aaaa";
  withIds.VMInstanceID = "5011aaaa";
  TVMIdentity biosOnly = withIds;  // the BIOS ids decide between records without instance ids
  biosOnly.VMInstanceID.clear();
  const struct {
    const char* Name;
    // A reference, so both base records must stay unchanged while the table is in use; each case
    // alters its own copy.
    const TVMIdentity& Base;
    // Lambdas without captures convert to this plain function pointer; a row that captured
    // something would not compile.
    void (*Change)(TVMIdentity&);
    bool Same;
  } cases[] = {
      {"as it is", withIds, [](TVMIdentity&) {}, true},
      {"texts in other case", withIds, [](TVMIdentity& v) {
         v.Text = "VM-42";
         v.Type_ = "virtualmachine";
         v.VMName = "WEB";
         v.VMPath = "[DS1] Web/WEB.vmx";
         v.VMInstanceID = "5011AAAA";
       }, true},
      {"guest texts", withIds, [](TVMIdentity& v) { v.GuestName = v.GuestDesc = "other"; }, true},
      {"file in another folder", withIds, [](TVMIdentity& v) { v.VMPath = "[ds2] moved\\web.vmx"; }, true},
      {"BIOS id beside instance ids", withIds, [](TVMIdentity& v) { v.VMSMBIOSID = "other"; }, true},
      {"reference", withIds, [](TVMIdentity& v) { v.Text = "vm-43"; }, false},
      {"reference type", withIds, [](TVMIdentity& v) { v.Type_ = "Folder"; }, false},
      {"name", withIds, [](TVMIdentity& v) { v.VMName = "web2"; }, false},
      {"name a prefix", withIds, [](TVMIdentity& v) { v.VMName = "we"; }, false},
      {"file name", withIds, [](TVMIdentity& v) { v.VMPath = "[ds1] web/db.vmx"; }, false},
      {"instance id", withIds, [](TVMIdentity& v) { v.VMInstanceID = "5011bbbb"; }, false},
      {"one instance id gone", withIds, [](TVMIdentity& v) { v.VMInstanceID.clear(); }, false},
      {"BIOS id in other case", biosOnly, [](TVMIdentity& v) { v.VMSMBIOSID = "4211AAAA"; }, true},
      {"BIOS id", biosOnly, [](TVMIdentity& v) { v.VMSMBIOSID = "4211bbbb"; }, false},
  };
  for (const auto& c : cases) {
    TVMIdentity b = c.Base;
    c.Change(b);
    // Asked both ways round, since an order that contradicts itself when the arguments are swapped
    // would upset sorting and lookup even if it recognised equal entries.
    const int ab = CompareVMEntries(c.Base, b), ba = CompareVMEntries(b, c.Base);
    EXPECT_EQ(SameVMEntry(c.Base, b), c.Same) << c.Name;
    EXPECT_EQ(ab == 0, c.Same) << c.Name;
    // Only signs are compared; the size of the result carries no meaning here.
    EXPECT_EQ(ab < 0, ba > 0) << c.Name;
    EXPECT_EQ(ab == 0, ba == 0) << c.Name;
  }
}

// The index keeps the first entry naming each VM and finds it in some log n comparisons.
TEST(VMIdentity, EntryIndexFindsTheFirstEntryByLookup) {
  constexpr std::size_t Entries = 50000;
  std::vector<TVMIdentity> entries(Entries);
  for (std::size_t i = 0; i < Entries; ++i) {
    entries[i].Text = "vm-" + std::to_string(i % 1000);  // each VM named 50 times
    entries[i].VMName = "v" + std::to_string(i % 1000);
    entries[i].VMSMBIOSID = "bios";
  }
  TVMEntryIndex index;
  // Positions rise with each call, so machine n is first named by entry n: entry 1234 repeats
  // machine 234 and must not replace position 234.
  for (std::size_t i = 0; i < Entries; ++i) index.Add(entries[i], i);
  TVMIdentity asked;
  // Numbers 1000 to 1999 were not added and must come back as npos. The capitals in Text and
  // VMSMBIOSID show that lookup ignores letter case, as SameVMEntry does.
  for (std::size_t vm = 0; vm < 2000; ++vm) {
    asked.Text = "VM-" + std::to_string(vm);
    asked.VMName = "v" + std::to_string(vm);
    asked.VMSMBIOSID = "BIOS";
    EXPECT_EQ(index.Find(asked), vm < 1000 ? vm : TVMEntryIndex::npos) << vm;
  }
  // log2(50000) is about 15.6, so the bound is 3 * 52000 * 15.6, some 2.4 million steps. Scanning
  // up to 1000 distinct machines on each call would run into the tens of millions.
  const double log2 = std::log2(static_cast<double>(Entries));
  EXPECT_LT(static_cast<double>(index.Steps()), 3 * (Entries + 2000) * log2);
}

TEST(DatastorePath, SplitsNameAndPath) {
  // Name and path joined again give the input in each row. The cut comes after the last slash or
  // backslash, or else after the bracket and a blank that follows it: "[ds1] vm.vmx" splits into
  // "[ds1] " and "vm.vmx".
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
  // One delimiter is removed and not the whole run, and a text that ends in the bracket stays
  // whole.
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds] a//"), "[ds] a/");
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds] a\\"), "[ds] a");
  EXPECT_EQ(ExcludeTrailingDSPathDelim("[ds]"), "[ds]");
  // Datastore, folder and letter case differ here, and the file name alone decides.
  EXPECT_TRUE(SameVMPath("[ds1] a/VM.vmx", "[other] b\\vm.VMX"));
  EXPECT_FALSE(SameDiskFileName("[ds1] a/disk.vmdk", "[ds1] a/disk_1.vmdk"));
}

// The key agrees with the pairwise comparison on every pair, names and uuids that run into each
// other included.
TEST(DatastorePath, DiskKeyAgreesWithTheComparison) {
  // "disk.vmdk6" with "000C29a" and "disk.vmdk" with "6000C29a" give the same text when simply
  // joined, so a key has to keep the border between name and uuid. The last two rows differ in the
  // case of an accented letter, where the key must follow whatever the comparison says.
  const std::vector<std::pair<std::string, std::string>> disks = {
      {"[ds1] a/disk.vmdk", "6000C29a"}, {"[other] b\\DISK.VMDK", "6000c29A"}, {"disk.vmdk", "6000C29a"},
      {"[ds1] a/disk.vmdk", "6000C29b"}, {"[ds1] a/disk_1.vmdk", "6000C29a"}, {"[ds1] a/disk.vmdk", ""},
      {"[ds1] a/disk.vmdk6", "000C29a"},  {"[ds1] a/", "disk.vmdk6000C29a"}, {"", ""},
      {"[ds1] a/d\xc3\xa9.vmdk", "x"},     {"[ds1] a/D\xc3\x89.vmdk", "x"},
  };
  for (const auto& [rootA, uuidA] : disks)
    for (const auto& [rootB, uuidB] : disks)
      EXPECT_EQ(DiskFileAndUUIDKey(rootA, uuidA) == DiskFileAndUUIDKey(rootB, uuidB),
                SameDiskFileName(rootA, rootB) && SameTextAscii(uuidA, uuidB))
          << rootA << " " << uuidA << " / " << rootB << " " << uuidB;
}

TEST(DiskFileFormat, Extensions) {
  EXPECT_EQ(DiskFileFormatExt(dfmVMDK_Growable), "vmdk");
  EXPECT_EQ(DiskFileFormatExt(dfmVMDK_Prealloc_ESX), "vmdk");
  EXPECT_EQ(DiskFileFormatExt(dfmQCOW2), "qcow2");
  EXPECT_EQ(DiskFileFormatExt(dfmVHD_Prealloc), "vhd");
  EXPECT_EQ(DiskFileFormatExt(dfmRAW), "img");
  // A format number without an extension of its own gives an empty text.
  EXPECT_EQ(DiskFileFormatExt(static_cast<TDiskFileFormat>(12)), "");
}
