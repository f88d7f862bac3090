#pragma once
// dgRPInfo: the owner-drawn datastore grid (wizards/model/StorageGrid.h) of the restore target
// page and the disk target dialog, drawn with the shared row painter and fed with the pointer
// and keys. The image list is borrowed. GUI thread only; no exception leaves an event handler.
#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>

#include "wizards/model/StorageGrid.h"

class TCustomImageList;

class TStorageGridView : public QWidget {
  Q_OBJECT
 public:
  explicit TStorageGridView(QWidget* Parent = nullptr);

  void SetImages(TCustomImageList* Images);
  void SetBoxSize(QSize Size);
  void SetRowHeight(int Height);
  int RowHeight() const { return FRowHeight; }
  QSize BoxSize() const { return FBoxSize; }
  // Style 3 rows: the font style and colour of the wizard's title label.
  void SetTitleLook(const QFont& Font, const QColor& Color);

  // The rows of pool P (Part of the model's Fill), then OnBoxChanged.
  void Fill(TObjContentInfo* P, const std::string& WantedName, bool Preselect, const void* Node = nullptr);
  void Clear();
  bool GetSelectedStorage(TRestoreStorage& Storage) const { return FGrid.GetSelectedStorage(Storage); }
  const std::vector<TStorageRow>& Rows() const { return FGrid.Rows; }
  const TStorageGrid& Model() const { return FGrid; }
  int CurrentRow() const { return FCurrent; }
  void SetCurrentRow(int Row);
  // The box of a row as last laid out (tests click its centre); the first row whose text
  // starts with Text (-1 none).
  QRect BoxRect(int Row) const;
  int FindRow(const std::string& Text) const;
  QSize sizeHint() const override;

  // After a fill and after a box changed: the owner refreshes its confirm button.
  std::function<void()> OnBoxChanged;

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
  void LayOut();
  QFont RowFont(int Style) const;

  TStorageGrid FGrid;
  TCustomImageList* FImages = nullptr;
  int FRowHeight = 22;
  int FCurrent = -1;
  QSize FBoxSize;
  QFont FTitleFont;
  QColor FTitleColor;
  int FContentWidth = 0;
};
