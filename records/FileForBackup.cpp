/*
 * Resets disk records and checks that change tracking works for a whole backup.
 */
#include "records/FileForBackup.h"

void ClearFileForBackup(TFileForBackup& file) { file = TFileForBackup{}; }

bool CheckDisksChangeTracking(const TFilesForBackup& Files, std::string& ErrorText) {
  ErrorText.clear();
  // One disk without a usable change id fails the whole list.
  for (const TFileForBackup& f : Files)
    if (!f.ChangeIDAvail || f.BackupChangeID.empty()) {
      ErrorText = "Change tracking not supported / functional for disk \"" + f.RootDiskFileName + "\"";
      return false;
    }
  return true;
}
