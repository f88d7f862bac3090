#include "wizards/model/VMInfoGrid.h"

#include <cstdio>

#include "foundation/ByteSize.h"

namespace {

TDisplayInfo Row(std::string Text, std::string Hint, int Style, int Level, int Image) {
  TDisplayInfo r;
  r.Text = std::move(Text);
  r.Hint = std::move(Hint);
  r.Style = Style;
  r.Level = Level;
  r.ImageIndex = Image;
  return r;
}

bool IsBox(const std::vector<TDisplayInfo>& Rows, int Row) {
  return Row >= 0 && Row < static_cast<int>(Rows.size()) && Rows[Row].Button == bbsCheckNormal;
}

bool InGrownBox(const TDisplayInfo& R, int X, int Y) {
  if (R.ButtonRect.Empty()) return false;
  return X >= R.ButtonRect.Left - 4 && X < R.ButtonRect.Right + 4 && Y >= R.ButtonRect.Top - 4 &&
         Y < R.ButtonRect.Bottom + 4;
}

void Toggle(TDisplayInfo& R) {
  if (R.VM) R.VM->SetChecked(R.ObjType, R.ObjIndex, !R.VM->GetChecked(R.ObjType, R.ObjIndex));
}

}  // namespace

std::vector<TDisplayInfo> FillVMInfoGrid(TDisplayVMObj* VM) {
  std::vector<TDisplayInfo> rows;
  if (!VM || !VM->PVM) return rows;
  const TVMInfo& v = *VM->PVM;
  rows.push_back(Row(v.VMName, "", 2, 0, VMNodeImage(v)));
  std::string reason;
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
    TDisplayInfo r = Row(d.RootFileName + " (" + FormatByteSizeDec(d.CapacitykB_x64 * 1024, 2) + ")", "", 0, 1, wiDisk);
    r.VM = VM;
    r.ObjType = dotDisk;
    r.ObjIndex = static_cast<int>(i);
    if (d.CanBackup) {
      r.Button = bbsCheckNormal;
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
  TDisplayInfo other = Row("All other disks (connected to VM in the future)", "", 0, 1, wiDisk);
  other.Button = bbsCheckNormal;
  other.VM = VM;
  other.ObjType = dotOtherDisks;
  rows.push_back(std::move(other));

  rows.push_back(Row("", "", 0, 0, -1));
  rows.push_back(Row("Virtual machine details", "", 1, 0, -1));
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

TGridEffect GridMouseDown(TGridInteraction& G, std::vector<TDisplayInfo>& Rows, int Row, int X, int Y) {
  TGridEffect e;
  if (IsBox(Rows, Row) && InGrownBox(Rows[Row], X, Y)) {
    G.DownRow = Row;
    e.Repaint.push_back(Row);
  }
  return e;
}

TGridEffect GridMouseMove(TGridInteraction& G, const std::vector<TDisplayInfo>& Rows, int Row, int X, int Y) {
  TGridEffect e;
  const std::string hint = Row >= 0 && Row < static_cast<int>(Rows.size()) ? Rows[Row].Hint : std::string();
  int hot = -1;
  if (IsBox(Rows, Row) && (Row == G.DownRow || InGrownBox(Rows[Row], X, Y))) hot = Row;
  if (hot != G.HotRow) {
    if (G.HotRow >= 0) e.Repaint.push_back(G.HotRow);
    if (hot >= 0) e.Repaint.push_back(hot);
    G.HotRow = hot;
  }
  const int hintRow = hint.empty() ? -1 : Row;
  if (hintRow != G.HintRow) {
    G.HintRow = hintRow;
    e.HintChanged = true;
    e.Hint = hint;
  }
  return e;
}

TGridEffect GridMouseLeave(TGridInteraction& G) {
  TGridEffect e;
  if (G.HotRow >= 0) e.Repaint.push_back(G.HotRow);
  G.HotRow = -1;
  return e;
}

TGridEffect GridMouseUp(TGridInteraction& G, std::vector<TDisplayInfo>& Rows, int Row) {
  TGridEffect e;
  if (G.DownRow < 0) return e;
  const int down = G.DownRow;
  G.DownRow = -1;
  e.Repaint.push_back(down);
  if (Row == down && IsBox(Rows, Row)) {
    Toggle(Rows[Row]);
    e.Toggled = true;
  }
  return e;
}

TGridEffect GridToggleKey(std::vector<TDisplayInfo>& Rows, int Row) {
  TGridEffect e;
  if (!IsBox(Rows, Row)) return e;
  Toggle(Rows[Row]);
  e.Toggled = true;
  e.Repaint.push_back(Row);
  return e;
}

int GridBoxLook(const TGridInteraction& G, int Row) {
  const bool down = Row == G.DownRow, hot = Row == G.HotRow;
  if (down && hot) return 2;
  return down || hot ? 1 : 0;
}
