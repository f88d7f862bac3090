/*
 * Resets a restore target by assigning a value-initialised record over it.
 */
#include "records/RestoreTargets.h"

void ClearRestoreStorage(TRestoreStorage& storage) { storage = TRestoreStorage{}; }
