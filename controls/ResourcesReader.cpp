/*
 * Looks a picture up among the compiled-in resources by trying suffixes on its name, and turns
 * picture bytes into an image of a given size. Path is the one lookup behind Exists and GetData,
 * so a name it rejects is missing for both. RenderPicture does not use the reader: it takes bytes
 * from any source, tries them as SVG and then as a raster format.
 */
#include "controls/ResourcesReader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdlib>

namespace {

// Suffixes are tried in array order and the first existing file wins, so a PNG hides a BMP of the
// same name.
const char* const BitmapSuffixes[] = {".png", ".bmp"};
const char* const IconSuffixes[] = {".svg", ".ico"};
const char* const RawSuffixes[] = {".png", ".svg", ".bmp", ".ico"};

}  // namespace

QString TKPXResourcesReader::Path(TResourceType Type, const QString& Name) const {
  // A slash would reach into another folder, so such a name counts as missing.
  if (Name.isEmpty() || Name.contains(u'/')) return {};
  const auto Find = [&](const auto& Suffixes) -> QString {
    for (const char* S : Suffixes) {
      const QString P = QStringLiteral(":/img/") + Name + QLatin1String(S);
      if (QFile::exists(P)) return P;
    }
    return {};
  };
  switch (Type) {
    case TResourceType::Bitmap: return Find(BitmapSuffixes);
    case TResourceType::Icon: return Find(IconSuffixes);
    default: return Find(RawSuffixes);
  }
}

bool TKPXResourcesReader::Exists(TResourceType Type, const QString& Name) const { return !Path(Type, Name).isEmpty(); }

QByteArray TKPXResourcesReader::GetData(TResourceType Type, const QString& Name) const {
  const QString P = Path(Type, Name);
  if (P.isEmpty()) return {};
  QFile F(P);
  if (!F.open(QIODevice::ReadOnly)) return {};
  return F.readAll();
}

const TKPXResourcesReader& GetResourcesReader() {
  static const TKPXResourcesReader Reader;
  return Reader;
}

QImage RenderPicture(const QByteArray& Data, int Width, int Height) {
  if (Data.isEmpty() || Width <= 0 || Height <= 0) return {};
  QImage Out(Width, Height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, and an SVG need not cover the whole area.
  Out.fill(Qt::transparent);
  QSvgRenderer Svg;
  // Data not starting with "<" skips the XML parser; markup that fails to load falls through to
  // the raster reader.
  if (Data.trimmed().startsWith("<") && Svg.load(Data)) {
    QPainter P(&Out);
    Svg.render(&P, QRectF(0, 0, Width, Height));
    P.end();
    return Out.convertToFormat(QImage::Format_ARGB32);
  }
  QBuffer Buffer;
  Buffer.setData(Data);
  QImageReader Reader(&Buffer);
  // An icon file may hold several sizes: take the one closest to the size asked.
  int Best = 0, BestDiff = -1;
  // On a tie the earlier image stays: asked for 32 x 32, sizes 16 and 48 both differ by 32, so the
  // first one stored is used. If the format cannot jump, the loop ends at once and read() takes
  // the first image.
  for (int i = 0; Reader.jumpToImage(i); ++i) {
    const QSize S = Reader.size();
    const int Diff = std::abs(S.width() - Width) + std::abs(S.height() - Height);
    if (BestDiff < 0 || Diff < BestDiff) {
      Best = i;
      BestDiff = Diff;
    }
  }
  Reader.jumpToImage(Best);
  QImage Picture = Reader.read();
  if (Picture.isNull()) return {};
  if (Picture.size() != QSize(Width, Height))
    Picture = Picture.scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return Picture.convertToFormat(QImage::Format_ARGB32);
}
