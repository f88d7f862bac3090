#pragma once
// Where a restore puts a VM and its disks, and the inventory records the restore-target tree
// is built from. Value records; a value-initialised record is the cleared state. The tree's
// records are immutable once built and held once: every entry naming a datastore, host or
// compute resource shares that one record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "records/SharedList.h"

// The target of a restore on a host, as chosen in the restore wizard.
struct TRestoreStorage {
  std::string DataCenterPathName;
  std::string DataCenterText, DataCenterType;
  std::string VMFolderText, VMFolderType;
  std::string RPName, RPText, RPType;  // resource pool
  std::string EnvBrowserText, EnvBrowserType;
  std::string HostName, HostText, HostType;
  std::string DSName, DSText, DSType;  // datastore
  bool VDFlatVer2Supported = false;
  bool ThinProvSupported = false;
  bool EagerlyScrubSupported = false;
  std::int64_t TotalSize_x64 = 0;  // datastore capacity in bytes
  std::int64_t FreeSize_x64 = 0;
};

void ClearRestoreStorage(TRestoreStorage& storage);

struct TDataStoreInfo {
  std::string Text, Type_;
  std::string Name;
  std::string Url;                  // empty when not accessible
  std::int64_t FreeSpace_x64 = 0;   // bytes; 0 when not accessible
  std::int64_t Capacity_x64 = 0;    // bytes; 0 when not accessible
  std::string FSType;
  bool Accessible = false;
  bool multipleHostAccess = false;
  bool perFileThinProvisioningSupported = false;
  std::string Desc;
  std::int64_t MaxFileSize = 0;  // bytes; 0 when unknown
};

struct THostSystemInfo {
  std::string Text, Type_;
  std::string Name;
  bool SupportsVDFlatVer2 = false;
  bool SupportsThinProv = false;
  bool SupportsEagerlyScrub = false;
  TSharedList<TDataStoreInfo> DataStores;  // in the order of the host's "datastore" property
};

struct TComputeResourceInfo {
  std::string Text, Type_, Name;
  std::string EnvBrowserText, EnvBrowserType;  // empty without an environment browser
  TSharedList<THostSystemInfo> Hosts;          // in the order of its "host" property
};

// A resource pool; CompRes (never null) holds the owner's reference until the restore-target
// tree puts the compute resource's record in its place.
struct TRPInfo {
  std::string Text, Type_;
  std::string Name;
  std::shared_ptr<const TComputeResourceInfo> CompRes = std::make_shared<const TComputeResourceInfo>();
};
