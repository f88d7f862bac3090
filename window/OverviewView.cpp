/*
 * Rebuilds a text view's document from the paragraphs and runs of a settings overview. Each
 * paragraph becomes one text block, and CharFormat turns each run's attribute into the font and
 * colour its text is inserted with.
 */
#include "window/OverviewView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "app/core/SettingsOverview.h"

namespace {

QTextCharFormat CharFormat(TOverviewAttr AAttr) {
  const TOverviewFont& F = OverviewFont(AAttr);
  QTextCharFormat Format;
  Format.setFontFamilies({QString::fromLatin1(F.Name)});
  Format.setFontPointSize(F.PointSize);
  Format.setFontWeight(F.Bold ? QFont::Bold : QFont::Normal);
  Format.setFontItalic(F.Italic);
  Format.setForeground(QColor::fromRgb(static_cast<QRgb>(F.Rgb)));
  return Format;
}

}  // namespace

void FillOverview(QTextEdit& AView, const TSettingsOverview& AOverview) {
  QTextDocument* Doc = AView.document();
  Doc->clear();
  // Tab stops and indents are given in points; the layout counts pixels.
  const double PxPerPt = AView.logicalDpiX() / 72.0;
  QTextCursor Cursor(Doc);
  Cursor.beginEditBlock();
  bool First = true;
  for (const TOverviewParagraph& P : AOverview.Paragraphs) {
    QTextBlockFormat Block;
    // At 96 dpi PxPerPt is 96 / 72 = 1.333, so a tab at 72 points lands at 96 pixels.
    Block.setTextIndent(TSettingsOverview::kFirstLineIndent * PxPerPt);
    QList<QTextOption::Tab> Tabs;
    for (int Pos : P.Tabs) Tabs.append(QTextOption::Tab(Pos * PxPerPt, QTextOption::LeftTab));
    Block.setTabPositions(Tabs);
    // A cleared document still holds one empty block; the first paragraph uses it, as inserting
    // another would leave a blank line on top.
    if (First)
      Cursor.setBlockFormat(Block);
    else
      Cursor.insertBlock(Block);
    First = false;
    for (const TOverviewRun& Run : P.Runs) Cursor.insertText(QString::fromStdString(Run.Text), CharFormat(Run.Attr));
  }
  Cursor.endEditBlock();
  AView.moveCursor(QTextCursor::Start);
  AView.verticalScrollBar()->setValue(0);
}
