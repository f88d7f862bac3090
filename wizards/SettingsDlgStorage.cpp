// The settings wizard's storage handlers: the variable menu,
// the private-key choice, and SFTP Test and Browse with their host-key questions.
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "controls/UiPrompts.h"
#include "foundation/Exception.h"
#include "foundation/PathVariables.h"
#include "foundation/ProgramPaths.h"
#include "foundation/TextUtils.h"
#include "storage/vio/StorageIO.h"
#include "storage/vio/VirtualIOSFTP.h"
#include "wizards/FolderDlg.h"
#include "wizards/SettingsDlgControls.h"
#include "wizards/model/SettingsConfig.h"
#include "wizards/model/SettingsFlow.h"
#include "wizards/model/VariableMenu.h"

void TSettingsDlgForm::ShowVariableMenu(QLineEdit* Edit, const QPoint& Pos) {
  // The menu outlives this function: popup returns at once, and the menu deletes itself when it
  // closes.
  auto* menu = new QMenu(this);
  menu->setObjectName("pmMacroText");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QMenu* vars = menu->addMenu("Insert Variable");
  vars->setObjectName("MnEditAddVariable");
  for (const TVariableMenuItem& item : BuildVariableMenu(SystemPathVariableSources())) {
    const QString insert = Q(item.Insert);
    // The text is captured by value, since the loop's item is gone when the user picks an entry.
    // Inserting replaces any selected text. Edit is the context object, so the connection ends if
    // the edit is destroyed.
    vars->addAction(Q(item.Caption), Edit, [Edit, insert] { Edit->insert(insert); });
  }
  menu->addSeparator();
  menu->addAction("Undo", Edit, &QLineEdit::undo)->setEnabled(Edit->isUndoAvailable());
  menu->addSeparator();
  const bool selected = Edit->hasSelectedText();
  menu->addAction("Cut", Edit, &QLineEdit::cut)->setEnabled(selected);
  menu->addAction("Copy", Edit, &QLineEdit::copy)->setEnabled(selected);
  menu->addAction("Paste", Edit, &QLineEdit::paste);
  // Without a selection del() would remove the character after the cursor, so the entry is enabled
  // only when text is selected.
  menu->addAction("Delete", Edit, [Edit] { Edit->del(); })->setEnabled(selected);
  menu->addSeparator();
  menu->addAction("Select All", Edit, &QLineEdit::selectAll);
  menu->popup(Edit->mapToGlobal(Pos));
}

void TSettingsDlgForm::KeyFileClick(bool Diff) {
  TStorageControls& C = Diff ? *FDiffSt : *FFullSt;
  TFileDialogRequest r;
  r.Title = "Load Private Key";
  const QString current = C.KeyFile->text();
  // The file dialog opens in the folder of the current key, or in the program folder while the
  // edit is empty.
  r.InitialDir = current.isEmpty() ? Q(ProgramPaths().ProgramFolder) : QFileInfo(current).absolutePath();
  r.FileName = current;
  r.Filters = {"PuTTY private key (*.ppk)", "All files (*)"};
  r.FilterIndex = 1;  // OpenSSH keys carry no extension
  const QString chosen = FPrompts.OpenFileName(r);
  if (chosen.isEmpty()) return;
  // The test goes by the ending of the name in either case, so KEY.PPK is refused too. The edit
  // keeps its previous path.
  if (chosen.endsWith(".ppk", Qt::CaseInsensitive)) {
    FPrompts.ShowError("PuTTY private keys (.ppk) are not read.\r\n\r\nConvert the key to the OpenSSH format, e.g. "
                       "puttygen key.ppk -O private-openssh -o key, and choose the converted file.");
    return;
  }
  C.KeyFile->setText(chosen);
}

