// The run-log viewer over a run log written and read back by the program's own run-log code:
// message pictures and columns, literal text, Copy, Save with its failures, the buttons' state
// pictures and the viewer's screenshots.
#include <QClipboard>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "controls/ImageListResource.h"
#include "foundation/ProgramPaths.h"
#include "foundation/RunLogInfo.h"
#include "foundation/RunLogText.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/qt/QtTestMain.h"
#include "tests/support/qt/ScriptedUiPrompts.h"
#include "tests/wizards/WindowImageLists.h"
#include "wizards/StateImageButton.h"
#include "wizards/TXTLogViewer.h"
#include "wizards/model/LogMessageLine.h"
#include "wizards/model/LogRowLayout.h"

namespace {

const QString Suite = QStringLiteral("log_viewer");
const QString FormClass = QStringLiteral("TTXTLogViewerForm");
// Holds what a rich-text label would format and what Qt can read as a mnemonic mark, so only
// literal drawing keeps it whole.
const std::string Tagged = "Tagged <b>bold</b> & more";

// Last is included, and a range past the end stops at the last line. Each line gets its CRLF, the
// final one too, which is the form both Copy and Save are compared with.
std::string JoinCRLF(const TTextLines& Lines, std::size_t First, std::size_t Last) {
  std::string R;
  for (std::size_t i = First; i <= Last && i < Lines.size(); ++i) R += std::string(Lines[i]) + "\r\n";
  return R;
}

std::shared_ptr<const TTextLines> Shared(TTextLines Lines) {
  return std::make_shared<const TTextLines>(std::move(Lines));
}

// Writes a run log of every message kind, a multi-line message, list items holding tabs and a
// message holding markup, and reads its lines back as the Logs tab does.
TTextLines WriteAndLoadRunLog(const TTempFolder& Dir) {
  // The file name below repeats this moment, 14:07:09.123, as "140709123". Later tests open the
  // log by that same name, so the two change together.
  const TDateTime T = TDateTime::Encode(2024, 3, 5, 14, 7, 9, 123);
  const std::string File = Dir / "20240305_140709123%1.dbl";
  {
    // The log object ends with this block, before TLogInfo opens the file for reading.
    TLogFileDravTXT L(T, false, false, "Nightly backup");
    L.SetFileName(File);
    L.OpenSection("Settings", "Settings");
    L.OpenSubSection("Source", "Source");
    L.AddValue("Host", "Host", "esx1.example.net");
    // Items of different lengths with tabs between their parts, so the viewer has to line them up
    // as the columns of one block.
    L.AddStrings("Disks", "Disks",
                 {"[ds1] web/web.vmdk\t16 GB\tthin", "[datastore-large] web/web_1.vmdk\t200 GB\tthick eager zeroed",
                  "[ds2] db/db.vmdk\t1 TB\tthin"});
    L.OpenSection("Run", "Run");
    L.OpenSubSection("Messages", "Messages");
    L.AddMessage(lmtInformation, T.AddMs(1000), "Backup of VM \"web\" started", "");
    L.AddMessage(lmtWarning, T.AddMs(2000), "Snapshot was not quiesced", "");
    L.AddMessage(lmtError, T.AddMs(3000), "Disk 2 failed:\nconnection reset by peer\nretrying once", "");
    L.AddMessage(lmtInformation, T.AddMs(4000), Tagged, "");
    // Letters of two and three UTF-8 bytes; the clipboard text is compared byte by byte after its
    // way through QString.
    L.AddMessage(lmtInformation, T.AddMs(4500), "Z\xC3\xA1loha \xE2\x80\x9E" "web\xE2\x80\x9C hotov\xC3\xA1", "");
    // Gives a line that DrawMessageLine has to decline, next to the known kinds that it accepts.
    L.AddMessage(lmtUnknown, T.AddMs(5000), "A message of no known kind", "");
    L.AddLineSeparator();
    L.OpenSubSection("Result", "Result");
    L.AddLocValue("Result", "Result", "Done with warnings", "Done with warnings");
  }
  TLogInfo Info(File);
  TTextLines Lines;
  // A log that cannot be read gives no lines, which the size check in initTestCase then reports.
  if (!Info.DataValid || !Info.LoadLogData(Lines)) return {};
  return Lines;
}

// The first line holding Part counts, and -1 says there is none. A Part therefore has to be
// specific enough not to match an earlier line.
int RowOf(const TTextLines& Lines, const std::string& Part) {
  for (std::size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].find(Part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

QImage Argb(const QImage& I) { return I.convertToFormat(QImage::Format_ARGB32); }

// Picture's fully opaque pixels found somewhere in Big.
bool Shows(const QImage& BigImage, const QImage& PictureImage) {
  // Tries each position in Big and leaves a position at its first differing pixel. Pixels that are
  // not fully opaque are skipped, since they mix with the button behind them, and the mask drops
  // the alpha byte from the comparison. A picture larger than Big is never found.
  const QImage Big = Argb(BigImage), Pic = Argb(PictureImage);
  for (int y = 0; y + Pic.height() <= Big.height(); ++y)
    for (int x = 0; x + Pic.width() <= Big.width(); ++x) {
      bool Same = true;
      for (int py = 0; py < Pic.height() && Same; ++py)
        for (int px = 0; px < Pic.width() && Same; ++px) {
          const QRgb P = Pic.pixel(px, py);
          if (qAlpha(P) == 255 && (Big.pixel(x + px, y + py) & 0xFFFFFF) != (P & 0xFFFFFF)) Same = false;
        }
      if (Same) return true;
    }
  return false;
}

// Both are brought to one format first, because QImage counts images of different formats as
// unequal even when their pixels agree.
bool SameImage(const QImage& A, const QImage& B) { return Argb(A) == Argb(B); }

// A list's picture as an icon hands it back (through a premultiplied pixmap).
QImage AsIcon(const QImage& I) { return QPixmap::fromImage(I).toImage(); }

QImage ModeImage(const QIcon& Icon, QIcon::Mode Mode) { return Icon.pixmap(16, Mode).toImage(); }

// Finds a widget at any depth below the form by its object name and type; without a match the
// result is null.
template <class T>
T* Child(QWidget& Form, const char* Name) {
  return Form.findChild<T*>(QString::fromLatin1(Name));
}

// Clicks row Row of the grid, with Shift to extend the selection.
void ClickRow(QTableView& Grid, int Row, Qt::KeyboardModifiers Modifiers = {}) {
  const QRect R = Grid.visualRect(Grid.model()->index(Row, 0));
  QTest::mouseClick(Grid.viewport(), Qt::LeftButton, Modifiers, QPoint(40, R.center().y()));
}

}  // namespace

// The slots share one log file, its lines and two image lists, all made once in initTestCase. Each
// viewer shown gets its handler through ExpectForm beforehand, and the handler runs while the
// dialog is open, so the checks inside it happen during the later ShowTXTLogViewer or ViewRunLog
// call.
class TLogViewerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempFolder> FDir;
  TTextLines FLines;
  QWidget FOwner;  // stands for the main window that owns the image lists
  TKPXImageListResource* FRes = nullptr;
  TKPXImageListResource* FMsg = nullptr;

 private slots:
  void initTestCase() {
    // Has to come first: the save dialog's start folder is read from the program paths.
    InitProgramPaths();
    FDir = std::make_unique<TTempFolder>("logviewer");
    FLines = WriteAndLoadRunLog(*FDir);
    // Catches an unreadable log here, before the tests use row numbers such as 5 on it.
    QVERIFY(FLines.size() > 20);
    FRes = MakeImageListRes(FOwner);
    FMsg = MakeImageListMsg(FOwner);
    QCOMPARE(FRes->Count(), static_cast<int>(WindowImageListResNames.size()));
  }

  void ShowsTheLogInColumnsAndCopies() {
    TScriptedUiPrompts Prompts;
    Prompts.ExpectForm(FormClass, [&](QDialog& D) {
      auto& Form = static_cast<TTXTLogViewerForm&>(D);
      auto* Grid = Child<QTableView>(Form, "DrawGrid");
      QVERIFY(Grid);
      QCOMPARE(Form.windowTitle(), QStringLiteral("Log Viewer"));
      QVERIFY(Form.minimumWidth() >= 250);
      QCOMPARE(Form.minimumHeight(), 150);
      // One row more than there are lines: an empty row follows the last line, and the Copy check
      // at the end of this test selects it.
      QCOMPARE(Grid->model()->rowCount(), static_cast<int>(FLines.size()) + 1);
      QCOMPARE(Grid->columnWidth(0), 5000);
      QCOMPARE(Grid->rowHeight(3), 18);
      // The centre of the form is the centre of the screen.
      const QPoint Off = Form.frameGeometry().center() - Form.screen()->availableGeometry().center();
      // Halving odd sizes rounds the centres to whole pixels, hence the tolerance of two.
      QVERIFY2(Off.manhattanLength() <= 2, qPrintable(QStringLiteral("off centre by %1,%2").arg(Off.x()).arg(Off.y())));

      // Kinds and blocks as the log holds them: the three list items share one block.
      const int Disk = RowOf(FLines, "web.vmdk");
      QVERIFY(Disk > 0);
      QVERIFY(Form.TabBlocks().Of(static_cast<std::size_t>(Disk)));
      QCOMPARE(Form.TabBlocks().Of(static_cast<std::size_t>(Disk + 2)), Form.TabBlocks().Of(static_cast<std::size_t>(Disk)));
      const std::string_view Lines2 = FLines[static_cast<std::size_t>(RowOf(FLines, "retrying once"))];
      // Without a painter nothing is drawn and just the answer counts: true for a line belonging
      // to a message of a known kind, false for the one of no known kind.
      QVERIFY(Form.DrawMessageLine(nullptr, Lines2, {}));
      QVERIFY(!Form.DrawMessageLine(nullptr, FLines[static_cast<std::size_t>(RowOf(FLines, "no known kind"))], {}));

      // Markup and "&" are drawn as they stand: the row equals the same row without text with
      // the literal text drawn plainly where the text goes.
      const int Row = RowOf(FLines, Tagged);
      QVERIFY(Row > 0);
      const QRect Cell(0, 0, 900, 18);
      auto Canvas = [&] {
        QImage I(Cell.size(), QImage::Format_ARGB32);
        I.fill(Qt::white);
        return I;
      };
      // The viewer paints into one image, the test composes the other. Each painter ends with its
      // own block, so both images are finished when they are compared.
      QImage Drawn = Canvas(), Expected = Canvas();
      {
        QPainter P(&Drawn);
        P.setFont(Grid->font());
        P.setPen(Qt::black);
        Form.DrawGridDrawCell(P, Row, Cell);
      }
      {
        TLogMessageLine Parsed;
        QVERIFY(ParseLogMessageLine(FLines[static_cast<std::size_t>(Row)], Parsed));
        // "2024.03.05 / 14:07:13 : Information" is 10 + 3 + 8 + 3 + 11 = 35 characters, so the cut
        // keeps date, time and kind and drops the text.
        const TTextLines Bare = {FLines[static_cast<std::size_t>(Row)].substr(0, 35)};  // "... : Information"
        TTXTLogViewerForm Other(Prompts, nullptr);
        Other.Init(Shared(Bare), FMsg);
        QPainter P(&Expected);
        P.setFont(Grid->font());
        P.setPen(Qt::black);
        Other.DrawGridDrawCell(P, 0, Cell);
        // Leaves 16 pixels for the message picture and a small margin. QRect::right() is the last
        // pixel inside, here 897, so the layout gets right() + 1 = 898 as the edge.
        const QRect R = Cell.adjusted(16, 1, -2, -1);
        const TMessageLineLayout L =
            LayoutMessageLine(R.left(), R.right() + 1, 16, P.fontMetrics().horizontalAdvance(QString::fromStdString(Parsed.Date)),
                              P.fontMetrics().horizontalAdvance(QString::fromStdString(Parsed.Time)));
        // The parts are date, time and text in this order; the text is drawn into the third.
        QCOMPARE(L.Parts.size(), 3u);
        P.drawText(QRect(L.Parts[2].Left, R.top(), L.Parts[2].Right - L.Parts[2].Left, R.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(Tagged));
      }
      QVERIFY(SameImage(Drawn, Expected));

      // The settings' list items and every message in view.
      Form.resize(1000, 560);
      // The window system applies a new size with a delay, so the test waits for it before it
      // scrolls or takes a screenshot.
      QTRY_COMPARE(Form.size(), QSize(1000, 560));
      Grid->scrollTo(Grid->model()->index(RowOf(FLines, "Host:"), 0), QAbstractItemView::PositionAtTop);
      SaveScreenshot(Form, Suite, QStringLiteral("wide"));
      // At the smallest size a message line still shows its date, its time and the start of
      // its text: a dozen characters of it inside the grid's view.
      Form.resize(Form.minimumSize());
      QTRY_COMPARE(Form.size(), Form.minimumSize());
      Grid->scrollTo(Grid->model()->index(RowOf(FLines, "Warning"), 0), QAbstractItemView::PositionAtTop);
      {
        const QFontMetrics M(Grid->font());
        TLogMessageLine Parsed;
        QVERIFY(ParseLogMessageLine(FLines[static_cast<std::size_t>(RowOf(FLines, "Warning"))], Parsed));
        // A right edge of about a million pixels keeps the layout from cutting anything; only
        // where the text starts matters here.
        const TMessageLineLayout L = LayoutMessageLine(
            16, 1 << 20, 16, M.horizontalAdvance(QString::fromStdString(Parsed.Date)),
            M.horizontalAdvance(QString::fromStdString(Parsed.Time)));
        QCOMPARE(L.Parts.size(), 3u);
        QVERIFY2(Grid->viewport()->width() - L.Parts[2].Left >= M.horizontalAdvance(QStringLiteral("xxxxxxxxxxxx")),
                 qPrintable(QStringLiteral("text starts at %1 of %2").arg(L.Parts[2].Left).arg(Grid->viewport()->width())));
      }
      SaveScreenshot(Form, Suite, QStringLiteral("minimum"));
      Form.resize(760, 480);
      QTRY_COMPARE(Form.size(), QSize(760, 480));
      // ClickRow needs its rows in view, and the list was last scrolled to the warning.
      Grid->scrollToTop();

      // Copy: rows 5 up to 2 copy rows 2 to 5; a single row copies the whole log.
      ClickRow(*Grid, 5);
      ClickRow(*Grid, 2, Qt::ShiftModifier);
      SaveScreenshot(Form, Suite, QStringLiteral("rows_2_to_5_selected"));
      QTest::mouseClick(Child<QPushButton>(Form, "btCopy"), Qt::LeftButton);
      QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().toStdString(), JoinCRLF(FLines, 2, 5));
      ClickRow(*Grid, 3);
      QTest::mouseClick(Child<QPushButton>(Form, "btCopy"), Qt::LeftButton);
      QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().toStdString(), JoinCRLF(FLines, 0, FLines.size() - 1));
      // A range reaching the empty row after the last line stops at the last line.
      const int Last = static_cast<int>(FLines.size());
      Grid->scrollToBottom();
      ClickRow(*Grid, Last);
      ClickRow(*Grid, Last - 2, Qt::ShiftModifier);
      QTest::mouseClick(Child<QPushButton>(Form, "btCopy"), Qt::LeftButton);
      QCOMPARE(QGuiApplication::clipboard()->text().toUtf8().toStdString(),
               JoinCRLF(FLines, FLines.size() - 2, FLines.size() - 1));

      // Esc closes the viewer.
      QTest::keyClick(Grid, Qt::Key_Escape);
    });
    QCOMPARE(ShowTXTLogViewer(Prompts, FRes, FMsg, Shared(FLines)), static_cast<int>(QDialog::Rejected));
    // Nothing pending proves that the form really opened; a handler that never ran would otherwise
    // pass its checks unseen.
    QCOMPARE(Prompts.Pending(), 0);
  }

