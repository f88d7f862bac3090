#pragma once
// Shared helpers of the container tests: temporary folders, qemu-img, data patterns, and a
// producer that feeds a container through the threaded writer.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/disks/ReadVirtualDisk.h"
#include "storage/disks/VirtualDisk.h"

using TBytes8 = std::vector<std::uint8_t>;

class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// Runs a command line (test-controlled text only); returns the exit status, output in Out.
int RunCommand(const std::string& command, std::string* out = nullptr);

// Deterministic disk content: cluster c is zero when zeroEvery > 0 and c % zeroEvery == 0,
// else bytes derived from seed and position.
TBytes8 Pattern(std::int64_t size, std::int32_t clusterSize, std::uint32_t seed, int zeroEvery);

bool WriteWholeFile(const std::string& path, const TBytes8& data);
TBytes8 ReadWholeFile(const std::string& path);

// Feeds the given clusters of data (ascending; all clusters when empty) through a
// TVirtualDiskWriter and closes the container. Returns the error text, empty on success.
std::string WriteThroughWriter(TVirtualDisk& disk, const TBytes8& data,
                               const std::vector<std::int64_t>& clusters = {},
                               int clustersInBuffer = 4, int workers = 0);

// Every cluster of an opened reader, chain included; empty error text on success.
std::string ReadAllClusters(TReadVirtualDisk& reader, TBytes8& out);

// qemu-img compare of a VHD (sized by its current size) with a raw image; empty when equal.
std::string QemuCompareVhd(const std::string& vhd, const std::string& raw);
