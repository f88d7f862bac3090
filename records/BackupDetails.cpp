/*
 * Resets the record by assigning a value-initialised one over it.
 */
#include "records/BackupDetails.h"

void ClearBackupDetails(TBackupDetails& Details) { Details = TBackupDetails{}; }
