#pragma once
// The VM selection of the settings wizard over the inventory a login read: one TDisplayVMObj
// per VM (its "all other disks" box; the disks' own boxes are their DoBackup), the all-VMs box,
// the job's earlier selection re-applied by identity, the checks of page 1, the tree shapes
// (by folders, by hosts) as plain descriptors, and the selection written back into a job.
//
// Owns the inventory objects and the display objects; tree descriptors and grid rows point
// into them and die with the next Clear. One thread (the dialog's). Nothing here raises but
// std::bad_alloc.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/BackupConfig.h"
#include "records/VMIdentity.h"
#include "records/VMInfo.h"
#include "vsphere/InventoryTree.h"
#include "wizards/model/SettingsFlow.h"

// Rows of the VM details grid.
enum TDisplayObjType { dotNone, dotDisk, dotOtherDisks, dotHost };

// Image indexes of the wizard's picture list.
enum TWizardImage : int {
  wiUnknownType = 0,
  wiHost = 1,
  wiFolderClosed = 2,
  wiFolderOpened = 3,
  wiDatacenter = 4,
  wiResourcePool = 5,
  wiComputeRes = 6,
  wiVirtualMachine = 7,
  wiDisk = 8,
  wiVirtualDisk = 9,
  wiErrorSmall = 10,
  wiDiskWarning = 11,
  wiFolderClose1 = 12,
  wiCheck2 = 13,
  wiNotCheck2 = 14,
  wiVMOn = 15,
  wiVMPaused = 16,
  wiVMRed = 17,
  wiVMYellow = 18,
  wiHealthUnknown = 19,
  wiHealthGreen = 20,
  wiHealthYellow = 21,
  wiHealthRed = 22,
  wiOpen = 23,
};
// The picture names of the list, in index order.
const std::vector<std::string>& WizardImageNames();

class TDisplayVMObj {
 public:
  explicit TDisplayVMObj(TVMInfo* AVM) : PVM(AVM) {}
  bool GetChecked(TDisplayObjType AType, int AIndex) const;
  void SetChecked(TDisplayObjType AType, int AIndex, bool AValue);

  TVMInfo* PVM;  // the inventory's record, not owned
  bool BackupAllDisks = false;
};

// Check-box states of tree nodes: 1 unchecked, 2 mixed, 3 checked (0: none shown).
enum TNodeCheckState : int { ncsNone = 0, ncsUnchecked = 1, ncsMixed = 2, ncsChecked = 3 };
TNodeCheckState VMCheckState(const TDisplayVMObj& AVM);
// A click on a VM node's box: an unchecked VM gets every box it can, any other loses all.
void ToggleVMNode(TDisplayVMObj& AVM);
// The VM node's picture by status, then power state.
int VMNodeImage(const TVMInfo& AVM);
// False with the first missing identity field ("Missing VM text", ...).
bool CheckVMIdentity(const TVMInfo& AVM, std::string& Reason);

enum class TVMTreeNodeKind { Root, Object, VM, Host, AllVMs };

// How many levels below its root the folder tree shows objects. A host's answer sets how deep
// its folders nest: the tree view lays out each expanded level on the call stack (a chain of
// 27,500 folders crashed it) and indents each by some 20 pixels, so the VMs at the deepest level
// still show in a widened wizard. Real inventories nest far less.
inline constexpr int kMaxVMTreeDepth = 32;

// One node of the tree the dialog shows. A node frees its subtree without a call per level.
struct TVMTreeNode {
  TVMTreeNode() = default;
  TVMTreeNode(TVMTreeNode&&) noexcept = default;
  TVMTreeNode& operator=(TVMTreeNode&&) noexcept = default;
  TVMTreeNode(const TVMTreeNode&) = delete;
  TVMTreeNode& operator=(const TVMTreeNode&) = delete;
  ~TVMTreeNode();

  TVMTreeNodeKind Kind = TVMTreeNodeKind::Object;
  std::string Text;
  int Image = wiUnknownType;
  int ExpandedImage = wiUnknownType;
  TDisplayVMObj* VM = nullptr;        // VM nodes; host nodes: the first VM under the host
  TObjContentInfo* Object = nullptr;  // other objects
  std::vector<TVMTreeNode> Children;
};

struct TVMTree {
  TVMTreeNode Root;
  // The VM whose node is selected after the build: the last one with a selection, else the first.
  TDisplayVMObj* SelectVM = nullptr;
};

class TVMSelection {
 public:
  // Frees the inventory and the display objects.
  void Clear();
  // Takes over a login's inventory in list order, makes a display object per VM and applies
  // the earlier selection to it.
  void TakeInventory(TObjContentInfoList AList);
  // Page 1's CheckVMSelection.
  TVMSelectionCheck Check() const;
  // The job's selection as the job should store it (BackupAllVM, BackupVM, DisabledVM), VMs in
  // the order of VMObjects.
  void WriteTo(TBackupConfig& Config) const;
  // Tree shapes, every level sorted (TreeTextLess), every VM once; false with "VMObj not found -
  // internal error" for a VM without display object. ByFolders shows objects down to
  // kMaxVMTreeDepth levels below the root; a deeper object is left out and its VMs hang under its
  // ancestor at that level, so no node is more than kMaxVMTreeDepth + 1 levels below the root.
  // ByHosts (three levels) sorts VMObjects by datacenter, host and name first.
  bool BuildTreeByFolders(const std::string& RootText, TVMTree& Tree, std::string& ErrorDesc);
  bool BuildTreeByHosts(const std::string& RootText, TVMTree& Tree, std::string& ErrorDesc);

  // The job's selection, kept from InitFromConfig and applied after each login.
  bool InitialBackupAllVM = false;
  TBackupVMArray InitialBackupVM;
  TDisabledVMArray InitialDisabledVM;

  bool BackupAllVM = false;  // the all-VMs node's box
  TObjContentInfoList TreeObjects;
  std::vector<std::unique_ptr<TDisplayVMObj>> VMObjects;
  // Pairs of VM records the last TakeInventory compared, for tests that hold it to the sizes of
  // the job and the inventory.
  std::uint64_t EntrySteps = 0;

 private:
  // The first entry of InitialBackupVM naming the VM, else (all-VM mode) whether one of
  // InitialDisabledVM does.
  void ApplyInitialSelection(TDisplayVMObj& AVM, const TVMEntryIndex& ASelected,
                             const TVMEntryIndex& AExcluded) const;
};

// Sorting of the tree's levels: ASCII letter case folded, then byte order.
bool TreeTextLess(const std::string& A, const std::string& B);
