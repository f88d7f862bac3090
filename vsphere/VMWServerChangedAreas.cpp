/*
 * Finds the byte ranges of a VM's disks that a backup has to read. A snapshot's configuration is
 * first turned into one file record per disk; the full and the differential path then walk such
 * records and ask the host, disk by disk, through the same paged query. The full path asks with
 * "*" and falls back to the whole disk when the host fails, while the differential path asks with
 * the change id stored by the parent backup and fails as a whole if one disk fails. Area lists are
 * returned in arrays whose index matches the file records.
 */
#include <algorithm>
#include <string>
#include <unordered_map>

#include "foundation/Compare.h"
#include "foundation/TextUtils.h"
#include "records/DatastorePath.h"
#include "records/DiskCapacity.h"
#include "records/VMIdentity.h"
#include "vsphere/VMWServer.h"
#include "vsphere/data/Builders.h"
#include "vsphere/data/VMDisks.h"

namespace {

constexpr std::int64_t ClusterSizeB = 65536;

std::string Quoted(const std::string& AText) { return "\"" + AText + "\""; }

// Both snapshot reads need a snapshot, then a session; false with the text of the first missing.
bool SnapshotAndSessionGiven(const TManagedObjectReference* ASnapshotRef, bool ALoggedOn, std::string& ErrorDesc) {
  if (!ASnapshotRef) {
    ErrorDesc = "Snapshot not assigned";
    return false;
  }
  if (!ALoggedOn) {
    ErrorDesc = "Not connected";
    return false;
  }
  return true;
}

// Leaves the disk's own BackupChangeID alone. It runs before a disk is matched, and over every
// disk when the differential call fails after the VM checks, so no record keeps pointing at a
// parent.
void ClearParentFields(TFileForBackup& AFile) {
  AFile.ParentChangeID.clear();
  AFile.ParentFileName.clear();
  AFile.ParentTimeStamp = 0;
  AFile.ParentGUID = TGUID{};
}

// What a disk and its parent backup's file agree on: capacity, device key, whether it can be
// backed up, and root file, type and uuid with ASCII case ignored.
std::string ParentDiskKey(const TFileForBackup& AFile) {
  std::string key = std::to_string(AFile.CapacitykB_x64) + ':' + std::to_string(AFile.DeviceKey) + ':' +
                    (AFile.CanBackup ? '1' : '0');
  // Each text is preceded by its length, so a ":" inside a file name cannot make two different
  // disks share a key. Capacity 1024, device key 2000, backup possible, root file "[ds] a.vmdk",
  // type "thin" and no uuid give "1024:2000:1:11:[DS] A.VMDK:4:THIN:0:".
  for (const std::string* text : {&AFile.RootDiskFileName, &AFile.DiskType, &AFile.DiskUUID})
    key += ':' + std::to_string(text->size()) + ':' + UpperCaseAscii(*text);
  return key;
}

// The result includes the dot: "x/disk.vmdk" gives ".vmdk". A dot in a folder name does not count,
// so "a.b/disk" gives an empty text, as does a name without a dot.
std::string Extension(const std::string& AName) {
  const std::size_t dot = AName.find_last_of('.');
  const std::size_t slash = AName.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AName.substr(dot);
}

}  // namespace

