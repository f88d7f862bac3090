#pragma once
// The VM's OVF descriptor in a backup: asked from the host's OVF manager, its disk references
// pointed at the backup's container files, written as VMName + ".ovf".
//
// Contract: run on the backup's job thread; never raise. The descriptor is parsed without a
// DTD (one that declares a document type is refused) and no entity but the predefined and
// numeric ones; only the matched "ovf:href" values change, everything else is written back as
// read, in UTF-8 without byte-order mark.
#include <string>
#include <vector>

#include "records/FileForBackup.h"
#include "records/RecordEnums.h"
#include "records/VMInfo.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/DataObject.h"

// CreateDescriptor (image files left out) for the VM, then ExtractOvfEnvironment, whose
// failure only leaves OVFEnvironment empty. The host's errors and warnings are logged through
// LogMsgKind's filter with the source "BackupOVF"; any error fails the call.
bool GetOVFDescriptor(TVMWServer& Server, TLogMessageKind LogMsgKind, const TVMInfo& VMInfo,
                      std::string& OVFDescriptor, std::string& OVFEnvironment, std::string& ErrorDesc);

// The text a disk's OVF file reference ends with: its controller's vim25 type name, bus
// number, ":" and the disk's unit number ("VirtualLsiLogicController0:1"); empty when the
// disk is not found in VMConfig's hardware or has no controller.
std::string OVFDiskMatchText(const TDataObject& VMConfig, std::int32_t DeviceKey);

// ResultOVFDescriptor is OldOVFDescriptor with each "File" reference of "References" that
// ends with a disk's match text (ASCII case ignored; the first disk in BackupFiles' order
// wins) set to that disk's encoded BackupFileName. VMConfig is the snapshot's
// VirtualMachineConfigInfo (null: not assigned). A descriptor without "Envelope" fails with an
// empty error text; one without "References" comes back unchanged.
bool UpdateOVFDescriptor(const std::string& OldOVFDescriptor, const TFilesForBackup& BackupFiles,
                         const TDataObject* VMConfig, std::string& ResultOVFDescriptor, std::string& ErrorDesc);

// Puts the rewritten descriptor and OVFEnvironment into VMInfo.OVFDesc and VMInfo.OVFEnv,
// writes VMInfo.VMName + ".ovf" into DiskBackupFolder and copies it to BackupFolder (unless
// empty or the same folder). Written files are appended to CreatedFiles; a failed write leaves
// no file. A VM name that is not a plain file-name component is refused.
bool BackupOVF(TVMWServer& Server, TVMInfo& VMInfo, const std::string& OVFDescriptor,
               const std::string& OVFEnvironment, const TFilesForBackup& BackupFiles, const TDataObject* VMConfig,
               const std::string& DiskBackupFolder, const std::string& BackupFolder,
               std::vector<std::string>& CreatedFiles, std::string& ErrorDesc);
