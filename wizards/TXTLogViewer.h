#pragma once
// The run-log viewer: the lines of one stored text run log in a one-column grid, message lines
// with a kind picture and aligned date, time and text, tab-separated blocks in shared columns;
// Copy puts lines on the clipboard, Save writes the text to a file chosen through the prompts.
//
// The caller owns both image lists: ImageListRes gives the Save (picture 1) and Copy (picture 21)
// buttons their pictures and gains their state pictures at the first viewer; ImageListMsg holds
// the message kinds (0 information, 1 error, 2 warning). Log lines are drawn as plain text.
// GUI thread only; no exception leaves a handler.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <string_view>

#include "controls/ImageList.h"
#include "foundation/TextLines.h"
#include "wizards/model/LogTabBlocks.h"

class QPainter;
class QPushButton;
class QTableView;
class TLogInfo;
class TLogGridModel;
class TStateImageButton;
class TUiPrompts;

class TTXTLogViewerForm : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSaveImage = 1;
  static constexpr int kCopyImage = 21;
  static constexpr int kColumnWidth = 5000;
  static constexpr int kRowHeight = 18;
  // The smallest size, widened so a message line keeps this many characters of its text.
  static constexpr int kMinimumWidth = 250, kMinimumHeight = 150, kMinimumTextChars = 12;

  TTXTLogViewerForm(TUiPrompts& Prompts, TCustomImageList* ImageListRes, QWidget* Parent = nullptr);
  ~TTXTLogViewerForm() override;

  // The lines (shared, not copied; null for none) and the message-kind pictures; sets the rows
  // and the tab blocks. Without lines the grid shows two empty rows and Copy and Save do nothing.
  void Init(std::shared_ptr<const TTextLines> AStringList, TCustomImageList* AImageListMsg);

  void btCopyClick();
  void btSaveClick();
  // True when S is a message line (and there are message pictures); drawn into Rect when
  // Canvas is given.
  bool DrawMessageLine(QPainter* Canvas, std::string_view S, const QRect& Rect) const;
  void DrawGridDrawCell(QPainter& Canvas, int ARow, const QRect& Rect) const;

  const TTextLines& Lines() const { return *FStringList; }
  const TTabBlocks& TabBlocks() const { return FTabs; }

 private:
  void FormCreate(TCustomImageList* ImageListRes);
  void ClearTabs();
  void CalculateTabs();
  void FitMinimumToColumns();
  void DrawTabText(const TTabInfo& Tab, QPainter& Canvas, std::string_view S, const QRect& Rect) const;
  // Rows Top and Bottom of the selection, -1 without one.
  void SelectedRows(int& Top, int& Bottom) const;

  TUiPrompts& FPrompts;
  QTableView* DrawGrid;
  TLogGridModel* FGridModel;
  QPushButton* btClose;
  TStateImageButton* btSave;
  TStateImageButton* btCopy;
  std::shared_ptr<const TTextLines> FStringList;  // never null
  TTabBlocks FTabs;
  QPointer<TCustomImageList> ImageListMsg;
};

// Shows the viewer over Lines modally through Prompts; the form's result.
int ShowTXTLogViewer(TUiPrompts& Prompts, TCustomImageList* ImageListRes, TCustomImageList* ImageListMsg,
                     std::shared_ptr<const TTextLines> Lines, QWidget* Parent = nullptr);
// The Logs tab's View: when Log is a valid run log whose lines load, shows them in the viewer;
// false (and nothing shown) otherwise.
bool ViewRunLog(TUiPrompts& Prompts, TCustomImageList* ImageListRes, TCustomImageList* ImageListMsg,
                const TLogInfo* Log, QWidget* Parent = nullptr);
