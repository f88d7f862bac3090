#pragma once
// The names of button state pictures in an image list's resource names: "^NAME^" is NAME's
// disabled look and "!NAME!" its hot look. Pure logic over the list of names; one thread.
#include <string>
#include <vector>

class TStringListIndex;

// First character "^" or "!" and the last the same.
bool IsButtonStateName(const std::string& Name);

// Appends "^NAME^" and "!NAME!" after the existing names for every name present at the start
// that lacks them (empty names and state names skipped), so no index moves. True when the list
// gained names (the image list then has to be reloaded).
bool AddButtonStateImageNames(std::vector<std::string>& Names);

struct TButtonStateImages {
  int Disabled = -1;  // index of "^NAME^", -1 when absent
  int Hot = -1;       // index of "!NAME!", -1 when absent
};

// The state pictures of a button showing picture ImageIndex, looked up in Index (over Names);
// false when ImageIndex is outside the names or names a state picture itself.
bool ButtonStateImages(const TStringListIndex& Index, const std::vector<std::string>& Names, int ImageIndex,
                       TButtonStateImages& States);
