/*
 * Keeps ARGB32 pictures of one size and renders altered copies of them for disabled and hot
 * states. Pictures enter through Add or ReplaceAt, which fit them to the list's size and signal
 * the change. Rendering takes a copy out, alters it and puts it back through Replace. Refresh
 * fills a companion list with copies of this list's images and renders the look on them; Draw and
 * Icon then read the companion by the same index. InitializeImageList must run before
 * TKPXImageList's own methods load, replace or render images.
 */
#include "controls/ImageList.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

#include "controls/InvalidOperation.h"
#include "controls/ResourcesReader.h"
#include "controls/core/PixelLooks.h"
#include "foundation/Exception.h"

TCustomImageList::TCustomImageList(QObject* Owner, int Width, int Height)
    : QObject(Owner), FWidth(Width), FHeight(Height) {}

// Stored images are fitted to the old size, so a real change drops them rather than leave mixed
// sizes; setting the same size keeps them and sends no signal.
void TCustomImageList::SetSize(int Width, int Height) {
  if (Width == FWidth && Height == FHeight) return;
  FWidth = Width;
  FHeight = Height;
  Clear();
}

void TCustomImageList::Clear() {
  FImages.clear();
  Change();
}

// Crops or pads from the top-left corner without scaling. In a 16x16 list a 24x24 picture keeps
// its top-left 16x16 pixels, while a 10x12 one leaves 6 columns on the right and 4 rows at the
// bottom transparent. A null image gives a wholly transparent picture.
QImage TCustomImageList::Fit(const QImage& Image) const {
  // Copied pixel by pixel: painting would round semi-transparent pixels through premultiplying.
  const QImage Source = Image.convertToFormat(QImage::Format_ARGB32);
  if (Source.size() == QSize(FWidth, FHeight)) return Source;
  QImage Out(FWidth, FHeight, QImage::Format_ARGB32);
  Out.fill(Qt::transparent);
  const int W = std::min(FWidth, Source.width()), H = std::min(FHeight, Source.height());
  for (int y = 0; y < H; ++y)
    std::copy_n(reinterpret_cast<const QRgb*>(Source.constScanLine(y)), W, reinterpret_cast<QRgb*>(Out.scanLine(y)));
  return Out;
}

int TCustomImageList::Add(const QImage& Image) {
  FImages.push_back(Fit(Image));
  Change();
  return Count() - 1;
}

int TCustomImageList::AddMasked(const QImage& Image, const QColor& TransparentColor) {
  QImage Masked = Image.convertToFormat(QImage::Format_ARGB32);
  const QRgb Key = TransparentColor.rgb() & 0xFFFFFF;
  for (int y = 0; y < Masked.height(); ++y) {
    auto* Line = reinterpret_cast<QRgb*>(Masked.scanLine(y));
    for (int x = 0; x < Masked.width(); ++x)
      if ((Line[x] & 0xFFFFFF) == Key) Line[x] = 0;
  }
  return Add(Masked);
}

QImage TCustomImageList::Image(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  return FImages[static_cast<std::size_t>(Index)];
}

void TCustomImageList::ReplaceAt(int Index, const QImage& Image) {
  if (Index < 0 || Index >= Count() || Image.isNull()) throw EInvalidOperation("Unable to Replace Image");
  FImages[static_cast<std::size_t>(Index)] = Fit(Image);
  Change();
}

void TCustomImageList::Draw(QPainter& Painter, int X, int Y, int Index, bool Enabled) const {
  if (Index < 0 || Index >= Count()) return;
  QPixmap Pixmap = QPixmap::fromImage(FImages[static_cast<std::size_t>(Index)]);
  if (!Enabled) {
    QStyleOption Option;
    Option.palette = QApplication::palette();
    Pixmap = QApplication::style()->generatedIconPixmap(QIcon::Disabled, Pixmap, &Option);
  }
  Painter.drawPixmap(X, Y, Pixmap);
}

TKPXImageList::TKPXImageList(QObject* Owner, int Width, int Height) : TCustomImageList(Owner, Width, Height) {}

// Drops the old companion's link before storing the new one; otherwise this list would go on
// signalling for a companion it no longer uses. Null just detaches the current one.
void TKPXImageList::Watch(QPointer<TCustomImageList>& Slot, TCustomImageList* List, QMetaObject::Connection& Link) {
  if (Slot == List) return;
  disconnect(Link);
  Slot = List;
  // A change of a companion is a change of this list; QPointer forgets a destroyed one.
  if (List) Link = connect(List, &TCustomImageList::Changed, this, &TKPXImageList::Changed);
}

