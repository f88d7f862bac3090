#include "engine/BackupRotationPurge.h"

#include <filesystem>
#include <system_error>

#include "engine/RotatedBackupsList.h"
#include "storage/vio/VirtualIOLocal.h"

std::string BackupsListingFailedText(const std::string& AFolder) {
  return "Can't read backups in folder \"" + AFolder + "\"";
}

TVirtualIO& RotationIO(TVirtualIO* ALocalIO) { return ALocalIO ? *ALocalIO : LocalVirtualIO(); }

namespace {

// Renames AFull into a month backup and cuts the links to it; false, with nothing changed, when
// the folder could not be moved.
bool MoveToMonthBackup(TVirtualIO& AIO, TRotatedBackupsList& AList, TRotatedBackupInfo& AFull, const std::string& ARoot,
                       const std::string& APrefix) {
  TRotatedBackupInfo month = AFull;
  month.Kind = rbkMonth;
  const std::string name = month.MakeFolderName(APrefix);
  if (name.empty()) return false;
  const std::string path = ARoot + "/" + name;
  // A folder the user made read-only must still move.
  std::error_code ignored;
  std::filesystem::permissions(AFull.Folder, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
  if (!AIO.RenameDir(AFull.Folder, path)) return false;
  AList.BackupRemoved(&AFull);
  AFull.Kind = rbkMonth;
  AFull.Folder = path;
  return true;
}

}  // namespace

void RetireFullBackup(TVirtualIO& AIO, TRotatedBackupsList& AList, TRotatedBackupInfo*& AFull, bool AToMonth,
                      const std::string& ARoot, const std::string& APrefix) {
  // Nothing may rest on a month backup nor on a deleted one; while part of the chain stays, so does AFull.
  if (!AFull || !AList.DeleteDependentsFromDisk(&AIO, AFull)) return;
  if (AToMonth && MoveToMonthBackup(AIO, AList, *AFull, ARoot, APrefix)) return;
  AList.DeleteBackupFromDisk(&AIO, AFull);
}

void PurgeMonthBackups(TVirtualIO& AIO, TRotatedBackupsList& AList, std::int32_t AHistoryMonths,
                       std::int32_t AHistoryDayOfMonth) {
  TRotatedBackupRefs months;
  AList.GetMonthBackupsOldestAtEnd(months, true);
  AList.GetMonthBackupsOldestAtEnd(months, false);
  while (!months.empty() && (static_cast<std::int64_t>(months.size()) > AHistoryMonths || AHistoryDayOfMonth <= 0)) {
    TRotatedBackupInfo* oldest = months.back();
    months.pop_back();
    AList.DeleteBackupWithDependentsFromDisk(&AIO, oldest);
  }
}
