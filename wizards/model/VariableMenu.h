#pragma once
// The "Insert Variable" items of the folder edits: the user and computer variables that expand
// to a value, the drive-label template, and one item per labelled mounted filesystem. Choosing
// an item inserts its Insert text (never the value shown after the tab).
#include <string>
#include <vector>

#include "foundation/PathVariables.h"

struct TVariableMenuItem {
  std::string Caption;  // name, tab, value
  std::string Insert;
};
std::vector<TVariableMenuItem> BuildVariableMenu(const TPathVariableSources& Sources);
