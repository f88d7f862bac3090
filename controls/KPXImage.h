#pragma once
// TKPXImage: shows a picture (PNG, BMP, ICO, or SVG drawn at the size it is shown) with
// stretch, proportional, centre, transparent and auto-size options, scaled smoothly with alpha.
//
// The control owns its picture. GUI thread only. Canvas() throws EInvalidOperation "Can only
// modify an image if it contains a bitmap" for a picture that is not a bitmap; nothing else
// throws.
#include <QByteArray>
#include <QImage>
#include <QWidget>

enum class TPictureKind { None, Bitmap, Png, Icon, Svg };

class TKPXImage : public QWidget {
  Q_OBJECT
 public:
  explicit TKPXImage(QWidget* Parent = nullptr);

  // Loads picture data; false (and no picture) when it is none of the kinds above.
  bool LoadFromData(const QByteArray& Data);
  // Makes Image the picture, as a bitmap.
  void SetBitmap(const QImage& Image);
  void ClearPicture();
  TPictureKind PictureKind() const { return FKind; }
  // The picture's own size (an SVG's declared size); empty without a picture.
  QSize PictureSize() const;
  const QImage& PictureImage() const { return FImage; }

  bool Center() const { return FCenter; }
  void SetCenter(bool Value);
  bool Stretch() const { return FStretch; }
  void SetStretch(bool Value);
  bool Proportional() const { return FProportional; }
  void SetProportional(bool Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);

  // The bitmap to draw on: an empty control first gets one of its own size. Call
  // PictureChanged() after drawing.
  QImage& Canvas();
  // Where the picture is painted, in client coordinates.
  QRect DestRect() const;
  void PictureChanged();

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  TPictureKind FKind = TPictureKind::None;
  QImage FImage;        // raster pictures, ARGB32
  bool FHasAlpha = false;  // the raster picture came with an alpha channel
  QByteArray FSvgData;  // vector pictures, drawn at the destination size
  QSize FSvgSize;
  bool FStretch = false;
  bool FCenter = false;
  bool FTransparent = false;
  bool FProportional = false;
  bool FAutoSize = false;
};