void TSettingsDlgForm::SFTPTestClick(bool Diff) {
  TStorageControls& C = Diff ? *FDiffSt : *FFullSt;
  const std::string host = S8(C.Host->text());
  const std::string expected = S8(C.Fingerprint->text());
  // The key is judged before any secret leaves: the stored one goes on, any other is asked.
  TSFTPHostKeyCheck check = [&](const std::string& Type, const std::string& FingerPrint) {
    if (!expected.empty() && SameTextAscii(FingerPrint, expected)) return true;
    // The last argument tells the prompt whether a different fingerprint was already stored (true)
    // or none was (false). Answering No fails the check.
    return FPrompts.TrustSftpHostKey(Q(host), Q(Type), Q(FingerPrint), !expected.empty());
  };
  std::string fingerprint, error;
  if (!TestSFTPConnection(host, S8(C.Port->text()), S8(C.User->text()), S8(C.Pass->text()),
                          C.AuthType->currentIndex() == atiPrivateKey, S8(C.KeyFile->text()), check, fingerprint,
                          error)) {
    FPrompts.ShowError(Q("SFTP test failed.\r\n\r\n" + error));
    return;
  }
  // A warning appears when a fingerprint was stored and the server showed another one that the
  // user accepted in the check. With nothing stored, or with a match, the plain success message is
  // shown.
  if (expected.empty() || SameTextAscii(expected, fingerprint))
    FPrompts.ShowInformation("SFTP test completed successfully");
  else
    FPrompts.ShowWarning("SFTP test completed successfully,\r\nbut server fingerprint has been changed");
  // The accepted fingerprint replaces the stored one, so the next test compares with this key. A
  // failed test returns earlier and leaves the edit alone.
  C.Fingerprint->setText(Q(fingerprint));
}

void TSettingsDlgForm::StorageFolderClick(bool Diff) {
  TStorageControls& C = Diff ? *FDiffSt : *FFullSt;
  // Any kind other than an SFTP folder is browsed without a connection.
  if (C.Kind->currentIndex() != skiSFTPFolder) {
    BrowseFolder(C.Folder, Diff ? "Offsite Differential Backups Folder" : "Offsite Full Backups Folder");
    return;
  }
  const TSettingsState s = State();
  // L supplies the login and C the folder. When the differential storage shares the full one's
  // settings, host, user, key and fingerprint come from the full panel, while the chosen path
  // still goes into the differential panel. The visibility test keeps a checked but hidden box
  // from counting.
  TStorageControls& L = Diff && SameAsFullVisible(s) && s.SFTPDiffSameAsFull ? *FFullSt : C;
  const std::string host = S8(L.Host->text()), user = S8(L.User->text());
  const std::string expected = S8(L.Fingerprint->text());
  // With a stored fingerprint only that key is accepted; without one the user is asked.
  TSFTPHostKeyCheck check;
  if (expected.empty())
    check = [&](const std::string& Type, const std::string& FingerPrint) {
      return FPrompts.TrustSftpHostKey(Q(host), Q(Type), Q(FingerPrint), false);
    };
  // Declared before the dialog so that it is destroyed after it: the dialog is given a plain
  // pointer to this connection.
  std::unique_ptr<TVirtualIOSFTP> io;
  TFolderDlgForm dialog(FPrompts, this);
  try {
    io = TVirtualIOSFTP::CreateEx(host, S8(L.Port->text()), user, S8(L.Pass->text()),
                                  L.AuthType->currentIndex() == atiPrivateKey, S8(L.KeyFile->text()), expected, 10, 3000,
                                  check);
    // Stored as soon as the connection stands, before the folder dialog is filled. If Init then
    // throws, the accepted key is still remembered and the next attempt need not ask.
    if (expected.empty()) L.Fingerprint->setText(Q(io->CurrServerFingerPrint()));
    dialog.Init(host + " (" + user + ")", "/", S8(C.Folder->text()), io.get());
  } catch (const std::exception& e) {
    FPrompts.ShowError(Q("SFTP browse folders failed.\r\n\r\nSFTP Connection Fail : " + std::string(e.what())));
    return;
  }
  // Cancel leaves the folder edit as it was.
  if (FPrompts.ShowModal(dialog) == QDialog::Accepted) C.Folder->setText(Q(dialog.GetSelection()));
}
