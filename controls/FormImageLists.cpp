/*
 * Gives tool bars icons for the normal, disabled and hot states, and fills in state lists that a
 * form did not set. A bar listens to its lists and rebuilds its actions' icons when one changes or
 * goes away. InitFormImageLists takes one look at the form's child objects, so the lists and bars
 * must exist and be connected to each other before it is called.
 */
#include "controls/FormImageLists.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <algorithm>
#include <map>
#include <vector>

#include "controls/ImageList.h"

TKPXToolBar::TKPXToolBar(QWidget* Parent) : QToolBar(Parent) {}

void TKPXToolBar::Track(QPointer<TCustomImageList>& Slot, TCustomImageList* List) {
  if (Slot == List) return;
  if (Slot) disconnect(Slot, nullptr, this, nullptr);
  Slot = List;
  if (List) {
    connect(List, &TCustomImageList::Changed, this, &TKPXToolBar::RefreshIcons);
    // Queued, so the refresh runs once the list is gone and its QPointer reads null, not in the
    // middle of its destruction.
    connect(List, &QObject::destroyed, this, &TKPXToolBar::RefreshIcons, Qt::QueuedConnection);
  }
  RefreshIcons();
}

void TKPXToolBar::SetImages(TCustomImageList* List) { Track(FImages, List); }
void TKPXToolBar::SetDisabledImages(TCustomImageList* List) { Track(FDisabledImages, List); }
void TKPXToolBar::SetHotImages(TCustomImageList* List) { Track(FHotImages, List); }

void TKPXToolBar::AddImageAction(QAction* Action, int ImageIndex) {
  // The index travels with the action as a property; RefreshIcons leaves alone actions that have
  // none.
  Action->setProperty("ImageIndex", ImageIndex);
  addAction(Action);
  RefreshIcons();
}

void TKPXToolBar::RefreshIcons() {
  for (QAction* Action : actions()) {
    bool Ok = false;
    const int Index = Action->property("ImageIndex").toInt(&Ok);
    if (!Ok) continue;
    QIcon Icon;
    const auto AddMode = [&](const QPointer<TCustomImageList>& List, QIcon::Mode Mode) {
      if (!List) return;
      const QImage Image = List->Image(Index);
      if (!Image.isNull()) Icon.addPixmap(QPixmap::fromImage(Image), Mode);
    };
    AddMode(FImages, QIcon::Normal);
    // State pictures are added only beside a normal one. Without it the action gets an empty icon.
    if (!Icon.isNull()) {
      AddMode(FDisabledImages, QIcon::Disabled);
      AddMode(FHotImages, QIcon::Active);
    }
    Action->setIcon(Icon);
  }
}

namespace {

struct TImageListInfo {
  TCustomImageList* Images = nullptr;
  TCustomImageList* Disabled = nullptr;
  TCustomImageList* Hot = nullptr;
};

// Bits telling that a list serves as another's state list; 0 marks a plain source list.
enum : int { UsedAsHot = 1, UsedAsDisabled = 2 };

// Works in three passes: collect the lists and how they are used, let unclaimed TKPXImageLists
// make their companions, then equip the bars that have none. The order matters, because the last
// pass reads companions made in the second.
void InitLists(QObject& Form) {
  // Walked from the last component to the first.
  const QList<QObject*> All = Form.findChildren<QObject*>();
  std::vector<QObject*> Components(All.begin(), All.end());
  std::reverse(Components.begin(), Components.end());

  std::vector<std::pair<TCustomImageList*, int>> Usage;
  std::vector<TImageListInfo> Info;
  const auto Use = [&](TCustomImageList* List, int Bits) {
    if (!List) return;
    for (auto& U : Usage)
      if (U.first == List) {
        U.second |= Bits;
        return;
      }
    Usage.emplace_back(List, Bits);
  };
  // Keeps one row for each source list. The first companion found wins and later ones only fill
  // gaps, so with the backward walk the component nearest the end decides.
  const auto Row = [&](TCustomImageList* Images, TCustomImageList* Disabled, TCustomImageList* Hot) {
    if (!Images) return;
    for (auto& I : Info)
      if (I.Images == Images) {
        if (!I.Disabled) I.Disabled = Disabled;
        if (!I.Hot) I.Hot = Hot;
        return;
      }
    Info.push_back({Images, Disabled, Hot});
  };

  std::vector<TKPXToolBar*> ToolBars;
  for (QObject* C : Components) {
    if (auto* List = qobject_cast<TCustomImageList*>(C)) {
      Use(List, 0);
      if (auto* Kpx = qobject_cast<TKPXImageList*>(List)) {
        Use(Kpx->DisabledImages(), UsedAsDisabled);
        Use(Kpx->HotImages(), UsedAsHot);
        Row(Kpx, Kpx->DisabledImages(), Kpx->HotImages());
      }
    } else if (auto* Bar = qobject_cast<TKPXToolBar*>(C)) {
      ToolBars.push_back(Bar);
      Use(Bar->Images(), 0);
      Use(Bar->DisabledImages(), UsedAsDisabled);
      Use(Bar->HotImages(), UsedAsHot);
      Row(Bar->Images(), Bar->DisabledImages(), Bar->HotImages());
    }
  }

  for (const auto& [List, Bits] : Usage) {
    auto* Kpx = qobject_cast<TKPXImageList*>(List);
    // A list serving as hot or disabled pictures gets no companions of its own. Row adds to Info
    // and not to Usage, so this loop's iterators stay valid.
    if (!Kpx || Bits != 0) continue;
    Kpx->CreateAndSetDisabledImages();
    Kpx->CreateAndSetHotImages();
    Row(Kpx, Kpx->DisabledImages(), Kpx->HotImages());
  }

  for (TKPXToolBar* Bar : ToolBars) {
    TCustomImageList* Images = Bar->Images();
    // A bar with even one state list of its own is left as it is.
    if (!Images || Bar->DisabledImages() || Bar->HotImages()) continue;
    if (auto* Kpx = qobject_cast<TKPXImageList*>(Images)) {
      Bar->SetDisabledImages(Kpx->DisabledImages());
      Bar->SetHotImages(Kpx->HotImages());
      continue;
    }
    auto It = std::find_if(Info.begin(), Info.end(), [&](const TImageListInfo& I) { return I.Images == Images; });
    if (It == Info.end()) continue;
    const auto Make = [&](const char* Suffix, bool Disabled) {
      auto* List = new TKPXImageList(Images->parent(), Images->Width(), Images->Height());
      List->setObjectName(Images->objectName() + QLatin1String(Suffix));
      List->InitializeImageList();
      List->AddImages(Images);
      if (Disabled) List->RenderImagesDisabled();
      else List->RenderImagesHot();
      return List;
    };
    // Tool bars sharing a source list share the companions made for it.
    if (!It->Disabled) It->Disabled = Make("Dis", true);
    if (!It->Hot) It->Hot = Make("Hot", false);
    Bar->SetDisabledImages(It->Disabled);
    Bar->SetHotImages(It->Hot);
  }
}

}  // namespace

void InitFormImageLists(QObject& Form) {
  try {
    InitLists(Form);
  } catch (...) {
    // a window without state pictures still works
  }
}
