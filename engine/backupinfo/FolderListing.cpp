/*
 * Lists a folder by mask and, when that answers false, asks further questions to learn whether the
 * storage answered at all. Files and sub-folders share ListFolder, with ADirs choosing which
 * listing is meant.
 */
#include "engine/backupinfo/FolderListing.h"

#include "storage/vio/FileMask.h"
#include "storage/vio/VirtualIO.h"

namespace {

bool ListFolder(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask, bool ADirs,
                std::vector<std::string>& ANames) {
  const auto list = [&](bool dirs, const std::string& mask, std::vector<std::string>& names) {
    return dirs ? AVirtualIO.GetDirNames(AFolder, mask, names) : AVirtualIO.GetFileNames(AFolder, mask, names);
  };
  if (list(ADirs, AMask, ANames)) return true;
  std::vector<std::string> all;
  // Unmasked retry: if it succeeds, the mask is applied here, and finding no match is still a
  // success.
  if (list(ADirs, "*", all)) {
    for (const std::string& name : all)
      if (MatchesFileMask(name, AMask)) ANames.push_back(name);
    return true;
  }
  // A folder holding only sub-folders ends here when files were asked for: the opposite listing
  // succeeds, so the result is true with no names added.
  return list(!ADirs, "*", all) || (AVirtualIO.DirectoryExists(AFolder) && AVirtualIO.IsDirEmpty(AFolder));
}

}  // namespace

bool ListFolderFiles(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask,
                     std::vector<std::string>& ANames) {
  return ListFolder(AVirtualIO, AFolder, AMask, false, ANames);
}

bool ListFolderDirs(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask,
                    std::vector<std::string>& ANames) {
  return ListFolder(AVirtualIO, AFolder, AMask, true, ANames);
}
