#pragma once
// TWizardForm: what the settings and the restore wizard share. The frame: a title band
// (PanelTitle with the bold LabelTitle), the notebook of pages and the row of Previous, Next,
// Finish and Cancel; paging; the slot guard; folder browsing with the platform's folder
// chooser; and the refusal to close while a worker runs.
//
// Every page sits in a scroll area of its own: what it shows or hides, and texts it changes,
// never resize the wizard; where the wizard is smaller than a page needs, the page scrolls. The
// wizard keeps room in its width for every button of the row, also for those that show only on
// some pages.
//
// The keyboard on a page just shown goes to the page's first input (an edit, combo box, list,
// tree, grid, slider, check box or radio button; in a group of exclusive radio buttons its
// checked one) in the focus chain's order, skipping what is hidden, disabled, read-only or a
// push button. Focusing it also switches the window's focus marks on, which styles otherwise
// show only after a Tab: the user sees where typing goes.
//
// A wizard builds its frame in its constructor in this order, which is the focus chain's:
// BuildTitleBand, its pages, BuildNotebook, BuildButtons. Enter never presses a button of the
// row. GUI thread only; no exception leaves a slot or event handler.
#include <QDialog>
#include <string>
#include <vector>

#include "wizards/WidgetKit.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TKPXImageListResource;

class TWizardForm : public QDialog {
  Q_OBJECT
 public:
  int PageIndex() const;
  TUiPrompts& Prompts() const { return FPrompts; }
  // Runs a handler's body; an exception ends it with its text in an error box.
  template <class F>
  void Guard(F&& Body) {
    GuardWithPrompts(FPrompts, Body);
  }
  // The platform's folder chooser (through the prompts), titled Title and starting in Edit's
  // folder; a choice goes into Edit without trailing delimiter, a cancel changes nothing.
  void BrowseFolder(QLineEdit* Edit, const QString& Title);

  // Refused while Busy().
  void reject() override;

 protected:
  TWizardForm(TUiPrompts& Prompts, QWidget* Parent);

  // A 16 x 16 image list of the wizard, named Name, with the pictures Resources names.
  TKPXImageListResource* AddImageList(const char* Name, const std::vector<std::string>& Resources);
  // The title band; returns its layout, where a wizard adds what it shows beside the title.
  QHBoxLayout* BuildTitleBand(int TitleStretch = 0);
  // The notebook ("Notebook") of Pages, made parentless, each in its scroll area (named the
  // page's name + "Scroll").
  void BuildNotebook(const std::vector<QWidget*>& Pages);
  // The button row; Previous, Next and Finish run PrevClick, NextClick and FinishClick
  // guarded, Cancel rejects.
  void BuildButtons(const QString& FinishText);
  // The notebook on Page and the buttons as told: Previous enabled past page 0, Next disabled
  // until the page's rule enables it, Finish enabled where shown.
  void ShowPageFrame(int Page, bool PrevShown, bool NextShown, bool CancelShown, bool FinishShown);
  // The keyboard to the shown page: Preferred when it can take the focus, else the page's first
  // input.
  void FocusPage(QWidget* Preferred = nullptr);

  // A worker runs (a login, the disks being opened): Esc, Cancel and closing are refused.
  virtual bool Busy() const { return FWaiting; }
  virtual void NextClick() = 0;
  virtual void PrevClick() = 0;
  virtual void FinishClick() = 0;

  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

  TUiPrompts& FPrompts;
  bool FWaiting = false;
  QLabel* FTitle = nullptr;
  QStackedWidget* FNotebook = nullptr;
  QPushButton *FPrev = nullptr, *FNext = nullptr, *FFinish = nullptr, *FCancel = nullptr;

 private:
  QVBoxLayout* FOuter = nullptr;
};
