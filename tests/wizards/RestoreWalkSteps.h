#pragma once
// Steps of the restore wizard walks that the wizard and window tests share: Next with its
// checks, controls by name, the host's login with its certificate question, and a datastore
// chosen by a click on its radio button. Header only: the window tests walk the wizard too.
// Failures are QtTest failures; callers stop on QTest::currentTestFailed().
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <string>

#include "tests/support/TestHost.h"
#include "tests/support/qt/NamedControl.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "wizards/RestoreDlg.h"
#include "wizards/StorageGridView.h"
#include "wizards/model/RestoreWizardState.h"

namespace restorewalk {

// The walk's name for the shared finder.
template <class W>
W* Find(QWidget& AForm, const char* AName) {
  return Named<W>(AForm, AName);
}

// The wizard over AFolder (restoring to a host or converting) on the screen; false when it never
// showed.
inline bool ShowOver(TRestoreDlgForm& AForm, const std::string& AFolder, bool ARestoreToESX) {
  AForm.Init(AFolder, ARestoreToESX);
  AForm.show();
  return QTest::qWaitForWindowExposed(&AForm);
}

inline void Next(TRestoreDlgForm& AForm) {
  QVERIFY(AForm.NextButton()->isVisible());
  QVERIFY(AForm.NextButton()->isEnabled());
  QTest::mouseClick(AForm.NextButton(), Qt::LeftButton);
}

// The row of AGrid whose radio button offers datastore ADatastore (any datastore when empty);
// -1 when none does.
inline int DatastoreRow(const TStorageGridView& AGrid, const std::string& ADatastore) {
  for (int r = 0; r < int(AGrid.Rows().size()); ++r)
    if (AGrid.Rows()[r].Button == bbsRadioNormal &&
        (ADatastore.empty() || AGrid.Rows()[r].Text.rfind(ADatastore + "\t", 0) == 0))
      return r;
  return -1;
}

// Clicks the radio button of row ARow as a user does.
inline void ClickDatastoreRow(TStorageGridView& AGrid, int ARow) {
  AGrid.update();
  QCoreApplication::processEvents();
  const QPoint at = AGrid.BoxRect(ARow).center();
  QTest::mousePress(&AGrid, Qt::LeftButton, {}, at);
  QTest::mouseRelease(&AGrid, Qt::LeftButton, {}, at);
  QVERIFY(AGrid.Rows()[ARow].Checked);
}

// Page 2 to page 3: the host's address (AAddr, or its own) and login; unless the wizard knows
// the host's pin (AAsked false), the certificate question shows the host's thumbprint and is
// answered Yes.
inline void LoginToHost(TRestoreDlgForm& AForm, TScriptedUiPrompts& APrompts, const TTestHost& AHost,
                        bool AAsked = true, const std::string& AAddr = "") {
  QCOMPARE(AForm.PageIndex(), int(rpESXLogin));
  Find<QComboBox>(AForm, "cbAddr")->setEditText(QString::fromStdString(AAddr.empty() ? AHost.HostPort() : AAddr));
  Find<QLineEdit>(AForm, "edUserName")->setText(QString::fromStdString(AHost.User()));
  Find<QLineEdit>(AForm, "edPassword")->setText(QString::fromStdString(AHost.Password()));
  if (AAsked)
    APrompts.ExpectMessage(TPromptKind::TrustCertificate, TPromptAnswer::Yes,
                           QString::fromStdString(AHost.Thumbprint()));
  Next(AForm);
  QCOMPARE(APrompts.Pending(), 0);
  QCOMPARE(AForm.PageIndex(), int(rpResourcePool));
}

// Page 3: the first pool whose grid offers ADatastore (any when empty), that datastore clicked.
inline void ChoosePoolAndDatastore(TRestoreDlgForm& AForm, const std::string& ADatastore) {
  auto* tree = Find<QTreeWidget>(AForm, "RPTreeView");
  auto* grid = Find<TStorageGridView>(AForm, "dgRPInfo");
  int row = -1;
  for (QTreeWidgetItemIterator it(tree); *it && row < 0; ++it) {
    tree->setCurrentItem(*it);
    row = DatastoreRow(*grid, ADatastore);
  }
  QVERIFY2(row >= 0, ADatastore.c_str());
  ClickDatastoreRow(*grid, row);
  QVERIFY(AForm.NextButton()->isEnabled());
}

}  // namespace restorewalk
