#include "engine/backupinfo/FolderListing.h"

#include "storage/vio/FileMask.h"
#include "storage/vio/VirtualIO.h"

bool ListFolderFiles(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask,
                     std::vector<std::string>& ANames) {
  if (AVirtualIO.GetFileNames(AFolder, AMask, ANames)) return true;
  std::vector<std::string> all;
  if (AVirtualIO.GetFileNames(AFolder, "*", all)) {
    for (const std::string& name : all)
      if (MatchesFileMask(name, AMask)) ANames.push_back(name);
    return true;
  }
  return AVirtualIO.GetDirNames(AFolder, "*", all) ||
         (AVirtualIO.DirectoryExists(AFolder) && AVirtualIO.IsDirEmpty(AFolder));
}
