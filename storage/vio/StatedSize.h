#pragma once
// Sizes a server or a file system states, taken into the signed 64-bit byte counts of the
// storage interface without overflow.
#include <cstdint>
#include <limits>

inline constexpr std::uint64_t kLargestStatedSize = std::numeric_limits<std::int64_t>::max();

// A file's stated size; -1 for one no file can have (SFTP states sizes unsigned).
inline std::int64_t StatedFileSize(std::uint64_t ABytes) {
  return ABytes > kLargestStatedSize ? -1 : static_cast<std::int64_t>(ABytes);
}

// ACount units of AUnit bytes (a file system's free blocks), held at the largest size.
inline std::int64_t StatedBytes(std::uint64_t ACount, std::uint64_t AUnit) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(ACount, AUnit, &bytes) || bytes > kLargestStatedSize)
    return static_cast<std::int64_t>(kLargestStatedSize);
  return static_cast<std::int64_t>(bytes);
}
