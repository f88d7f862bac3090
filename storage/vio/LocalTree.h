#pragma once
// Deletion and emptiness tests of local folder trees for the local storage. They never follow
// links nor cross mount points, and never touch "" or "/".
#include <string>

// Deletes AFolder with everything below it; true when it is gone or was not a folder. A link
// is removed itself; a mount point below it is left (and so is its parent).
bool DeleteLocalTree(const std::string& AFolder);
// Deletes everything below AFolder, keeping AFolder; a link folder is not entered.
void ClearLocalFolder(const std::string& AFolder);
// A missing folder is empty; "" is not; a link folder or one that cannot be listed is not
// empty (callers decide from "empty" that nothing is left to keep).
bool IsLocalFolderEmpty(const std::string& AFolder);
