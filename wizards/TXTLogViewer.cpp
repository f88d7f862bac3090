/*
 * Shows a text log in a table whose model knows just the number of rows, while the delegate has
 * the form draw each row from FStringList. Init stores the pictures and lines, sizes the grid and
 * then works out the tab blocks; the constructor already runs it once with nothing, so the other
 * methods can rely on a list being there. A row is drawn as part of a tab block if it has one,
 * else as a message line, else as plain text. Copy and Save take their text from the same lines,
 * not from what is drawn.
 */
#include "wizards/TXTLogViewer.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>

#include "controls/ImageList.h"
#include "controls/UiPrompts.h"
#include "foundation/Compare.h"
#include "foundation/FileSave.h"
#include "foundation/ProgramPaths.h"
#include "foundation/RunLogInfo.h"
#include "foundation/TextEscape.h"
#include "wizards/ButtonStateImages.h"
#include "wizards/StateImageButton.h"
#include "wizards/model/LogMessageLine.h"
#include "wizards/model/LogRowLayout.h"
#include "wizards/model/LogViewerText.h"

// Rows only: the delegate draws them from the form's lines.
class TLogGridModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  // The reset makes the view ask for the row count again and drops its selection and current cell,
  // which is why Init sets the current index afterwards.
  void SetRowCount(int Count) {
    beginResetModel();
    FRows = Count;
    endResetModel();
  }
  int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : FRows; }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex&, int) const override { return {}; }

 private:
  int FRows = 2;
};

namespace {

// The grid's current row while it has the keyboard, framed as the style frames a focused item.
void DrawFocus(QPainter& P, const QStyleOptionViewItem& O) {
  QStyleOptionFocusRect F;
  // Copies just the common base part (rectangle, state, palette and so on), so F keeps its own
  // type and version as a focus rectangle option.
  F.QStyleOption::operator=(O);
  F.backgroundColor = O.palette.color(O.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Base);
  QStyle* Style = O.widget ? O.widget->style() : QApplication::style();
  Style->drawPrimitive(QStyle::PE_FrameFocusRect, &F, &P, O.widget);
}

class TLogRowDelegate : public QStyledItemDelegate {
 public:
  // The delegate belongs to the grid, and the grid to the form, so the form outlives the painting
  // done through this reference.
  TLogRowDelegate(const TTXTLogViewerForm& Form, QObject* Parent) : QStyledItemDelegate(Parent), FForm(Form) {}

  void paint(QPainter* P, const QStyleOptionViewItem& O, const QModelIndex& I) const override {
    // Save and restore stand outside the try block, so the painter's state stays balanced even
    // when drawing a row throws.
    P->save();
    try {
      const bool Selected = O.state & QStyle::State_Selected;
      P->fillRect(O.rect, Selected ? O.palette.highlight() : O.palette.base());
      P->setPen(Selected ? O.palette.highlightedText().color() : O.palette.text().color());
      P->setFont(O.font);
      // Long text and columns placed past the edge must not spill over the neighbouring cells.
      P->setClipRect(O.rect);
      FForm.DrawGridDrawCell(*P, I.row(), O.rect);
      if (O.state & QStyle::State_HasFocus) DrawFocus(*P, O);
    } catch (...) {
      // a row that cannot be drawn stays empty
    }
    P->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {TTXTLogViewerForm::kColumnWidth, TTXTLogViewerForm::kRowHeight};
  }

 private:
  const TTXTLogViewerForm& FForm;
};

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

QString Text(std::string_view S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }

// Qt adds up a text's advance in 26.6 fixed point, which wraps past about 33 million pixels: a
// long text is measured in pieces (never splitting a surrogate pair), the sum held at INT_MAX.
int TextWidth(const QFontMetrics& Metrics, const QString& S) {
  constexpr qsizetype kPiece = 65536;
  if (S.size() <= kPiece) return Metrics.horizontalAdvance(S);
  std::int64_t Sum = 0;
  for (qsizetype i = 0; i < S.size();) {
    qsizetype n = std::min(kPiece, S.size() - i);
    // When units 65535 and 65536 form one pair, the first piece ends after 65535 units and the
    // next starts with the whole pair. This can happen just for a full piece, so n stays far above
    // zero and the loop moves on.
    if (i + n < S.size() && S[i + n - 1].isHighSurrogate()) --n;
    Sum += Metrics.horizontalAdvance(S.mid(i, n));
    i += n;
  }
  return ClampToInt(Sum);
}

// Wide enough for its picture and caption, and no narrower than the form's usual 75 pixels.
void SizeButton(QPushButton& B) {
  // A 70 pixel caption with a 16 pixel picture gives 70 + 20 + 16 = 106 pixels; a 30 pixel caption
  // without one gives 46 and is raised to 75.
  const int Content = B.fontMetrics().horizontalAdvance(B.text()) + (B.icon().isNull() ? 0 : B.iconSize().width() + 4);
  B.setFixedWidth(std::max(75, Content + 16));
}

// Catches what a handler would let escape into Qt's event loop.
template <class F>
void Guarded(F&& Handler) {
  try {
    Handler();
  } catch (...) {
  }
}

}  // namespace

