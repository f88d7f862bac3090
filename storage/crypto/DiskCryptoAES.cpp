/*
 * Adapts the AES block modes to sector calls. ECB ignores the sector number, while CBC has its
 * subclass fill IV through SetIV at the start of each call and then hands IV to the cipher. Copies
 * clone the keyed cipher but not IV, which starts at zero and is refilled before use. Counts pass
 * through unchanged, so they must be multiples of 16.
 */
#include "storage/crypto/DiskCryptoAES.h"

#include <algorithm>
#include <cstring>

#include "storage/crypto/SecureBytes.h"

namespace {

// The stored size and the cipher both use this cut, so GetName reports the length in use: a
// 40-byte key is cut to 32 and named aes256.
std::span<const uint8_t> CutKey(std::span<const uint8_t> key) { return key.first(std::min<std::size_t>(key.size(), 32)); }

}  // namespace

void PutPlain64IV(uint8_t iv[16], int64_t sector) {
  const uint64_t s = static_cast<uint64_t>(sector);
  // Sector 0x0102 gives the bytes 02 01, then zeros. The shifts make the order little-endian on
  // any host.
  for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(s >> (8 * i));
  std::memset(iv + 8, 0, 8);
}

TDiskCrypto_AES_ECB::TDiskCrypto_AES_ECB(std::span<const uint8_t> key)
    : AESKeySizeB(static_cast<uint32_t>(CutKey(key).size())),
      AES(std::make_unique<TAESCipher>(TAESCipher::TMode::ecb, CutKey(key))) {}

TDiskCrypto_AES_ECB::TDiskCrypto_AES_ECB(const TDiskCrypto_AES_ECB& source)
    : TDiskCrypto(), AESKeySizeB(source.AESKeySizeB), AES(source.AES->Clone()) {}

std::unique_ptr<TDiskCrypto> TDiskCrypto_AES_ECB::CreateAsCopyOf() const {
  // The copy constructor is protected, so std::make_unique could not call it.
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_AES_ECB(*this));
}

std::string TDiskCrypto_AES_ECB::GetName() const { return "aes" + std::to_string(AESKeySizeB * 8) + "-ecb"; }

void TDiskCrypto_AES_ECB::EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t) {
  AES->Encrypt(BufIn, BufOut, Count);
}

void TDiskCrypto_AES_ECB::DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t) {
  AES->Decrypt(BufIn, BufOut, Count);
}

TDiskCrypto_AES_CBC::TDiskCrypto_AES_CBC(std::span<const uint8_t> key)
    : AESKeySizeB(static_cast<uint32_t>(CutKey(key).size())),
      AES(std::make_unique<TAESCipher>(TAESCipher::TMode::cbc, CutKey(key))) {}

TDiskCrypto_AES_CBC::TDiskCrypto_AES_CBC(const TDiskCrypto_AES_CBC& source)
    : TDiskCrypto(), AESKeySizeB(source.AESKeySizeB), AES(source.AES->Clone()) {}

TDiskCrypto_AES_CBC::~TDiskCrypto_AES_CBC() { WipeBytes(IV, sizeof IV); }

std::string TDiskCrypto_AES_CBC::GetName() const { return "aes" + std::to_string(AESKeySizeB * 8) + "-cbc"; }

void TDiskCrypto_AES_CBC::EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) {
  // IV still holds the block of the previous sector here, so it must be set before the cipher
  // runs.
  SetIV(Sector_x64);
  AES->Encrypt(BufIn, BufOut, Count, IV);
}

void TDiskCrypto_AES_CBC::DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) {
  SetIV(Sector_x64);
  AES->Decrypt(BufIn, BufOut, Count, IV);
}

namespace {

// The legacy key: 16 bytes, the password's first ones, zero-padded.
struct TLegacyKey {
  uint8_t Bytes[16] = {};
  explicit TLegacyKey(std::span<const uint8_t> password) {
    std::memcpy(Bytes, password.data(), std::min<std::size_t>(password.size(), 16));
  }
  ~TLegacyKey() { WipeBytes(Bytes, sizeof Bytes); }
};

}  // namespace

// The temporary key lives until the base constructor has returned, so the cipher is keyed from
// valid bytes; its destructor then wipes them.
TDiskCrypto_QCOW_Old::TDiskCrypto_QCOW_Old(std::span<const uint8_t> password)
    : TDiskCrypto_AES_CBC(std::span<const uint8_t>(TLegacyKey(password).Bytes, 16)) {}

std::unique_ptr<TDiskCrypto> TDiskCrypto_QCOW_Old::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_QCOW_Old(*this));
}

std::string TDiskCrypto_QCOW_Old::GetName() const { return TDiskCrypto_AES_CBC::GetName() + "-plain64"; }

void TDiskCrypto_QCOW_Old::SetIV(int64_t Sector_x64) { PutPlain64IV(IV, Sector_x64); }
