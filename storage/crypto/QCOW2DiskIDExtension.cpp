/*
 * Writes, checks and reads the fixed-size identity record of an image. The build fills the
 * identity fields, then optionally an encrypted check block derived from them, and last a CRC over
 * everything before it. Verification rebuilds the same check pattern from the stored fields and
 * compares it with the decrypted block, so both sides must agree on offsets, mask and sector
 * number.
 */
#include "storage/crypto/QCOW2DiskIDExtension.h"

#include <cstring>

#include "foundation/Crc32.h"
#include "foundation/Exception.h"
#include "storage/crypto/DiskCrypto.h"

namespace {

// The check block follows the 60 bytes of version, identities and check GUID; it ends at 60 + 512
// = 572, where the CRC starts.
constexpr std::size_t CheckOffset = 60;
constexpr std::size_t CheckSize = 512;
constexpr std::size_t CrcOffset = 572;
// Sector number under which the check block is encrypted.
constexpr int64_t CheckSector = 0x4452415643484B31;  // "DRAVCHK1"

// The fixed mask of the check pattern: a byte sequence of a simple 8-bit generator.
std::array<uint8_t, CheckSize> MakeMask() {
  // These bytes are part of the stored format: with another seed or other shifts, check blocks in
  // existing images would no longer match.
  std::array<uint8_t, CheckSize> m{};
  uint32_t x = 0x9E3779B9;
  for (std::size_t i = 0; i < CheckSize; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m[i] = static_cast<uint8_t>(x >> 24);
  }
  return m;
}

const std::array<uint8_t, CheckSize>& Mask() {
  static const std::array<uint8_t, CheckSize> mask = MakeMask();
  return mask;
}

// Byte i: byte (i mod 56) of record bytes 4..59, xor mask byte i.
void BuildCheckPattern(const TQCOW2_DiskIDExtension& ext, uint8_t* pattern) {
  // Byte 60, for example, takes record byte 4 + 60 mod 56 = 8. The range 4..59 holds both
  // identities and the check GUID, so these must be in place before the call.
  for (std::size_t i = 0; i < CheckSize; ++i) pattern[i] = ext[4 + i % 56] ^ Mask()[i];
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
  // Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the
  // sign bit of int.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void PutGUID(uint8_t* p, const TGUID& g) {
  PutLE32(p, g.D1);
  p[4] = static_cast<uint8_t>(g.D2);
  p[5] = static_cast<uint8_t>(g.D2 >> 8);
  p[6] = static_cast<uint8_t>(g.D3);
  p[7] = static_cast<uint8_t>(g.D3 >> 8);
  std::memcpy(p + 8, g.D4, 8);
}

TGUID GetGUID(const uint8_t* p) {
  TGUID g;
  g.D1 = GetLE32(p);
  g.D2 = static_cast<uint16_t>(p[4] | (p[5] << 8));
  g.D3 = static_cast<uint16_t>(p[6] | (p[7] << 8));
  std::memcpy(g.D4, p + 8, 8);
  return g;
}

}  // namespace

uint32_t BuildQCOW2DiskIDExtension(const TGUID& diskID, uint32_t diskTimeStamp, const TGUID& parentDiskID,
                                   uint32_t parentTimeStamp, bool passwordCheck, TDiskCrypto* diskCrypto,
                                   TQCOW2_DiskIDExtension& ext) {
  // Without a password check, bytes 44..571 keep these zeros and are still covered by the CRC.
  ext.fill(0);
  PutLE32(ext.data(), 1);
  PutGUID(ext.data() + 4, diskID);
  PutLE32(ext.data() + 20, diskTimeStamp);
  PutGUID(ext.data() + 24, parentDiskID);
  PutLE32(ext.data() + 40, parentTimeStamp);
  if (passwordCheck) {
    if (!diskCrypto) throw EException("Internal error DiskCrypto = nil");
    TGUID cryptGUID;
    // A fresh GUID per record makes the pattern differ even between records with the same
    // identities and time stamps.
    if (!CreateGUID(cryptGUID)) throw EException("GUID creation failed");
    PutGUID(ext.data() + 44, cryptGUID);
    uint8_t pattern[CheckSize];
    BuildCheckPattern(ext, pattern);
    diskCrypto->EncryptSector(pattern, ext.data() + CheckOffset, CheckSize, CheckSector);
  }
  // Must come last, since it covers the encrypted check block as well.
  const uint32_t crc = CalcCRC32(ext.data(), CrcOffset);
  PutLE32(ext.data() + CrcOffset, crc);
  return crc;
}

bool VerifyQCOW2DiskIDExtension(bool verifyPassword, TDiskCrypto* diskCrypto, const TQCOW2_DiskIDExtension& ext,
                                int& errorCode) {
  errorCode = 0;
  if (GetLE32(ext.data()) != 1) {
    errorCode = 3;
    return false;
  }
  // Tested before the password, so a damaged record is reported as 2 and not as a wrong password.
  if (CalcCRC32(ext.data(), CrcOffset) != GetLE32(ext.data() + CrcOffset)) {
    errorCode = 2;
    return false;
  }
  if (verifyPassword) {
    uint8_t expected[CheckSize], decrypted[CheckSize];
    BuildCheckPattern(ext, expected);
    // A missing cipher counts as a password that does not match.
    if (!diskCrypto) {
      errorCode = 1;
      return false;
    }
    diskCrypto->DecryptSector(ext.data() + CheckOffset, decrypted, CheckSize, CheckSector);
    if (std::memcmp(expected, decrypted, CheckSize) != 0) {
      errorCode = 1;
      return false;
    }
  }
  return true;
}

TQCOW2DiskIdentity ReadQCOW2DiskIdentity(const TQCOW2_DiskIDExtension& ext) {
  TQCOW2DiskIdentity id;
  id.DiskID = GetGUID(ext.data() + 4);
  id.DiskTimeStamp = GetLE32(ext.data() + 20);
  id.ParentDiskID = GetGUID(ext.data() + 24);
  id.ParentTimeStamp = GetLE32(ext.data() + 40);
  return id;
}
