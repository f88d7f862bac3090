/*
 * Computes CRC-32 through zlib and uses it to seal and check data. Appending puts the checksum
 * behind the data; the two checks read it back, recompute it over what precedes it, and cut it off
 * only on a match. Empty data passes through unchanged on every path.
 */
#include "foundation/Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "foundation/ByteCoding.h"

std::uint32_t CalcCRC32(const void* Buf, std::int64_t Len) {
  if (!Buf || Len <= 0) return 0;
  // zlib's table-driven (and sliced) CRC-32 is the very same checksum.
  return static_cast<std::uint32_t>(crc32_z(0, static_cast<const Bytef*>(Buf), static_cast<z_size_t>(Len)));
}

bool AppendCrcBytes(TBytes& Bytes) {
  if (Bytes.empty()) return true;
  const std::uint32_t crc = CalcCRC32(Bytes.data(), static_cast<std::int64_t>(Bytes.size()));
  try {
    // The casts keep the low 8 bits of each shift: 0xCBF43926 is appended as CB F4 39 26.
    Bytes.insert(Bytes.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                               static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool CheckStripCrcBytes(TBytes& Bytes) {
  if (Bytes.empty()) return true;
  if (Bytes.size() < 4) return false;
  // Data length without the trailer. With exactly 4 bytes it is 0, whose CRC counts as 0.
  const size_t n = Bytes.size() - 4;
  const std::uint32_t stored = static_cast<std::uint32_t>(Bytes[n]) << 24 | static_cast<std::uint32_t>(Bytes[n + 1]) << 16 |
                               static_cast<std::uint32_t>(Bytes[n + 2]) << 8 | Bytes[n + 3];
  if (CalcCRC32(Bytes.data(), static_cast<std::int64_t>(n)) != stored) return false;
  Bytes.resize(n);
  return true;
}

bool CheckStripCrcHexA(std::string& S) {
  if (S.empty()) return true;
  if (S.size() < 8) return false;
  const size_t n = S.size() - 8;
  std::uint32_t stored = 0;
  // A non-hex character among the last 8 fails here, before any checksum is computed.
  if (!TryHexBufToInt(S.data() + n, 8, stored)) return false;
  if (CalcCRC32(S.data(), static_cast<std::int64_t>(n)) != stored) return false;
  S.resize(n);
  return true;
}
