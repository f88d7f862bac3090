/*
 * Builds the widgets of one offsite storage, copies them to and from a TStoragePanelState, and
 * answers the Test, Browse and Open buttons. Diff() picks the names and titles of the differential
 * or the full variant. AddKindRow has to run before AddServerAndFolder, which connects FKind's
 * signal, and both before Read, Write or Refresh, which use the widgets. An edit or a new choice
 * goes to FHost.Refresh, while the button handlers work from the current field texts and write
 * their results back into the edits.
 */
#include "wizards/OffsiteStoragePanel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "controls/UiPrompts.h"
#include "foundation/ProgramPaths.h"
#include "foundation/TextUtils.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "wizards/FolderDlg.h"
#include "wizards/SettingsWizardPage.h"
#include "wizards/model/SettingsFlow.h"

namespace {

// The widest shown label of the SFTP rows: the folder row below them takes it, so its edit
// starts where theirs do.
int SFTPLabelColumnWidth(const QWidget& Panel) {
  // The cast relies on AddServerAndFolder giving the panel a QGridLayout. Hidden labels make their
  // items empty, so the key file label does not widen the column while it is hidden.
  const auto* g = static_cast<const QGridLayout*>(Panel.layout());
  int width = 0;
  for (int r = 0; r < g->rowCount(); ++r)
    if (QLayoutItem* item = g->itemAtPosition(r, 0); item && !item->isEmpty())
      width = std::max(width, item->sizeHint().width());
  return width;
}

}  // namespace

// Full may be null; StorageFolderClick then uses this panel's own server fields.
TOffsiteStoragePanel::TOffsiteStoragePanel(TSettingsPageHost& Host, TOffsiteStoragePanel* Full)
    : FHost(Host), FFull(Full) {}

void TOffsiteStoragePanel::AddKindRow(QWidget* Page, QVBoxLayout* V) {
  auto* kindRow = new QHBoxLayout;
  kindRow->addWidget(PlainLabel("Type", Page));
  FKind = Named(new QComboBox(Page), Diff() ? "cbOffsiteDiffStorageKind" : "cbOffsiteFullStorageKind");
  // The item's position becomes Kind and is compared with skiSFTPFolder, so the order of
  // StorageKindItems has to match those constants.
  for (const char* k : StorageKindItems) FKind->addItem(k);
  kindRow->addWidget(FKind);
  kindRow->addStretch(1);
  V->addLayout(kindRow);
}

