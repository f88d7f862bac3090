/*
 * Builds a wizard's frame, moves it between pages and decides when it may close. BuildTitleBand
 * creates the outer layout that BuildNotebook and BuildButtons add to, so it must run first;
 * ShowPageFrame and FocusPage work on what those three made. Clicks on Previous, Next and Finish
 * go through Guard to the derived wizard's handlers, while Cancel, Esc and closing the window are
 * held back by Busy(). The helpers at the top wrap a page for scrolling and pick the widget that
 * gets the keyboard.
 */
#include "wizards/WizardForm.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ElidedLabel.h"
#include "controls/ImageListResource.h"

namespace {

// isVisibleTo asks whether W would show once Page does, so the answer holds even before the window
// is on screen. StrongFocus passes because it contains the TabFocus bit; ClickFocus alone fails.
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
  // Without a button group, Qt keeps auto-exclusive radio buttons exclusive among the children of
  // one parent, so only those are searched. With A, B and C there and B checked, landing on A
  // yields B.
  for (QRadioButton* r : Radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
    if (r->autoExclusive() && !r->group() && r->isChecked() && CanTakeFocus(r, Page)) return r;
  return Radio;
}

// Null when the page holds no input.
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

QWidget* ScrollablePage(QWidget* Page) {
  // The area starts without a parent and the notebook takes it over in BuildNotebook; setWidget
  // below makes the area the owner of Page.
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

}  // namespace

TWizardForm::TWizardForm(TUiPrompts& Prompts, QWidget* Parent) : QDialog(Parent), FPrompts(Prompts) {}

TKPXImageListResource* TWizardForm::AddImageList(const char* Name, const std::vector<std::string>& Resources) {
  auto* images = Named(new TKPXImageListResource(this, 16, 16), Name);
  QStringList names;
  for (const std::string& r : Resources) names << Q(r);
  images->SetResourceList(names);
  images->Loaded();
  return images;
}

int TWizardForm::PageIndex() const { return FNotebook->currentIndex(); }

QHBoxLayout* TWizardForm::BuildTitleBand(int TitleStretch) {
  FOuter = new QVBoxLayout(this);
  auto* titlePanel = Named(new QWidget(this), "PanelTitle");
  auto* tl = new QHBoxLayout(titlePanel);
  FTitle = Named(new TElidedLabel({}, titlePanel), "LabelTitle");
  QFont f = FTitle->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.2);
  FTitle->setFont(f);
  tl->addWidget(FTitle, TitleStretch);
  FOuter->addWidget(titlePanel);
  return tl;
}

// A page's place in Pages becomes its notebook index, the number PageIndex returns and
// ShowPageFrame takes.
void TWizardForm::BuildNotebook(const std::vector<QWidget*>& Pages) {
  FNotebook = Named(new QStackedWidget(this), "Notebook");
  for (QWidget* page : Pages) FNotebook->addWidget(ScrollablePage(page));
  FOuter->addWidget(FNotebook, 1);
}

void TWizardForm::BuildButtons(const QString& FinishText) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  FPrev = Named(new QPushButton("< Previous", this), "btPrev");
  FNext = Named(new QPushButton("Next >", this), "btNext");
  FFinish = Named(new QPushButton(FinishText, this), "btFinish");
  FCancel = Named(new QPushButton("Cancel", this), "btCancel");
  for (QPushButton* b : {FPrev, FNext, FFinish, FCancel}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  FOuter->addLayout(buttons);
  connect(FPrev, &QPushButton::clicked, this, [this] { Guard([this] { PrevClick(); }); });
  connect(FNext, &QPushButton::clicked, this, [this] { Guard([this] { NextClick(); }); });
  connect(FFinish, &QPushButton::clicked, this, [this] { Guard([this] { FinishClick(); }); });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Showing a button on some pages only never widens the wizard.
  const QMargins m = FOuter->contentsMargins();
  // Adds one spacing per button, one more than the gaps between them, so the sum errs on the wide
  // side. Margins of 9 + 9, four 80-pixel buttons and a spacing of 6 give 18 + 4 * 86 = 362. A
  // negative spacing counts as 0.
  int width = m.left() + m.right();
  for (QPushButton* b : {FPrev, FNext, FFinish, FCancel})
    width += b->sizeHint().width() + std::max(0, FOuter->spacing());
  setMinimumWidth(std::max(minimumWidth(), width));
}

void TWizardForm::ShowPageFrame(int Page, bool PrevShown, bool NextShown, bool CancelShown, bool FinishShown) {
  FNotebook->setCurrentIndex(Page);
  FPrev->setVisible(PrevShown);
  FPrev->setEnabled(Page > 0);
  FNext->setVisible(NextShown);
  FNext->setEnabled(false);
  FCancel->setVisible(CancelShown);
  FFinish->setVisible(FinishShown);
  FFinish->setEnabled(FinishShown);
}

void TWizardForm::FocusPage(QWidget* Preferred) {
  // This is the page's scroll area, which serves as the page because the checks accept descendants
  // at any depth. Preferred skips the IsInput test, so it may even be a push button.
  QWidget* page = FNotebook->currentWidget();
  QWidget* target = Preferred && page && CanTakeFocus(Preferred, page) ? Preferred : FirstInputOf(page);
  if (!target) return;
  target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
  // The Tab reason makes a line edit select its text, so typing replaces it.
  target->setFocus(Qt::TabFocusReason);
}

void TWizardForm::BrowseFolder(QLineEdit* Edit, const QString& Title) {
  QString start = Edit->text();
  if (!start.isEmpty() && !start.endsWith('/')) start += '/';
  QString chosen = FPrompts.ChooseFolder(Title, start);
  if (chosen.isEmpty()) return;
  while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
  // A choice of "/data//" arrives here as "/data", while the root "/" stays whole because trimming
  // stops at one character.
  Edit->setText(chosen);
}

void TWizardForm::reject() {
  if (Busy()) return;
  QDialog::reject();
}

void TWizardForm::closeEvent(QCloseEvent* Event) {
  if (Busy()) {
    // A close event starts out accepted, so without ignore() the window would go away while the
    // worker still runs.
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TWizardForm::keyPressEvent(QKeyEvent* Event) {
  // Enter belongs to the fields and the grids, never to an implicit default button.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) return;
  // Other keys go on to QDialog, whose Esc handling calls reject() and so still asks Busy().
  QDialog::keyPressEvent(Event);
}
