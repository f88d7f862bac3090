/*
 * Pairs picture names with marked twins that carry the same character at both ends. One function
 * appends the missing twins to a name list, and another turns a picture's index into the indexes
 * of its twins.
 */
#include "wizards/model/ButtonStateNames.h"

#include "foundation/StringListIndex.h"

bool IsButtonStateName(const std::string& Name) {
  // A lone "^" passes too, since its first and last character are the same one.
  return !Name.empty() && (Name.front() == '^' || Name.front() == '!') && Name.back() == Name.front();
}

bool AddButtonStateImageNames(std::vector<std::string>& Names) {
  TStringListIndex Index(&Names, true);
  // Taken before the first append, so the loop ends with the original names.
  const std::size_t Count = Names.size();
  bool Added = false;
  for (std::size_t i = 0; i < Count; ++i) {
    const std::string Name = Names[i];  // Names grows below
    if (Name.empty() || IsButtonStateName(Name)) continue;
    for (const char* Mark : {"^", "!"}) {
      bool Had = false;
      Index.AddEx(Mark + Name + Mark, Had);
      Added = Added || !Had;
    }
  }
  return Added;
}

bool ButtonStateImages(const TStringListIndex& Index, const std::vector<std::string>& Names, int ImageIndex,
                       TButtonStateImages& States) {
  if (ImageIndex < 0 || static_cast<std::size_t>(ImageIndex) >= Names.size()) return false;
  const std::string& Name = Names[static_cast<std::size_t>(ImageIndex)];
  if (IsButtonStateName(Name)) return false;
  States.Disabled = Index.IndexOf("^" + Name + "^");
  States.Hot = Index.IndexOf("!" + Name + "!");
  return true;
}