  void SavesThroughTheSaveDialog() {
    const std::string Expected = JoinCRLF(FLines, 0, FLines.size() - 1);
    const QString Base = QString::fromStdString(*FDir / "saved");
    TScriptedUiPrompts Prompts;
    Prompts.ExpectForm(FormClass, [&](QDialog& Form) {
      auto* Save = Child<QPushButton>(Form, "btSave");
      // The chosen name "saved" has no ending, and the file appears as "saved.txt": the default
      // suffix is added.
      QTest::mouseClick(Save, Qt::LeftButton);
      QCOMPARE(ReadWholeFile(*FDir / "saved.txt"), Expected);
      // Saving over it asks first; No keeps the file, Yes replaces it.
      WriteWholeFile(*FDir / "saved.txt", "old");
      // This one click uses up two of the scripted dialogs: after No to the overwrite question the
      // file dialog comes back, and the empty answer cancels it. The next click then gets the
      // dialog answered with Yes.
      QTest::mouseClick(Save, Qt::LeftButton);
      QCOMPARE(ReadWholeFile(*FDir / "saved.txt"), std::string("old"));
      QTest::mouseClick(Save, Qt::LeftButton);
      QCOMPARE(ReadWholeFile(*FDir / "saved.txt"), Expected);
      QTest::mouseClick(Child<QPushButton>(Form, "btClose"), Qt::LeftButton);
    });
    // The answers are used in the order given here, so the sequence has to match the three clicks
    // in the handler above.
    Prompts.ExpectSaveFile(Base);
    Prompts.ExpectSaveFile(Base + ".txt").ExpectMessage(TPromptKind::YesNo, TPromptAnswer::No, Base + ".txt");
    Prompts.ExpectSaveFile({});  // cancelled
    Prompts.ExpectSaveFile(Base + ".txt").ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes, Base + ".txt");
    QCOMPARE(ShowTXTLogViewer(Prompts, FRes, FMsg, Shared(FLines)), static_cast<int>(QDialog::Rejected));
    QCOMPARE(Prompts.Pending(), 0);

