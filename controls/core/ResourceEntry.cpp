/*
 * Tells an entry's look from its first and last character and strips that pair; "!X!" is the
 * shortest wrapped form.
 */
#include "controls/core/ResourceEntry.h"

TResourceEntry ParseResourceEntry(std::string_view Entry) {
  if (Entry.size() > 2 && Entry.front() == Entry.back()) {
    if (Entry.front() == '!') return {std::string(Entry.substr(1, Entry.size() - 2)), TResourceLook::Hot};
    if (Entry.front() == '^') return {std::string(Entry.substr(1, Entry.size() - 2)), TResourceLook::Disabled};
  }
  return {std::string(Entry), TResourceLook::Normal};
}
