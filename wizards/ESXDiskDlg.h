#pragma once
// TESXDiskDlgForm: the target of one restored disk (a datastore of the selected resource pool,
// a folder in it and a file name), shown through the prompts. OK closes only after the checks
// of wizards/model/ESXDiskTarget.h; their errors go to the prompts. The pool objects and the
// image list are borrowed from the wizard. GUI thread only.
#include <QDialog>
#include <QColor>
#include <QFont>
#include <string>
#include <vector>

#include "records/RestoreConfig.h"
#include "wizards/model/ESXDiskTarget.h"

class QLineEdit;
class QPushButton;
class TCustomImageList;
class TObjContentInfo;
class TStorageGridView;
class TUiPrompts;

class TESXDiskDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TESXDiskDlgForm(TUiPrompts& Prompts, QWidget* Parent = nullptr);
  ~TESXDiskDlgForm() override;

  // Presentation inputs, set before Init: the wizard's image list, the box size and row height
  // of its own grid, the look of its title label.
  void SetImages(TCustomImageList* Images);
  void SetCheckBoxSize(QSize Size);
  void SetDefaultRowHeight(int Height);
  void SetTitleLook(const QFont& Font, const QColor& Color);

  // The pool's datastores with ADiskStorage's preselected; the first AExistingDisksCount disks
  // are the targets this one must differ from. The dialog widens to show the datastore table
  // whole where the screen allows.
  void Init(TObjContentInfo* AResourcePoolObjContent, const TRestoreDisksArray& AExistingDisks,
            int AExistingDisksCount, const TRestoreStorage& ADiskStorage, const std::string& ADiskFolder,
            const std::string& ADiskFileName);
  // Read after the dialog was accepted; the file name without extension.
  void GetValues(TRestoreStorage& ADiskStorage, std::string& ADiskFolder, std::string& ADiskFileName) const;

  TStorageGridView* Grid() const { return FGrid; }
  TRestoreStorage SelectedStorage;
  std::vector<TExistingDiskInfo> ExistingDisks;

 private:
  void OKClick();
  void RefreshStorageOKButton();
  void FitGridWidth();

  TUiPrompts& FPrompts;
  QLineEdit* FFolder;
  QLineEdit* FFileName;
  TStorageGridView* FGrid;
  QPushButton* FOK;
  QPushButton* FCancel;
};
