#pragma once
// Shared helpers of the container tests: data patterns, a VHD judgement by qemu-img, and a
// producer that feeds a container through the threaded writer.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Bytes.h"
#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VirtualDisk.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

// Deterministic disk content: cluster c is zero when zeroEvery > 0 and c % zeroEvery == 0,
// else bytes derived from seed and position.
TBytes Pattern(std::int64_t size, std::int32_t clusterSize, std::uint32_t seed, int zeroEvery);

// Disk content whose deflate must keep its window limit: low-entropy bytes (six random bits
// each, so they deflate) in which, in every 64 KiB, runs of 300 bytes repeat from 4095, 4096,
// 4097, 6000 and 30000 bytes back with no nearer copy. A compressor with a 32 KiB window uses
// the far matches; one limited to 4 KiB must not.
TBytes FarRepeats(std::size_t size, std::uint32_t seed);

// Feeds the given clusters of data (ascending; all clusters when empty) through a
// TVirtualDiskWriter and closes the container. Returns the error text, empty on success.
std::string WriteThroughWriter(TVirtualDisk& disk, const TBytes& data,
                               const std::vector<std::int64_t>& clusters = {},
                               int clustersInBuffer = 4, int workers = 0);

// Every cluster of an opened reader, chain included; empty error text on success.
std::string ReadAllClusters(TReadVirtualDisk& reader, TBytes& out);

// qemu-img compare of a VHD (sized by its current size) with a raw image; empty when equal.
std::string QemuCompareVhd(const std::string& vhd, const std::string& raw);