// Both outputs are emptied first and hold something only on success. The configuration handed back
// is the one the disk records were read from.
bool TVMWServer::GetSnapshotFilesForBackup(const TManagedObjectReference* SnapshotRef, TFilesForBackup& FilesForBackup,
                                           TDataObject& Config, std::string& ErrorDesc) {
  FilesForBackup.clear();
  Config = TDataObject();
  ErrorDesc.clear();
  if (!SnapshotAndSessionGiven(SnapshotRef, ConnectState >= cnsLoggedOn && FServiceContent, ErrorDesc)) return false;
  bool result = false;
  try {
    // Reads the configuration held by the snapshot object, not the VM's current one, so disk files
    // and change ids are those at the moment of the snapshot.
    const TDataObject filter = vim25::PropertyFilterSpec::CreateEx2(
        {vim25::PropertySpec::CreateEx3("VirtualMachineSnapshot", false, {"config"})},
        {vim25::ObjectSpec::CreateEx3(*SnapshotRef, false, {})});
    TObjectContents objects;
    if (!RetrieveProperties(filter, objects, ErrorDesc)) {
      ErrorDesc = "Retrieve properties fail : " + ErrorDesc;
    } else {
      bool found = false;
      for (TObjectContent& o : objects) {
        for (TDynamicProperty& p : o.propSet)
          if (SameTextAscii(p.name, "config") && p.Class == TDynamicPropertyClass::VirtualMachineConfigInfo &&
              p.val.Object()) {
            // Moved out of the answer rather than copied; the property is hollow afterwards, and
            // both loops end here without looking at it again.
            Config = std::move(*p.val.Object());
            found = true;
            break;
          }
        if (found) break;
      }
      // Without a text here the backup would fail without saying why.
      TVMDisksInfo disks;
      if (!found)
        ErrorDesc = "Snapshot configuration not found";
      else if (!Config.GetObject("hardware"))
        ErrorDesc = "Snapshot configuration has no hardware";
      else if (GetVMDisksInfo(&Config, disks, ErrorDesc)) {
        for (const TVMDiskInfo& disk : disks) {
          TFileForBackup f;
          ClearFileForBackup(f);
          f.DiskFileName = disk.FileName;
          f.RootDiskFileName = disk.RootFileName;
          f.CapacitykB_x64 = disk.CapacitykB_x64;
          f.DiskType = disk.DiskType;
          f.DeviceKey = disk.DeviceKey;
          f.CanBackup = disk.CanBackup;
          f.ChangeIDAvail = disk.ChangeIDAvail;
          f.DiskUUID = disk.DiskUUID;
          // The change id at this snapshot. When a later backup takes this one as its parent,
          // GetDiffBackupChangedAreas passes this value to the host as the starting point.
          f.BackupChangeID = disk.ChangeID;
          FilesForBackup.push_back(std::move(f));
        }
        result = true;
      }
    }
  } catch (const std::exception& e) {
    ErrorDesc = ExceptionText(e);
  }
  // Config may already have been filled when its hardware or disks turned out unusable, so it has
  // to be emptied again.
  if (!result) {
    FilesForBackup.clear();
    Config = TDataObject();
  }
  return result;
}

// Asks the host stretch by stretch, each query starting where the last answer ended, until the
// disk's size is reached. The areas collected are merged once at the end; on failure the list is
// left empty.
bool TVMWServer::GetDiskChangedArea(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                                    const TFileForBackup& FileForBackup, const std::string& ParentChangeID,
                                    TChangedDiskAreasList& ChangedAreas, std::string& ErrorDesc) {
  ChangedAreas.QuickClear();
  // Also refuses when the version is unknown, since that is held as -10000.
  if (!APIVer4up()) {
    ErrorDesc = "At least vSphere API 4.0 is required";
    return false;
  }
  ErrorDesc.clear();
  // These two texts form the VM reference the query is addressed to.
  if (VMInfo.Text.empty() || VMInfo.Type_.empty()) {
    ErrorDesc = "VMInfo undefined";
    return false;
  }
  if (!SnapshotAndSessionGiven(SnapshotRef, ConnectState >= cnsLoggedOn && FServiceContent, ErrorDesc)) return false;
  if (!ValidDiskCapacitykB(FileForBackup.CapacitykB_x64)) {
    ErrorDesc = InvalidDiskCapacityText(FileForBackup.RootDiskFileName, FileForBackup.CapacitykB_x64);
    return false;
  }
  try {
    const TManagedObjectReference vm{VMInfo.Type_, VMInfo.Text};
    const std::int64_t diskSize = FileForBackup.CapacitykB_x64 * 1024;
    std::int64_t offset = 0;
    // Example for a disk of 1000 kB (1024000 bytes): an answer from 0 with length 600000 moves the
    // offset to 600000, and the next one with length 424000 moves it to 1024000, which ends the
    // loop.
    do {
      // A host may answer a few bytes at a time: a stop must not wait for the disk's end.
      if (StopNow()) throw EStopped();
      TDataObject request;
      request.Set("snapshot", *SnapshotRef);
      request.SetInt("deviceKey", FileForBackup.DeviceKey);
      request.SetInt("startOffset", offset);
      request.SetText("changeId", ParentChangeID);
      const TDataObject answer = CallPort("QueryChangedDiskAreas", vm, std::move(request));
      // An answer may start before the offset asked for: areas reported twice are merged at the
      // end. Only a start beyond it is refused, such as 700000 when 600000 was asked.
      const std::int64_t start = answer.GetInt("startOffset"), length = answer.GetInt("length");
      // Areas in a stretch no answer covered would be missing from the backup.
      if (start > offset)
        throw EException("Changed disk areas skip from offset " + std::to_string(offset) + " to " +
                         std::to_string(start));
      const auto areas = answer.GetAll("changedArea");
      for (const TDataValue* a : areas) {
        const TDataObject* area = a->Object();
        if (!area) continue;
        // A host may report areas past the disk's end; only the disk is copied. Ends are held
        // at the 64-bit range, so no sum of outside numbers wraps into the disk.
        const std::int64_t from = std::max<std::int64_t>(area->GetInt("start"), 0);
        // The end is counted from the reported start, not the clamped one: start -4096 with length
        // 8192 gives 0 to 4096. On a disk of 1024000 bytes, start 1000000 with length 65536 is cut
        // to 24000 bytes. Areas wholly past the end, or without length, come out with to <= from
        // and are dropped.
        const std::int64_t to = std::min(AddSaturated(area->GetInt("start"), area->GetInt("length")), diskSize);
        if (to > from) ChangedAreas.AddByteRange_x64(from, to - from);
      }
      // A huge length saturates at the 64-bit maximum and simply ends the loop; a zero or negative
      // one fails the check for progress below.
      const std::int64_t next = AddSaturated(start, length);
      LogMsg(almtDebug, "GetDiskChangedArea : " + std::to_string(start) + " -> " + std::to_string(next) + " (" +
                            std::to_string(length) + "), " + std::to_string(areas.size()) + " segments");
      // An answer that does not move on would be asked again for ever.
      if (next <= offset) throw EException("Changed disk areas do not advance at offset " + std::to_string(offset));
      offset = next;
    } while (offset < diskSize);
    ChangedAreas.SortAndMergeOverlapped();
    return true;
  } catch (const std::exception& e) {
    // A stop is passed on as the bare text "Aborted", which GetFullBackupChangedAreas hands to its
    // caller unchanged.
    ErrorDesc = dynamic_cast<const EStopped*>(&e) ? e.what() : ExceptionText(e);
    // Areas of earlier answers are dropped, because a partial list would look like a complete one.
    ChangedAreas.QuickClear();
    return false;
  }
}

