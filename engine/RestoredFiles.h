#pragma once
// The disks a conversion produced, as the OVF writer needs them to rename the descriptor's
// file references. Header only.
#include <string>
#include <vector>

struct TRestoredFile {
  std::string BackupFileName;        // the stored disk's file name as the backup's OVF names it
  std::string RestoredFullFileName;  // full path of the converted disk
  std::string OVFFormat;             // the converted container's OVF disk-format identifier
};

// One entry per converted disk, in conversion order.
using TRestoredFiles = std::vector<TRestoredFile>;
