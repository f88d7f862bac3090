/*
 * Settles folders and backup type before a run starts and stops it at the first check that fails.
 * PrepareBackupRun writes its results into the caller's configuration and type, and the order
 * matters: folders are expanded before they are checked, and the type is fixed before the offsite
 * checks that depend on it.
 */
#include "app/jobs/BackupRunStart.h"

#include "app/jobs/BackupSettingsTexts.h"
#include "foundation/FileUtils.h"
#include "storage/vio/VirtualIOLocal.h"

namespace {

// The trailing delimiter is cut off, so code that appends a sub-folder has to add one.
std::string Expand(const std::string& AOriginal, const TPathVariableSources& ASources) {
  return LocalVirtualIO().ExcludeTrailingPathDelim(ExpandDestFolder(AOriginal, ASources));
}

TBackupRunCheck Failed(const std::string& AMsg, const std::string& ABox) {
  return {false, AMsg, AMsg, ABox};
}

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// The rotation's setting first swaps differential and incremental; a forced type is applied after
// that and wins, so "I" gives bcktIncr even in a differential rotation. Only "DI" follows the
// setting. Other texts leave the swapped type, and without rotation the forced type is ignored.
TBackupType FixType(const TBackupConfig& C, TBackupType AType, const std::string& AForced) {
  if (!C.BackupsRotation) return bcktFull;
  if (C.IncrementalBkp) {
    if (AType == bcktAutoDiff) AType = bcktAutoIncr;
    if (AType == bcktDiff) AType = bcktIncr;
  } else {
    if (AType == bcktAutoIncr) AType = bcktAutoDiff;
    if (AType == bcktIncr) AType = bcktDiff;
  }
  if (AForced == "F") return bcktFull;
  if (AForced == "D") return bcktDiff;
  if (AForced == "I") return bcktIncr;
  if (AForced == "DI") return C.IncrementalBkp ? bcktIncr : bcktDiff;
  return AType;
}

}  // namespace

TBackupRunCheck PrepareBackupRun(TBackupConfig& C, TBackupType& AType, const std::string& AForcedBackupType,
                                 const TPathVariableSources& ASources) {
  C.BackupsFolder.Expanded = Expand(C.BackupsFolder.Original, ASources);
  if (C.BackupsRotation) C.FullBackupsFolder.Expanded = Expand(C.FullBackupsFolder.Original, ASources);

  const std::string& folder = C.BackupsFolder.Expanded;
  if (folder.empty()) return Failed("Backups Folder is undefined", "Backups Folder is undefined");
  if (!IsValidPathChars(folder))
    return Failed("Backups Folder is invalid " + Quoted(folder), "Backups Folder is invalid\n" + Quoted(folder));
  std::string err;
  // Comes after the tests for an empty path and for bad characters, so that no folder is created
  // from either.
  if (!LocalVirtualIO().ForceDirectories(folder, err)) {
    // The system's reason follows the text, as with every other folder that cannot be made.
    const std::string reason = err.empty() ? "" : ": " + err;
    return Failed("Can't prepare backups folder" + reason, "Can't prepare backups folder\n" + Quoted(folder) + reason);
  }

  AType = FixType(C, AType, AForcedBackupType);

  // The default result has Passed set, so a run without offsite settings ends its checks here.
  if (!OffsiteSettingsApply(C, AType)) return {};
  if (C.OffsiteFullStorage.Folder.empty())
    return Failed("Offsite full folder is undefined", "Offsite full folder is undefined");
  if (C.OffsiteDiffStorage.Folder.empty()) {
    const std::string msg = C.IncrementalBkp ? "Offsite incremental folder is undefined"
                                             : "Offsite differential folder is undefined";
    return Failed(msg, msg);
  }
  std::string& transport = C.OffsiteTransportPath.Expanded;
  transport = Expand(C.OffsiteTransportPath.Original, ASources);
  // A full run writes to the transport folder and cannot do without it. Other runs only look there
  // for full backups in transit, so an unusable path is emptied instead of refused, and
  // CollectOffsiteCopies then skips that listing.
  if (AType == bcktFull) {
    if (transport.empty())
      return Failed("Full backups transport medium folder is undefined",
                    "Full backups transport medium folder is undefined");
    if (!IsValidPathChars(transport))
      return Failed("Full backups transport medium folder is invalid " + Quoted(transport),
                    "Full backups transport medium folder is invalid\n" + Quoted(transport));
  } else if (!IsValidPathChars(transport)) {
    transport.clear();
  }
  return {};
}
