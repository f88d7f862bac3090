/*
 * Builds a job configuration purely in memory, with fixed values in place of anything read from a
 * host, a file or the environment. RotationJob starts from the defaults, overrides the settings
 * the tests look at and takes its disks from JobDisk.
 */
#include "tests/app/jobs/JobConfigs.h"

TBackupVMDisk JobDisk(const std::string& ARootFileName, std::int64_t ACapacitykB, bool ADoBackup) {
  TBackupVMDisk D;
  // One name serves as both current and root file name; fields not set here keep their defaults.
  D.FileName = ARootFileName;
  D.RootFileName = ARootFileName;
  D.CapacitykB_x64 = ACapacitykB;
  D.DoBackup = ADoBackup;
  return D;
}

TBackupConfig RotationJob() {
  TBackupConfig C;
  DefaultBackupConfig(C);
  C.vCenterAddr = "esx1.example.test";
  C.vCenterUser = "root";
  C.vCenterPass = "host-secret";
  C.BackupsRotation = true;
  C.IncrementalBkp = true;
  C.BackupsFolder = {"/backups", "/backups"};
  // The expanded path is written out, so the result does not depend on who runs the test.
  C.FullBackupsFolder = {"/full/%USERNAME%", "/full/op"};
  C.MaxDiffSizeValue = 2;
  C.MaxDiffSizeUnit = "GB";
  C.FBFolderNotAvailAct = fbfnaaCreateDiff;
  C.OffsiteTransportPath = {"/media/transport", "/media/transport"};
  C.OffsiteTransPathFullCnt = 1;
  C.OffsiteFullStorage.Kind = skSFTP;
  C.OffsiteFullStorage.Host = "vault.example.test";
  C.OffsiteFullStorage.Port = 22;
  C.OffsiteFullStorage.User = "bkp";
  C.OffsiteFullStorage.Pass = "sftp-secret";
  C.OffsiteFullStorage.ServerFingerprint = "(MD5):00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
  C.OffsiteFullStorage.Folder = "/srv/full";
  // Copy first, then override: login, port and fingerprint stay shared, and a later copy would
  // wipe the changes below. The host differs only in letter case, which host names ignore, so both
  // storages are on one server.
  C.OffsiteDiffStorage = C.OffsiteFullStorage;
  C.OffsiteDiffStorage.Host = "VAULT.example.test";
  C.OffsiteDiffStorage.Folder = "/srv/incr";
  // This storage's own limit, separate from the job-wide 10 Mbit/s set further down.
  C.OffsiteDiffStorage.TransferLimitValue = 5;
  C.OffsiteDiffStorage.TransferLimitUnit = tluMBps;
  C.DiskFileFormat = bffQCOW2;
  C.FullDiskEnc = {"full-secret", "aes-xts-plain64", "sha256"};
  C.DiffDiskEnc = {"diff-secret", "aes-xts-plain64", "sha256"};
  C.IfOVFDescRetrievingFail = lmkWarning;
  C.TransferLimitScope = tlsDiffIncr;
  C.TransferLimitValue = 10;
  C.TransferLimitUnit = tluMbitps;
  C.BackupAllVM = true;

  TBackupVM web;
  web.VMName = "web 01";
  web.VMPath = "[ds1] web01/web01.vmx";
  web.Disks = {JobDisk("[ds1] web01/web01.vmdk", 16777216, true)};
  TBackupVM db;
  db.VMName = "db";
  db.VMPath = "[ds2] db/db.vmx";
  db.BackupAllDisks = true;
  // Capacities are in kB: 8388608 is 8 GB, while 1536 is 1.5 MB and so no whole number of
  // megabytes. The last disk stays unmarked although BackupAllDisks is set.
  db.Disks = {JobDisk("[ds2] db/db.vmdk", 8388608, true), JobDisk("[ds2] db/db_1.vmdk", 1536, true),
              JobDisk("[ds2] db/db_2.vmdk", 1048576, false)};
  C.BackupVM = {web, db};
  TDisabledVM scratch;
  scratch.VMName = "scratch";
  scratch.VMPath = "[ds1] scratch/scratch.vmx";
  C.DisabledVM = {scratch};
  return C;
}
