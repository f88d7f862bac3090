#pragma once
// The VM's ".vmx" and ".vmxf" files, downloaded from its datastore into a backup.
//
// Contract: run on the backup's job thread with the session logged on; never raise. Every file
// that ends up in a backup folder is appended to CreatedFiles (the copy before the original);
// a failed download leaves no file of its own behind. A file whose name the host gives as
// anything but a plain file-name component is refused, never renamed; a folder with a ".."
// segment is refused before any request. Files are fetched where they were asked for: a host
// that answers with a relocation fails the download. A file longer than kMaxDatastoreFileBytes
// fails its download as it arrives, with a text naming the file and the host.
#include <cstdint>
#include <string>
#include <vector>

#include "records/VMInfo.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/XmlText.h"

// The most a ".vmx" or ".vmxf" download takes. Both are kilobytes; the bound is the one of the
// host's SOAP answers, which carry the same configuration.
inline constexpr std::int64_t kMaxDatastoreFileBytes = static_cast<std::int64_t>(TXmlLimits{}.MaxBytes);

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
