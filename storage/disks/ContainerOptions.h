#pragma once
// What a new container is asked to be, as one setting of a job: its format, how its clusters
// are stored and whether an empty differencing disk goes beside it for mounting. Backups,
// conversions, the container factory and the job threads pass it whole. Header only.
#include <cstdint>

#include "storage/crypto/DiskEncryption.h"
#include "storage/disks/DiskTypes.h"

struct TContainerOptions {
  TDiskFileFormat Format = dfmVMDK_Growable;
  bool Compressed = false;            // QCOW2 (compressed VMDK kinds are formats of their own)
  std::int32_t CompressionLevel = 0;  // QCOW2 and the compressed VMDK kinds; -1 the library's default
  bool Crypted = false;               // QCOW2
  TDiskEncryption Encryption;         // QCOW2, when Crypted
  bool MountableDisk = false;         // an empty differencing disk over the new container
};
