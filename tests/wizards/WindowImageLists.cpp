/*
 * Builds the two image lists on a given window through one shared helper, differing only in object
 * name and picture names.
 */
#include "tests/wizards/WindowImageLists.h"

#include <QWidget>

#include "controls/FormImageLists.h"
#include "controls/ImageListResource.h"

// The position is the picture index, so a name inserted before "X_STOP" (18) would also shift
// "X_COPY" (21).
const QStringList WindowImageListResNames = {
    "X_OPEN",       "X_SAVE",       "X_SCHEDULE",   "X_SETTINGS",  "X_RUN",        "X_HELP",
    "X_TXTFILE",    "X_DELETE",     "!X_SCHEDULE!", "!X_SETTINGS!", "!X_RUN!",     "!X_TXTFILE!",
    "!X_DELETE!",   "^X_SCHEDULE^", "^X_SETTINGS^", "^X_RUN^",     "^X_TXTFILE^",  "^X_DELETE^",
    "X_STOP",       "!X_STOP!",     "^X_STOP^",     "X_COPY"};

namespace {

// Object name and picture names are set before Loaded, and InitFormImageLists runs last, over the
// whole window, once per list made.
TKPXImageListResource* Make(QWidget& Owner, const QString& Name, const QStringList& Names) {
  auto* List = new TKPXImageListResource(&Owner, 16, 16);
  List->setObjectName(Name);
  List->SetResourceList(Names);
  List->Loaded();
  InitFormImageLists(Owner);
  return List;
}

}  // namespace

TKPXImageListResource* MakeImageListRes(QWidget& Owner) {
  return Make(Owner, QStringLiteral("ImageListRes"), WindowImageListResNames);
}

TKPXImageListResource* MakeImageListMsg(QWidget& Owner) {
  return Make(Owner, QStringLiteral("ImageListMsg"), {"X_INFO2", "X_ERROR1", "X_WARNING"});
}
