#pragma once
// The context menu of the settings wizard's folder edits ("pmMacroText"): "Insert Variable"
// (MnEditAddVariable) with the path variables of wizards/model/VariableMenu.h, then Undo, Cut,
// Copy, Paste, Delete and Select All. The menu is Form's child and deletes itself once closed.
// GUI thread only.
class QLineEdit;
class TWizardForm;

void AttachFolderEditMenu(QLineEdit* Edit, TWizardForm& Form);
