#pragma once
// A push button showing picture ImageIndex of an image list, with its disabled and hot looks
// taken from other pictures of the same list (DisabledImageIndex, HotImageIndex; -1 for none).
// Its icon carries them as the Normal, Disabled and Active modes. The hot picture is painted
// while the mouse is over the button, never because it has the focus. The icon follows every
// change of the list. GUI thread only.
#include <QPointer>
#include <QPushButton>

#include "controls/ImageList.h"

class TStateImageButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TStateImageButton(const QString& Text, QWidget* Parent = nullptr);

  TCustomImageList* Images() const { return FImages; }
  int ImageIndex() const { return FImageIndex; }
  void SetImages(TCustomImageList* List, int ImageIndex);
  int DisabledImageIndex() const { return FDisabledImageIndex; }
  void SetDisabledImageIndex(int Index);
  int HotImageIndex() const { return FHotImageIndex; }
  void SetHotImageIndex(int Index);
  bool MouseInControl() const { return FMouseInControl; }

 protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  void RefreshIcon();

  QPointer<TCustomImageList> FImages;
  QMetaObject::Connection FImagesLink;
  int FImageIndex = -1;
  int FDisabledImageIndex = -1;
  int FHotImageIndex = -1;
  bool FMouseInControl = false;
};