void TKPXImageList::SetDisabledImages(TCustomImageList* List) { Watch(FDisabledImages, List, FDisabledLink); }
void TKPXImageList::SetHotImages(TCustomImageList* List) { Watch(FHotImages, List, FHotLink); }

void TKPXImageList::InitializeImageList() {
  Clear();
  FInitialized = true;
}

void TKPXImageList::CheckInitialized() const {
  if (!FInitialized) throw EException(objectName().toStdString() + ": TKPXImageList has not been Initialized.");
}

int TKPXImageList::AddIconResource(const TKPXResourcesReader& Reader, const QString& ResourceName) {
  CheckInitialized();
  const QImage Picture = RenderPicture(Reader.GetData(TResourceType::Icon, ResourceName), Width(), Height());
  if (Picture.isNull()) return -1;
  return Add(Picture);
}

// The first number without a usable picture makes AddIconResource return -1 and ends the loop:
// with 0, 1 and 3 present, two images are added and 3 is not reached.
void TKPXImageList::AddNumberedIconResources(const TKPXResourcesReader& Reader, const QString& Prefix) {
  CheckInitialized();
  Clear();
  for (int i = 0; AddIconResource(Reader, Prefix + QString::number(i)) >= 0; ++i) {
  }
}

void TKPXImageList::AddImages(const TCustomImageList* List) {
  CheckInitialized();
  if (!List) return;
  for (int i = 0; i < List->Count(); ++i) Add(List->Image(i));
}

void TKPXImageList::Replace(int Index, const QImage& Image) {
  CheckInitialized();
  ReplaceAt(Index, Image);
}

// Works on a copy: scanLine detaches it from the stored image, so an Event that throws halfway
// leaves the list as it was. An empty Event still ends in Replace and so in a change signal.
void TKPXImageList::RenderPixels(int Index, const TRenderPixelEvent& Event) {
  CheckInitialized();
  QImage Work = Image(Index);
  if (Work.isNull()) throw EInvalidOperation("Unable to Replace Image");
  if (Event) {
    for (int y = 0; y < Work.height(); ++y) {
      auto* Line = reinterpret_cast<QRgb*>(Work.scanLine(y));
      for (int x = 0; x < Work.width(); ++x) {
        std::uint8_t R = qRed(Line[x]), G = qGreen(Line[x]), B = qBlue(Line[x]), A = qAlpha(Line[x]);
        Event(R, G, B, A);
        Line[x] = qRgba(R, G, B, A);
      }
    }
  }
  Replace(Index, Work);
}

// The event may resize the picture, since Replace fits the result to the list's size; if it leaves
// a null image, Replace throws and the stored one stays.
void TKPXImageList::RenderImage(int Index, const TRenderImageEvent& Event) {
  CheckInitialized();
  QImage Work = Image(Index);
  if (Work.isNull()) throw EInvalidOperation("Unable to Replace Image");
  if (Event) Event(Work);
  Replace(Index, Work);
}

namespace {

// Adapts a function on one packed ARGB value to the per-channel event RenderPixels expects.
TRenderPixelEvent PixelLook(std::uint32_t (*Look)(std::uint32_t)) {
  return [Look](std::uint8_t& R, std::uint8_t& G, std::uint8_t& B, std::uint8_t& A) {
    const std::uint32_t P = Look(qRgba(R, G, B, A));
    R = static_cast<std::uint8_t>(qRed(P));
    G = static_cast<std::uint8_t>(qGreen(P));
    B = static_cast<std::uint8_t>(qBlue(P));
    A = static_cast<std::uint8_t>(qAlpha(P));
  };
}

}  // namespace

void TKPXImageList::RenderImageDisabled(int Index) { RenderPixels(Index, PixelLook(DisabledPixel)); }
void TKPXImageList::RenderImageHot(int Index) { RenderPixels(Index, PixelLook(HotPixel)); }

// Renders in place, so a second call applies the look on top of the first; Refresh copies fresh
// images before it renders.
void TKPXImageList::RenderImagesDisabled() {
  for (int i = 0; i < Count(); ++i) RenderImageDisabled(i);
}

void TKPXImageList::RenderImagesHot() {
  for (int i = 0; i < Count(); ++i) RenderImageHot(i);
}

