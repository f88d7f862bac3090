#pragma once
// One storage location that copies of backups go to; a storage object is opened from it
// (StorageIO.h). Plain value.
#include <cstdint>
#include <string>

// Stored as one byte each, members numbered from 0 in the order given; settings files rely on
// the numbering.
enum TStorageKind : std::uint8_t { skNone, skWinPath, skSFTP };

enum TTransferLimitUnit : std::uint8_t {
  tlukBps,
  tluMBps,
  tluGBps,
  tlukbitps,
  tluMbitps,
  tluGbitps,
};

struct TStorageSettings {
  TStorageKind Kind = skNone;
  std::string Folder;             // base folder on the storage
  std::string Host;               // SFTP server address
  std::int32_t Port = -1;         // -1 = not set
  std::string User;
  std::string Pass;               // also the pass phrase of PrivateKeyFile; never logged
  std::string PrivateKeyFile;     // empty = password login
  std::string ServerFingerprint;  // expected host key fingerprint
  std::int32_t TransferLimitValue = 0;  // 0 = no limit
  TTransferLimitUnit TransferLimitUnit = tluMBps;
};

// Kind skNone, texts empty, Port -1, no transfer limit, unit MB/s.
void ClearStorageSettings(TStorageSettings& settings);
