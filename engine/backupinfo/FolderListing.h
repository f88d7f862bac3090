#pragma once
// A file listing that tells "nothing matched" from "could not list" on every storage.
#include <string>
#include <vector>

class TVirtualIO;

// Appends the names of the files in AFolder that match AMask; false only when the folder could
// not be listed. (Local listings answer false for no match too; a listing of everything, or of
// the sub-folders, or an empty folder shows that the storage did answer.)
bool ListFolderFiles(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask,
                     std::vector<std::string>& ANames);
// The same for the sub-folders of AFolder.
bool ListFolderDirs(TVirtualIO& AVirtualIO, const std::string& AFolder, const std::string& AMask,
                    std::vector<std::string>& ANames);
