#pragma once
// The VM details grid of page 1 as data: the rows shown for a VM (FillVMInfoGrid) and what a
// box of theirs changes; the pointer and key handling is the wizards' shared one. The widget
// draws the rows and forwards its events. Plain values; no function raises.
#include <string>
#include <vector>

#include "wizards/model/GridInteraction.h"
#include "wizards/model/VMSelection.h"

struct TDisplayInfo {
  std::string Text;
  std::string Hint;
  int Style = 0;  // 0 normal, 1 bold heading, 2 bold VM title on a header background, 3 red
  int Level = 0;
  int ImageIndex = -1;
  TButtonBoxStyle Button = bbsNone;
  TGridRect ButtonRect;  // stored when the row is drawn
  TDisplayVMObj* VM = nullptr;
  TDisplayObjType ObjType = dotNone;
  int ObjIndex = -1;
};

// The rows for a VM; none for anything else (VM null).
std::vector<TDisplayInfo> FillVMInfoGrid(TDisplayVMObj* VM);

// The grid's pointer and key handling is GridInteraction.h's, over these rows: a box changes
// its VM's check of the row's object; the box stands Level steps of 16 pixels in.
void ToggleGridBox(std::vector<TDisplayInfo>& Rows, int Row, TGridEffect& Effect);
inline int GridRowOffsetX(const TDisplayInfo& R) { return 16 * R.Level; }
