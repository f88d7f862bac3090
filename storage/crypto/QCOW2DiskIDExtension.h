#pragma once
// The program's own QCOW2 header extension (type word "DRAV", 576 bytes, little-endian): the
// image's identity, its backing image's identity, and for legacy AES a block that tells a wrong
// password from the right one.
#include <array>
#include <cstdint>

#include "foundation/GUID.h"

class TDiskCrypto;

constexpr uint32_t QCOW2DiskIDExtensionType = 0x44524156;  // "DRAV"
constexpr std::size_t QCOW2DiskIDExtensionSize = 576;

// The record as stored in the file.
using TQCOW2_DiskIDExtension = std::array<uint8_t, QCOW2DiskIDExtensionSize>;

// Identity fields of a record.
struct TQCOW2DiskIdentity {
  TGUID DiskID;
  uint32_t DiskTimeStamp = 0;
  TGUID ParentDiskID;
  uint32_t ParentTimeStamp = 0;
};

// Fills the record; with passwordCheck the check block is encrypted with diskCrypto. Returns
// the stored CRC. Throws when no GUID can be had or the cipher fails.
uint32_t BuildQCOW2DiskIDExtension(const TGUID& diskID, uint32_t diskTimeStamp, const TGUID& parentDiskID,
                                   uint32_t parentTimeStamp, bool passwordCheck, TDiskCrypto* diskCrypto,
                                   TQCOW2_DiskIDExtension& ext);

// True when sound. Error codes: 1 password does not match, 2 CRC mismatch, 3 unknown version.
bool VerifyQCOW2DiskIDExtension(bool verifyPassword, TDiskCrypto* diskCrypto, const TQCOW2_DiskIDExtension& ext,
                                int& errorCode);

TQCOW2DiskIdentity ReadQCOW2DiskIdentity(const TQCOW2_DiskIDExtension& ext);
