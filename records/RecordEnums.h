#pragma once
// Enumerations of the VM and backup records (the storage's are in storage/vio/StorageSettings.h).
// Each is stored as one byte, members numbered from 0 in the order given; settings and info files
// rely on the numbering.
#include <cstdint>

enum TVirtualMachinePowerState : std::uint8_t {
  vmpsUnknown,
  vmpsPoweredOff,
  vmpsPoweredOn,
  vmpsSuspended,
};

// Overall status a host reports for a VM; unknown for anything but the four colours.
enum TManagedEntityStatus : std::uint8_t { mesUnknown, mesGray, mesGreen, mesYellow, mesRed };

// Kind of a stored backup.
enum TBackupKind : std::uint8_t { bckkUnknown, bckkFull, bckkDiff, bckkIncr };

// Kind of backup a run asks for. The automatic kinds fall back to a full backup once the
// rotation's count of differential or incremental backups is reached.
enum TBackupType : std::uint8_t { bcktFull, bcktDiff, bcktAutoDiff, bcktIncr, bcktAutoIncr };

// Provisioning of a restored disk.
enum TRestoreDiskFormat : std::uint8_t { rdfOriginal, rdfThickLazy, rdfThickEager, rdfThin };

// Size limit of a differential or incremental backup: percent of the full backup, or bytes.
enum TMaxDiffIncrBackupSizeUnit : std::uint8_t { mdbsuPercent, mdbsuByte };

// What a run does when the full-backups folder cannot be reached.
enum TFullBkpFolderNotAvailAction : std::uint8_t { fbfnaaError, fbfnaaCreateDiff };

// How strongly a condition is reported.
enum TLogMessageKind : std::uint8_t { lmkNone, lmkInfo, lmkWarning, lmkError };
