#pragma once
// TKPXImageListResource: an image list that fills itself from the program's pictures named in
// ResourceList. "!NAME!" adds NAME in its hot look and "^NAME^" in its disabled look. An entry
// naming no picture still adds one image, fully transparent with the default colours, so the
// indexes of the following entries hold. Bitmaps (PNG, BMP) of another size are scaled, and a
// bitmap without alpha has ResourceTransparentColor made transparent.
//
// Set the properties, then call Loaded() (it loads once when LoadFromResourcesOnCreate is on).
// GUI thread only; DoReload never throws (a failing entry is skipped in its slot).
#include <QColor>
#include <QStringList>

#include "controls/ImageList.h"

class TKPXImageListResource : public TKPXImageList {
  Q_OBJECT
 public:
  explicit TKPXImageListResource(QObject* Owner = nullptr, int Width = 16, int Height = 16);

  bool LoadFromResourcesOnCreate() const { return FLoadFromResourcesOnCreate; }
  void SetLoadFromResourcesOnCreate(bool Value) { FLoadFromResourcesOnCreate = Value; }
  const QStringList& ResourceList() const { return FResourceList; }
  // Copies the list only when its text differs.
  void SetResourceList(const QStringList& Value);
  QColor ResourceTransparentColor() const { return FResourceTransparentColor; }
  void SetResourceTransparentColor(const QColor& Value) { FResourceTransparentColor = Value; }
  QColor ResourceFillColor() const { return FResourceFillColor; }
  void SetResourceFillColor(const QColor& Value) { FResourceFillColor = Value; }
  // Reads false; setting true reloads.
  bool ReloadFromResource() const { return false; }
  void SetReloadFromResource(bool Value);
  bool ListReloadedFromResources() const { return FListReloadedFromResources; }

  // The end of set-up: loads when LoadFromResourcesOnCreate is on and nothing was loaded yet.
  void Loaded();
  // Reinitialises the list and loads every entry, then refreshes the companions.
  void DoReload();

  using TKPXImageList::AddIconResource;
  // A bitmap of another size scaled to the list's size, ATransparentColor made transparent when
  // it has no alpha; its index, or -1 when nothing could be made.
  int AddScaledBitmap(const QImage& ABmp, const QColor& ATransparentColor);

 private:
  void LoadEntry(const TKPXResourcesReader& Reader, const QString& Entry);

  bool FListReloadedFromResources = false;
  bool FLoadFromResourcesOnCreate = true;
  QStringList FResourceList;
  QColor FResourceTransparentColor = QColor(255, 0, 255);
  QColor FResourceFillColor = QColor(255, 0, 255);
};
