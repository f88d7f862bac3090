/*
 * Draws the text cut to the width the label has at that moment, leaving text() whole. Painting,
 * Elided and the tooltip all measure against contentsRect, so they agree after every resize.
 */
#include "controls/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

TElidedLabel::TElidedLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

bool TElidedLabel::Elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

QString TElidedLabel::ShownToolTip() const { return Elided() ? text() : toolTip(); }

// A short text keeps its own smaller width: with 50 for the few characters, a text of 300 needs 50
// and one of 20 needs 20.
QSize TElidedLabel::minimumSizeHint() const {
  const QSize whole = QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  const int few = fontMetrics().horizontalAdvance(QStringLiteral("Mmmm…")) + m.left() + m.right();
  return QSize(std::min(whole.width(), few), whole.height());
}

bool TElidedLabel::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && Elided()) {
    QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), text(), this);
    // Handled here, so QLabel does not show its own tooltip as well.
    return true;
  }
  return QLabel::event(Event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  style()->drawItemText(&p, r, static_cast<int>(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                        foregroundRole());
}
