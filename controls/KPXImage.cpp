/*
 * Shows one picture in a widget. Loading or setting a picture fills either FImage or the SVG data,
 * and FKind tells the other methods which of them counts. PictureChanged then settles the
 * control's size, decides whether Qt may skip the background and asks for a repaint; paintEvent
 * draws into the rectangle DestRect works out from the control, the picture and the options.
 */
#include "controls/KPXImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>

#include "controls/InvalidOperation.h"
#include "controls/core/ImageRect.h"

TKPXImage::TKPXImage(QWidget* Parent) : QWidget(Parent) { resize(105, 105); }

bool TKPXImage::LoadFromData(const QByteArray& Data) {
  // Cleared first, so data that cannot be read leaves the control empty rather than showing the
  // previous picture.
  ClearPicture();
  QSvgRenderer Svg;
  if (Data.trimmed().startsWith("<") && Svg.load(Data) && Svg.isValid()) {
    FKind = TPictureKind::Svg;
    FSvgData = Data;
    FSvgSize = Svg.defaultSize();
  } else {
    QBuffer Buffer;
    Buffer.setData(Data);
    QImageReader Reader(&Buffer);
    const QByteArray Format = Reader.format().toLower();
    QImage Image = Reader.read();
    if (Image.isNull()) {
      PictureChanged();
      return false;
    }
    FKind = Format == "png" ? TPictureKind::Png : Format == "ico" ? TPictureKind::Icon : TPictureKind::Bitmap;
    // Read before the conversion, because ARGB32 has an alpha channel whatever the source had.
    FHasAlpha = Image.hasAlphaChannel();
    FImage = Image.convertToFormat(QImage::Format_ARGB32);
  }
  PictureChanged();
  return true;
}

void TKPXImage::SetBitmap(const QImage& Image) {
  ClearPicture();
  if (!Image.isNull()) {
    FKind = TPictureKind::Bitmap;
    FHasAlpha = Image.hasAlphaChannel();
    FImage = Image.convertToFormat(QImage::Format_ARGB32);
  }
  PictureChanged();
}

// Resets the fields only; the loaders call PictureChanged afterwards to update the size and
// repaint.
void TKPXImage::ClearPicture() {
  FKind = TPictureKind::None;
  FImage = QImage();
  FHasAlpha = false;
  FSvgData.clear();
  FSvgSize = QSize();
}

QSize TKPXImage::PictureSize() const {
  switch (FKind) {
    case TPictureKind::None: return {};
    case TPictureKind::Svg: return FSvgSize;
    default: return FImage.size();
  }
}

void TKPXImage::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  PictureChanged();
}

void TKPXImage::SetStretch(bool Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  PictureChanged();
}

void TKPXImage::SetProportional(bool Value) {
  if (Value == FProportional) return;
  FProportional = Value;
  PictureChanged();
}

void TKPXImage::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  PictureChanged();
}

void TKPXImage::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  PictureChanged();
}

QImage& TKPXImage::Canvas() {
  if (FKind == TPictureKind::None) {
    FKind = TPictureKind::Bitmap;
    // At least 1x1, since a zero width or height would give a null image that cannot be painted
    // on.
    FImage = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32);
    FImage.fill(Qt::white);
  }
  if (FKind != TPictureKind::Bitmap) throw EInvalidOperation("Can only modify an image if it contains a bitmap");
  return FImage;
}

QRect TKPXImage::DestRect() const {
  const QSize S = PictureSize();
  const TTextRect R = DestinationRect({width(), height(), S.width(), S.height(), FStretch, FProportional, FCenter});
  return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
}

void TKPXImage::PictureChanged() {
  const QSize S = PictureSize();
  // Resized first, because DestRect below depends on the control's width and height.
  if (FAutoSize && S.width() > 0 && S.height() > 0) setGeometry(x(), y(), S.width(), S.height());
  // Opaque tells Qt not to paint the background, so it is set only if the picture covers the whole
  // control with solid pixels; a 50x40 destination in a 105x105 control leaves it off.
  const bool Opaque = FKind != TPictureKind::None && !FTransparent && FKind != TPictureKind::Svg &&
                      !FHasAlpha && DestRect().contains(rect());
  setAttribute(Qt::WA_OpaquePaintEvent, Opaque);
  update();
}

void TKPXImage::paintEvent(QPaintEvent*) {
  try {
    if (FKind == TPictureKind::None) return;
    QPainter P(this);
    P.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRect Dest = DestRect();
    if (FKind == TPictureKind::Svg) {
      QSvgRenderer Svg(FSvgData);
      Svg.render(&P, Dest);
      return;
    }
    // Shares its pixels with FImage until scanLine detaches it, so dropping the colour affects
    // this paint alone and the stored picture stays complete.
    QImage Shown = FImage;
    if (FKind == TPictureKind::Bitmap && FTransparent && !FHasAlpha && !Shown.isNull()) {
      // A transparent bitmap drops the colour of its bottom-left pixel.
      const QRgb Key = Shown.pixel(0, Shown.height() - 1) & 0xFFFFFF;
      for (int y = 0; y < Shown.height(); ++y) {
        auto* Line = reinterpret_cast<QRgb*>(Shown.scanLine(y));
        for (int x = 0; x < Shown.width(); ++x)
          if ((Line[x] & 0xFFFFFF) == Key) Line[x] = 0;
      }
    }
    P.drawImage(Dest, Shown);
  } catch (...) {
  }
}

void TKPXImage::mouseReleaseEvent(QMouseEvent* Event) {
  QWidget::mouseReleaseEvent(Event);
  // Releasing outside the control gives no click, so a press can be taken back by dragging away.
  if (Event->button() != Qt::LeftButton || !rect().contains(Event->position().toPoint())) return;
  try {
    emit Clicked();
  } catch (...) {
  }
}
