#pragma once
// The VM-level content of one stored backup. A value-initialised record is the cleared state.
#include <string>

#include "foundation/DateTime.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"

struct TBackupDetails {
  TVMInfo VMInfo;  // the VM at backup time
  std::string SnapshotVMConfigXML;
  std::string ParentFolder;  // differential and incremental backups
  TBackupKind BackupKind = bckkUnknown;
  TDateTime BackupDateTime;  // zero when unknown
  std::string FullBackupsFolderOrig;  // as the user typed it
  bool CheckDiskFilesOnLoad = false;  // readers compare recorded container sizes with the files
};

void ClearBackupDetails(TBackupDetails& Details);
