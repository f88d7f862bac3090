#pragma once
// A disk's capacity as hosts, stored VM configurations, backup-info files and job settings give
// it: KiB in a signed 64-bit number. Every size the program derives from it is counted in bytes,
// so a capacity is usable only while its byte count fits in 64 bits. No function here raises.
#include <cstdint>
#include <limits>
#include <string>

inline constexpr std::int64_t MaxDiskCapacitykB = std::numeric_limits<std::int64_t>::max() / 1024;

// True when AKiB is a size a disk can have: above 0, and its bytes fit in 64 bits.
constexpr bool ValidDiskCapacitykB(std::int64_t AKiB) { return AKiB > 0 && AKiB <= MaxDiskCapacitykB; }

// The refusal of a capacity that fails ValidDiskCapacitykB:
// "Invalid capacity <AKiB> kB of disk \"<ADiskName>\"".
std::string InvalidDiskCapacityText(const std::string& ADiskName, std::int64_t AKiB);
