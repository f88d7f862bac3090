#pragma once
// The small helpers every wizard file makes its widgets with: text between std::string (UTF-8)
// and QString, naming a widget, a plain-text label and a named edit, a styled note, a tree
// beside its grid, and the slot guard. GUI thread only. Nothing here throws but what Qt's
// allocations throw; GuardWithPrompts keeps every exception inside the slot it guards.
#include <QString>
#include <exception>
#include <string>

#include "controls/UiPrompts.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QWidget;
class TMultiStyleText;

inline QString Q(const std::string& S) { return QString::fromStdString(S); }
inline std::string S8(const QString& S) { return S.toStdString(); }

template <class W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

// Text from hosts and files never turns into rich text.
QLabel* PlainLabel(const QString& Text, QWidget* Parent, bool Wrap = false);
QLineEdit* NamedEdit(const char* Name, QWidget* Parent, bool Masked = false);
// A word-wrapped styled text (controls/StyledLabels.h) at least MinHeight pixels high.
TMultiStyleText* Note(const QString& Styled, QWidget* Parent, int MinHeight = 48);

// A page's tree beside its grid: Split holds Tree (made with Split as its parent) and, to its
// right, Grid in a resizable scroll area, which is returned; the two share the width
// TreeStretch : GridStretch.
QScrollArea* TreeBesideGrid(QSplitter* Split, QWidget* Tree, QWidget* Grid, int TreeStretch, int GridStretch);

// Runs a slot's body so that no exception leaves the slot: what it throws is shown as an error.
template <class F>
void GuardWithPrompts(TUiPrompts& Prompts, F&& Body) {
  try {
    Body();
  } catch (const std::exception& e) {
    Prompts.ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    Prompts.ShowError(QStringLiteral("Unknown error"));
  }
}
