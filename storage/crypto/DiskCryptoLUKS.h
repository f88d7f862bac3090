#pragma once
// The sector ciphers a LUKS1 header can name: AES-ECB, AES-CBC with the dm-crypt initial-vector
// generators null, plain, plain64 and essiv:sha256, and AES-XTS with plain64.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "storage/crypto/DiskCryptoAES.h"

class TDiskCrypto_LUKS_AES_ECB : public TDiskCrypto_AES_ECB {
 public:
  explicit TDiskCrypto_LUKS_AES_ECB(std::span<const uint8_t> key) : TDiskCrypto_AES_ECB(key) {}
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;

 protected:
  TDiskCrypto_LUKS_AES_ECB(const TDiskCrypto_LUKS_AES_ECB& source) = default;
};

// All-zero initial vector for every sector.
class TDiskCrypto_LUKS_AES_CBC_Null : public TDiskCrypto_AES_CBC {
 public:
  explicit TDiskCrypto_LUKS_AES_CBC_Null(std::span<const uint8_t> key) : TDiskCrypto_AES_CBC(key) {}
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  void SetIV(int64_t Sector_x64) override;
};

// Low 32 bits of the sector number, little-endian.
class TDiskCrypto_LUKS_AES_CBC_Plain : public TDiskCrypto_AES_CBC {
 public:
  explicit TDiskCrypto_LUKS_AES_CBC_Plain(std::span<const uint8_t> key) : TDiskCrypto_AES_CBC(key) {}
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  void SetIV(int64_t Sector_x64) override;
};

// The 64-bit sector number, little-endian.
class TDiskCrypto_LUKS_AES_CBC_Plain64 : public TDiskCrypto_AES_CBC {
 public:
  explicit TDiskCrypto_LUKS_AES_CBC_Plain64(std::span<const uint8_t> key) : TDiskCrypto_AES_CBC(key) {}
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  void SetIV(int64_t Sector_x64) override;
};

// The plain64 block encrypted with AES-256 under SHA-256 of the key.
class TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256 : public TDiskCrypto_AES_CBC {
 public:
  explicit TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256(std::span<const uint8_t> key);
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256(const TDiskCrypto_LUKS_AES_CBC_ESSIV_SHA256& source);
  void SetIV(int64_t Sector_x64) override;
  std::unique_ptr<TAESCipher> AESIV;
};

// XTS over both key halves; the subclass chooses the tweak.
class TDiskCrypto_AES_XTS : public TDiskCrypto {
 public:
  std::string GetName() const override;
  void EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;
  void DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;
  ~TDiskCrypto_AES_XTS() override;

 protected:
  // Whole key of 32 or 64 bytes.
  explicit TDiskCrypto_AES_XTS(std::span<const uint8_t> key);
  TDiskCrypto_AES_XTS(const TDiskCrypto_AES_XTS& source);
  virtual void SetIV(int64_t Sector_x64) = 0;
  uint32_t KeySizeB;
  uint8_t IV[16] = {};
  std::unique_ptr<TAESXTS> AES;
};

class TDiskCrypto_LUKS_AES_XTS_Plain64 : public TDiskCrypto_AES_XTS {
 public:
  explicit TDiskCrypto_LUKS_AES_XTS_Plain64(std::span<const uint8_t> key) : TDiskCrypto_AES_XTS(key) {}
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  void SetIV(int64_t Sector_x64) override;
};

enum class TLUKSCipherMode { ecb, cbcNull, cbcPlain, cbcPlain64, cbcEssivSha256, xtsPlain64 };

// The sector cipher of a mode keyed with the given key (master key or slot key).
std::unique_ptr<TDiskCrypto> CreateLUKSSectorCipher(TLUKSCipherMode mode, const uint8_t* key, std::size_t keyBytes);
