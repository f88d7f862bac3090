#pragma once
// A VM as the host describes it: identity, paths, configuration, capabilities, host and
// datacenter, and disks. Value records; a value-initialised record is the cleared state. The VM
// and disk records hold their identity records as bases, which one assignment copies to the
// job's records. No function here raises.
#include <cstdint>
#include <string>
#include <vector>

#include "records/DiskIdentity.h"
#include "records/RecordEnums.h"
#include "records/SharedText.h"
#include "records/VMIdentity.h"

// Every text is shared: the VMs of one host carry its texts, which a host may make long (its
// addresses grow with its NICs), so they are held once per host, not once per VM.
struct TVMHostInfo {
  TSharedText HostText, HostType;  // the host's managed object reference
  TSharedText HostName;
  TSharedText HostID;  // hardware UUID
  TSharedText HostHW;  // vendor and model, joined by ", "
  TSharedText HostIP;  // addresses, joined by ", "
  TSharedText DatacenterText, DatacenterType;
  TSharedText DatacenterName;
  TSharedText DatacenterPath;  // the folders above the datacenter, outermost first
};

// One virtual disk. RootFileName is the deepest parent of the backing chain, FileName itself
// without parent.
struct TVMDiskInfo : TDiskIdentity {
  bool CanBackup = false;      // false for a raw device mapping
  bool ChangeIDAvail = false;  // the backing carries a change id
  std::string ChangeID;
  bool DoBackup = false;
  bool ThinProvisioned = false;
  bool EagerlyScrub = false;
  bool SplittedTo2GBFiles = false;
  bool WriteThrough = false;
  std::string DiskMode;
};
using TVMDisksInfo = std::vector<TVMDiskInfo>;

struct TVMInfo : TVMIdentity {
  std::string XMLConfig;
  std::string OVFDesc;
  std::string OVFEnv;
  bool changeTrackingEnabled = false;
  bool changeTrackingSupported = false;
  bool memorySnapshotsSupported = false;
  bool quiescedSnapshotsSupported = false;
  bool poweredOffSnapshotsSupported = false;
  bool snapshotOperationsSupported = false;
  TVirtualMachinePowerState VMPowerState = vmpsUnknown;
  TManagedEntityStatus VMStatus = mesUnknown;
  TVMHostInfo VMHostInfo;
  TVMDisksInfo DisksInfo;  // in device order
};

// One of the program's own snapshots found on a VM.
struct TVMBackupSnapshot {
  std::string Name;
  std::string Text, Type_;
};
using TVMBackupSnapshots = std::vector<TVMBackupSnapshot>;

void ClearVMDiskInfo(TVMDiskInfo& disk);
void ClearVMHostInfo(TVMHostInfo& host);
void ClearVMInfo(TVMInfo& vm);

// Appends the key/value form of a VM to Strings as consecutive entries, key then value.
// Keys start with "VMI" (Index < 0) or "VMI[Index]". Empty texts are left out, Booleans are
// always written ("X" or empty), numbers always in decimal. No escaping: the file that
// embeds the pairs escapes them.
void WriteVMInfoValues(const TVMInfo& vm, std::int32_t Index, bool WithHostInfo, bool WithDisks,
                       std::vector<std::string>& Strings);

// Applies one pair of that form (keys without regard to case); false for a key not of it.
// A number that does not parse leaves its field as it was and still counts as known.
bool ReadVMInfoValue(TVMInfo& vm, const std::string& Key, const std::string& Value);

// The largest index an indexed key may carry.
inline constexpr std::int32_t kMaxIndexedKey = 100000;
// Splits Prefix + "[" + decimal index (at most kMaxIndexedKey) + "]" + rest; the prefix is
// matched without regard to case. On failure Index is -1 and Rest empty.
bool ParseIndexedKey(const std::string& Prefix, const std::string& Key, std::int32_t& Index,
                     std::string& Rest);
