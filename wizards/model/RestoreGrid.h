#pragma once
// The restore wizard's backup grid as data: the rows shown for a backup of the catalogue (its
// chain of earlier backups, its disks with a tick each, the VM's disks it does not hold, the
// configuration and guest), the pointer and key handling over them, and the selection the
// ticks make. The widget draws the rows and forwards its events. Plain values; nothing raises.
#include <cstdint>
#include <string>
#include <vector>

#include "records/RestoreConfig.h"
#include "records/VMInfo.h"
#include "wizards/model/GridInteraction.h"
#include "wizards/model/RestoreBackupInfo.h"

// Image indexes of the wizard's image list this grid uses.
enum TRestoreGridImage : int {
  rgiUnknownType = 0,
  rgiVirtualMachine = 7,
  rgiDisk = 8,
  rgiErrorSmall = 10,
  rgiNotCheck2 = 14,
  rgiBackupFull = 23,
  rgiBackupDiff = 24,
};

enum TRestoreRowObjType { rotNone, rotDisk, rotNotBackupedDisk };

// The grid's boxes and rectangles are the wizards' shared ones (no radio buttons here); the
// restore wizard's code and tests also know them by these names.
using TRestoreBoxStyle = TButtonBoxStyle;
inline constexpr TRestoreBoxStyle rbsNone = bbsNone, rbsCheckNormal = bbsCheckNormal, rbsDisabled = bbsDisabled,
                                  rbsOnlySpace = bbsOnlySpace;
using TRestoreGridRect = TGridRect;

struct TRestoreDisplayInfo {
  std::string Text;
  std::string Hint;
  int Style = 0;  // 0 normal, 1 bold heading, 2 bold on a header background, 5 grey, 6 red
  int OffsetX = 0;
  int ImageIndex = -1;
  TButtonBoxStyle Button = bbsNone;
  TGridRect ButtonRect;  // stored when the row is drawn
  TRestoreBackupInfo* RBI = nullptr;
  bool Checked = false;
  int DiskIndex = -1;
  TRestoreRowObjType ObjType = rotNone;
};
using TRestoreDisplayList = std::vector<TRestoreDisplayInfo>;

// The rows for a backup (none for a null one). AStandAlone: a folder of loose disk files. Works
// out and keeps B's not-backed-up disks on first display.
TRestoreDisplayList FillBackupDetailsGrid(TRestoreBackupInfo* B, bool AStandAlone);
// The disks B's configuration lists but B does not hold (root names compared without case);
// none when the configuration cannot be read.
void InitNotBackupedDisks(TRestoreBackupInfo& B);
// The disks of AConfigured whose root names none of AStored carries, compared without case and
// looked up (both lists come from one info file and may be long); ASteps counts comparisons.
TVMDisksInfo DisksNotStored(const TVMDisksInfo& AConfigured, const TFilesForBackup& AStored, std::uint64_t& ASteps);
int CountCheckedDisks(const TRestoreDisplayList& Rows);

// A disk of the VM that will not be restored.
using TNotBackupedDiskInfo = TDiskIdentity;
using TNotBackupedDisksInfo = std::vector<TNotBackupedDiskInfo>;

// What the ticks make: the backup, one entry per ticked disk (no readers yet), the rest.
struct TRestoreSelection {
  TRestoreBackupInfo* Backup = nullptr;
  TRestoreDisksArray Disks;
  TNotBackupedDisksInfo NotRestored;
  void Clear();
};
// False with "Nothing selected to restore" / "Nothing selected for conversion" when no row
// carries a backup.
bool InitSelectedBackupDetails(const TRestoreDisplayList& Rows, bool ARestoreToESX, TRestoreSelection& ASelection,
                               std::string& ErrorDesc);

// "YYYY.MM.DD / HH:NN", or "<unknown datetime>" for a zero or undecodable time.
std::string BackupDateText(const TDateTime& ADateTime);

// The grid's pointer and key handling is GridInteraction.h's, over these rows: a box flips the
// row's Checked.
using TRestoreGridState = TGridInteraction;
using TRestoreGridEffect = TGridEffect;
void ToggleGridBox(TRestoreDisplayList& Rows, int Row, TGridEffect& Effect);
inline TGridEffect RestoreGridMouseDown(TGridInteraction& G, const TRestoreDisplayList& Rows, int Row, int X, int Y) {
  return GridMouseDown(G, Rows, Row, X, Y);
}
inline TGridEffect RestoreGridMouseMove(TGridInteraction& G, const TRestoreDisplayList& Rows, int Row, int X, int Y) {
  return GridMouseMove(G, Rows, Row, X, Y);
}
inline TGridEffect RestoreGridMouseLeave(TGridInteraction& G) { return GridMouseLeave(G); }
inline TGridEffect RestoreGridMouseUp(TGridInteraction& G, TRestoreDisplayList& Rows, int Row) {
  return GridMouseUp(G, Rows, Row);
}
inline TGridEffect RestoreGridToggleKey(TRestoreDisplayList& Rows, int Row) { return GridToggleKey(Rows, Row); }
// 0 normal, 1 hot, 2 pressed.
inline int RestoreGridBoxLook(const TGridInteraction& G, int Row) { return GridBoxLook(G, Row); }
