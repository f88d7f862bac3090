#include "window/ProgramHooks.h"

#include <QWidget>

#include "wizards/TXTLogViewer.h"

TMainFormHooks ProgramHooks() {
  TMainFormHooks Hooks;
  // The window has checked and loaded the log already; the viewer shows the lines it got.
  Hooks.ViewLog = [](QWidget& AParent, TUiPrompts& APrompts, const std::vector<std::string>& ALines,
                     TCustomImageList& AImageListMsg, TCustomImageList& AImageListRes) {
    ShowTXTLogViewer(APrompts, &AImageListRes, &AImageListMsg, ALines, &AParent);
  };
  return Hooks;
}
