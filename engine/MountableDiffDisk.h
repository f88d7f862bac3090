#pragma once
// The empty "mountable" differencing disk written beside a backup's container (and beside a
// converted disk): mounting it keeps the stored container untouched, because every write goes
// into the child. Runs on the caller's thread; the container it creates is closed before it
// returns.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/GUID.h"
#include "records/DiskFileFormat.h"
#include "storage/disks/DiskContainerFactory.h"
#include "storage/disks/DiskTypes.h"

// The format of the mountable child of a container of AFileFormat: a VMDK child is a single
// sparse file (the ESX kinds keep their ESX form); other formats keep theirs.
TDiskFileFormat MountableDiffDiskFormat(TDiskFileFormat AFileFormat);

// The mountable disk's path: AContainerFile with "_mount_me" before its extension.
std::string MountableDiffDiskFileName(const std::string& AContainerFile);

// Creates the empty child of AContainerFile (full path; its format AFileFormat, its disk id
// AContainerGUID and time stamp AContainerTimeStamp) with the same size and cluster size. The
// child refers to its parent by AContainerFile as given. Whatever files the child's writer
// made are appended to ACreatedFiles (full paths), also on failure. Raw images have no
// differencing form: refused.
bool CreateEmptyMountableDiffDisk(const std::string& AContainerFile, TDiskFileFormat AFileFormat,
                                  const TDiskMetaDatas& AMetaDatas, std::int64_t ADiskSizeB_x64,
                                  std::int32_t AClusterSizeB, const TGUID& AContainerGUID,
                                  std::uint32_t AContainerTimeStamp,
                                  std::vector<std::string>& ACreatedFiles, std::string& ErrorDesc);
