#pragma once
// What BackupVM answers for one VM: its result code and its warning bits. Constants only.
#include <cstdint>

enum TBackupVMResult : std::int32_t {
  bvmrDone = 0,
  bvmrAborted = 1,
  bvmrError = 2,
  bvmrStepFailed = 3,
  bvmrNoBackupsFolder = 4,
  bvmrFolderUnusable = 5,
  bvmrNoSpace = 6,
};

// Warning bits of BackupVM.
inline constexpr std::uint32_t bvmwNonQuiescedSnapshot = 8;
