/*
 * Supplies the per-sector initial vectors of the LUKS modes and the factory that picks a class for
 * a mode. The sector calls come from the CBC and XTS base classes, which call SetIV first and then
 * run the cipher over IV; the classes here differ mainly in how SetIV fills that block. Each one
 * overrides CreateAsCopyOf, because Clone must return the same class or the copy would use another
 * vector rule.
 */
#include "storage/crypto/DiskCryptoLUKS.h"

#include <openssl/sha.h>

#include <cstring>

#include "storage/crypto/SecureBytes.h"

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_ECB::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_ECB(*this));
}

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_CBC_Null::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_CBC_Null(*this));
}
std::string TDiskCrypto_LUKS_AES_CBC_Null::GetName() const { return TDiskCrypto_AES_CBC::GetName() + "-null"; }
// IV keeps the zeros of its initialiser: the base class passes it to the cipher as const and
// writes to it only in its destructor.
void TDiskCrypto_LUKS_AES_CBC_Null::SetIV(int64_t) {}

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_CBC_Plain::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_CBC_Plain(*this));
}
std::string TDiskCrypto_LUKS_AES_CBC_Plain::GetName() const { return TDiskCrypto_AES_CBC::GetName() + "-plain"; }
void TDiskCrypto_LUKS_AES_CBC_Plain::SetIV(int64_t Sector_x64) {
  // The inner cast drops the high half, so the vector repeats every 2^32 sectors: sector
  // 0x100000005 gets the same one as sector 5. Plain64 keeps the two apart.
  PutPlain64IV(IV, static_cast<int64_t>(static_cast<uint32_t>(Sector_x64)));
}

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_CBC_Plain64::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_CBC_Plain64(*this));
}
std::string TDiskCrypto_LUKS_AES_CBC_Plain64::GetName() const { return TDiskCrypto_AES_CBC::GetName() + "-plain64"; }
void TDiskCrypto_LUKS_AES_CBC_Plain64::SetIV(int64_t Sector_x64) { PutPlain64IV(IV, Sector_x64); }

namespace {

// Builds the second cipher of ESSIV, which encrypts vectors and not data. The 32-byte SHA-256
// result makes it AES-256 even when the data key has 16 bytes. The hash covers at most 32 key
// bytes, the same part the CBC base class uses.
std::unique_ptr<TAESCipher> EssivCipher(std::span<const uint8_t> key) {
  uint8_t ivKey[SHA256_DIGEST_LENGTH];
  SHA256(key.data(), std::min<std::size_t>(key.size(), 32), ivKey);
  auto c = std::make_unique<TAESCipher>(TAESCipher::TMode::ecb, std::span<const uint8_t>(ivKey, sizeof ivKey));
  // The hash acts as a key, so the stack copy is wiped once the cipher has been keyed.
  WipeBytes(ivKey, sizeof ivKey);
  return c;
}

}  // namespace

TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256::TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256(std::span<const uint8_t> key)
    : TDiskCrypto_AES_CBC(key), AESIV(EssivCipher(key)) {}

// Both ciphers are cloned, since SetIV uses AESIV on every sector call and a shared one would be
// used by two threads at once.
TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256::TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256(
    const TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256& source)
    : TDiskCrypto_AES_CBC(source), AESIV(source.AESIV->Clone()) {}

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256(*this));
}
std::string TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256::GetName() const {
  return TDiskCrypto_AES_CBC::GetName() + "-essiv:sha256";
}
void TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256::SetIV(int64_t Sector_x64) {
  PutPlain64IV(IV, Sector_x64);
  // One block is encrypted in place. ECB needs no vector of its own, and the result depends on
  // both the sector number and the key.
  AESIV->Encrypt(IV, IV, 16);
}

// The key holds both halves, so 64 bytes become 512 bits here, while GetName reports 64 * 4 = 256,
// the size of one half.
TDiskCrypto_AES_XTS::TDiskCrypto_AES_XTS(std::span<const uint8_t> key)
    : KeySizeB(static_cast<uint32_t>(key.size())),
      AES(std::make_unique<TAESXTS>(key.data(), static_cast<int>(key.size() * 8))) {}

TDiskCrypto_AES_XTS::TDiskCrypto_AES_XTS(const TDiskCrypto_AES_XTS& source)
    : TDiskCrypto(), KeySizeB(source.KeySizeB), AES(source.AES->Clone()) {}

TDiskCrypto_AES_XTS::~TDiskCrypto_AES_XTS() { WipeBytes(IV, sizeof IV); }

// The bits of one key half.
std::string TDiskCrypto_AES_XTS::GetName() const { return "aes" + std::to_string(KeySizeB * 4) + "-xts"; }

void TDiskCrypto_AES_XTS::EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) {
  SetIV(Sector_x64);
  AES->Encrypt(BufIn, BufOut, Count, IV);
}

void TDiskCrypto_AES_XTS::DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) {
  SetIV(Sector_x64);
  AES->Decrypt(BufIn, BufOut, Count, IV);
}

std::unique_ptr<TDiskCrypto> TDiskCrypto_LUKS_AES_XTS_Plain64::CreateAsCopyOf() const {
  return std::unique_ptr<TDiskCrypto>(new TDiskCrypto_LUKS_AES_XTS_Plain64(*this));
}
std::string TDiskCrypto_LUKS_AES_XTS_Plain64::GetName() const { return TDiskCrypto_AES_XTS::GetName() + "-plain64"; }
void TDiskCrypto_LUKS_AES_XTS_Plain64::SetIV(int64_t Sector_x64) { PutPlain64IV(IV, Sector_x64); }

std::unique_ptr<TDiskCrypto> CreateLUKSSectorCipher(TLUKSCipherMode mode, const uint8_t* key, std::size_t keyBytes) {
  const std::span<const uint8_t> k(key, keyBytes);
  switch (mode) {
    case TLUKSCipherMode::ecb: return std::make_unique<TDiskCrypto_LUKS_AES_ECB>(k);
    case TLUKSCipherMode::cbcNull: return std::make_unique<TDiskCrypto_LUKS_AES_CBC_Null>(k);
    case TLUKSCipherMode::cbcPlain: return std::make_unique<TDiskCrypto_LUKS_AES_CBC_Plain>(k);
    case TLUKSCipherMode::cbcPlain64: return std::make_unique<TDiskCrypto_LUKS_AES_CBC_Plain64>(k);
    case TLUKSCipherMode::cbcEssivSha256: return std::make_unique<TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256>(k);
    case TLUKSCipherMode::xtsPlain64: return std::make_unique<TDiskCrypto_LUKS_AES_XTS_Plain64>(k);
  }
  // Every listed mode returns above, so only a value outside the enumeration gets here.
  throw EException("Internal error: unknown LUKS cipher mode");
}