    // Record 0 is the viewer form itself; record 1 is the first save dialog.
    const TScriptedUiPrompts::TRecord& Dialog = Prompts.Shown().at(1);
    QCOMPARE(Dialog.Kind, TPromptKind::SaveFile);
    QCOMPARE(Dialog.Title, QStringLiteral("Save Log To File"));
    QCOMPARE(Dialog.Request.InitialDir, QString::fromStdString(ProgramPaths().ProgramFolder));
    QVERIFY(!Dialog.Request.InitialDir.isEmpty());
    QCOMPARE(Dialog.Request.DefaultSuffix, QStringLiteral("txt"));
    QCOMPARE(Dialog.Request.Filters, QStringList({"Text Files (*.txt)", "All files (*)"}));
    QVERIFY(Dialog.Request.ConfirmOverwrite);
  }

  void AFailedSaveShowsTheErrorAndKeepsTheViewer() {
    WriteWholeFile(*FDir / "plainfile", "x");
    // A path below a regular file cannot be created, so the save fails when it opens its target.
    const QString UnderFile = QString::fromStdString(*FDir / "plainfile/log.txt");
    const std::string Existing = *FDir / "kept.txt";
    // At 100 bytes the old content is below the limit of 200 set later, while the log is above it.
    // A save that wrote straight over the file would leave part of the log here instead of the old
    // text.
    const std::string Old(100, 'k');
    WriteWholeFile(Existing, Old);
    TScriptedUiPrompts Prompts;
    Prompts.ExpectForm(FormClass, [&](QDialog& Form) {
      auto* Save = Child<QPushButton>(Form, "btSave");
      QTest::mouseClick(Save, Qt::LeftButton);
      QVERIFY(Form.isVisible());
      {
        // The limit holds only within this block, so later writes by the test program are not cut.
        const TFileSizeLimit Limit(200);  // the log is larger
        QTest::mouseClick(Save, Qt::LeftButton);
      }
      QVERIFY(Form.isVisible());
      QCOMPARE(ReadWholeFile(Existing), Old);
      QTest::keyClick(&Form, Qt::Key_Escape);
    });
    Prompts.ExpectSaveFile(UnderFile)
        .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, "Error during saving log to file\n\"" + UnderFile + "\"");
    // The overwrite question is answered Yes, so the old file survives because of how the save
    // works and not because the user kept it.
    Prompts.ExpectSaveFile(QString::fromStdString(Existing))
        .ExpectMessage(TPromptKind::YesNo, TPromptAnswer::Yes)
        .ExpectMessage(TPromptKind::Error, TPromptAnswer::Ok, QString::fromStdString(Existing));
    ShowTXTLogViewer(Prompts, FRes, FMsg, Shared(FLines));
    QCOMPARE(Prompts.Pending(), 0);
  }

  void NoLinesShowTwoEmptyRowsAndNeitherCopyNorSave() {
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    TScriptedUiPrompts Prompts;
    TTXTLogViewerForm Form(Prompts, FRes);
    // A null pointer and an empty list have to behave alike, so the same checks are made for both.
    Form.Init(nullptr, FMsg);
    QCOMPARE(Child<QTableView>(Form, "DrawGrid")->model()->rowCount(), 2);
    // The handlers are called directly, as the form is never shown; the clipboard text set above
    // shows whether Copy wrote anything.
    Form.btCopyClick();
    Form.btSaveClick();  // the twin fails any dialog shown
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    Form.Init(Shared({}), FMsg);
    QCOMPARE(Child<QTableView>(Form, "DrawGrid")->model()->rowCount(), 2);
    Form.btSaveClick();
    QCOMPARE(Prompts.Shown().size(), 0u);
  }

  // A column far wider than Qt can measure in one piece (its sums wrap past about 33 million
  // pixels): the viewer's blocks still measure it, and the next column starts after it.
  void VeryWideColumnsKeepTheirOrder() {
    const std::string Wide(3'000'000, 'W');
    // The two lines with tabs stand next to each other and form one block, so the short one has to
    // follow the width of the long one; "plain" has no tab.
    const TTextLines Lines = {"a\t" + Wide + "\tc", "aa\tb\tcc", "plain"};
    TScriptedUiPrompts Prompts;
    TTXTLogViewerForm Form(Prompts, FRes);
    Form.Init(Shared(Lines), FMsg);
    auto* Grid = Child<QTableView>(Form, "DrawGrid");
    const TTabInfo* Tab = Form.TabBlocks().Of(0);
    QVERIFY(Tab);
    QCOMPARE(Form.TabBlocks().Of(1), Tab);
    const QFontMetrics Metrics(Grid->font());
    // A million letters can still be measured in one piece. Three times that is the expected
    // width, and the 3 pixels taken off allow one pixel of rounding for each third.
    const int Third = Metrics.horizontalAdvance(QString(1'000'000, QChar('W')));
    QVERIFY2(Tab->GetColWidth(1) >= 3 * Third - 3, qPrintable(QString::number(Tab->GetColWidth(1))));
    // The 16 is where the first column starts, right of the space for the picture.
    const auto Cols = Tab->Columns(Lines[1], 16);
    QCOMPARE(Cols.size(), 3u);
    QVERIFY(Cols[1].Left < Cols[2].Left);
    QCOMPARE(Cols[2].Left, Cols[1].Left + Tab->GetColWidth(1) + TTabInfo::kColumnGap);
    // The rows draw: the short line's last column lies beyond the cell and leaves it blank.
    QImage Drawn(900, 18, QImage::Format_ARGB32);
    Drawn.fill(Qt::white);
    {
      QPainter P(&Drawn);
      P.setFont(Grid->font());
      P.setPen(Qt::black);
      Form.DrawGridDrawCell(P, 1, QRect(0, 0, 900, 18));
    }
    QImage Blank(900, 18, QImage::Format_ARGB32);
    Blank.fill(Qt::white);
    // The first 200 pixels hold "aa" and "b"; "cc" starts only after the column of three million
    // letters, so the rest of the cell stays white.
    QVERIFY(!SameImage(Drawn.copy(0, 0, 200, 18), Blank.copy(0, 0, 200, 18)));
    QVERIFY(SameImage(Drawn.copy(200, 0, 700, 18), Blank.copy(200, 0, 700, 18)));
  }

  void ViewOpensOnlyValidLogs() {
    TLogInfo Missing(*FDir / "none%9.dbl");
    TScriptedUiPrompts Prompts;
    // No form is expected yet, so a missing log or a null one has to be turned down without
    // opening the viewer.
    QVERIFY(!ViewRunLog(Prompts, FRes, FMsg, &Missing));
    QVERIFY(!ViewRunLog(Prompts, FRes, FMsg, nullptr));
    TLogInfo Valid(*FDir / "20240305_140709123%1.dbl");
    Prompts.ExpectForm(FormClass, [&](QDialog& D) {
      QCOMPARE(static_cast<TTXTLogViewerForm&>(D).Lines(), FLines);
      D.reject();
    });
    QVERIFY(ViewRunLog(Prompts, FRes, FMsg, &Valid));
    QCOMPARE(Prompts.Pending(), 0);
  }

  // A log beyond what the viewer shows opens cut, its last row saying so; the viewer holds the
  // lines it is given, not a copy of them.
  void ALogBeyondTheLimitOpensCut() {
    const std::string File = *FDir / "large%2.dbl";
    {
      // Starting from the real log keeps its beginning valid, so TLogInfo accepts the file; only
      // the rows added after it make it too large.
      std::string Text = ReadWholeFile(*FDir / "20240305_140709123%1.dbl");
      const std::string Row = "2024.03.05 / 14:07:10 : Information : " + std::string(60, 'r') + "\r\n";
      // Each row is 38 + 60 + 2 = 100 bytes. The loop stops at most one row past 17 MiB, so this
      // reserve covers the whole text and the string is not moved while it grows.
      Text.reserve((17 << 20) + Row.size());
      while (Text.size() < (17 << 20)) Text += Row;
      WriteWholeFile(File, Text);
    }
    const TLogInfo Log(File);
    QVERIFY(Log.DataValid);
    TScriptedUiPrompts Prompts;
    Prompts.ExpectForm(FormClass, [&](QDialog& D) {
      auto& Form = static_cast<TTXTLogViewerForm&>(D);
      const TTextLines& Lines = Form.Lines();
      QCOMPARE(std::string(Lines[Lines.size() - 1]),
               std::string("The run log is larger than 16 MiB: only its first 16 MiB are shown."));
      // The two rows before the notice are equal, which shows that the cut falls between lines: a
      // row cut in the middle would differ from the one above it.
      QCOMPARE(std::string(Lines[Lines.size() - 2]), std::string(Lines[Lines.size() - 3]));
      auto* Grid = Child<QTableView>(Form, "DrawGrid");
      QCOMPARE(Grid->model()->rowCount(), static_cast<int>(Lines.size()) + 1);
      Grid->scrollToBottom();
      QCoreApplication::processEvents();
      SaveScreenshot(Form, Suite, QStringLiteral("cut_at_limit"));
      D.reject();
    });
    QVERIFY(ViewRunLog(Prompts, FRes, FMsg, &Log));
    QCOMPARE(Prompts.Pending(), 0);

    TTXTLogViewerForm Form(Prompts, FRes);
    const auto Given = Shared({"one", "two"});
    Form.Init(Given, FMsg);
    // Compares addresses, not contents: equal text in a copy would not pass.
    QCOMPARE(&Form.Lines(), Given.get());
  }

  // Runs on fresh lists: the first viewer adds the state names of the shared list.
  void ButtonsTakeTheirStatePicturesFromTheSharedList() {
    QWidget Owner;
    TKPXImageListResource* Res = MakeImageListRes(Owner);
    TKPXImageListResource* Msg = MakeImageListMsg(Owner);
    const QStringList Before = Res->ResourceList();
    int Changes = 0;
    // Counts the list's change signals, which is how the test sees reloads.
    connect(Res, &TCustomImageList::Changed, [&] { ++Changes; });
    TScriptedUiPrompts Prompts;

    auto First = std::make_unique<TTXTLogViewerForm>(Prompts, Res);
    const QStringList After = Res->ResourceList();
    QCOMPARE(After.mid(0, Before.size()), Before);  // no index moves
    const QStringList Added = After.mid(Before.size());
    // Each picture gets two names, first the one in "^" for the disabled state, then the one in
    // "!" for the hot state.
    QCOMPARE(Added, QStringList({"^X_OPEN^", "!X_OPEN!", "^X_SAVE^", "!X_SAVE!", "^X_HELP^", "!X_HELP!", "^X_COPY^",
                                 "!X_COPY!"}));
    QCOMPARE(Res->Count(), After.size());
    // One reload: as many changes as one reload of the grown list makes.
    const int FirstChanges = Changes;
    Changes = 0;
    // Reloads the grown list once to learn how many changes one reload makes; the number is
    // compared instead of being fixed here.
    Res->DoReload();
    QCOMPARE(FirstChanges, Changes);
    QVERIFY(Changes > 0);

    // A second viewer adds nothing and reloads nothing.
    Changes = 0;
    TTXTLogViewerForm Second(Prompts, Res);
    QCOMPARE(Res->ResourceList(), After);
    QCOMPARE(Changes, 0);

    auto* Save = Child<TStateImageButton>(Second, "btSave");
    auto* Copy = Child<TStateImageButton>(Second, "btCopy");
    // The normal pictures are addressed by fixed positions in the shared list, which is why new
    // names may only be added at its end.
    QCOMPARE(Save->ImageIndex(), 1);
    QCOMPARE(Copy->ImageIndex(), 21);
    QCOMPARE(Save->DisabledImageIndex(), After.indexOf("^X_SAVE^"));
    QCOMPARE(Save->HotImageIndex(), After.indexOf("!X_SAVE!"));
    QCOMPARE(Copy->HotImageIndex(), After.indexOf("!X_COPY!"));
    for (TStateImageButton* B : {Save, Copy}) {
      const QIcon Icon = B->icon();
      QVERIFY(SameImage(ModeImage(Icon, QIcon::Normal), AsIcon(Res->Image(B->ImageIndex()))));
      // QIcon makes up a disabled or active picture from the normal one when none is set.
      // Comparing with the list's own picture, and the three modes with each other, shows that
      // each was really supplied.
      QVERIFY(SameImage(ModeImage(Icon, QIcon::Disabled), AsIcon(Res->Image(B->DisabledImageIndex()))));
      QVERIFY(SameImage(ModeImage(Icon, QIcon::Active), AsIcon(Res->Image(B->HotImageIndex()))));
      QVERIFY(!SameImage(ModeImage(Icon, QIcon::Normal), ModeImage(Icon, QIcon::Disabled)));
      QVERIFY(!SameImage(ModeImage(Icon, QIcon::Normal), ModeImage(Icon, QIcon::Active)));
      QVERIFY(!SameImage(ModeImage(Icon, QIcon::Disabled), ModeImage(Icon, QIcon::Active)));
    }

    // The hot picture while the mouse is over the button, never for the focus.
    Prompts.ExpectForm(FormClass, [&](QDialog& Form) {
      auto* B = Child<TStateImageButton>(Form, "btSave");
      const QImage Normal = Res->Image(B->ImageIndex()), Hot = Res->Image(B->HotImageIndex());
      // Qt's common style draws the icon of a focused button in its active mode, which is the hot
      // picture here. The focus is therefore set before the normal picture is expected.
      B->setFocus();
      QTRY_VERIFY(B->hasFocus());
      QVERIFY(Shows(B->grab().toImage(), Normal));
      QVERIFY(!Shows(B->grab().toImage(), Hot));
      auto* Grid = Child<QTableView>(Form, "DrawGrid");
      Grid->scrollTo(Grid->model()->index(RowOf(FLines, "[Messages]"), 0), QAbstractItemView::PositionAtTop);
      SendEnter(*B);
      QVERIFY(Shows(B->grab().toImage(), Hot));
      QVERIFY(!Shows(B->grab().toImage(), Normal));
      SaveScreenshot(Form, Suite, QStringLiteral("mouse_over_save"));
      SendLeave(*B);
      QVERIFY(Shows(B->grab().toImage(), Normal));
      // Disabled after the mouse has left, so the picture seen next comes from the disabled state
      // alone.
      B->setEnabled(false);
      QVERIFY(Shows(B->grab().toImage(), Res->Image(B->DisabledImageIndex())));
      Form.reject();
    });
    ShowTXTLogViewer(Prompts, Res, Msg, Shared(FLines));
    QCOMPARE(Prompts.Pending(), 0);
  }
};

BG_QTEST_MAIN(TLogViewerTest)
#include "test_log_viewer.moc"
