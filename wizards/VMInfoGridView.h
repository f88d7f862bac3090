#pragma once
// dgVMInfo: the owner-drawn rows of the VM details grid (wizards/model/VMInfoGrid.h), drawn with
// QStyle (check boxes with hot and pressed looks, the header background of the title row) and
// fed with the pointer and keys. The rows and the image list are the dialog's. GUI thread only;
// no exception leaves an event handler.
#include <vector>

#include "wizards/GridView.h"
#include "wizards/model/VMInfoGrid.h"

class TVMInfoGridView : public TGridView {
  Q_OBJECT
 public:
  explicit TVMInfoGridView(QWidget* Parent = nullptr);
  // FillVMInfoGrid's rows for VM (null: none); resets the pressed, hot and hint cells.
  void Fill(TDisplayVMObj* VM);
  void Clear() { Fill(nullptr); }
  const std::vector<TDisplayInfo>& Rows() const { return FGrid.Rows; }


 protected:
  TGridBoxes& Boxes() override { return FGrid; }
  const TGridBoxes& Boxes() const override { return FGrid; }
  bool RowPaint(int Row, bool Current, TGridRowPaint& Paint) const override;

 private:
  TGridRows<TDisplayInfo> FGrid;
};
