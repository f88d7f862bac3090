#pragma once
// TBkpTypeDlgForm: "Backup Now" of a job that copies offsite asks which backup to run. No type
// is checked when it opens; Start Backup is enabled by the first choice. Shown through the
// prompt interface, so tests script it (finding its controls by object name) and an unattended
// start never sees it. GUI thread only.
#include <QDialog>

#include "app/core/BackupTypeChoice.h"

class QLabel;
class QPushButton;
class QRadioButton;
class TMultiStyleText;
class TUiPrompts;

class TBkpTypeDlgForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBkpTypeDlgForm(const TBkpTypeDlgTexts& ATexts, QWidget* Parent = nullptr);

  // The checked type; btcNone until the user picks one.
  TBkpTypeChoice Checked() const;
  void rbBkpTypeClick(TBkpTypeChoice AChoice);

 private:
  TMultiStyleText* mstNote = nullptr;
  QLabel* LabelTitle = nullptr;
  QRadioButton* rbFull = nullptr;
  QRadioButton* rbDiff = nullptr;
  QRadioButton* rbIgnore = nullptr;
  QPushButton* btBackup = nullptr;
  QPushButton* btCancel = nullptr;
  TBkpTypeDlgState FState;
};

// Shows the dialog modally through APrompts; the checked type after Start Backup, btcNone after
// Cancel or closing.
TBkpTypeChoice ShowBkpTypeDlg(TUiPrompts& APrompts, QWidget* AParent, const TBkpTypeDlgTexts& ATexts);
