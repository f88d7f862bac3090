#pragma once
// dgRPInfo: the owner-drawn datastore grid (wizards/model/StorageGrid.h) of the restore target
// page and the disk target dialog, drawn with the shared row painter and fed with the pointer
// and keys. The image list is borrowed. GUI thread only; no exception leaves an event handler.
#include <QColor>
#include <QFont>

#include "wizards/GridView.h"
#include "wizards/model/StorageGrid.h"

class TStorageGridView : public TGridView {
  Q_OBJECT
 public:
  explicit TStorageGridView(QWidget* Parent = nullptr);

  void SetBoxSize(QSize Size);
  void SetRowHeight(int Height);
  // Style 3 rows: the font style and colour of the wizard's title label.
  void SetTitleLook(const QFont& Font, const QColor& Color);

  // The rows of pool P (the model's Fill), then OnToggled: the owner's confirm button follows
  // the preselection.
  void Fill(TObjContentInfo* P, const std::string& WantedName, bool Preselect, const void* Node = nullptr);
  void Clear();
  bool GetSelectedStorage(TRestoreStorage& Storage) const { return FGrid.GetSelectedStorage(Storage); }
  const std::vector<TStorageRow>& Rows() const { return FGrid.Rows; }
  const TStorageGrid& Model() const { return FGrid; }
  // The first row whose text starts with Text (-1 none).
  int FindRow(const std::string& Text) const;

 protected:
  TGridBoxes& Boxes() override { return FGrid; }
  const TGridBoxes& Boxes() const override { return FGrid; }
  bool RowPaint(int Row, bool Current, TGridRowPaint& Paint) const override;

 private:
  QFont RowFont(int Style) const;
  const TStorageTabInfo* TabsOf(const TStorageRow& Row) const;

  TStorageGrid FGrid;
  QFont FTitleFont;
  QColor FTitleColor;
};
