#include "wizards/WizardPage.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace {

bool CanTakeFocus(const QWidget* W, const QWidget* Page) {
  return W && W->isEnabled() && W->isVisibleTo(Page) && (W->focusPolicy() & Qt::TabFocus);
}

bool IsInput(const QWidget* W) {
  // Push and tool buttons act; they are not where a page's typing or choosing begins.
  if (const auto* b = qobject_cast<const QAbstractButton*>(W))
    return qobject_cast<const QCheckBox*>(b) || qobject_cast<const QRadioButton*>(b);
  if (const auto* e = qobject_cast<const QLineEdit*>(W)) return !e->isReadOnly();
  return true;
}

// The checked button of Radio's exclusive group (a button group, else its auto-exclusive
// siblings), or Radio itself.
QWidget* ChoiceOf(QRadioButton* Radio, const QWidget* Page) {
  if (Radio->isChecked()) return Radio;
  if (QButtonGroup* g = Radio->group()) {
    if (g->exclusive() && g->checkedButton() && CanTakeFocus(g->checkedButton(), Page)) return g->checkedButton();
    return Radio;
  }
  if (!Radio->autoExclusive() || !Radio->parentWidget()) return Radio;
  for (QRadioButton* r : Radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (r->autoExclusive() && !r->group() && r->isChecked() && CanTakeFocus(r, Page)) return r;
  return Radio;
}

}  // namespace

QWidget* ScrollablePage(QWidget* Page) {
  auto* area = new QScrollArea;
  area->setObjectName(Page->objectName() + QStringLiteral("Scroll"));
  area->setFrameShape(QFrame::NoFrame);
  area->setFocusPolicy(Qt::NoFocus);  // Tab goes through to the page's controls
  area->setBackgroundRole(QPalette::Window);
  area->viewport()->setBackgroundRole(QPalette::Window);
  area->setWidgetResizable(true);
  area->setWidget(Page);
  return area;
}

void KeepButtonsRoom(QWidget& Dialog, std::initializer_list<QWidget*> Buttons) {
  const QLayout* outer = Dialog.layout();
  if (!outer) return;
  const QMargins m = outer->contentsMargins();
  int width = m.left() + m.right();
  for (QWidget* b : Buttons) width += b->sizeHint().width() + std::max(0, outer->spacing());
  Dialog.setMinimumWidth(std::max(Dialog.minimumWidth(), width));
}

QWidget* FirstInputOf(QWidget* Page) {
  if (!Page) return nullptr;
  // The chain runs through the whole window: only the page's own widgets count.
  for (QWidget* w = Page->nextInFocusChain(); w && w != Page; w = w->nextInFocusChain()) {
    if (!Page->isAncestorOf(w) || !CanTakeFocus(w, Page) || !IsInput(w)) continue;
    if (w->focusProxy()) continue;  // reached through its proxy, which comes on its own
    if (auto* r = qobject_cast<QRadioButton*>(w)) return ChoiceOf(r, Page);
    return w;
  }
  return nullptr;
}

bool FocusFirstInput(QWidget* Page, QWidget* Preferred) {
  QWidget* target = Preferred && Page && CanTakeFocus(Preferred, Page) ? Preferred : FirstInputOf(Page);
  if (!target) return false;
  target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
  target->setFocus(Qt::TabFocusReason);
  return true;
}
