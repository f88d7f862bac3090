/*
 * Compares the space free in a backup folder with the space required, reporting a code and a text,
 * and extends folder paths.
 */
#include "engine/BackupFolderSpace.h"

#include <cerrno>

#include "engine/BackupVMResult.h"
#include "foundation/ByteSize.h"
#include "foundation/FileUtils.h"
#include "platform/FreeSpace.h"
#include "platform/SysError.h"

bool CheckBackupFolderFreeSpace(const std::string& Folder, std::int64_t RequiredBytes, bool IsFullBackupsFolder,
                                std::int32_t& ACode, std::string& ErrorDesc) {
  ACode = -1;
  ErrorDesc.clear();
  const std::string word = IsFullBackupsFolder ? " full" : "";
  std::int64_t available = 0;
  // Cleared so that an error left by an earlier call is not reported; if the query fails without
  // setting errno, ENOENT stands in.
  errno = 0;
  if (!GetFolderFreeSpace(IncludeTrailingPathDelimiter(Folder), available)) {
    const int err = errno != 0 ? errno : ENOENT;
    ACode = bvmrError;
    ErrorDesc = "Can't obtain available free space in" + word + " backup folder \"" + Folder +
                "\" : " + SysErrorText(static_cast<std::uint32_t>(err));
    return false;
  }
  // Exactly the required amount is enough.
  if (available < RequiredBytes) {
    ACode = bvmrNoSpace;
    // The text keeps the program's own wording.
    ErrorDesc = "Not enought free space in" + word + " backup folder \"" + Folder + "\" (available " +
                FormatByteSizeDec(available, 2) + ", required " + FormatByteSizeDec(RequiredBytes, 2) + ")";
    return false;
  }
  ACode = bvmrDone;
  return true;
}

void AppendSubFolder(std::string& AFolder, const std::string& ASubFolder) {
  // Otherwise an unset folder would turn into "/" plus the sub-folder, a path at the file system's
  // root.
  if (AFolder.empty()) return;
  AFolder += '/';
  AFolder += ASubFolder;
}
