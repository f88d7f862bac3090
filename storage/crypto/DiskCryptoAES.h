#pragma once
// AES sector ciphers: ECB, CBC with a per-sector initial vector chosen by the subclass, and the
// legacy QCOW "AES" scheme (AES-128-CBC, initial vector = 64-bit sector number).
// A cipher object keeps its initial vector in itself: one thread at a time; Clone per thread.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "storage/crypto/AESCipher.h"
#include "storage/crypto/DiskCrypto.h"

class TDiskCrypto_AES_ECB : public TDiskCrypto {
 public:
  // Key of 16, 24 or 32 bytes; a longer key is cut to 32.
  explicit TDiskCrypto_AES_ECB(std::span<const uint8_t> key);
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;
  void EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;
  void DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;

 protected:
  TDiskCrypto_AES_ECB(const TDiskCrypto_AES_ECB& source);
  uint32_t AESKeySizeB;
  std::unique_ptr<TAESCipher> AES;
};

class TDiskCrypto_AES_CBC : public TDiskCrypto {
 public:
  std::string GetName() const override;
  void EncryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;
  void DecryptSector(const uint8_t* BufIn, uint8_t* BufOut, uint32_t Count, int64_t Sector_x64) override;
  ~TDiskCrypto_AES_CBC() override;

 protected:
  explicit TDiskCrypto_AES_CBC(std::span<const uint8_t> key);
  TDiskCrypto_AES_CBC(const TDiskCrypto_AES_CBC& source);
  // Fills IV for one sector.
  virtual void SetIV(int64_t Sector_x64) = 0;
  uint32_t AESKeySizeB;
  uint8_t IV[16] = {};
  std::unique_ptr<TAESCipher> AES;
};

// Legacy QCOW encryption (crypt method 1).
class TDiskCrypto_QCOW_Old : public TDiskCrypto_AES_CBC {
 public:
  // The password's first 16 bytes, zero-padded when shorter, are the AES-128 key.
  explicit TDiskCrypto_QCOW_Old(std::span<const uint8_t> password);
  std::unique_ptr<TDiskCrypto> CreateAsCopyOf() const override;
  std::string GetName() const override;

 protected:
  TDiskCrypto_QCOW_Old(const TDiskCrypto_QCOW_Old& source) = default;
  void SetIV(int64_t Sector_x64) override;
};

// Bytes 0..7 := sector number, little-endian; 8..15 zero.
void PutPlain64IV(uint8_t iv[16], int64_t sector);
