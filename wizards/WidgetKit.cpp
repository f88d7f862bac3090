#include "wizards/WidgetKit.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>

#include "controls/StyledLabels.h"

QLabel* PlainLabel(const QString& Text, QWidget* Parent, bool Wrap) {
  auto* l = new QLabel(Text, Parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(Wrap);
  return l;
}

QLineEdit* NamedEdit(const char* Name, QWidget* Parent, bool Masked) {
  auto* e = new QLineEdit(Parent);
  e->setObjectName(Name);
  if (Masked) e->setEchoMode(QLineEdit::Password);
  return e;
}

TMultiStyleText* Note(const QString& Styled, QWidget* Parent, int MinHeight) {
  auto* n = new TMultiStyleText(Parent);
  n->SetWordWrap(true);
  n->SetCaption(Styled);
  n->setMinimumHeight(MinHeight);
  return n;
}

QScrollArea* TreeBesideGrid(QSplitter* Split, QWidget* Tree, QWidget* Grid, int TreeStretch, int GridStretch) {
  // The grid joins the window's focus chain here, after the tree: Tab goes tree, then grid.
  auto* scroll = new QScrollArea(Split);
  scroll->setFocusPolicy(Qt::NoFocus);  // a stop of its own would show no mark and take no keys
  scroll->setWidget(Grid);
  scroll->setWidgetResizable(true);
  Split->addWidget(Tree);
  Split->addWidget(scroll);
  Split->setStretchFactor(0, TreeStretch);
  Split->setStretchFactor(1, GridStretch);
  return scroll;
}
