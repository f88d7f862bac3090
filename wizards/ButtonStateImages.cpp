/*
 * Extends an image list with the names of state pictures, then points the buttons of a form at
 * them. SetupButtonStateImages sets the order: names are added to the list, read back, indexed and
 * looked up for each button.
 */
#include "wizards/ButtonStateImages.h"

#include "controls/ImageListResource.h"
#include "foundation/StringListIndex.h"
#include "wizards/StateImageButton.h"
#include "wizards/model/ButtonStateNames.h"

namespace {

std::vector<std::string> NamesOf(const TKPXImageListResource& List) {
  std::vector<std::string> Names;
  Names.reserve(static_cast<std::size_t>(List.ResourceList().size()));
  for (const QString& N : List.ResourceList()) Names.push_back(N.toStdString());
  return Names;
}

}  // namespace

void AddButtonStateImageNames(TKPXImageListResource* ImageList) {
  if (!ImageList) return;
  std::vector<std::string> Names = NamesOf(*ImageList);
  // The overload for plain names extends Names in place; when it reports no addition, the list is
  // spared a reload.
  if (!AddButtonStateImageNames(Names)) return;
  QStringList List;
  List.reserve(static_cast<qsizetype>(Names.size()));
  for (const std::string& N : Names) List << QString::fromStdString(N);
  ImageList->SetResourceList(List);
  ImageList->DoReload();
}

void AssignButtonStateImages(const TStringListIndex& Index, const std::vector<std::string>& Names, QWidget* Control,
                             const TCustomImageList* ImageList) {
  if (!Control) return;
  for (QObject* Child : Control->children()) {
    auto* W = qobject_cast<QWidget*>(Child);
    if (!W) continue;
    // Comes before the button checks, so that buttons nested in panels are reached whatever W
    // itself is.
    AssignButtonStateImages(Index, Names, W, ImageList);
    auto* Button = qobject_cast<TStateImageButton*>(W);
    if (!Button || Button->Images() != ImageList) continue;
    TButtonStateImages States;
    // A button whose picture has no match keeps the state indexes it had.
    if (!ButtonStateImages(Index, Names, Button->ImageIndex(), States)) continue;
    Button->SetDisabledImageIndex(States.Disabled);
    Button->SetHotImageIndex(States.Hot);
  }
}

void SetupButtonStateImages(QWidget* Form, TCustomImageList* ImageList) {
  auto* List = qobject_cast<TKPXImageListResource*>(ImageList);
  if (!Form || !List) return;
  AddButtonStateImageNames(List);
  // Read again after the addition, since the lookup has to find the appended entries too.
  std::vector<std::string> Names = NamesOf(*List);
  const TStringListIndex Index(&Names, true);
  AssignButtonStateImages(Index, Names, Form, List);
}
