#pragma once
// Name filter of the storage listings.
#include <string>

// True when AMask is empty, "*" or "*.*" (every name matches).
bool IsMatchAllMask(const std::string& AMask);
// Wildcard match: "*" any run of characters, "?" one character; ASCII letters compare without
// regard to case, other bytes exactly. Every name matches a match-all mask.
bool MatchesFileMask(const std::string& AName, const std::string& AMask);
