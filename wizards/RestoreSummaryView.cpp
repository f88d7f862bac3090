/*
 * Writes the restore summary into a text edit as formatted runs. ShowSummary walks the items with
 * one cursor: a tabs item changes the current paragraph through SetSummaryTabs, a text item is
 * inserted with the format CharFormat builds for its attribute.
 */
#include "wizards/RestoreSummaryView.h"

#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

namespace {

double PointsToPixels(const QTextEdit* Edit, int Points) {
  // A point is 1/72 inch, so 36 points at 96 dpi become 36 * 96 / 72 = 48 pixels.
  const int dpi = Edit ? Edit->logicalDpiX() : 96;
  return Points * dpi / 72.0;
}

QTextCharFormat CharFormat(TSummaryAttr Attr) {
  const TSummaryFont& f = SummaryFont(Attr);
  QTextCharFormat c;
  c.setFontFamilies({QString::fromLatin1(kSummaryFontName)});
  c.setFontPointSize(f.Size);
  c.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
  c.setFontItalic(f.Italic);
  // 0x00BBGGRR: red in the low byte.
  c.setForeground(QColor(f.Color & 0xFF, (f.Color >> 8) & 0xFF, (f.Color >> 16) & 0xFF));
  return c;
}

}  // namespace

void SetSummaryTabs(QTextEdit& Edit, QTextCursor& Cursor, const std::string& ATabs) {
  QTextEdit* edit = &Edit;
  QList<QTextOption::Tab> tabs;
  for (int points : ParseSummaryTabs(ATabs)) tabs.append(QTextOption::Tab(PointsToPixels(edit, points), QTextOption::LeftTab));
  // Starts from the paragraph's present format, since setBlockFormat replaces all of it and the
  // first-line indent would be lost.
  QTextBlockFormat b = Cursor.blockFormat();
  b.setTabPositions(tabs);
  Cursor.setBlockFormat(b);
}

void ShowSummary(QTextEdit& Edit, const TSummaryText& Text) {
  Edit.setUpdatesEnabled(false);
  try {
    Edit.clear();
    QTextCursor cursor(Edit.document());
    QTextBlockFormat first = cursor.blockFormat();
    first.setTextIndent(PointsToPixels(&Edit, kSummaryFirstIndent));
    cursor.setBlockFormat(first);
    for (const TSummaryItem& item : Text) {
      if (item.IsTabs) {
        SetSummaryTabs(Edit, cursor, item.Tabs);
        continue;
      }
      const QTextCharFormat format = CharFormat(item.Attr);
      const QString text = QString::fromStdString(item.Text);
      // Plain text: paragraphs at CR LF, every other character as it is.
      const QStringList lines = text.split(QStringLiteral("\r\n"));
      for (int i = 0; i < lines.size(); ++i) {
        // "A\r\nB" splits into two pieces, and the break goes in before the second; the new
        // paragraph takes over indent and tabs.
        if (i > 0) cursor.insertBlock(cursor.blockFormat(), format);
        if (!lines[i].isEmpty()) cursor.insertText(lines[i], format);
      }
    }
  } catch (...) {
    // Without this an exception would leave the edit frozen.
    Edit.setUpdatesEnabled(true);
    throw;
  }
  Edit.setUpdatesEnabled(true);
  Edit.moveCursor(QTextCursor::Start);
  Edit.verticalScrollBar()->setValue(0);
  Edit.viewport()->update();
}