void TKPXImageList::RenderImageCustom(int Index) {
  // Images are always 32-bit: "auto" renders pixels.
  if (FCustomRenderType == TCustomRenderType::crtImage) {
    if (OnRenderImageCustom) RenderImage(Index, OnRenderImageCustom);
  } else if (OnRenderPixelCustom) {
    RenderPixels(Index, OnRenderPixelCustom);
  }
}

void TKPXImageList::RenderImagesCustom() {
  for (int i = 0; i < Count(); ++i) RenderImageCustom(i);
}

bool TKPXImageList::GetBitmapEx(int AIndex, QImage* AImage, const QColor& ABkColor) const {
  if (!AImage || AIndex < 0 || AIndex >= Count()) return false;
  *AImage = QImage(Width(), Height(), QImage::Format_ARGB32);
  AImage->fill(ABkColor);
  QPainter P(AImage);
  Draw(P, 0, 0, AIndex, true);
  return true;
}

// The enabled picture goes in the left half, the disabled one in the right: for a 16x16 list the
// glyph is 32x16 with the second picture at x = 16. Draw is virtual, so the disabled half comes
// from the companion if there is one.
bool TKPXImageList::SetGlyph(int AIndex, QImage* AGlyph, const QColor& ABkColor, int& NumGlyphs) const {
  NumGlyphs = 2;
  if (!AGlyph || AIndex < 0 || AIndex >= Count()) return false;
  *AGlyph = QImage(2 * Width(), Height(), QImage::Format_ARGB32);
  AGlyph->fill(ABkColor);
  QPainter P(AGlyph);
  Draw(P, 0, 0, AIndex, true);
  Draw(P, Width(), 0, AIndex, false);
  return true;
}

// The new list gets this list's parent, which makes it a sibling, not a child. It must be set
// before the refresh, which works on FDisabledImages.
void TKPXImageList::CreateAndSetDisabledImages() {
  if (FDisabledImages) return;
  auto* List = new TKPXImageList(parent(), Width(), Height());
  List->setObjectName(objectName() + QStringLiteral("Dis"));
  SetDisabledImages(List);
  RefreshDisabledImages();
}

void TKPXImageList::CreateAndSetHotImages() {
  if (FHotImages) return;
  auto* List = new TKPXImageList(parent(), Width(), Height());
  List->setObjectName(objectName() + QStringLiteral("Hot"));
  SetHotImages(List);
  RefreshHotImages();
}

void TKPXImageList::Refresh(TCustomImageList* Companion, bool Disabled) {
  auto* List = qobject_cast<TKPXImageList*>(Companion);
  if (!List) return;
  const QSignalBlocker Quiet(List);  // one change signal at the end, not one per image
  // The size must be right before AddImages, because Add fits each copy to the current size.
  // InitializeImageList then empties the companion even if its size did not change, and lets
  // AddImages and the renderers pass CheckInitialized.
  List->SetSize(Width(), Height());
  List->InitializeImageList();
  List->AddImages(this);
  if (Disabled) List->RenderImagesDisabled();
  else List->RenderImagesHot();
  emit List->Changed();
}

void TKPXImageList::RefreshDisabledImages() { Refresh(FDisabledImages, true); }
void TKPXImageList::RefreshHotImages() { Refresh(FHotImages, false); }

void TKPXImageList::Draw(QPainter& Painter, int X, int Y, int Index, bool Enabled) const {
  // The companion is asked for its enabled look, as its images are already rendered disabled. An
  // index it lacks does not fall back to the style's look.
  if (!Enabled && FDisabledImages) {
    FDisabledImages->Draw(Painter, X, Y, Index, true);
    return;
  }
  TCustomImageList::Draw(Painter, X, Y, Index, Enabled);
}

QIcon TKPXImageList::Icon(int Index) const {
  QIcon Result;
  const QImage Normal = Image(Index);
  if (Normal.isNull()) return Result;
  Result.addPixmap(QPixmap::fromImage(Normal), QIcon::Normal);
  // A mode without its own pixmap is left out, so QIcon derives it from the normal one. The null
  // check matters when a companion holds fewer images than this list.
  if (FDisabledImages && !FDisabledImages->Image(Index).isNull())
    Result.addPixmap(QPixmap::fromImage(FDisabledImages->Image(Index)), QIcon::Disabled);
  if (FHotImages && !FHotImages->Image(Index).isNull())
    Result.addPixmap(QPixmap::fromImage(FHotImages->Image(Index)), QIcon::Active);
  return Result;
}
