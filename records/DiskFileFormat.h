#pragma once
// File names of the container formats (TDiskFileFormat, storage/disks/DiskTypes.h). Functions
// of their arguments only; none raises.
#include <cstdint>
#include <string>

#include "storage/disks/DiskTypes.h"

// File extension of a format, without the dot: "vmdk", "qcow2", "vhd", "img"; empty for a
// value outside the enumeration.
std::string DiskFileFormatExt(TDiskFileFormat Format);
