/*
 * Reads and writes fields byte by byte with shifts, so neither the host's byte order nor the
 * pointer's alignment matters. No length is passed: the caller must provide 2, 4 or 8 bytes at p.
 */
#pragma once
// Big-endian fields of on-disk headers and wire packets.
#include <cstdint>
#include <vector>

inline std::uint16_t GetBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t GetBE32(const std::uint8_t* p) {
  // Widened before the shift, since a first byte of 0x80 or more would not fit a signed int when
  // moved up 24 bits.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
inline std::uint64_t GetBE64(const std::uint8_t* p) {
  return (std::uint64_t{GetBE32(p)} << 32) | GetBE32(p + 4);
}
inline void PutBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void PutBE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void PutBE64(std::uint8_t* p, std::uint64_t v) {
  PutBE32(p, static_cast<std::uint32_t>(v >> 32));
  PutBE32(p + 4, static_cast<std::uint32_t>(v));
}
// Appends v to a packet being built.
inline void AppendBE32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  // Grows first and takes data() afterwards, because resize may move the buffer. Appending 0x0203
  // to {1} gives {1, 0, 0, 2, 3}.
  b.resize(b.size() + 4);
  PutBE32(b.data() + b.size() - 4, v);
}