void TOffsiteStoragePanel::AddServerAndFolder(QWidget* Page, QVBoxLayout* V) {
  FServerPanel = Named(new QWidget(Page), Diff() ? "PanelSFTPDiff" : "PanelSFTPFull");
  auto* g = new QGridLayout(FServerPanel);
  g->setContentsMargins(0, 0, 0, 0);
  const std::string p = Diff() ? "Diff" : "Full";
  // For the differential panel, the parts edSFTP and Host give edSFTPDiffHost. The result is a
  // temporary, so its c_str() is valid until the end of the full expression that uses it.
  auto name = [&p](const char* Prefix, const char* Suffix) { return std::string(Prefix) + p + Suffix; };
  QWidget* panel = FServerPanel;
  FHostEdit = NamedEdit(name("edSFTP", "Host").c_str(), panel);
  FPort = NamedEdit(name("edSFTP", "Port").c_str(), panel);
  FPort->setMaximumWidth(70);
  FUser = NamedEdit(name("edSFTP", "User").c_str(), panel);
  FAuthType = Named(new QComboBox(panel), name("cbSFTP", "AuthType").c_str());
  // As with the kind, the position is the AuthType that is compared with atiPrivateKey.
  for (const char* a : AuthTypeItems) FAuthType->addItem(a);
  FKeyFile = NamedEdit(name("edSFTP", "PrivKeyFile").c_str(), panel);
  FKeyFileOpen = Named(new QPushButton("Open", panel), name("btSFTP", "PrivKeyFile").c_str());
  FPass = NamedEdit(name("edSFTP", "Pass").c_str(), panel, true);
  FFingerprint = NamedEdit(name("edSFTP", "Fingerprint").c_str(), panel);
  FFingerprint->setReadOnly(true);
  FTest = Named(new QPushButton("Test", panel), name("btSFTP", "Test").c_str());
  FKeyFileLabel = PlainLabel("User Private key File", panel);
  FPassLabel = PlainLabel("Password", panel);
  // In a dialog a push button is auto-default, so Enter in an edit could click one of these.
  for (QPushButton* b : {FKeyFileOpen, FTest}) b->setAutoDefault(false);
  g->addWidget(PlainLabel("SFTP Server", panel), 0, 0);
  g->addWidget(FHostEdit, 0, 1);
  g->addWidget(PlainLabel("Port", panel), 0, 2);
  g->addWidget(FPort, 0, 3);
  g->addWidget(PlainLabel("User", panel), 1, 0);
  g->addWidget(FUser, 1, 1);
  g->addWidget(PlainLabel("Authentication", panel), 1, 2);
  g->addWidget(FAuthType, 1, 3);
  g->addWidget(FKeyFileLabel, 2, 0);
  g->addWidget(FKeyFile, 2, 1);
  g->addWidget(FKeyFileOpen, 2, 2);
  g->addWidget(FPassLabel, 3, 0);
  g->addWidget(FPass, 3, 1);
  g->addWidget(PlainLabel("SSH Server Fingerprint", panel), 4, 0);
  g->addWidget(FFingerprint, 4, 1);
  g->addWidget(FTest, 4, 2);
  V->addWidget(FServerPanel);
  // The folder row sits outside FServerPanel and so stays when the server fields are hidden. Being
  // a grid of its own, it copies the spacing here and gets its label width in Refresh to line up
  // with the rows above.
  FFolderRow = new QGridLayout;
  FFolderRow->setHorizontalSpacing(g->horizontalSpacing());
  FFolderLabel = PlainLabel("Folder", Page);
  FFolder = NamedEdit(Diff() ? "edOffsiteDiffFolder" : "edOffsiteFullFolder", Page);
  FBrowse = Named(new QPushButton("Browse", Page), Diff() ? "btOffsiteDiffFolder" : "btOffsiteFullFolder");
  FBrowse->setAutoDefault(false);
  FFolderRow->addWidget(FFolderLabel, 0, 0);
  FFolderRow->addWidget(FFolder, 0, 1);
  FFolderRow->addWidget(FBrowse, 0, 2);
  FFolderRow->setColumnStretch(1, 1);
  V->addLayout(FFolderRow);

  // Connected after the combos are filled, since the first addItem changes the current index and
  // would call Refresh on a half-built panel.
  for (QLineEdit* e : {FHostEdit, FPort, FUser, FKeyFile, FPass, FFingerprint, FFolder})
    connect(e, &QLineEdit::textChanged, this, [this] { FHost.Refresh(); });
  for (QComboBox* c : {FKind, FAuthType})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { FHost.Refresh(); });
  TWizardForm& form = FHost.Form();
  connect(FTest, &QPushButton::clicked, this, [this, &form] { form.Guard([this] { SFTPTestClick(); }); });
  connect(FBrowse, &QPushButton::clicked, this, [this, &form] { form.Guard([this] { StorageFolderClick(); }); });
  connect(FKeyFileOpen, &QPushButton::clicked, this, [this, &form] { form.Guard([this] { KeyFileClick(); }); });
}

void TOffsiteStoragePanel::Read(TStoragePanelState& P) const {
  P.Kind = FKind->currentIndex();
  P.Folder = S8(FFolder->text());
  P.Host = S8(FHostEdit->text());
  P.Port = S8(FPort->text());
  P.User = S8(FUser->text());
  P.AuthType = FAuthType->currentIndex();
  P.KeyFile = S8(FKeyFile->text());
  P.Pass = S8(FPass->text());
  P.Fingerprint = S8(FFingerprint->text());
}

// A setter that changes a value calls FHost.Refresh at once through the connected signals, while
// the fields after it still hold their old contents.
void TOffsiteStoragePanel::Write(const TStoragePanelState& P) {
  FKind->setCurrentIndex(P.Kind);
  FFolder->setText(Q(P.Folder));
  FHostEdit->setText(Q(P.Host));
  FPort->setText(Q(P.Port));
  FUser->setText(Q(P.User));
  FAuthType->setCurrentIndex(P.AuthType);
  FKeyFile->setText(Q(P.KeyFile));
  FPass->setText(Q(P.Pass));
  FFingerprint->setText(Q(P.Fingerprint));
}

void TOffsiteStoragePanel::Refresh(const TStoragePanelState& P, bool ServerShown) {
  FServerPanel->setVisible(ServerShown);
  for (QWidget* w : std::initializer_list<QWidget*>{FKeyFileLabel, FKeyFile, FKeyFileOpen})
    w->setVisible(KeyFileVisible(P));
  FPassLabel->setText(P.AuthType == atiPrivateKey ? "Private key Password" : "Password");
  FFolderLabel->setText(P.Kind == skiSFTPFolder ? "SFTP Folder" : "Folder");
  // Measured after the labels are shown or hidden and renamed, since "Private key Password" is
  // wider than "Password". Without the server fields, 0 lets the folder label take its own width.
  FFolderRow->setColumnMinimumWidth(0, ServerShown ? SFTPLabelColumnWidth(*FServerPanel) : 0);
}

