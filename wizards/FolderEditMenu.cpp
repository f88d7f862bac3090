/*
 * Gives a path field its own context menu, with variables to insert above the usual editing
 * commands. The menu is built anew for each request, so its entries and their enabled state fit
 * the field at that moment.
 */
#include "wizards/FolderEditMenu.h"

#include <QLineEdit>
#include <QMenu>

#include "foundation/PathVariables.h"
#include "wizards/WizardForm.h"
#include "wizards/model/VariableMenu.h"

namespace {

void ShowFolderEditMenu(QLineEdit* Edit, TWizardForm& Form, const QPoint& Pos) {
  auto* menu = new QMenu(&Form);
  menu->setObjectName("pmMacroText");
  // popup returns at once, so the menu frees itself on closing; otherwise each request would leave
  // one behind until Form is destroyed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QMenu* vars = menu->addMenu("Insert Variable");
  vars->setObjectName("MnEditAddVariable");
  for (const TVariableMenuItem& item : BuildVariableMenu(SystemPathVariableSources())) {
    // Copied into the action, since item is gone by the time the user clicks. Inserting replaces
    // selected text.
    const QString insert = Q(item.Insert);
    vars->addAction(Q(item.Caption), Edit, [Edit, insert] { Edit->insert(insert); });
  }
  menu->addSeparator();
  menu->addAction("Undo", Edit, &QLineEdit::undo)->setEnabled(Edit->isUndoAvailable());
  menu->addSeparator();
  const bool selected = Edit->hasSelectedText();
  menu->addAction("Cut", Edit, &QLineEdit::cut)->setEnabled(selected);
  menu->addAction("Copy", Edit, &QLineEdit::copy)->setEnabled(selected);
  menu->addAction("Paste", Edit, &QLineEdit::paste);
  menu->addAction("Delete", Edit, [Edit] { Edit->del(); })->setEnabled(selected);
  menu->addSeparator();
  menu->addAction("Select All", Edit, &QLineEdit::selectAll);
  menu->popup(Edit->mapToGlobal(Pos));
}

}  // namespace

void AttachFolderEditMenu(QLineEdit* Edit, TWizardForm& Form) {
  Edit->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Edit, &QLineEdit::customContextMenuRequested, &Form, [Edit, &Form](const QPoint& Pos) {
    // Building the menu may throw, and Guard keeps that inside the slot.
    Form.Guard([&] { ShowFolderEditMenu(Edit, Form, Pos); });
  });
}
