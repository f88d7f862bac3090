/*
 * Runs the job configuration check against a configuration that passes and many copies with a
 * fault put in, comparing the exact message. ValidVM feeds ValidDisabledVM and ValidConfig, and a
 * case edits a fresh ValidConfig before it is checked. The check reports one message, that of the
 * first broken rule, so the order of the rules is part of what is tested. Rows with an empty
 * message mark what must be accepted, such as values at a limit or faults in parts that do not
 * apply.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "records/BackupConfig.h"

namespace {

// VMInstanceID is left out on purpose of the rules: it may be empty, whereas text, type, name,
// path and SMBIOS id are required. A new required field must be filled in here, or the rows that
// expect success will fail.
TBackupVM ValidVM() {
  TBackupVM vm;
  vm.Text = "vm-1";
  vm.Type_ = "VirtualMachine";
  vm.VMName = "web";
  vm.VMPath = "[ds] web/web.vmx";
  vm.VMSMBIOSID = "42aa";
  TBackupVMDisk d;
  d.DiskType = "VirtualDiskFlatVer2BackingInfo";
  d.DeviceKey = 2000;
  // Counted in KiB, so this is 1 MiB. The largest value accepted is 2^53 - 1, whose 2^63 - 1024
  // bytes still fit a signed 64-bit integer; 2^53 would make exactly 2^63 bytes and is refused, as
  // are zero and negative values.
  d.CapacitykB_x64 = 1024;
  d.DiskUUID = "6000c2";
  // The VM needs a selected disk unless BackupAllDisks is set, and the disk rules look at selected
  // disks only. Without this line the disk rows would not reach the rules they name.
  d.DoBackup = true;
  vm.Disks.push_back(d);
  return vm;
}

TDisabledVM ValidDisabledVM() {
  // Built from the same values, because disabled VMs must pass the same five field rules; only the
  // start of the message differs.
  TDisabledVM vm = ValidVM();
  vm.VMName = "db";
  return vm;
}

// A rotated job that passes every rule.
TBackupConfig ValidConfig() {
  TBackupConfig c;
  // Defaults go in first so that the lines below override them. Some rows lean on these defaults:
  // the percent rows do not set a unit and expect the 1..99 range, and the month day 0 row expects
  // monthly backups to be on.
  DefaultBackupConfig(c);
  c.vCenterAddr = "10.0.0.1";
  c.vCenterUser = "root";
  c.vCenterPass = "pw";
  // Rotation switches on the rules for month day, number of full backups and maximum size. Month
  // day 0 is accepted when BR_Months is 0, but 32 is refused even then.
  c.BackupsRotation = true;
  c.BackupsFolder.Original = "/backups";
  c.BackupVM.push_back(ValidVM());
  c.DiskFileFormat = bffQCOW2;
  return c;
}

}  // namespace

// Rows that break two rules at once fix the order: with address and user both empty the address is
// reported, and with VM text and path both empty the text is.
TEST(CheckBackupConfig, FirstBrokenRuleWins) {
  using Edit = std::function<void(TBackupConfig&)>;
  struct Case {
    const char* name;
    Edit edit;
    // The full expected message; an empty one means the edited configuration must pass.
    const char* error;
  } cases[] = {
      {"valid", [](TBackupConfig&) {}, ""},
      {"no address, no user", [](TBackupConfig& c) { c.vCenterAddr.clear(); c.vCenterUser.clear(); },
       "Undefined vCenter or ESX(i) server IP address"},
      {"no user", [](TBackupConfig& c) { c.vCenterUser.clear(); },
       "Undefined vCenter or ESX(i) server User Name"},
      {"no password", [](TBackupConfig& c) { c.vCenterPass.clear(); },
       "Undefined vCenter or ESX(i) server User Password"},
      {"no VM", [](TBackupConfig& c) { c.BackupVM.clear(); },
       "None virtual machine for backup is specified"},
      {"all VMs, none listed", [](TBackupConfig& c) { c.BackupVM.clear(); c.BackupAllVM = true; }, ""},
      {"vm text", [](TBackupConfig& c) { c.BackupVM[0].Text.clear(); c.BackupVM[0].VMPath.clear(); },
       "Virtual Machine is invalid - missing vm text"},
      {"vm type", [](TBackupConfig& c) { c.BackupVM[0].Type_.clear(); },
       "Virtual Machine is invalid - missing vm type"},
      {"vm name", [](TBackupConfig& c) { c.BackupVM[0].VMName.clear(); },
       "Virtual Machine is invalid - missing vm name"},
      {"vm path", [](TBackupConfig& c) { c.BackupVM[0].VMPath.clear(); },
       "Virtual Machine is invalid - missing vm path"},
      {"vm smbios", [](TBackupConfig& c) { c.BackupVM[0].VMSMBIOSID.clear(); },
       "Virtual Machine is invalid - missing vm smbios uuid"},
      {"instance id may be empty", [](TBackupConfig& c) { c.BackupVM[0].VMInstanceID.clear(); }, ""},
      {"second VM checked after first", [](TBackupConfig& c) {
         c.BackupVM.push_back(ValidVM());
         // The first VM stays valid, so this message can come only from checking the second one as
         // well.
         c.BackupVM[1].Disks[0].DiskUUID.clear();
       }, "Virtual Machine Selected Disk UUID is not specified"},
      {"disk type", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].DiskType.clear(); c.BackupVM[0].Disks[0].DeviceKey = 0; },
       "Virtual Machine Selected Disk Type not specified"},
      {"disk key", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].DeviceKey = 0; },
       "Virtual Machine Selected Disk DeviceKey is invalid"},
      {"disk capacity", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = 0; },
       "Virtual Machine Selected Disk capacity is invalid"},
      {"disk capacity -1", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = -1; },
       "Virtual Machine Selected Disk capacity is invalid"},
      {"most negative disk capacity", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = INT64_MIN; },
       "Virtual Machine Selected Disk capacity is invalid"},
      {"disk capacity of 2^53 KiB: its bytes pass 64 bits",
       [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = std::int64_t{1} << 53; },
       "Virtual Machine Selected Disk capacity is invalid"},
      {"disk capacity of 2^63-1 KiB", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = INT64_MAX; },
       "Virtual Machine Selected Disk capacity is invalid"},
      {"largest disk capacity whose bytes fit",
       [](TBackupConfig& c) { c.BackupVM[0].Disks[0].CapacitykB_x64 = (std::int64_t{1} << 53) - 1; }, ""},
      {"disk uuid", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].DiskUUID.clear(); },
       "Virtual Machine Selected Disk UUID is not specified"},
      {"unselected disk not checked", [](TBackupConfig& c) {
         // A default-made disk is not selected, so its unset fields do not count, and the valid
         // first disk still satisfies the need for a selected one.
         TBackupVMDisk bad;
         c.BackupVM[0].Disks.push_back(bad);
       }, ""},
      {"no disk selected", [](TBackupConfig& c) { c.BackupVM[0].Disks[0].DoBackup = false; },
       "None Virtual Machine Disk is selected for backup"},
      {"all disks, none listed", [](TBackupConfig& c) {
         c.BackupVM[0].Disks.clear();
         // With all disks asked for, an empty disk list is no longer an error.
         c.BackupVM[0].BackupAllDisks = true;
       }, ""},
      {"disabled VM checked whatever BackupAllVM says", [](TBackupConfig& c) {
         c.DisabledVM.push_back(ValidDisabledVM());
         c.DisabledVM.push_back(ValidDisabledVM());
         // Only the second entry is broken, so the check has to go past the first. The next row
         // shows the same rule with BackupAllVM set.
         c.DisabledVM[1].VMPath.clear();
       }, "Disabled Virtual Machine is invalid - missing vm path"},
      {"all VMs, disabled without path", [](TBackupConfig& c) {
         c.BackupAllVM = true;
         // An empty VM list is allowed once BackupAllVM is set, so the check gets as far as the
         // disabled list.
         c.BackupVM.clear();
         c.DisabledVM.push_back(ValidDisabledVM());
         c.DisabledVM[0].VMPath.clear();
       }, "Disabled Virtual Machine is invalid - missing vm path"},
      {"disabled text", [](TBackupConfig& c) { c.DisabledVM = {ValidDisabledVM()}; c.DisabledVM[0].Text.clear(); },
       "Disabled Virtual Machine is invalid - missing vm text"},
      {"disabled type", [](TBackupConfig& c) { c.DisabledVM = {ValidDisabledVM()}; c.DisabledVM[0].Type_.clear(); },
       "Disabled Virtual Machine is invalid - missing vm type"},
      {"disabled name", [](TBackupConfig& c) { c.DisabledVM = {ValidDisabledVM()}; c.DisabledVM[0].VMName.clear(); },
       "Disabled Virtual Machine is invalid - missing vm name"},
      {"disabled smbios", [](TBackupConfig& c) { c.DisabledVM = {ValidDisabledVM()}; c.DisabledVM[0].VMSMBIOSID.clear(); },
       "Disabled Virtual Machine is invalid - missing vm smbios uuid"},
      {"no folder", [](TBackupConfig& c) { c.BackupsFolder.Original.clear(); }, "Undefined Backups Folder"},
      {"no diff folder beside a full folder", [](TBackupConfig& c) {
         c.BackupsFolder.Original.clear();
         // With rotation on and a separate full folder, the absent BackupsFolder is the one for
         // the smaller backups, so the message names it as differential.
         c.FullBackupsFolder.Original = "/full";
       }, "Undefined Differential Backups Folder"},
      {"no incr folder beside a full folder", [](TBackupConfig& c) {
         c.BackupsFolder.Original.clear();
         c.FullBackupsFolder.Original = "/full";
         // Changes only the wording from differential to incremental, as it does in the size
         // messages.
         c.IncrementalBkp = true;
       }, "Undefined Incremental Backups Folder"},
      {"full folder without rotation", [](TBackupConfig& c) {
         c.BackupsFolder.Original.clear();
         c.FullBackupsFolder.Original = "/full";
         // Without rotation the full folder does not count, and the general message comes back.
         c.BackupsRotation = false;
       }, "Undefined Backups Folder"},
      {"month day 0", [](TBackupConfig& c) { c.BR_MonthDay = 0; c.BR_Full = 0; },
       "Invalid Day of Month (for monthly backup - not in range 1..31)"},
      {"month day 0 without monthly backups", [](TBackupConfig& c) { c.BR_MonthDay = 0; c.BR_Months = 0; }, ""},
      {"month day 32 without monthly backups", [](TBackupConfig& c) { c.BR_MonthDay = 32; c.BR_Months = 0; },
       "Invalid Day of Month (for monthly backup - not in range 1..31)"},
      {"no full backup kept", [](TBackupConfig& c) { c.BR_Full = 0; }, "Count of full backups < 1"},
      {"percent 0", [](TBackupConfig& c) { c.MaxDiffSizeValue = 0; },
       "Invalid value for Max size of Differential Backup (not in range 1..99)"},
      {"percent 100 incremental", [](TBackupConfig& c) { c.MaxDiffSizeValue = 100; c.IncrementalBkp = true; },
       "Invalid value for Max size of Incremental Backup (not in range 1..99)"},
      {"percent 99", [](TBackupConfig& c) { c.MaxDiffSizeValue = 99; }, ""},
      {"mb 9999", [](TBackupConfig& c) { c.MaxDiffSizeUnit = " mb "; c.MaxDiffSizeValue = 9999; }, ""},
      {"mb 10000", [](TBackupConfig& c) { c.MaxDiffSizeUnit = " mb "; c.MaxDiffSizeValue = 10000; },
       "Invalid value for Max size of Differential Backup (not in range 1..9999)"},
      {"tb 0", [](TBackupConfig& c) { c.MaxDiffSizeUnit = "TB"; c.MaxDiffSizeValue = 0; },
       "Invalid value for Max size of Differential Backup (not in range 1..9999)"},
      {"unknown unit", [](TBackupConfig& c) { c.MaxDiffSizeUnit = "KB"; c.MaxDiffSizeValue = 0; },
       "Invalid unit for Max size of Differential Backup"},
      {"size rules skipped without rotation", [](TBackupConfig& c) {
         c.BackupsRotation = false;
         c.BR_Full = 0;
         c.BR_MonthDay = 40;
         // None of these values is looked at without rotation. With it, the unit is judged before
         // the number: "KB" with 0 reports the unit. Case and outer blanks are ignored, so " mb "
         // is accepted and allows 1 to 9999.
         c.MaxDiffSizeUnit = "?";
       }, ""},
      {"no format", [](TBackupConfig& c) { c.DiskFileFormat = bffUnknown; },
       "Unknown virtual disks backup file format"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so one row's edit cannot reach the next.
    TBackupConfig config = ValidConfig();
    c.edit(config);
    // Filled beforehand to prove that a passing check clears the text and does not just leave it
    // alone.
    std::string error = "stale";
    // The first character of an empty message is the terminating zero, so the expected result is
    // true exactly for rows without an error.
    EXPECT_EQ(CheckBackupConfig(config, error), *c.error == 0) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

// Ties the two ends of the rule order together: bare defaults stop at the server address, and an
// otherwise complete job gets through to the file format.
TEST(CheckBackupConfig, DefaultsFailFirstRuleAndCompleteJobOnlyLacksFormat) {
  TBackupConfig c;
  DefaultBackupConfig(c);
  std::string error;
  EXPECT_FALSE(CheckBackupConfig(c, error));
  EXPECT_EQ(error, "Undefined vCenter or ESX(i) server IP address");

  // Replaces the whole configuration, so nothing of the defaults checked above is left over.
  c = ValidConfig();
  c.DiskFileFormat = bffUnknown;
  EXPECT_FALSE(CheckBackupConfig(c, error));
  EXPECT_EQ(error, "Unknown virtual disks backup file format");
}
