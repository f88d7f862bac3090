#pragma once
// The VM's ".vmx" and ".vmxf" files, downloaded from its datastore into a backup.
//
// Contract: run on the backup's job thread with the session logged on; never raise. Every file
// that ends up in a backup folder is appended to CreatedFiles (the copy before the original);
// a failed download leaves no file of its own behind. A file whose name the host gives as
// anything but a plain file-name component is refused, never renamed.
#include <string>
#include <vector>

#include "records/VMInfo.h"
#include "vsphere/VMWServer.h"

// Downloads "[ADatastoreName] " + AFolderPart + AFileName into ADiskBackupFolder and, unless
// ABackupFolder is empty or that same folder, copies it there. AFolderPart is empty or ends
// with "/"; ADatacenterPathName may be empty.
bool DownloadDatastoreFile(TVMWServer& Server, const std::string& ADatastoreName, const std::string& AFolderPart,
                           const std::string& AFileName, const std::string& ADatacenterPathName,
                           const std::string& ADiskBackupFolder, const std::string& ABackupFolder,
                           std::vector<std::string>& CreatedFiles, std::string& ErrorDesc);

// The ".vmx" file of VMInfo.VMPath, then its ".vmxf" companion, whose failure is ignored. True
// when the ".vmx" file arrived.
bool BackupVMX(TVMWServer& Server, const TVMInfo& VMInfo, const std::string& DatacenterPathName,
               const std::string& DiskBackupFolder, const std::string& BackupFolder,
               std::vector<std::string>& CreatedFiles, std::string& ErrorDesc);