TTXTLogViewerForm::TTXTLogViewerForm(TUiPrompts& Prompts, TCustomImageList* ImageListRes, QWidget* Parent)
    : QDialog(Parent), FPrompts(Prompts) {
  setObjectName(QStringLiteral("TXTLogViewerForm"));
  setWindowTitle(QStringLiteral("Log Viewer"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  DrawGrid = new QTableView(this);
  DrawGrid->setObjectName(QStringLiteral("DrawGrid"));
  FGridModel = new TLogGridModel(DrawGrid);
  DrawGrid->setModel(FGridModel);
  DrawGrid->setItemDelegate(new TLogRowDelegate(*this, DrawGrid));
  DrawGrid->horizontalHeader()->hide();
  DrawGrid->verticalHeader()->hide();
  DrawGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  DrawGrid->horizontalHeader()->setMinimumSectionSize(1);
  DrawGrid->setColumnWidth(0, kColumnWidth);
  DrawGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The style's own minimum could otherwise hold the rows taller than kRowHeight.
  DrawGrid->verticalHeader()->setMinimumSectionSize(1);
  DrawGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  DrawGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // A selection without gaps is what lets SelectedRows describe it by its first and last row
  // alone.
  DrawGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Scrolling by whole items could not move about within the single 5000 pixel column.
  DrawGrid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  DrawGrid->setShowGrid(false);
  DrawGrid->setWordWrap(false);
  // Tab moves on to the buttons instead of from cell to cell.
  DrawGrid->setTabKeyNavigation(false);
  DrawGrid->setFont(QFont(QStringLiteral("Calibri"), 10));

  btClose = new QPushButton(QStringLiteral("Close"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  btSave = new TStateImageButton(QStringLiteral("Save"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btCopy = new TStateImageButton(QStringLiteral("Copy"), this);
  btCopy->setObjectName(QStringLiteral("btCopy"));
  // SizeButton reads the icon, so the pictures are handed over before the widths are set.
  btSave->SetImages(ImageListRes, kSaveImage);
  btCopy->SetImages(ImageListRes, kCopyImage);
  for (QPushButton* B : {btClose, static_cast<QPushButton*>(btSave), static_cast<QPushButton*>(btCopy)}) {
    B->setAutoDefault(false);  // Enter in the grid presses nothing
    SizeButton(*B);
  }
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(btSave, &QPushButton::clicked, this, [this] { Guarded([this] { btSaveClick(); }); });
  connect(btCopy, &QPushButton::clicked, this, [this] { Guarded([this] { btCopyClick(); }); });

  auto* Buttons = new QHBoxLayout;
  Buttons->setSpacing(6);
  Buttons->addWidget(btSave);
  Buttons->addWidget(btCopy);
  Buttons->addStretch(1);
  Buttons->addWidget(btClose);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(6, 6, 6, 6);
  Layout->setSpacing(6);
  Layout->addWidget(DrawGrid, 1);
  Layout->addLayout(Buttons);

  resize(760, 480);
  // Centres the window in the area the desktop leaves free; without a screen it keeps its default
  // place.
  if (const QScreen* S = Parent ? Parent->screen() : QGuiApplication::primaryScreen()) {
    QRect R = frameGeometry();
    R.moveCenter(S->availableGeometry().center());
    move(R.topLeft());
  }
  FormCreate(ImageListRes);
  // Gives FStringList an empty list, so painting or a button click before the caller's own Init
  // finds valid data.
  Init(nullptr, nullptr);
}

TTXTLogViewerForm::~TTXTLogViewerForm() { ClearTabs(); }

void TTXTLogViewerForm::FormCreate(TCustomImageList* ImageListRes) { SetupButtonStateImages(this, ImageListRes); }

void TTXTLogViewerForm::Init(std::shared_ptr<const TTextLines> AStringList, TCustomImageList* AImageListMsg) {
  ImageListMsg = AImageListMsg;
  // A null list is replaced by an empty one here, so the other methods dereference FStringList
  // without a check.
  FStringList = AStringList ? std::move(AStringList) : std::make_shared<const TTextLines>();
  FGridModel->SetRowCount(LogGridRowCount(FStringList->size(), kRowHeight));
  // NoUpdate makes the first row current for the keyboard without selecting it, so a freshly
  // opened log has no selection.
  DrawGrid->selectionModel()->setCurrentIndex(FGridModel->index(0, 0), QItemSelectionModel::NoUpdate);
  // Needs the new lines and ImageListMsg in place: without message pictures DrawMessageLine takes
  // no line for a message line, which changes what the block search is told.
  CalculateTabs();
  FitMinimumToColumns();
}

void TTXTLogViewerForm::FitMinimumToColumns() {
  // At its smallest the viewer still shows a message line's date, time and the start of its
  // text, beside the grid's frame and scroll bar.
  const QFontMetrics Metrics(DrawGrid->font());
  const int ImageWidth = ImageListMsg ? ImageListMsg->Width() : 16;
  // The row is laid out 1 << 20 = 1048576 pixels wide, far beyond a window's width, so a lack of
  // room does not shift the result. The zeros stand for a typical date and time.
  const TMessageLineLayout L = LayoutMessageLine(0, 1 << 20, ImageWidth, Metrics.horizontalAdvance(QStringLiteral("0000.00.00")),
                                                 Metrics.horizontalAdvance(QStringLiteral("00:00:00")));
  const int TextLeft = L.Parts.size() == 3 ? L.Parts[2].Left : 0;
  const int Grid = TLogCellMargins::Left + TextLeft + Metrics.horizontalAdvance(QString(kMinimumTextChars, QLatin1Char('x'))) +
                   TLogCellMargins::Right + 2 * DrawGrid->frameWidth() + DrawGrid->verticalScrollBar()->sizeHint().width();
  const QMargins M = layout()->contentsMargins();
  // The margins are 6 pixels on each side, so a Grid of 300 gives a minimum width of 312, while
  // 200 gives 212 and the fixed 250 wins.
  setMinimumSize(std::max(kMinimumWidth, Grid + M.left() + M.right()), kMinimumHeight);
}

void TTXTLogViewerForm::ClearTabs() { FTabs = {}; }

void TTXTLogViewerForm::CalculateTabs() {
  ClearTabs();
  if (FStringList->empty()) return;
  const QFontMetrics Metrics(DrawGrid->font());
  // Past the measured texts, a column is as wide as its characters would be at the font's widest.
  const std::int64_t Widest = Metrics.maxWidth();
  // The first callback passes no canvas, so DrawMessageLine just tells whether a line is a message
  // line. The second measures a text exactly, and the third gives the cheaper estimate. Metrics
  // uses the grid's font, the one the delegate paints with, so the measured columns fit the drawn
  // text.
  FTabs = ::CalculateTabs(
      *FStringList, [this](std::string_view S) { return DrawMessageLine(nullptr, S, {}); },
      [&Metrics](std::string_view S) { return TextWidth(Metrics, Text(S)); },
      [Widest](std::string_view S) {
        // Counts the bytes that do not continue a UTF-8 character: the two bytes C3 A9 of one
        // accented letter count once, since A9 & C0 is 80.
        const auto Chars = std::count_if(S.begin(), S.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // Widest is 64 bits wide so that the product cannot wrap: 200 million characters at 20
        // pixels are 4000000000, past what an int holds, and are clamped.
        return ClampToInt(Chars * Widest);
      });
}

bool TTXTLogViewerForm::DrawMessageLine(QPainter* Canvas, std::string_view S, const QRect& Rect) const {
  if (!ImageListMsg) return false;
  TLogMessageLine Line;
  if (!ParseLogMessageLine(S, Line)) return false;
  // Without a canvas the caller wants just the answer, so the text conversion and layout are
  // skipped.
  if (!Canvas) return true;
  const QFontMetrics Metrics = Canvas->fontMetrics();
  const QString Date = Text(Line.Date), Time = Text(Line.Time), Message = Text(Line.Text);
  const int ImageWidth = ImageListMsg->Width();
  const TMessageLineLayout L = LayoutMessageLine(Rect.left(), Rect.left() + Rect.width(), ImageWidth,
                                                 Metrics.horizontalAdvance(Date), Metrics.horizontalAdvance(Time));
  // A picture number past the end of the list leaves the picture out, while the text is still
  // drawn. The picture is centred by height: 16 pixels in a rectangle of 18 start 1 pixel down.
  if (Line.Image < ImageListMsg->Count())
    ImageListMsg->Draw(*Canvas, L.ImageX, Rect.top() + (Rect.height() - ImageListMsg->Height()) / 2, Line.Image);
  // The order has to match the parts LayoutMessageLine returns, and it may return no more than
  // these three. FitMinimumToColumns likewise takes part 2 as the message text.
  const QString* Parts[] = {&Date, &Time, &Message};
  for (std::size_t i = 0; i < L.Parts.size(); ++i)
    Canvas->drawText(QRect(L.Parts[i].Left, Rect.top(), L.Parts[i].Right - L.Parts[i].Left, Rect.height()),
                     kTextFlags, *Parts[i]);
  return true;
}

void TTXTLogViewerForm::DrawTabText(const TTabInfo& Tab, QPainter& Canvas, std::string_view S,
                                    const QRect& Rect) const {
  // Columns is given the left edge of Rect, so its positions are used as canvas coordinates
  // without a further offset.
  for (const TTabInfo::TColumn& C : Tab.Columns(S, Rect.left()))
    Canvas.drawText(QRect(C.Left, Rect.top(), C.Right - C.Left, Rect.height()), kTextFlags, Text(C.Text));
}

void TTXTLogViewerForm::DrawGridDrawCell(QPainter& Canvas, int ARow, const QRect& Rect) const {
  // The grid can have more rows than the log has lines, as with an empty log, and such rows stay
  // blank.
  if (ARow < 0 || static_cast<std::size_t>(ARow) >= FStringList->size()) return;
  const std::string_view S = (*FStringList)[static_cast<std::size_t>(ARow)];
  if (S.empty()) return;
  const QRect R = Rect.adjusted(TLogCellMargins::Left, TLogCellMargins::Top, -TLogCellMargins::Right,
                                -TLogCellMargins::Bottom);
  // The tab block comes first, so its rows keep their shared columns. DrawMessageLine draws
  // nothing when it returns false, which leaves the cell free for the plain text; tabs outside a
  // block are expanded there.
  if (const TTabInfo* Tab = FTabs.Of(static_cast<std::size_t>(ARow))) DrawTabText(*Tab, Canvas, S, R);
  else if (!DrawMessageLine(&Canvas, S, R)) Canvas.drawText(R, kTextFlags | Qt::TextExpandTabs, Text(S));
}

void TTXTLogViewerForm::SelectedRows(int& Top, int& Bottom) const {
  Top = Bottom = -1;
  // The indexes come in no promised order, so both ends are searched for: rows 5, 3 and 4 give Top
  // 3 and Bottom 5. Top needs the test for a negative value, because a plain minimum would stay at
  // -1.
  for (const QModelIndex& I : DrawGrid->selectionModel()->selectedIndexes()) {
    Top = Top < 0 ? I.row() : std::min(Top, I.row());
    Bottom = std::max(Bottom, I.row());
  }
}

void TTXTLogViewerForm::btCopyClick() {
  if (FStringList->empty()) return;
  int Top, Bottom;
  SelectedRows(Top, Bottom);
  // Without a selection both rows are -1, and LogCopyText settles what that means.
  QGuiApplication::clipboard()->setText(Text(LogCopyText(*FStringList, Top, Bottom)));
}

void TTXTLogViewerForm::btSaveClick() {
  if (FStringList->empty()) return;
  TFileDialogRequest Request;
  Request.Title = QStringLiteral("Save Log To File");
  Request.InitialDir = QString::fromStdString(ProgramPaths().ProgramFolder);
  Request.Filters = {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All files (*)")};
  Request.DefaultSuffix = QStringLiteral("txt");
  Request.ConfirmOverwrite = true;
  const QString FileName = FPrompts.SaveFileName(Request);
  // An empty name means that no file was chosen, so nothing is written or reported.
  if (FileName.isEmpty()) return;
  const std::string Path = FileName.toStdString();
  std::string Error;
  // Writes the whole log whatever is selected. The early return for an empty log keeps the last
  // row's index from becoming -1.
  if (SaveAnsiStrToFile(Path, LogLinesText(*FStringList, 0, static_cast<int>(FStringList->size()) - 1), Error)) return;
  // Pairs of carriage return and line feed become the single line feed that Qt uses as a line
  // break.
  FPrompts.ShowError(QString::fromStdString(FormatEsc("Error during saving log to file\\n\"%s\"", Path.c_str()))
                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

int ShowTXTLogViewer(TUiPrompts& Prompts, TCustomImageList* ImageListRes, TCustomImageList* ImageListMsg,
                     std::shared_ptr<const TTextLines> Lines, QWidget* Parent) {
  // The form lives on the stack, so ShowModal must not return before the dialog is finished. Init
  // replaces the empty list set by the constructor.
  TTXTLogViewerForm Form(Prompts, ImageListRes, Parent);
  Form.Init(std::move(Lines), ImageListMsg);
  return Prompts.ShowModal(Form);
}

bool ViewRunLog(TUiPrompts& Prompts, TCustomImageList* ImageListRes, TCustomImageList* ImageListMsg,
                const TLogInfo* Log, QWidget* Parent) {
  if (!Log || !Log->DataValid) return false;
  // Filled while still writable; the viewer then shares it as a list of constant lines.
  auto Lines = std::make_shared<TTextLines>();
  if (!Log->LoadLogData(*Lines)) return false;
  // The dialog's result is dropped: true tells the caller that the log was shown, not how the
  // viewer was closed.
  ShowTXTLogViewer(Prompts, ImageListRes, ImageListMsg, std::move(Lines), Parent);
  return true;
}
