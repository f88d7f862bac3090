/*
 * Resets a restore storage record by assigning a freshly default-constructed one.
 */
#include "vsphere/records/RestoreTargets.h"

void ClearRestoreStorage(TRestoreStorage& storage) { storage = TRestoreStorage{}; }
