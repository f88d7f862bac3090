/*
 * Matches names against wildcard masks in one scan that remembers only the latest star.
 */
#include "storage/vio/FileMask.h"

#include <cstddef>

#include "foundation/TextUtils.h"

bool IsMatchAllMask(const std::string& AMask) { return AMask.empty() || AMask == "*" || AMask == "*.*"; }

bool MatchesFileMask(const std::string& AName, const std::string& AMask) {
  if (IsMatchAllMask(AMask)) return true;
  // Greedy match with one back-track point: linear in practice, never exponential.
  std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
  while (n < AName.size()) {
    if (m < AMask.size() && AMask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < AMask.size() && (AMask[m] == '?' || LowerAscii(AMask[m]) == LowerAscii(AName[n]))) {
      ++m;
      ++n;
    } else if (starM != std::string::npos) {
      // Lets the latest star swallow one more character and retries behind it. "*ab" on "aab"
      // fails at the second "a", restarts there and matches.
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < AMask.size() && AMask[m] == '*') ++m;
  return m == AMask.size();
}
