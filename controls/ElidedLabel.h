#pragma once
// TElidedLabel: a one-line plain-text label that fits any width. A text wider than the label
// ends in "…" and its tooltip shows the whole text (the label's own tooltip otherwise). It
// asks for its whole text's width but needs only a few characters, so a long text never widens
// its window. GUI thread only.
#include <QLabel>

class TElidedLabel : public QLabel {
 public:
  explicit TElidedLabel(const QString& Text = {}, QWidget* Parent = nullptr);

  // Whether the text is drawn elided at the label's width.
  bool Elided() const;
  // The tooltip the label shows now: its whole text when elided.
  QString ShownToolTip() const;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
};
