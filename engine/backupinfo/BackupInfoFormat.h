#pragma once
// What the backup-info file's reader, writer, checker and its public interface share: the kinds
// of failure, the file's first line and its size limit. Constants only; nothing here throws.
#include <cstdint>

enum TBackupInfoFailure : std::uint8_t {
  bifNone,
  bifArguments,  // no folder, file name or storage given
  bifStorage,    // a listing, size query or read of the storage failed: nothing is known
  bifNotFound,   // the folder holds no matching file
  bifMultiple,   // the folder holds more than one matching file
  bifInvalid,    // the file is empty, damaged, incomplete, too large or its content files differ
};

// The header every backup-info file begins with.
inline constexpr const char* kBackupInfoFileHeader = "DRAV Brontavex Info #1.00;";
// A file larger than this is refused without being read.
inline constexpr std::int64_t kBackupInfoMaxFileSizeB = 64 * 1024 * 1024;
