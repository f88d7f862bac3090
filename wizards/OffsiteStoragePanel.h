#pragma once
// One offsite storage of the settings wizard (pages 4 and 5): its kind ("Windows folder" or
// "SFTP folder"), the SFTP server rows (server, port, user, authentication, private key file,
// password, server fingerprint with Test) and the folder row with Browse, whose edit lines up
// with the server rows' edits. Test and an SFTP Browse judge the server's key before any secret
// leaves: a stored fingerprint must match, without one the user is asked; Test stores the
// fingerprint it met. Failures show in error boxes and change no field. The widgets belong to
// the page the panel is added to. GUI thread only.
#include <QObject>

#include "wizards/model/SettingsState.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class TSettingsPageHost;

class TOffsiteStoragePanel : public QObject {
 public:
  // Full: for the differential storage, the full storage's panel, whose login Browse uses with
  // "Same SFTP server"; null for the full storage itself.
  TOffsiteStoragePanel(TSettingsPageHost& Host, TOffsiteStoragePanel* Full);

  // The "Type" row.
  void AddKindRow(QWidget* Page, QVBoxLayout* V);
  // The SFTP server rows and the folder row.
  void AddServerAndFolder(QWidget* Page, QVBoxLayout* V);

  void Read(TStoragePanelState& P) const;
  void Write(const TStoragePanelState& P);
  // ServerShown: the SFTP rows show (the differential ones hide behind "Same SFTP server").
  void Refresh(const TStoragePanelState& P, bool ServerShown);

 private:
  bool Diff() const { return FFull != nullptr; }
  void SFTPTestClick();
  void StorageFolderClick();
  void KeyFileClick();

  TSettingsPageHost& FHost;
  TOffsiteStoragePanel* const FFull;
  QComboBox* FKind = nullptr;
  QWidget* FServerPanel = nullptr;
  QLineEdit *FHostEdit = nullptr, *FPort = nullptr, *FUser = nullptr, *FKeyFile = nullptr, *FPass = nullptr,
            *FFingerprint = nullptr, *FFolder = nullptr;
  QComboBox* FAuthType = nullptr;
  QLabel *FKeyFileLabel = nullptr, *FPassLabel = nullptr, *FFolderLabel = nullptr;
  QPushButton *FKeyFileOpen = nullptr, *FTest = nullptr, *FBrowse = nullptr;
  QGridLayout* FFolderRow = nullptr;
};
