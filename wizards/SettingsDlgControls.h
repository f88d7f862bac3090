#pragma once
// The controls of one offsite storage panel of the settings wizard (pages 4 and 5); shared by
// the dialog's source files only.
#include "wizards/SettingsDlg.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

struct TSettingsDlgForm::TStorageControls {
  QComboBox* Kind = nullptr;
  QWidget* SFTPPanel = nullptr;
  QLineEdit *Host = nullptr, *Port = nullptr, *User = nullptr, *KeyFile = nullptr, *Pass = nullptr,
            *Fingerprint = nullptr, *Folder = nullptr;
  QComboBox* AuthType = nullptr;
  QLabel *KeyFileLabel = nullptr, *PassLabel = nullptr, *FolderLabel = nullptr;
  QPushButton *KeyFileOpen = nullptr, *Test = nullptr, *Browse = nullptr;
  QGridLayout* FolderRow = nullptr;  // lines its edit up with the SFTP rows' edits
};