bool TVMWServer::GetFullBackupChangedAreas(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                                           const TFilesForBackup& FullBackupFiles,
                                           TChangedDiskAreasListArray& FullChangedAreas, std::string& ErrorDesc) {
  FullChangedAreas.clear();
  // The slots start out null and are filled in file order, so list i belongs to file i. Without
  // files the call succeeds with an empty array.
  FullChangedAreas.resize(FullBackupFiles.size());
  ErrorDesc.clear();
  try {
    for (std::size_t i = 0; i < FullBackupFiles.size(); ++i) {
      const TFileForBackup& disk = FullBackupFiles[i];
      FullChangedAreas[i] = std::make_unique<TChangedDiskAreasList>(ClusterSizeB);
      TChangedDiskAreasList& list = *FullChangedAreas[i];
      // The whole disk stands in for a failed query, so its size must be one.
      if (!ValidDiskCapacitykB(disk.CapacitykB_x64)) {
        ErrorDesc = InvalidDiskCapacityText(disk.RootDiskFileName, disk.CapacitykB_x64);
        FreeChangedDiskAreasListArray(FullChangedAreas);
        return false;
      }
      // "*" in place of a change id asks the host for the areas of the disk that are in use, not
      // for changes since some earlier point.
      std::string error;
      if (!GetDiskChangedArea(VMInfo, SnapshotRef, disk, "*", list, error)) {
        // A stopped run copies nothing: the whole disk stands in only for a host that failed.
        if (StopTaken()) {
          ErrorDesc = error;
          FreeChangedDiskAreasListArray(FullChangedAreas);
          return false;
        }
        LogMsg(almtWarning, "Allocated areas of disk " + Quoted(disk.RootDiskFileName) +
                                " unknown, the whole disk is copied : " + error);
        list.QuickClear();
      }
      // Reached with an empty list in two cases: the query failed, or it succeeded without
      // reporting an area. Either way the whole disk is listed, for 1000 kB one range of 1024000
      // bytes from 0.
      if (list.Count() == 0) list.AddByteRange_x64(0, disk.CapacitykB_x64 * 1024);
    }
  } catch (...) {
    FreeChangedDiskAreasListArray(FullChangedAreas);
    throw;
  }
  return true;
}

