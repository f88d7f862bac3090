#pragma once
// Conversions of the codes the settings file stores for transfer limits and log kinds. Functions
// of their arguments only; none raises.
#include <array>
#include <cstdint>
#include <string>

#include "records/RecordEnums.h"
#include "storage/vio/StorageSettings.h"

// The codes the settings file and the run log write, indexed by the enumerations.
inline constexpr std::array<const char*, 6> TransferLimitUnitNames = {
    "kB/s", "MB/s", "GB/s", "kbit/s", "Mbit/s", "Gbit/s"};
inline constexpr std::array<const char*, 4> LogMessageKindNames = {"NL", "LI", "LW", "LE"};

// Bytes per second of a limit. Bit rates divide by 9 rather than 8, leaving room for
// protocol overhead; results beyond the 64-bit range saturate.
std::int64_t TransferLimitToBytesPerSec(std::int64_t Value, TTransferLimitUnit Unit);

// "kB/s", "MB/s", "GB/s", "kbit/s", "Mbit/s", "Gbit/s", trimmed, letter case ignored.
// On false Unit is untouched.
bool StrToTransferLimitUnit(const std::string& S, TTransferLimitUnit& Unit);

// "NL", "LI", "LW", "LE", trimmed, letter case ignored. On false Kind is untouched.
bool StrToLogMessageKind(const std::string& S, TLogMessageKind& Kind);
