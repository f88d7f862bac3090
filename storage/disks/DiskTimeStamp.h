#pragma once
// Disk time stamps: unsigned 32-bit whole seconds since 2000-01-01 00:00:00 UTC (truncated),
// used for new disks of every format and for the parent checks of differencing disks.
#include <cstdint>
#include <string>

// Seconds between the Unix epoch and 2000-01-01 00:00:00 UTC.
inline constexpr std::int64_t DiskTimeStampEpoch = 946684800;

// Unix seconds to a disk time stamp, clamped to the 32-bit range.
std::uint32_t UnixTimeToDiskTimeStamp(std::int64_t AUnixSeconds);

// The current UTC time.
bool GetVHDTimeStamp(std::uint32_t& TimeStamp, std::string& ErrorDesc);
// The last-write time of an open file.
bool GetVHDFileHandleTimeStamp(int Handle, std::uint32_t& TimeStamp, std::string& ErrorDesc);
// The last-write time of a file; empty FileName: "File name not specified".
bool GetVHDFileTimeStamp(const std::string& FileName, std::uint32_t& TimeStamp,
                         std::string& ErrorDesc);
