#pragma once
// Makes this process's writes past a size fail with EFBIG, as a full disk fails with ENOSPC;
// the old limit comes back on destruction.
#include <sys/resource.h>

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t ABytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  struct rlimit FOld {};
};
