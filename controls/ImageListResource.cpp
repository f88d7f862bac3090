/*
 * Builds an image list from a list of resource names. SetResourceList only stores the names;
 * Loaded or SetReloadFromResource leads to DoReload, which empties the list and passes the names
 * in order to LoadEntry. That adds a bitmap, an icon or a filled placeholder, then renders a hot
 * or disabled look on the new image if the entry asks for one.
 */
#include "controls/ImageListResource.h"

#include <QPainter>

#include "controls/ResourcesReader.h"
#include "controls/core/ResourceEntry.h"

TKPXImageListResource::TKPXImageListResource(QObject* Owner, int Width, int Height)
    : TKPXImageList(Owner, Width, Height) {}

void TKPXImageListResource::SetResourceList(const QStringList& Value) {
  if (Value.join(u'\n') == FResourceList.join(u'\n')) return;
  FResourceList = Value;
}

void TKPXImageListResource::SetReloadFromResource(bool Value) {
  if (Value) DoReload();
}

void TKPXImageListResource::Loaded() {
  if (FLoadFromResourcesOnCreate && !FListReloadedFromResources) {
    FListReloadedFromResources = true;
    DoReload();
  }
}

namespace {

QImage WithoutColor(const QImage& Bmp, const QColor& Transparent) {
  QImage Out = Bmp.convertToFormat(QImage::Format_ARGB32);
  // Asks the source, not the copy, since an ARGB32 copy reports an alpha channel in any case.
  if (Bmp.hasAlphaChannel()) return Out;
  const QRgb Key = Transparent.rgb() & 0xFFFFFF;
  for (int y = 0; y < Out.height(); ++y) {
    auto* Line = reinterpret_cast<QRgb*>(Out.scanLine(y));
    for (int x = 0; x < Out.width(); ++x)
      if ((Line[x] & 0xFFFFFF) == Key) Line[x] = 0;
  }
  return Out;
}

}  // namespace

int TKPXImageListResource::AddScaledBitmap(const QImage& ABmp, const QColor& ATransparentColor) {
  CheckInitialized();
  if (ABmp.isNull() || ABmp.size() == QSize(Width(), Height())) return -1;
  // The colour is removed before scaling: smooth scaling blends neighbouring pixels, and blended
  // edges would no longer match it exactly.
  return Add(WithoutColor(ABmp, ATransparentColor).scaled(Width(), Height(), Qt::IgnoreAspectRatio,
                                                           Qt::SmoothTransformation));
}

void TKPXImageListResource::LoadEntry(const TKPXResourcesReader& Reader, const QString& Entry) {
  const TResourceEntry E = ParseResourceEntry(Entry.toStdString());
  const QString Name = QString::fromStdString(E.Name);
  const int Index = Count();
  bool Bitmap = Reader.Exists(TResourceType::Bitmap, Name);
  bool Missing = !Bitmap && !Reader.Exists(TResourceType::Icon, Name);
  // An icon that exists but yields no picture is treated as missing, so the placeholder fills its
  // slot and later indexes do not shift.
  if (!Bitmap && !Missing && AddIconResource(Reader, Name) < 0) Missing = true;
  if (Bitmap || Missing) {
    QImage Work(Width(), Height(), QImage::Format_ARGB32);
    Work.fill(FResourceFillColor);
    QImage Loaded;
    if (Bitmap) Loaded = QImage::fromData(Reader.GetData(TResourceType::Bitmap, Name));
    if (!Loaded.isNull() && Loaded.size() != Work.size() && AddScaledBitmap(Loaded, FResourceTransparentColor) >= 0) {
      // scaled and added
    } else {
      if (!Loaded.isNull()) {
        QPainter P(&Work);
        // Source mode copies the bitmap's own alpha instead of blending the picture over the fill
        // colour.
        P.setCompositionMode(QPainter::CompositionMode_Source);
        P.drawImage(Work.rect(), Loaded.convertToFormat(QImage::Format_ARGB32));
      }
      AddMasked(Work, FResourceTransparentColor);
    }
  }
  if (Count() <= Index) return;
  if (E.Look == TResourceLook::Hot) RenderImageHot(Index);
  else if (E.Look == TResourceLook::Disabled) RenderImageDisabled(Index);
}

void TKPXImageListResource::DoReload() {
  InitializeImageList();
  if (FResourceList.isEmpty()) return;
  const TKPXResourcesReader& Reader = GetResourcesReader();
  Reader.Init();
  for (const QString& Entry : FResourceList) {
    try {
      LoadEntry(Reader, Entry);
    } catch (...) {
      // one broken picture must not cost the list its other images
    }
  }
  Reader.Done();
  // Comes last, because the companions are copies of the images just loaded.
  RefreshDisabledImages();
  RefreshHotImages();
}
