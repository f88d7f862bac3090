#pragma once
// Tool bars whose buttons take their pictures from image lists, and the start-up pass that
// gives a window's lists and tool bars their disabled and hot companions.
//
// GUI thread only; InitFormImageLists never throws.
#include <QPointer>
#include <QToolBar>

class TCustomImageList;

// A tool bar whose actions show image ImageIndex (the action's "ImageIndex" property) of Images;
// the icon's Disabled mode comes from DisabledImages and its Active (mouse over) mode from
// HotImages. Icons are rebuilt whenever a list changes.
class TKPXToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit TKPXToolBar(QWidget* Parent = nullptr);

  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* List);
  TCustomImageList* DisabledImages() const { return FDisabledImages; }
  void SetDisabledImages(TCustomImageList* List);
  TCustomImageList* HotImages() const { return FHotImages; }
  void SetHotImages(TCustomImageList* List);

  // Adds Action showing picture ImageIndex.
  void AddImageAction(QAction* Action, int ImageIndex);
  void RefreshIcons();

 private:
  void Track(QPointer<TCustomImageList>& Slot, TCustomImageList* List);
  QPointer<TCustomImageList> FImages;
  QPointer<TCustomImageList> FDisabledImages;
  QPointer<TCustomImageList> FHotImages;
};

// Every TKPXImageList of Form that serves nobody as a companion gets disabled and hot
// companions it lacks; every TKPXToolBar with Images but neither companion gets them, from the
// list itself when it is a TKPXImageList, else from lists made once per source list (owned by
// the source's owner, named source name + "Dis" / + "Hot").
void InitFormImageLists(QObject& Form);
