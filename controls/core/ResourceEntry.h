#pragma once
// Entries of a resource image list: "NAME" is the picture itself, "!NAME!" its hot look and
// "^NAME^" its disabled look. Pure; never throws.
#include <string>
#include <string_view>

enum class TResourceLook { Normal, Hot, Disabled };

struct TResourceEntry {
  std::string Name;
  TResourceLook Look = TResourceLook::Normal;
  bool operator==(const TResourceEntry&) const = default;
};

// A name of more than two characters between two "!" or two "^" is unwrapped; any other
// entry ("!X^", "ab", "!!") is a name as it stands.
TResourceEntry ParseResourceEntry(std::string_view Entry);
