#pragma once
// The VM's own sub-folder under every folder of a rotated job. The cleaned VM name alone lets
// two VMs share a folder ("db 1" and "DB_1"), whose rotation would then purge the other's
// backups, and gives nothing for a name made of symbols; such VMs get their ids appended.
// Simple backups keep the cleaned name: their "already exists" check keeps VMs apart.
#include <string>
#include <vector>

#include "records/BackupParams.h"

// MakeSafeName(AVMName), unless that is empty, is in ATakenFolders (taken by an earlier VM of
// this run), or the newest backup in that sub-folder of the backups folder or of the
// full-backups folder is of a VM with other ids; then MakeSafeName(AVMName + "_" + the
// instance id, else the BIOS id). Without rotation always MakeSafeName(AVMName). The answer is
// appended to ATakenFolders. Reads the local folders only; a folder it cannot list tells
// nothing against the name.
std::string ChooseVMSubFolder(const TVMBackupParams& P, const std::string& AVMName, const std::string& ASMBIOSID,
                              const std::string& AInstanceID, std::vector<std::string>& ATakenFolders);
