#pragma once
// The one place that maps a container format (TDiskFileFormat) to its writer: backups,
// conversions and mountable differencing disks all create their containers here, so no caller
// knows a writer class. Runs on the caller's thread; the caller owns the returned writer and
// drives it (clusters, CloseDiskStream or DeleteDiskFiles).
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/GUID.h"
#include "storage/disks/ContainerOptions.h"
#include "storage/disks/DiskTypes.h"
#include "storage/disks/Disk_VMDK.h"

class TChangedDiskAreasList;
class TVirtualDisk;

// What a new container is made of. Each format takes the fields it stores and ignores the
// rest; a non-empty ParentFileName makes a differencing disk that stores its zero clusters.
struct TDiskContainerParams {
  std::string FileName;
  std::int64_t DiskSizeB_x64 = 0;
  std::int32_t ClusterSizeB = 0;
  const TDiskMetaDatas* MetaDatas = nullptr;  // VMDK; none when null
  TContainerOptions Options;                  // the format and its storage (MountableDisk unused)
  TGUID DiskID;                               // QCOW2, VHD
  std::uint32_t TimeStamp = 0;                // QCOW2, VHD
  std::string ParentFileName;
  std::string ParentFileFormat;  // QCOW2: the parent's extension
  TGUID ParentDiskID;            // QCOW2, VHD
  std::uint32_t ParentTimeStamp = 0;
  // Optional; sizes preallocation (VMDK, VHD) or marks what a QCOW2 writes.
  TChangedDiskAreasList* UsedAreas = nullptr;
};

// The enumeration member's name ("dfmQCOW2"); "Unknown" outside the enumeration.
std::string DiskFileFormatName(TDiskFileFormat Format);

// The VMDK kind of a format, as a stand-alone disk or as a child (a preallocated child stays
// sparse); vmdk_Invalid for a format that is no VMDK.
TVMDKKind VMDKKindOf(TDiskFileFormat AFormat, bool AWithParent);

// The writer of AParams.Options.Format with its disk created from AParams. ACreated tells
// whether creating succeeded; the writer also comes back when it failed, so that the caller can
// remove what it left. Null, with the text, for a format without a writer (or without a
// differencing form when a parent is given).
std::unique_ptr<TVirtualDisk> CreateDiskContainer(const TDiskContainerParams& AParams, bool& ACreated,
                                                  std::string& ErrorDesc);
