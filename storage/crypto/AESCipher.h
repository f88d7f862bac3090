#pragma once
// AES block cipher modes over OpenSSL's EVP interface, keyed once and reused for every sector.
// An object is used by one thread at a time; Clone gives another thread its own copy.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "foundation/Exception.h"

// Failures of the block cipher layer (bad key, short XTS data unit).
class ESynCrypto : public EBaseException {
 public:
  explicit ESynCrypto(const std::string& message) : EBaseException("ESynCrypto", message) {}
};

// One OpenSSL cipher context per direction, keyed at construction.
class TEvpCipherPair;

// AES in ECB or CBC mode without padding; Count must be a multiple of 16.
class TAESCipher {
 public:
  enum class TMode { ecb, cbc };
  // Key of 16, 24 or 32 bytes.
  TAESCipher(TMode mode, std::span<const uint8_t> key);
  ~TAESCipher();
  TAESCipher(const TAESCipher&) = delete;
  TAESCipher& operator=(const TAESCipher&) = delete;

  std::unique_ptr<TAESCipher> Clone() const;
  TMode Mode() const { return FMode; }
  int KeyBits() const { return FKeyBits; }
  // Iv: 16 bytes for CBC (the chaining block of this call), ignored for ECB.
  void Encrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv = nullptr);
  void Decrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv = nullptr);

 private:
  TAESCipher(TMode mode, int keyBits, std::unique_ptr<TEvpCipherPair> pair);
  TMode FMode;
  int FKeyBits;
  std::unique_ptr<TEvpCipherPair> FPair;
};

// XTS-AES (IEEE 1619) with ciphertext stealing: the first key half encrypts the data, the
// second the tweak. One call is one data unit; Iv is its 16-byte tweak block.
class TAESXTS {
 public:
  // Whole key of 32 or 64 bytes, keyBits its length in bits.
  TAESXTS(const uint8_t* key, int keyBits);
  // Data key and tweak key of 16 or 32 bytes each.
  TAESXTS(std::span<const uint8_t> dataKey, std::span<const uint8_t> tweakKey);
  ~TAESXTS();
  TAESXTS(const TAESXTS&) = delete;
  TAESXTS& operator=(const TAESXTS&) = delete;

  std::unique_ptr<TAESXTS> Clone() const;
  // Bits of the whole key (both halves).
  int KeyBits() const { return FKeyBits; }
  void Encrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv);
  void Decrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv);

 private:
  TAESXTS(int keyBits, std::unique_ptr<TEvpCipherPair> pair);
  int FKeyBits;
  std::unique_ptr<TEvpCipherPair> FPair;
};
