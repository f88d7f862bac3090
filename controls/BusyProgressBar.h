#pragma once
// TBusyProgressBar: a progress bar whose busy state (an empty range, 0..0) shows as a block
// moving to and fro across the empty groove. Some styles fill the whole groove for a busy bar,
// which cannot be told from a full one; a moving block reads as "working" even when still.
//
// GUI thread only; the block moves only while the bar is busy and shown.
#include <QProgressBar>
#include <QTimer>

class TBusyProgressBar : public QProgressBar {
 public:
  explicit TBusyProgressBar(QWidget* AParent = nullptr);

  bool Busy() const { return minimum() == 0 && maximum() == 0; }
  // Busy: range 0..0; otherwise 0..100.
  void SetBusy(bool ABusy);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  void hideEvent(QHideEvent* AEvent) override;

 private:
  void Animate();

  QTimer FTimer;
  int FStep = 0;  // pixels travelled by the block
};