void TOffsiteStoragePanel::KeyFileClick() {
  TUiPrompts& prompts = FHost.Form().Prompts();
  TFileDialogRequest r;
  r.Title = "Load Private Key";
  const QString current = FKeyFile->text();
  r.InitialDir = current.isEmpty() ? Q(ProgramPaths().ProgramFolder) : QFileInfo(current).absolutePath();
  r.FileName = current;
  r.Filters = {"PuTTY private key (*.ppk)", "All files (*)"};
  r.FilterIndex = 1;  // OpenSSH keys carry no extension
  const QString chosen = prompts.OpenFileName(r);
  if (chosen.isEmpty()) return;
  // Judged by the name alone and in any letter case, so KEY.PPK is turned down too, although the
  // first filter lists such files. The edit keeps its old path.
  if (chosen.endsWith(".ppk", Qt::CaseInsensitive)) {
    prompts.ShowError("PuTTY private keys (.ppk) are not read.\r\n\r\nConvert the key to the OpenSSH format, e.g. "
                      "puttygen key.ppk -O private-openssh -o key, and choose the converted file.");
    return;
  }
  FKeyFile->setText(chosen);
}

void TOffsiteStoragePanel::SFTPTestClick() {
  TUiPrompts& prompts = FHost.Form().Prompts();
  const std::string host = S8(FHostEdit->text());
  const std::string expected = S8(FFingerprint->text());
  // The key is judged before any secret leaves: the stored one goes on, any other is asked.
  TSFTPHostKeyCheck check = [&](const std::string& Type, const std::string& FingerPrint) {
    if (!expected.empty() && SameTextAscii(FingerPrint, expected)) return true;
    return prompts.TrustSftpHostKey(Q(host), Q(Type), Q(FingerPrint), !expected.empty());
  };
  std::string fingerprint, error;
  if (!TestSFTPConnection(host, S8(FPort->text()), S8(FUser->text()), S8(FPass->text()),
                          FAuthType->currentIndex() == atiPrivateKey, S8(FKeyFile->text()), check, fingerprint,
                          error)) {
    prompts.ShowError(Q("SFTP test failed.\r\n\r\n" + error));
    return;
  }
  // An empty or matching stored fingerprint ends in plain success; a different one gets the
  // warning, and the presented value replaces it below. A failed test has already returned and
  // leaves the edit alone.
  if (expected.empty() || SameTextAscii(expected, fingerprint))
    prompts.ShowInformation("SFTP test completed successfully");
  else
    prompts.ShowWarning("SFTP test completed successfully,\r\nbut server fingerprint has been changed");
  FFingerprint->setText(Q(fingerprint));
}

void TOffsiteStoragePanel::StorageFolderClick() {
  TWizardForm& form = FHost.Form();
  TUiPrompts& prompts = form.Prompts();
  if (FKind->currentIndex() != skiSFTPFolder) {
    form.BrowseFolder(FFolder, Diff() ? "Offsite Differential Backups Folder" : "Offsite Full Backups Folder");
    return;
  }
  const TSettingsState s = FHost.State();
  // The server fields come from L: the full panel's when this one is set to share them, else its
  // own. The folder edit read and written below stays this panel's.
  TOffsiteStoragePanel& L = FFull && SameAsFullVisible(s) && s.SFTPDiffSameAsFull ? *FFull : *this;
  const std::string host = S8(L.FHostEdit->text()), user = S8(L.FUser->text());
  const std::string expected = S8(L.FFingerprint->text());
  // With a stored fingerprint only that key is accepted; without one the user is asked.
  TSFTPHostKeyCheck check;
  if (expected.empty())
    check = [&](const std::string& Type, const std::string& FingerPrint) {
      return prompts.TrustSftpHostKey(Q(host), Q(Type), Q(FingerPrint), false);
    };
  // Declared before the dialog, which gets a raw pointer to it: locals are destroyed in reverse
  // order, so the connection outlives the dialog.
  std::unique_ptr<TVirtualIOSFTP> io;
  TFolderDlgForm dialog(prompts, &form);
  try {
    io = TVirtualIOSFTP::CreateEx(host, S8(L.FPort->text()), user, S8(L.FPass->text()),
                                  L.FAuthType->currentIndex() == atiPrivateKey, S8(L.FKeyFile->text()), expected, 10,
                                  3000, check);
    // Written as soon as the connection stands, so the accepted key's fingerprint is kept even
    // when the folder dialog is cancelled.
    if (expected.empty()) L.FFingerprint->setText(Q(io->CurrServerFingerPrint()));
    dialog.Init(host + " (" + user + ")", "/", S8(FFolder->text()), io.get());
  } catch (const std::exception& e) {
    // A failure in dialog.Init ends here too and shows the same text.
    prompts.ShowError(Q("SFTP browse folders failed.\r\n\r\nSFTP Connection Fail : " + std::string(e.what())));
    return;
  }
  if (prompts.ShowModal(dialog) == QDialog::Accepted) FFolder->setText(Q(dialog.GetSelection()));
}
