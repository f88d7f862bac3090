// The parent backup's records for the changed-area query: the engine reads backup folders, the
// session only queries the host.
#include "engine/BackupRotation.h"
#include "engine/backupinfo/BackupInfo.h"
#include "vsphere/VMWServer.h"

// Both outputs are cleared first, so a failure leaves no areas from an earlier call.
// DiffBackupFiles is handed on only in the last step, after the parent's records have loaded.
bool GetParentChangedAreas(TVMWServer& Server, const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                           const std::string& ParentDir, const std::string& RequiredParentFileExt,
                           TFilesForBackup& DiffBackupFiles, TChangedDiskAreasListArray& DiffChangedAreas,
                           std::string& ErrorDesc) {
  DiffChangedAreas.clear();
  ErrorDesc.clear();
  std::string infoFile;
  if (!TBackupInfo::GetBackupInfoFileName(ParentDir, "", infoFile)) {
    // On failure infoFile carries the reason instead of a file name, so it goes into the error
    // text.
    ErrorDesc = "Load backup info fail : " + infoFile;
    return false;
  }
  TFilesForBackup parentFiles;
  TBackupDetails parent;
  std::string error;
  if (!TBackupInfo::LoadBackupInfo(ParentDir, infoFile, parentFiles, parent, error)) {
    ErrorDesc = "Load backup info fail : " + error;
    return false;
  }
  // The parent's VM record goes in beside the current one, so both states reach the query
  // together.
  return Server.GetDiffBackupChangedAreas(VMInfo, SnapshotRef, parent.VMInfo, parentFiles, RequiredParentFileExt,
                                          DiffBackupFiles, DiffChangedAreas, ErrorDesc);
}
