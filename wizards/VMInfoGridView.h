#pragma once
// dgVMInfo: the owner-drawn rows of the VM details grid (wizards/model/VMInfoGrid.h), drawn with
// QStyle (check boxes with hot and pressed looks, the header background of the title row) and
// fed with the pointer and keys. The rows and the image list are the dialog's. GUI thread only;
// no exception leaves an event handler.
#include <QWidget>
#include <functional>
#include <vector>

#include "wizards/model/VMInfoGrid.h"

class TCustomImageList;

class TVMInfoGridView : public QWidget {
  Q_OBJECT
 public:
  explicit TVMInfoGridView(QWidget* Parent = nullptr);
  void SetImages(TCustomImageList* Images) { FImages = Images; }
  // FillVMInfoGrid's rows for VM (null: none); resets the pressed, hot and hint cells.
  void Fill(TDisplayVMObj* VM);
  void Clear() { Fill(nullptr); }
  const std::vector<TDisplayInfo>& Rows() const { return FRows; }
  int RowHeight() const { return FRowHeight; }
  int CurrentRow() const { return FCurrent; }
  void SetCurrentRow(int Row);
  // The box of a row as last drawn (for tests: its centre is where a user clicks).
  QRect BoxRect(int Row) const;
  QSize sizeHint() const override;

  // Told after a box toggled (the tree's node state and Next follow).
  std::function<void()> OnToggled;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  int RowAt(int Y) const;
  void Apply(const TGridEffect& Effect);
  void LayOutBoxes();

  TCustomImageList* FImages = nullptr;
  std::vector<TDisplayInfo> FRows;
  TGridInteraction FInteraction;
  int FRowHeight = 22;
  int FCurrent = -1;
  QSize FBoxSize;
};
