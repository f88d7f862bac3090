/*
 * Resets job records and decides whether a job can run. CheckBackupConfig passes the record to
 * RuleBroken, which tests connection, selected VMs, excluded VMs, folders, rotation and file
 * format in that order and returns the text of the first failure. An empty text means the job
 * passed. The two helpers above it return null for a pass, and RuleBroken turns their literals
 * into the final message.
 */
#include "records/BackupConfig.h"

#include <cstddef>
#include <utility>

#include "foundation/TextUtils.h"
#include "records/DiskCapacity.h"

namespace {

// First identity field of a VM record that is missing, as the tail of the error text.
const char* MissingVMField(const TDisabledVM& vm) {
  if (vm.Text.empty()) return "missing vm text";
  if (vm.Type_.empty()) return "missing vm type";
  if (vm.VMName.empty()) return "missing vm name";
  if (vm.VMPath.empty()) return "missing vm path";
  if (vm.VMSMBIOSID.empty()) return "missing vm smbios uuid";
  return nullptr;
}

// The selected disks of a VM whose identity is complete.
const char* CheckSelectedVM(const TBackupVM& vm) {
  bool anySelected = false;
  for (const TBackupVMDisk& d : vm.Disks) {
    // An unselected disk is skipped before its fields are tested, so gaps in its record don't
    // block the job.
    if (!d.DoBackup) continue;
    anySelected = true;
    if (d.DiskType.empty()) return "Virtual Machine Selected Disk Type not specified";
    if (d.DeviceKey < 1) return "Virtual Machine Selected Disk DeviceKey is invalid";
    if (!ValidDiskCapacitykB(d.CapacitykB_x64)) return "Virtual Machine Selected Disk capacity is invalid";
    if (d.DiskUUID.empty()) return "Virtual Machine Selected Disk UUID is not specified";
  }
  // BackupAllDisks lets an empty list pass, yet disks marked in the list were still checked above.
  if (!vm.BackupAllDisks && !anySelected) return "None Virtual Machine Disk is selected for backup";
  return nullptr;
}

std::string RuleBroken(const TBackupConfig& c) {
  if (c.vCenterAddr.empty()) return "Undefined vCenter or ESX(i) server IP address";
  if (c.vCenterUser.empty()) return "Undefined vCenter or ESX(i) server User Name";
  if (c.vCenterPass.empty()) return "Undefined vCenter or ESX(i) server User Password";
  if (!c.BackupAllVM && c.BackupVM.empty()) return "None virtual machine for backup is specified";
  // Runs with BackupAllVM set too: entries left in the list must still be complete.
  for (const TBackupVM& vm : c.BackupVM) {
    if (const char* missing = MissingVMField(vm))
      return std::string("Virtual Machine is invalid - ") + missing;
    if (const char* error = CheckSelectedVM(vm)) return error;
  }
  for (const TDisabledVM& vm : c.DisabledVM)
    if (const char* missing = MissingVMField(vm))
      return std::string("Disabled Virtual Machine is invalid - ") + missing;

  const std::string kind = c.IncrementalBkp ? "Incremental" : "Differential";
  if (c.BackupsFolder.Original.empty()) {
    // The folder is called differential or incremental only when rotation has a separate folder
    // for full backups.
    if (c.BackupsRotation && !c.FullBackupsFolder.Original.empty())
      return "Undefined " + kind + " Backups Folder";
    return "Undefined Backups Folder";
  }
  if (c.BackupsRotation) {
    // A day below 1 matters only with monthly backups: BR_Months 0 and day 0 pass, while day 32
    // fails either way.
    if ((c.BR_Months > 0 && c.BR_MonthDay < 1) || c.BR_MonthDay > 31)
      return "Invalid Day of Month (for monthly backup - not in range 1..31)";
    if (c.BR_Full < 1) return "Count of full backups < 1";
    // Compared without surrounding blanks; the unit then selects the upper bound, 99 for "%" and
    // 9999 for sizes.
    const std::string unit = TrimText(c.MaxDiffSizeUnit);
    if (unit == "%") {
      if (c.MaxDiffSizeValue < 1 || c.MaxDiffSizeValue > 99)
        return "Invalid value for Max size of " + kind + " Backup (not in range 1..99)";
    } else {
      if (!SameTextAscii(unit, "MB") && !SameTextAscii(unit, "GB") && !SameTextAscii(unit, "TB"))
        return "Invalid unit for Max size of " + kind + " Backup";
      if (c.MaxDiffSizeValue < 1 || c.MaxDiffSizeValue > 9999)
        return "Invalid value for Max size of " + kind + " Backup (not in range 1..9999)";
    }
  }
  if (c.DiskFileFormat == bffUnknown) return "Unknown virtual disks backup file format";
  return "";
}

}  // namespace

void ClearBackupConfig(TBackupConfig& Config) { Config = TBackupConfig{}; }

void DefaultBackupConfig(TBackupConfig& Config) {
  // Built apart and moved in, so no old value survives. BackupsFolder stays empty and
  // DiskFileFormat stays bffUnknown, so CheckBackupConfig refuses the defaults until the job is
  // filled in.
  TBackupConfig d;
  d.BR_Full = 3;
  d.BR_Diff = 4;
  d.BR_Months = 2;
  d.BR_MonthDay = 15;
  d.MaxDiffSizeValue = 50;
  d.MaxDiffSizeUnit.push_back('%');
  d.OffsiteTransPathFullCnt = 1;
  d.CreateMountableEmptyDisk = true;
  d.QuiescedSnapshots = true;
  Config = std::move(d);
}

void ClearBackupVMDisk(TBackupVMDisk& Disk) { Disk = TBackupVMDisk{}; }
void ClearBackupVM(TBackupVM& VM) { VM = TBackupVM{}; }
void ClearDisabledVM(TDisabledVM& VM) { VM = TDisabledVM{}; }

bool CheckBackupConfig(const TBackupConfig& Config, std::string& ErrorDesc) {
  ErrorDesc = RuleBroken(Config);
  return ErrorDesc.empty();
}
