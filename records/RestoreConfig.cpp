#include "records/RestoreConfig.h"

void ClearRestoreConfig(TRestoreConfig& Config) {
  // A reader refers to its parent, so each chain is let go child first.
  for (TRestoreDiskInfo& d : Config.DiskInfo) {
    for (auto& reader : d.Disk) reader.reset();
    d.Disk.clear();
  }
  Config = TRestoreConfig{};
}
