/*
 * Resets storage settings by assigning a default-constructed record over them.
 */
#include "vsphere/records/StorageSettings.h"

void ClearStorageSettings(TStorageSettings& settings) { settings = TStorageSettings{}; }
