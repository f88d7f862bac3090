/*
 * Resets settings to the defaults held by the struct's member initializers.
 */
#include "storage/vio/StorageSettings.h"

void ClearStorageSettings(TStorageSettings& settings) { settings = TStorageSettings{}; }
