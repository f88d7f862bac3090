#pragma once
// A new VM made on a host from a stored backup's configuration, its disks pointing at the
// restored disk files. Run on the thread that owns Server, after every disk was described by
// RestoreVMDisk_Create and before the disk data is uploaded; nothing raises.
#include <string>

#include "records/BackupDetails.h"
#include "records/Progress.h"
#include "records/RestoreTargets.h"
#include "records/VMInfo.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/ConfigSpec.h"
#include "vsphere/data/DataObject.h"

// The stored configuration text as a VirtualMachineConfigInfo; false (VMConfig emptied) for
// text that is empty, unreadable or holds another object.
bool VMConfigInfoFromXML(const std::string& XMLText, TDataObject& VMConfig);

// Creates VM NewVMName with its files in VMFolder ("[datastore] name") in RestoreStorage's VM
// folder, resource pool and host, from BackupDetails.SnapshotVMConfigXML and the host's
// configuration option for its hardware version (the host's default option when that version
// is not offered, the built-in list of host-made devices without any). Each disk of the
// configuration is matched by its chain's root file to CreatedDisksInfo; a disk without a match
// is left out with RemoveNotRestoredDisksFromVMConfig, else it keeps the backed-up VM's file,
// which a warning names. Disks whose backing cannot be carried over are left out and named in
// a warning. The creation task runs to its end (Stop does not cancel it). True with ResultVMRef
// when the host created the VM; else ErrorDesc.
bool RestoreVM(TVMWServer& Server, const std::string& NewVMName, const std::string& VMFolder,
               const TBackupDetails& BackupDetails, const TRestoreStorage& RestoreStorage,
               const TVMVirtualDiskInfoArray& CreatedDisksInfo, bool RemoveNotRestoredDisksFromVMConfig,
               bool RemoveProblematicDevicesFromVMConfig, const TProgressCallbackFnc& ProgressCallBack,
               TManagedObjectReference& ResultVMRef, std::string& ErrorDesc);

// Kept for the job's interface; nothing calls it. Clears ErrorDesc and returns 3 without
// asking the host.
int CreateVM(TVMWServer& Server, const TVMInfo& VMInfo, const TProgressCallbackFnc& ProgressCallBack,
             std::string& ErrorDesc);