// Checks by name, path and ids that the parent describes the same VM, then pairs each disk with
// its parent file and queries the changes since that backup. A mismatch of the VM returns before
// DiffBackupFiles is touched; any later failure clears the parent fields of all its disks.
bool TVMWServer::GetDiffBackupChangedAreas(const TVMInfo& VMInfo, const TManagedObjectReference* SnapshotRef,
                                           const TVMInfo& ParentVMInfo, const TFilesForBackup& ParentFiles,
                                           const std::string& RequiredParentFileExt, TFilesForBackup& DiffBackupFiles,
                                           TChangedDiskAreasListArray& DiffChangedAreas, std::string& ErrorDesc) {
  DiffChangedAreas.clear();
  ErrorDesc.clear();
  std::string error;
  const TVMInfo& p = ParentVMInfo;
  if (!SameTextAscii(VMInfo.VMName, p.VMName)) {
    ErrorDesc = "Not same virtual machine due different VM name (" + Quoted(VMInfo.VMName) + " <> " +
                Quoted(p.VMName) + ")";
    return false;
  }
  if (!SameVMPath(VMInfo.VMPath, p.VMPath)) {
    ErrorDesc = "Not same virtual machine due different VM path (" + Quoted(VMInfo.VMPath) + " <> " +
                Quoted(p.VMPath) + ")";
    return false;
  }
  std::string reason;
  if (!CheckSameVM(VMInfo.VMSMBIOSID, p.VMSMBIOSID, VMInfo.VMInstanceID, p.VMInstanceID, reason)) {
    ErrorDesc = "Not same virtual machine due different " + (reason.empty() ? "VM Instance ID / SMBIOS ID" : reason);
    return false;
  }
  bool result = false;
  try {
    DiffChangedAreas.resize(DiffBackupFiles.size());
    // The parent's files with a change id, the first of each key.
    std::unordered_map<std::string, const TFileForBackup*> parents;
    // A parent disk without a change id is left out, so its counterpart is reported below as not
    // found in the parent backup. The map points into ParentFiles, which stays unchanged during
    // the call.
    for (const TFileForBackup& pf : ParentFiles)
      if (pf.ChangeIDAvail && !pf.BackupChangeID.empty()) parents.emplace(ParentDiskKey(pf), &pf);
    // True before the loop, so a backup without disks succeeds. Each round sets it to false and
    // back to true only at its end, so every break counts as a failure.
    result = true;
    for (std::size_t i = 0; i < DiffBackupFiles.size() && result; ++i) {
      TFileForBackup& d = DiffBackupFiles[i];
      result = false;
      // The query below uses the parent's id, not this one, but without its own id this disk could
      // not be matched as a parent by a later backup.
      if (!d.ChangeIDAvail || d.BackupChangeID.empty()) {
        ErrorDesc = "Change tracking not supported / functional for disk " + Quoted(d.RootDiskFileName);
        break;
      }
      ClearParentFields(d);
      const auto it = parents.find(ParentDiskKey(d));
      if (it == parents.end()) {
        ErrorDesc = "Disk " + Quoted(d.RootDiskFileName) + " not found in parent backup";
        break;
      }
      const TFileForBackup* found = it->second;
      d.ParentChangeID = found->BackupChangeID;
      d.ParentFileName = found->BackupFileName;
      d.ParentTimeStamp = found->BackupTimeStamp;
      d.ParentGUID = found->BackupGUID;
      // The required extension comes without its dot: "vmdk" accepts "Disk.VMDK". A parent file
      // name without an extension is refused, and an empty requirement accepts any name.
      if (!RequiredParentFileExt.empty() && !SameTextAscii(Extension(d.ParentFileName), "." + RequiredParentFileExt)) {
        ErrorDesc = "File format of parent backup is not compatible";
        break;
      }
      DiffChangedAreas[i] = std::make_unique<TChangedDiskAreasList>(ClusterSizeB);
      // There is no whole-disk fallback here. A list that is empty after a successful query stays
      // empty: nothing on the disk has changed since the parent.
      if (!GetDiskChangedArea(VMInfo, SnapshotRef, d, d.ParentChangeID, *DiffChangedAreas[i], error)) {
        ErrorDesc = "Get disk changed area fail : " + error;
        break;
      }
      result = true;
    }
  } catch (...) {
    for (TFileForBackup& d : DiffBackupFiles) ClearParentFields(d);
    FreeChangedDiskAreasListArray(DiffChangedAreas);
    throw;
  }
  if (!result) {
    // Disks before the failing one were already paired with their parent and have lists, so the
    // whole set is cleared, not just the current disk.
    for (TFileForBackup& d : DiffBackupFiles) ClearParentFields(d);
    FreeChangedDiskAreasListArray(DiffChangedAreas);
  }
  return result;
}
