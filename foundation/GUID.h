#pragma once
// GUIDs of disks and backups: the value type, a random (version 4) generator and the
// 36-character text form. Header only.
#include <sys/random.h>

#include <cerrno>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Disk identity. D1..D3 are numbers: each format decides their byte order at its edge
// (VHD big-endian, the QCOW2 identity extension little-endian); D4 is stored as it is.
// A value-initialised TGUID is the null GUID.
struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::uint8_t D4[8] = {};

  friend bool operator==(const TGUID&, const TGUID&) = default;
  friend auto operator<=>(const TGUID&, const TGUID&) = default;
};

inline constexpr TGUID NullGUID{};

inline bool IsNullGUID(const TGUID& g) { return g == NullGUID; }

// A new random (version 4) GUID from the kernel's generator; false when none could be had.
inline bool CreateGUID(TGUID& g) {
  std::uint8_t b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  TGUID r;
  std::memcpy(&r.D1, b, 4);
  std::memcpy(&r.D2, b + 4, 2);
  std::memcpy(&r.D3, b + 6, 2);
  std::memcpy(r.D4, b + 8, 8);
  r.D3 = static_cast<std::uint16_t>((r.D3 & 0x0FFF) | 0x4000);
  r.D4[0] = static_cast<std::uint8_t>((r.D4[0] & 0x3F) | 0x80);
  g = r;
  return true;
}

// Lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (36 characters, no braces).
inline std::string GUIDToText(const TGUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x",
                static_cast<unsigned>(g.D1), static_cast<unsigned>(g.D2),
                static_cast<unsigned>(g.D3), g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4],
                g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

// Parses exactly the 36-character form above, hexadecimal digits in either case.
// On false, g is left untouched.
inline bool TextToGUID(const std::string& s, TGUID& g) {
  if (s.size() != 36) return false;
  std::uint8_t bytes[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
      ++i;
      continue;
    }
    int v = 0;
    for (int k = 0; k < 2; ++k, ++i) {
      char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + d;
    }
    bytes[n++] = static_cast<std::uint8_t>(v);
  }
  TGUID r;
  r.D1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | bytes[3];
  r.D2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  r.D3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(r.D4, bytes + 8, 8);
  g = r;
  return true;
}
