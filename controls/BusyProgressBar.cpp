/*
 * Replaces the style's busy display with a block drawn by hand and moved by a timer. The range
 * alone tells whether the bar is busy; SetBusy changes it, and Animate then starts or stops the
 * timer, as it does on show and hide. Each tick only advances FStep, from which paintEvent works
 * out the position.
 */
#include "controls/BusyProgressBar.h"

#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

namespace {

constexpr int kFrameMs = 40;
constexpr int kPixelsPerFrame = 4;

}  // namespace

TBusyProgressBar::TBusyProgressBar(QWidget* AParent) : QProgressBar(AParent) {
  FTimer.setInterval(kFrameMs);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FStep += kPixelsPerFrame;
    update();
  });
}

void TBusyProgressBar::SetBusy(bool ABusy) {
  if (ABusy == Busy()) return;
  if (ABusy) {
    setRange(0, 0);
    // A still look shows the block away from the start, never like a bar filling up.
    FStep = width() / 3;
  } else {
    setRange(0, 100);
  }
  Animate();
  update();
}

void TBusyProgressBar::showEvent(QShowEvent* AEvent) {
  QProgressBar::showEvent(AEvent);
  Animate();
}

void TBusyProgressBar::hideEvent(QHideEvent* AEvent) {
  QProgressBar::hideEvent(AEvent);
  Animate();
}

void TBusyProgressBar::Animate() {
  if (Busy() && isVisible())
    FTimer.start();
  else
    FTimer.stop();
}

void TBusyProgressBar::paintEvent(QPaintEvent* AEvent) {
  if (!Busy()) {
    QProgressBar::paintEvent(AEvent);
    return;
  }
  // The empty groove as the style draws it, then the block.
  QStyleOptionProgressBar Option;
  initStyleOption(&Option);
  Option.minimum = 0;
  Option.maximum = 100;
  Option.progress = 0;
  Option.textVisible = false;
  QStylePainter Painter(this);
  Painter.drawControl(QStyle::CE_ProgressBar, Option);
  const QRect Groove = style()->subElementRect(QStyle::SE_ProgressBarContents, &Option, this);
  const int Block = std::max(16, Groove.width() / 5);
  const int Travel = std::max(1, Groove.width() - Block);
  // Folds the growing step into a to-and-fro path. A groove of 200 has a block of 40 and a travel
  // of 160, so step 200 gives 320 - 200 = 120, on the way back. Travel is at least 1, which keeps
  // the modulo from dividing by zero.
  int At = FStep % (2 * Travel);
  if (At > Travel) At = 2 * Travel - At;
  Painter.setRenderHint(QPainter::Antialiasing);
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(palette().highlight());
  Painter.drawRoundedRect(QRectF(Groove.left() + At, Groove.top(), Block, Groove.height()), 2, 2);
}
