/*
 * Answers true only when both listings succeed, neither shows the name and a direct check finds no
 * folder; an empty argument gives false.
 */
#include "engine/VMSubFolderListing.h"

#include <algorithm>
#include <vector>

#include "engine/backupinfo/FolderListing.h"
#include "foundation/TextUtils.h"
#include "storage/vio/VirtualIO.h"

bool VMSubFolderIsMissing(TVirtualIO& AIO, const std::string& ABase, const std::string& AVMSubFolder) {
  if (ABase.empty() || AVMSubFolder.empty()) return false;
  const std::string base = AIO.IncludeTrailingPathDelim(ABase);
  std::vector<std::string> names;
  if (!ListFolderDirs(AIO, base, "*", names) || !ListFolderFiles(AIO, base, "*", names)) return false;
  if (std::any_of(names.begin(), names.end(), [&](const std::string& N) { return SameTextAscii(N, AVMSubFolder); }))
    return false;
  // Asked last, so a folder the listings did not show still counts as present.
  return !AIO.DirectoryExists(base + AVMSubFolder);
}
