#pragma once
// CRC-32 of IEEE 802.3 (as zlib and PNG compute it: "123456789" -> 0xCBF43926) and the two
// trailers that carry it at the end of data.
//
// Byte trailer: the CRC of everything before it as 4 bytes, most significant first.
// Hex trailer: 8 hex digits of the CRC of everything before it, most significant first;
// written upper case, read in either case.
#include <cstdint>
#include <string>

#include "foundation/Bytes.h"

// 0 when Len <= 0.
std::uint32_t CalcCRC32(const void* Buf, std::int64_t Len);

// Appends the byte trailer; an empty array stays empty. False only when it cannot grow.
bool AppendCrcBytes(TBytes& Bytes);
// True for an empty array (nothing to check), or when the last 4 bytes are the byte trailer of
// the rest: they are then removed. Otherwise false and Bytes unchanged.
bool CheckStripCrcBytes(TBytes& Bytes);
// As CheckStripCrcBytes for the 8-character hex trailer of a byte string.
bool CheckStripCrcHexA(std::string& S);
