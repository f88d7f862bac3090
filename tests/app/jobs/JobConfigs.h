#pragma once
// Backup jobs built in code for the job tests.
#include <string>

#include "records/BackupConfig.h"

// A rotated incremental job: two VMs (the second with all disks but one), all other VMs but
// one, a full-backups folder typed with a variable, a transport path, two SFTP storages on one
// server (the same login), QCOW2 encrypted with two passwords, 10 Mbit/s for incrementals only.
TBackupConfig RotationJob();

// A disk of a VM: root file name, capacity in kB and whether it is marked.
TBackupVMDisk JobDisk(const std::string& ARootFileName, std::int64_t ACapacitykB, bool ADoBackup);
