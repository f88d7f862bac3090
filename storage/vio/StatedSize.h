#pragma once
// Sizes a server or a file system states, taken into the signed 64-bit byte counts of the
// storage interface without overflow.
#include <cstdint>
#include <limits>

// A file's stated size; -1 for one no file can have (SFTP states sizes unsigned).
inline std::int64_t StatedFileSize(std::uint64_t ABytes) {
  return ABytes > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? -1
                                                                                      : static_cast<std::int64_t>(ABytes);
}

// ACount units of AUnit bytes (a file system's free blocks), held at INT64_MAX.
inline std::int64_t StatedBytes(std::uint64_t ACount, std::uint64_t AUnit) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(ACount, AUnit, &bytes)) return std::numeric_limits<std::int64_t>::max();
  const std::int64_t size = StatedFileSize(bytes);
  return size < 0 ? std::numeric_limits<std::int64_t>::max() : size;
}
