/*
 * Lists one virtual machine as grid rows: title and host, disks with their boxes, details,
 * supported features and status. Rows tied to an object carry the VM pointer, an object type and,
 * for disks, an index; ToggleGridBox passes these back to the VM object, which holds the check
 * state. The rows therefore must not outlive the VM object, and the disk list must keep its order
 * while they are in use.
 */
#include "wizards/model/VMInfoGrid.h"

#include <cstdio>

#include "foundation/ByteSize.h"

namespace {

// Sets only the display values. Button, VM, ObjType and ObjIndex keep their defaults until the
// caller fills them in.
TDisplayInfo Row(std::string Text, std::string Hint, int Style, int Level, int Image) {
  TDisplayInfo r;
  r.Text = std::move(Text);
  r.Hint = std::move(Hint);
  r.Style = Style;
  r.Level = Level;
  r.ImageIndex = Image;
  return r;
}

}  // namespace

std::vector<TDisplayInfo> FillVMInfoGrid(TDisplayVMObj* VM) {
  std::vector<TDisplayInfo> rows;
  // Without a VM or its record the list is empty, without even the headings.
  if (!VM || !VM->PVM) return rows;
  const TVMInfo& v = *VM->PVM;
  rows.push_back(Row(v.VMName, "", 2, 0, VMNodeImage(v)));
  std::string reason;
  // An invalid VM is still listed in full; this row under the title only adds the reason.
  if (!CheckVMIdentity(v, reason)) rows.push_back(Row("Virtual Machine is invalid - " + reason, "", 3, 1, -1));
  if (!v.VMHostInfo.DatacenterName.empty())
    rows.push_back(Row(v.VMHostInfo.DatacenterName, "Datacenter", 0, 1, wiDatacenter));
  if (!v.VMHostInfo.HostName.empty()) {
    std::string text = v.VMHostInfo.HostName;
    if (!v.VMHostInfo.HostHW.empty()) text += " (" + v.VMHostInfo.HostHW + ")";
    TDisplayInfo r = Row(text, "Host system", 0, 1, wiHost);
    r.VM = VM;
    r.ObjType = dotHost;
    rows.push_back(std::move(r));
  }
  rows.push_back(Row("", "", 0, 0, -1));
  rows.push_back(Row("Disks for backup", "", 1, 0, -1));
  for (std::size_t i = 0; i < v.DisksInfo.size(); ++i) {
    const TVMDiskInfo& d = v.DisksInfo[i];
    // The capacity is recorded in kB and the formatter takes bytes: 1048576 kB becomes 1073741824.
    TDisplayInfo r = Row(d.RootFileName + " (" + FormatByteSizeDec(d.CapacitykB_x64 * 1024, 2) + ")", "", 0, 1, wiDisk);
    r.VM = VM;
    r.ObjType = dotDisk;
    // The position in DisksInfo is what identifies the disk when its box is toggled.
    r.ObjIndex = static_cast<int>(i);
    if (d.CanBackup) {
      r.Button = bbsCheckNormal;
      // Such a disk can still be selected; the warning picture and the hint tell of the limit.
      if (!d.ChangeIDAvail) {
        r.ImageIndex = wiDiskWarning;
        r.Hint = "This disk type don't support differential backups";
      }
    } else {
      r.Button = bbsDisabled;
      r.Hint = "This disk can't be backuped";
    }
    rows.push_back(std::move(r));
  }
  // Stands for disks that don't exist yet, so it has its own object type and no index is set.
  TDisplayInfo other = Row("All other disks (connected to VM in the future)", "", 0, 1, wiDisk);
  other.Button = bbsCheckNormal;
  other.VM = VM;
  other.ObjType = dotOtherDisks;
  rows.push_back(std::move(other));

  rows.push_back(Row("", "", 0, 0, -1));
  rows.push_back(Row("Virtual machine details", "", 1, 0, -1));
  // Empty details get no row, so the section may consist of its heading alone.
  if (!v.GuestName.empty()) rows.push_back(Row(v.GuestName, "Name", 0, 1, -1));
  if (!v.GuestDesc.empty()) rows.push_back(Row(v.GuestDesc, "Description", 0, 1, -1));
  if (!v.VMPath.empty()) rows.push_back(Row(v.VMPath, "Path", 0, 1, -1));

  rows.push_back(Row("", "", 0, 0, -1));
  rows.push_back(Row("Diff. / Incr. backup supported",
                     v.changeTrackingSupported ? "Differential / Incremental backup supported"
                                               : "Differential / Incremental backup not supported",
                     0, 1, v.changeTrackingSupported ? wiCheck2 : wiNotCheck2));
  rows.push_back(Row("Quiesced Snapshots supported",
                     v.quiescedSnapshotsSupported ? "Quiesced Snapshots supported" : "Quiesced Snapshots not supported", 0,
                     1, v.quiescedSnapshotsSupported ? wiCheck2 : wiNotCheck2));

  rows.push_back(Row("", "", 0, 0, -1));
  // These starting values serve any status the switch doesn't name. Gray has its own word but
  // shares the picture for unknown health.
  const char* status = "Unknown";
  int statusImage = wiHealthUnknown;
  switch (v.VMStatus) {
    case mesGray: status = "Gray"; statusImage = wiHealthUnknown; break;
    case mesGreen: status = "Green"; statusImage = wiHealthGreen; break;
    case mesYellow: status = "Yellow"; statusImage = wiHealthYellow; break;
    case mesRed: status = "Red"; statusImage = wiHealthRed; break;
    default: break;
  }
  rows.push_back(Row(std::string("Overall Status: ") + status, "", 0, 1, statusImage));
  // A power state outside the three cases reads "Unknown" and shows the same picture as a VM that
  // is off.
  const char* power = "Unknown";
  int powerImage = wiVirtualMachine;
  switch (v.VMPowerState) {
    case vmpsPoweredOff: power = "Off"; powerImage = wiVirtualMachine; break;
    case vmpsPoweredOn: power = "On"; powerImage = wiVMOn; break;
    case vmpsSuspended: power = "Suspended"; powerImage = wiVMPaused; break;
    default: break;
  }
  rows.push_back(Row(std::string("Power State: ") + power, "", 0, 1, powerImage));
  return rows;
}

void ToggleGridBox(std::vector<TDisplayInfo>& Rows, int Row, TGridEffect&) {
  TDisplayInfo& r = Rows[Row];
  // Rows without a VM, such as headings, are ignored. The new state is the opposite of what the VM
  // object reports now, and no other row is unchecked, so nothing is added to the effect.
  if (r.VM) r.VM->SetChecked(r.ObjType, r.ObjIndex, !r.VM->GetChecked(r.ObjType, r.ObjIndex));
}
