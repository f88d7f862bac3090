#pragma once
// Pages 2 ("ESXLogin") and 3 ("ResourcePool") of the restore wizard: the host login (a worker
// logs in over the pinned or newly trusted certificate, reads the resource-pool inventory and
// logs out while the wizard's events go on), the resource-pool tree and the datastore grid, and
// what the rest of the wizard reads of them (the storage chosen, the server's kind and API
// version, the VM names of the inventory, the login texts and the trusted thumbprint).
//
// The object owns the inventory read at the last login and the two page widgets until the
// wizard's notebook takes them; the tree and grid point into the inventory. Every login
// discards the previous inventory and choice. Errors are shown through the prompts; the
// password is never logged. GUI thread only; no exception leaves an event handler.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/RestoreTargets.h"
#include "vsphere/InventoryTree.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TCustomImageList;
class TRecentServerAddrs;
class TRestoreBackupInfo;
class TStorageGridView;
class TUiPrompts;
struct TRPTreeNode;

class TRestoreTargetPages : public QObject {
  Q_OBJECT
 public:
  // Images: the wizard's ImageRes (borrowed). RecentAddrs fills and records cbAddr's list.
  TRestoreTargetPages(TUiPrompts& Prompts, TRecentServerAddrs& RecentAddrs, TCustomImageList* Images,
                      QObject* Parent = nullptr);
  ~TRestoreTargetPages() override;

  // The page widgets, without parent until the wizard's notebook takes them.
  QWidget* LoginPage() const;
  QWidget* ResourcePoolPage() const;

  // Next on page 2: logs in and fills page 3; false after an error was shown (or the
  // certificate was not trusted). The wizard's buttons are disabled meanwhile.
  bool LoginForRestore();
  // The storage of the checked datastore of the selected pool; false when there is none.
  bool GetSelectedStorage(TRestoreStorage& Storage) const;
  // The pool the grid shows (null when the selected node is no pool), for the disk dialog.
  TObjContentInfo* SelectedResourcePool() const { return FSelectedResourcePool; }
  bool IsVirtualCenter() const { return FIsVirtualCenter; }
  // The server's API version times 10000; -1 before a login.
  std::int64_t APIVersionDecimal() const { return FAPIVersionDecimal; }
  // The names of the VMs of the inventory (for the wizard's duplicate-name check).
  std::vector<std::string> InventoryVMNames() const;
  // The backup chosen on page 1 (borrowed; null none): its stored configuration gives the
  // hardware version the hosts' disk support is asked for.
  void SetSelectedBackup(const TRestoreBackupInfo* Backup) { FBackup = Backup; }

  // The texts of page 2 as typed.
  std::string ServerAddr() const;
  std::string UserName() const;
  std::string Password() const;
  // The certificate thumbprint pinned for ServerAddr(): the one trusted for it at a login here,
  // else the job's (SetJobPin) when it is the job's host address; empty otherwise.
  std::string Thumbprint() const;
  // The host address of the job the wizard was opened with and the thumbprint the job pinned
  // for it: a login to that address uses the pin instead of asking again.
  void SetJobPin(const std::string& AAddr, const std::string& AThumbprint);
  // cbAddr holds non-blank text (page 2's Next).
  bool HasServerAddr() const;
  // A login is running: the wizard ignores Esc and closing.
  bool Waiting() const { return FWaiting; }

  // Only while page 3 is shown: SetNextEnabled(GetSelectedStorage succeeds). The wizard calls it
  // on entering page 3; the grid calls it after every fill and box change.
  void RefreshResourcePoolNext();
  // Empties grid and tree, forgets the selected pool and frees the inventory.
  void ClearResourcePoolTree();

  // Set by the wizard.
  std::function<void(bool Enabled)> SetControlsEnabled;  // btPrev, btNext, btCancel, notebook
  std::function<void(bool Enabled)> SetNextEnabled;      // page 3's Next
  std::function<void()> OnLoginChanged;                  // cbAddr's text changed
  // Enter in edPassword: focus and press Next. (The edits' Enter also reaches the dialog, whose
  // default button the wizard keeps from reacting.)
  std::function<void()> OnPasswordEnter;

  TStorageGridView* Grid() const { return FGrid; }
  QTreeWidget* Tree() const { return FTree; }
  QComboBox* AddrBox() const { return FAddr; }

 private:
  void BuildLoginPage();
  void BuildResourcePoolPage();
  void FillRecentAddrs();
  bool ConnectAndLoadResourcePools(std::string& ErrorDesc);
  void AddResourcePoolNode(const TRPTreeNode& Node, QTreeWidgetItem* Parent);
  void TreeChange(QTreeWidgetItem* Item);
  void SetNodeIcon(QTreeWidgetItem* Item, bool Expanded);
  template <class F>
  void Guard(F&& Body);

  TUiPrompts& FPrompts;
  TRecentServerAddrs& FRecentAddrs;
  TCustomImageList* FImages;
  QPointer<QWidget> FLoginPage, FPoolPage;
  QComboBox* FAddr = nullptr;
  QLineEdit* FUser = nullptr;
  QLineEdit* FPassword = nullptr;
  QLabel* FConnecting = nullptr;
  QProgressBar* FTimeout = nullptr;
  QTreeWidget* FTree = nullptr;
  TStorageGridView* FGrid = nullptr;

  TObjContentInfoList FRPObjects;
  TObjContentInfo* FSelectedResourcePool = nullptr;
  const TRestoreBackupInfo* FBackup = nullptr;
  bool FIsVirtualCenter = false;
  std::int64_t FAPIVersionDecimal = -1;
  bool FWaiting = false;
  bool FTrustDeclined = false;  // the last login ended at the user's No: nothing to show
  // The thumbprint the user trusted and the address it was trusted for; the job's.
  std::string FPinAddr, FPin;
  std::string FJobPinAddr, FJobPin;
};
