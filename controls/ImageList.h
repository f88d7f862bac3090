#pragma once
// Image lists: pictures of one size for tool bars, buttons, grids and menus.
//
// TCustomImageList holds 32-bit ARGB images (non-premultiplied, so the look formulas work on
// plain pixels) and signals Changed() after every change. TKPXImageList adds the disabled and
// hot companions it renders itself from its own images, custom renderers and the icon loading
// of the program's resources; tool bars and buttons take their state pictures from the
// companions.
//
// Lists are QObjects owned by their Qt parent (the window); companions are watched, not owned:
// one destroyed leaves null behind. GUI thread only. Operations that add, replace or render on
// a TKPXImageList that was never initialised throw EException "<name>: TKPXImageList has not been
// Initialized."; a failed replacement throws EInvalidOperation "Unable to Replace Image".
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;
class TKPXResourcesReader;

class TCustomImageList : public QObject {
  Q_OBJECT
 public:
  explicit TCustomImageList(QObject* Owner = nullptr, int Width = 16, int Height = 16);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Clears the list when the size changes.
  void SetSize(int Width, int Height);
  int Count() const { return static_cast<int>(FImages.size()); }
  void Clear();

  // Appends Image drawn at its own size from the top-left corner of a transparent picture of
  // the list's size; returns its index.
  int Add(const QImage& Image);
  // Add with every pixel of TransparentColor made transparent (for pictures without alpha).
  int AddMasked(const QImage& Image, const QColor& TransparentColor);
  // The image at Index (ARGB32), or a null image outside 0..Count-1.
  QImage Image(int Index) const;
  // Draws the image at Index; a disabled image gets the style's generated disabled look.
  virtual void Draw(QPainter& Painter, int X, int Y, int Index, bool Enabled = true) const;

 signals:
  void Changed();

 protected:
  void Change() { emit Changed(); }
  // Image fitted into a picture of the list's size; throws EInvalidOperation when the index is
  // outside the list.
  void ReplaceAt(int Index, const QImage& Image);
  QImage Fit(const QImage& Image) const;
  std::vector<QImage> FImages;

 private:
  int FWidth;
  int FHeight;
};

enum class TCustomRenderType { crtAuto, crtPixel, crtImage };
using TRenderPixelEvent = std::function<void(std::uint8_t& Red, std::uint8_t& Green, std::uint8_t& Blue,
                                             std::uint8_t& Transparency)>;
using TRenderImageEvent = std::function<void(QImage& Image)>;

class TKPXImageList : public TCustomImageList {
  Q_OBJECT
 public:
  explicit TKPXImageList(QObject* Owner = nullptr, int Width = 16, int Height = 16);

  TCustomImageList* DisabledImages() const { return FDisabledImages; }
  void SetDisabledImages(TCustomImageList* List);
  TCustomImageList* HotImages() const { return FHotImages; }
  void SetHotImages(TCustomImageList* List);
  TCustomRenderType CustomRenderType() const { return FCustomRenderType; }
  void SetCustomRenderType(TCustomRenderType Value) { FCustomRenderType = Value; }
  TRenderPixelEvent OnRenderPixelCustom;
  TRenderImageEvent OnRenderImageCustom;

  // Clears the list and readies it for the screen (images are always 32-bit ARGB).
  void InitializeImageList();
  bool Initialized() const { return FInitialized; }

  // Appends the picture named ResourceName rendered at the list's size; its index or -1.
  int AddIconResource(const TKPXResourcesReader& Reader, const QString& ResourceName);
  // Clears the list, then appends Prefix + "0", Prefix + "1", ... up to the first that fails.
  void AddNumberedIconResources(const TKPXResourcesReader& Reader, const QString& Prefix);
  // Appends copies of every image of List (nothing for null).
  void AddImages(const TCustomImageList* List);
  void Replace(int Index, const QImage& Image);

  void RenderPixels(int Index, const TRenderPixelEvent& Event);
  void RenderImage(int Index, const TRenderImageEvent& Event);
  void RenderImageDisabled(int Index);
  void RenderImagesDisabled();
  void RenderImageHot(int Index);
  void RenderImagesHot();
  void RenderImageCustom(int Index);
  void RenderImagesCustom();

  // Image on a picture of the list's size filled with Background; false (nothing drawn) for
  // null AImage or an index outside the list.
  bool GetBitmapEx(int AIndex, QImage* AImage, const QColor& ABkColor) const;
  // Enabled and disabled look side by side on Background; NumGlyphs becomes 2 in any case.
  bool SetGlyph(int AIndex, QImage* AGlyph, const QColor& ABkColor, int& NumGlyphs) const;

  // Without a companion: makes one, owned by this list's owner, named Name + "Dis" / + "Hot".
  void CreateAndSetDisabledImages();
  void CreateAndSetHotImages();
  // A TKPXImageList companion gets this list's size and images in their disabled / hot look.
  void RefreshDisabledImages();
  void RefreshHotImages();

  // A disabled image comes from the disabled companion when there is one.
  void Draw(QPainter& Painter, int X, int Y, int Index, bool Enabled = true) const override;
  // Normal from this list, Disabled and Active from the companions where they hold Index.
  QIcon Icon(int Index) const;

 protected:
  void CheckInitialized() const;

 private:
  void Watch(QPointer<TCustomImageList>& Slot, TCustomImageList* List, QMetaObject::Connection& Link);
  void Refresh(TCustomImageList* Companion, bool Disabled);

  QPointer<TCustomImageList> FDisabledImages;
  QPointer<TCustomImageList> FHotImages;
  QMetaObject::Connection FDisabledLink;
  QMetaObject::Connection FHotLink;
  TCustomRenderType FCustomRenderType = TCustomRenderType::crtAuto;
  bool FInitialized = false;
};
