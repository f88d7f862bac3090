#pragma once
// Size texts in the units B, kB, MB, GB, TB (steps of 1024; TB at most).
#include <cstdint>
#include <string>

// "%d B", or "%.3f <unit>" with the decimal separator of the user's locale (LC_NUMERIC of the
// environment; the process itself stays in "C").
std::string FormatByteSize(int64_t Size);
// Plain bytes as an integer, larger units with Decimals (at most 3) decimals and "." always.
// 1536, 2 gives "1.50 kB"; 1023 gives "1023 B".
std::string FormatByteSizeDec(int64_t Size, uint8_t Decimals);
