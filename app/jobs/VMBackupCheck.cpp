/*
 * Decides whether one VM may be backed up and readies its record. The session is restored first,
 * then the VM and its host are read, and the identity check follows before anything on the host is
 * changed. After that the disks to back up are marked by matching the job's list against the
 * host's, and leftover snapshots are removed last. VMInfo is filled on the way, so it may hold
 * data even when the answer is a failure.
 */
#include "app/jobs/VMBackupCheck.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/VMIdentity.h"
#include "vsphere/VMWServer.h"

namespace {

const char* const kLogSource = "BackupThread";

std::string Quoted(const std::string& S) { return "\"" + S + "\""; }

// Compares name, path and ids in that order and stops at the first difference, so ErrorDesc names
// one cause even when several differ.
bool CheckIdentity(const TVMInfo& Current, const TBackupVM& Configured, std::string& ErrorDesc) {
  if (!SameTextAscii(Current.VMName, Configured.VMName)) {
    ErrorDesc = "Not same virtual machine due different VM name (" + Quoted(Current.VMName) + " <> " +
                Quoted(Configured.VMName) + ")";
    return false;
  }
  if (!SameVMPath(Current.VMPath, Configured.VMPath)) {
    ErrorDesc = "Not same virtual machine due different VM path (" + Quoted(Current.VMPath) + " <> " +
                Quoted(Configured.VMPath) + ")";
    return false;
  }
  std::string reason;
  if (!CheckSameVM(Current.VMSMBIOSID, Configured.VMSMBIOSID, Current.VMInstanceID, Configured.VMInstanceID,
                   reason)) {
    // The id check may refuse without giving a reason; the general text then fills the gap.
    ErrorDesc = "Not same virtual machine due different " + (reason.empty() ? "VM Instance ID / SMBIOS ID" : reason);
    return false;
  }
  return true;
}

}  // namespace

TBackupVMResult PrepareVMBackup(TVMWServer& Server, TAppLog* AAppLog, const TBackupVM& AVM,
                                const TProgressCallbackFnc& AProgressCallbackFnc, TVMInfo& VMInfo,
                                std::string& DatacenterPathName, std::string& ErrorDesc,
                                const TStopQueryFnc& AStopQuery) {
  const auto log = [&](TAppLogMsgType AKind, const std::string& AText) {
    if (AAppLog) AAppLog->LogMsg(AKind, kLogSource, AText);
  };
  ErrorDesc.clear();
  std::string error;
  bool reconnected = false;
  if (!Server.ReconnectIfDisconnected(reconnected, error)) {
    ErrorDesc = "Connection lost, reconnection fail : " + error;
    log(almtError, ErrorDesc);
    return bvmrError;
  }
  if (reconnected) log(almtInfo, "Connection lost, reconnected");

  TVMBackupSnapshots leftovers;
  {
    // The stop query is tied to these two reads only. The block ends the scope early, so the
    // snapshot removal below runs without it.
    const TVMWServer::TStopScope stop(Server, AStopQuery);
    if (!Server.GetVMInfo(AVM.Text, AVM.Type_, VMInfo, leftovers, error)) {
      ErrorDesc = "Retrieving VM fail : " + error;
      // Both a stop and a real fault make the read fail; StopTaken tells them apart.
      return Server.StopTaken() ? bvmrAborted : bvmrStepFailed;
    }
    if (!Server.GetVMHostInfo(VMInfo.Text, VMInfo.Type_, VMInfo.VMHostInfo, error)) {
      ErrorDesc = "Retrieving VM host fail : " + error;
      return Server.StopTaken() ? bvmrAborted : bvmrStepFailed;
    }
  }
  const TVMHostInfo& host = VMInfo.VMHostInfo;
  // Path "Europe" and name "DC1" give "Europe/DC1"; if either is empty the name alone is used.
  DatacenterPathName = !host.DatacenterPath.empty() && !host.DatacenterName.empty()
                           ? host.DatacenterPath + "/" + host.DatacenterName
                           : host.DatacenterName.Text();
  // Must stay ahead of the snapshot loop, or snapshots of a different machine could be removed.
  if (!CheckIdentity(VMInfo, AVM, ErrorDesc)) return bvmrStepFailed;

  // The job's disks by key (the first of each) and the host's keys.
  std::unordered_map<std::string, const TBackupVMDisk*> configuredDisks;
  for (const TBackupVMDisk& d : AVM.Disks) configuredDisks.emplace(DiskFileAndUUIDKey(d.RootFileName, d.DiskUUID), &d);
  std::unordered_set<std::string> hostDisks;
  for (TVMDiskInfo& disk : VMInfo.DisksInfo) {
    std::string key = DiskFileAndUUIDKey(disk.RootFileName, disk.DiskUUID);
    const auto match = configuredDisks.find(key);
    // CanBackup is a veto that BackupAllDisks cannot lift. Without BackupAllDisks, a disk the job
    // does not list is left out.
    disk.DoBackup =
        disk.CanBackup && (AVM.BackupAllDisks || (match != configuredDisks.end() && match->second->DoBackup));
    hostDisks.insert(std::move(key));
  }
  // A configured disk that has vanished from the host is only warned about; the backup goes on
  // with the others.
  for (const TBackupVMDisk& configured : AVM.Disks)
    if (configured.DoBackup && !hostDisks.count(DiskFileAndUUIDKey(configured.RootFileName, configured.DiskUUID)))
      log(almtWarning, "Virtual machine disks configuration changed (disk not found " +
                           Quoted(configured.RootFileName) + ")");

  // A failed removal does not end the loop: every leftover is tried and logged before the VM is
  // given up.
  bool removed = true;
  for (const TVMBackupSnapshot& snap : leftovers) {
    log(almtInfo, "Removing snapshot " + Quoted(snap.Name));
    if (Server.RemoveSnapshotEx(snap.Text, snap.Type_, false, true, AProgressCallbackFnc, error)) {
      log(almtInfo, "Remove snapshot " + Quoted(snap.Name) + " OK");
    } else {
      log(almtError, "Remove snapshot " + Quoted(snap.Name) + " fail : " + error);
      removed = false;
    }
  }
  if (!removed) {
    ErrorDesc = "Old VM Snapshot(s) not removed";
    return bvmrStepFailed;
  }
  return bvmrDone;
}
