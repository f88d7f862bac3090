#pragma once
// The program's own pictures, compiled in as Qt resources under ":/img/": "<NAME>.svg" (drawn
// at any size; an icon), "<NAME>.png" or "<NAME>.bmp" (a bitmap). Raw data is whichever of them
// exists. Stateless; any thread.
#include <QByteArray>
#include <QString>

enum class TResourceType { Bitmap, Icon, RawData };

class TKPXResourcesReader {
 public:
  virtual ~TKPXResourcesReader() = default;
  virtual void Init() const {}
  virtual void Done() const {}
  virtual bool Exists(TResourceType Type, const QString& Name) const;
  // The resource's bytes, or empty when there is none.
  virtual QByteArray GetData(TResourceType Type, const QString& Name) const;
  // The resource path, or empty when there is none.
  QString Path(TResourceType Type, const QString& Name) const;
};

// The reader the image lists and the About box load through.
const TKPXResourcesReader& GetResourcesReader();

// Picture data (SVG, PNG, BMP, ICO) rendered into a Width x Height ARGB32 image; a raster
// picture of another size is scaled smoothly. Null when the data is no picture.
class QImage;
QImage RenderPicture(const QByteArray& Data, int Width, int Height);
