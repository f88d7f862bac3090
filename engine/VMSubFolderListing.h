#pragma once
// A VM's own sub-folder below a storage's folder appears with the VM's first backup there.
#include <string>

class TVirtualIO;

// True when the storage shows that ABase has no sub-folder AVMSubFolder: ABase lists, no folder
// or file of that name in any letter case is among its entries, and the path is no folder. Such a
// VM folder holds no backups yet; anything else (ABase unreadable, the entry present but not
// listable) stays a failed listing.
bool VMSubFolderIsMissing(TVirtualIO& AIO, const std::string& ABase, const std::string& AVMSubFolder);
