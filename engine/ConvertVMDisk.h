#pragma once
// Conversion of one stored disk: the opened reader chain is flattened into one stand-alone
// container of the chosen format, written by the threaded writer. Needs no host.
//
// Runs on the caller's thread (the conversion job); the container is written on the writer's
// threads. Never throws. A conversion that does not succeed deletes every file its container
// made (each deletion is logged) and lists none: a half-written raw or flat image would look
// finished. The destination is refused before anything is created when one of its files
// (extents, flat or split files, the mountable disk) is a file the source chain reads.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AppLog.h"
#include "records/DiskFileFormat.h"
#include "records/DiskJobResult.h"
#include "records/Progress.h"
#include "records/TransferTally.h"
#include "storage/disks/ContainerOptions.h"
#include "storage/disks/DiskTypes.h"

class TChangedDiskAreasList;
class TReadVirtualDisk;

// SrcDisk: the top reader of the opened chain (its Parent links lead to the full backup).
// UsedDiskAreas: the chain's used clusters in the reader's cluster size; nullptr has them
// read here. Clusters outside the list are not written. Options: the container and the
// mountable disk. AppLog may be nullptr. Tally's saved bytes grow by the disk's size as the
// clusters are passed. ResultFiles receives the full names of the files made (the
// container's, then the mountable disk's) on success only. OVFFormat: the output's OVF
// disk-format identifier. Result: djrDone, djrAborted ("Aborted") or djrFailed.
TDiskJobResult ConvertVMDisk(TReadVirtualDisk* SrcDisk, TChangedDiskAreasList* UsedDiskAreas,
                             const TDiskMetaDatas& MetaDatas, const std::string& DestFileName,
                             const TContainerOptions& Options, TAppLog* AppLog, TTransferTally& Tally,
                             std::vector<std::string>& ResultFiles, std::string& OVFFormat,
                             std::string& ErrorDesc);

// The files a destination of this format would occupy (the mountable disk's when asked):
// the descriptor or image first. Numbered extents are listed up to the most a disk of
// ADiskSizeB_x64 can have.
std::vector<std::string> ConvertDestinationFiles(const std::string& ADestFileName,
                                                 TDiskFileFormat AFormat,
                                                 std::int64_t ADiskSizeB_x64,
                                                 bool AMountableDisk);
