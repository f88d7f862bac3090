#pragma once
// The datastore grid of the restore target page and of the disk target dialog, as data: the
// rows listed for one resource pool (the pool, each host with a table of its datastores, one
// radio button per accessible datastore, then the pool's VMs), the storage record the checked
// row yields, and the pointer and key handling of the boxes. The widget measures and draws the
// rows and forwards its events; boxes are hit-tested on the rectangles the drawing stored.
//
// Rows point into the inventory (pool objects, not owned), which must outlive them. One
// thread at a time; no function raises.
#include <functional>
#include <string>
#include <vector>

#include "records/RestoreTargets.h"
#include "vsphere/data/ObjContentInfo.h"
#include "wizards/model/GridInteraction.h"
#include "wizards/model/VMSelection.h"

// Pictures of the restore wizard's image list beyond the settings wizard's (TWizardImage).
enum TRestoreWizardImage : int { rwiBackupFullS = 23, rwiBackupDiffS = 24, rwiDatastore = 25 };
// The restore wizard's picture names, in index order.
const std::vector<std::string>& RestoreWizardImageNames();

struct TStorageRow {
  std::string Text;  // table rows: fields separated by TAB
  std::string Hint;
  // 0 the grid's font, 1 bold, 2 bold on a header item, 3 the wizard's title label, 4 bold grey,
  // 5 grey.
  int Style = 0;
  int OffsetX = 0;  // 16 per level
  int ImageIndex = -1;  // -1 none; beyond the list: space kept, nothing drawn
  TButtonBoxStyle Button = bbsNone;
  TGridRect ButtonRect;  // stored when the row is drawn
  int GroupIndex = 0;
  int TabInfoIndex = -1;
  bool Checked = false;
  TObjContentInfo* ResourcePool = nullptr;  // datastore rows
  int HostIndex = -1, DatastoreIndex = -1;
  const void* Node = nullptr;  // the page's tree node the grid was filled for; null in the dialog
};

// Column widths of one host's table.
using TStorageTabInfo = std::vector<int>;

// The width of a text in the grid's font, bold or regular.
using TTextWidthFn = std::function<int(const std::string& AText, bool ABold)>;

// A box changes as the grid's radio buttons do: checked, every other checked row of its group
// unchecked (and listed for repainting); a check box flips.
void ToggleGridBox(std::vector<TStorageRow>& Rows, int Row, TGridEffect& Effect);

// The pointer and key handling (MouseDown, MouseMove, MouseLeave, MouseUp, ToggleKey, BoxLook,
// IsBoxRow) is TGridRows'; effects tell the widget what to repaint, Toggled that the owner's
// confirm button wants a refresh.
class TStorageGrid : public TGridRows<TStorageRow> {
 public:
  static constexpr const char* kTableHeader =
      "Storage Name\tType\tCapacity\tFree Space\tThin Provisioning\tAccess\tDescription";

  // Rows: RPDisplayList; Interaction: down, hot and hint rows.
  std::vector<TStorageTabInfo> TabInfo;  // RPTabInfoList
  TTextWidthFn TextWidth;                // null: every text 0 wide

  // No rows, no widths, no down, hot or hint row.
  void Clear();
  // A row with those values and nothing else; its index.
  int AddRow(std::string AText, int AStyle, int ALevel, int AImageIndex, const void* ANode = nullptr);
  // Widens the columns of table T to the TAB-ended fields of AText (+16 pixels each).
  void MeasureTabColumns(int T, const std::string& AText, bool ABold);
  // The rows of pool P (none when P is null or no pool): each host of its compute resource once
  // (by reference, ASCII case folded), however often the compute resource names it. APreselect:
  // the first accessible datastore named AWantedName (ASCII case folded) is checked.
  void Fill(TObjContentInfo* P, const std::string& AWantedName, bool APreselect, const void* ANode = nullptr);
  // The first checked datastore row whose datacenter has a VM folder; false (Storage holding
  // what was last written, or cleared) when there is none.
  bool GetSelectedStorage(TRestoreStorage& Storage) const;
};

// The datastore rows' picture of a VM by its status and power state.
int StorageGridVMImage(const TVMInfo& AVM);
