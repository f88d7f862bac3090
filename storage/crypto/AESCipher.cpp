/*
 * Encrypts and decrypts buffers with AES in ECB, CBC or XTS mode through OpenSSL. The cipher
 * classes check sizes and pick the algorithm from the key length, then hand each call to a shared
 * helper that holds one keyed context per direction. Cloning copies those contexts, so a clone
 * needs no key. A call changes the state of its context, so threads working at the same time need
 * a clone each.
 */
#include "storage/crypto/AESCipher.h"

#include <openssl/evp.h>

#include <climits>

// Both directions keyed once; per call only the initial vector is set again, which keeps the
// key schedule and skips OpenSSL's cipher lookup.
class TEvpCipherPair {
 public:
  TEvpCipherPair(const EVP_CIPHER* cipher, const uint8_t* key) : FEnc(EVP_CIPHER_CTX_new()), FDec(EVP_CIPHER_CTX_new()) {
    if (!FEnc || !FDec) Fail();
    // The key is set without an initial vector, which Run supplies later. The last argument fixes
    // the direction: 1 encrypts, 0 decrypts.
    if (EVP_CipherInit_ex(FEnc, cipher, nullptr, key, nullptr, 1) != 1 ||
        EVP_CipherInit_ex(FDec, cipher, nullptr, key, nullptr, 0) != 1)
      Fail();
    // Without padding, whole blocks come out at the length they went in, which the length check in
    // Run relies on.
    EVP_CIPHER_CTX_set_padding(FEnc, 0);
    EVP_CIPHER_CTX_set_padding(FDec, 0);
  }
  // Copy of another pair's keyed state.
  explicit TEvpCipherPair(const TEvpCipherPair& other) : FEnc(EVP_CIPHER_CTX_new()), FDec(EVP_CIPHER_CTX_new()) {
    if (!FEnc || !FDec || EVP_CIPHER_CTX_copy(FEnc, other.FEnc) != 1 || EVP_CIPHER_CTX_copy(FDec, other.FDec) != 1)
      Fail();
  }
  // The contexts wipe their key schedules when freed.
  ~TEvpCipherPair() {
    EVP_CIPHER_CTX_free(FEnc);
    EVP_CIPHER_CTX_free(FDec);
  }
  TEvpCipherPair& operator=(const TEvpCipherPair&) = delete;

  void Run(bool encrypt, const uint8_t* in, uint8_t* out, std::size_t count, const uint8_t* iv) {
    EVP_CIPHER_CTX* ctx = encrypt ? FEnc : FDec;
    if (count > INT_MAX) throw ESynCrypto("Data too long for one cipher call");
    // Null for cipher and key keeps those already set, and -1 keeps the direction. With a null iv
    // this step is skipped, so a CBC call carries on the chain from the previous call in that
    // direction.
    if (iv && EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) != 1)
      throw ESynCrypto("Cipher initial vector not accepted");
    int outLen = 0;
    // No final call follows, so bytes held back in the context would be missing from the output;
    // the length comparison turns that into an error.
    if (EVP_CipherUpdate(ctx, out, &outLen, in, static_cast<int>(count)) != 1 ||
        outLen != static_cast<int>(count))
      throw ESynCrypto(encrypt ? "Encryption failed" : "Decryption failed");
  }

 private:
  // The destructor does not run for an object whose constructor throws, so the contexts are freed
  // here. Freeing a null context does nothing, which covers the case where only one was allocated.
  [[noreturn]] void Fail() {
    EVP_CIPHER_CTX_free(FEnc);
    EVP_CIPHER_CTX_free(FDec);
    throw ESynCrypto("Cipher initialisation failed");
  }
  EVP_CIPHER_CTX* FEnc;
  EVP_CIPHER_CTX* FDec;
};

namespace {

const EVP_CIPHER* AESCipherFor(TAESCipher::TMode mode, std::size_t keyBytes) {
  const bool ecb = mode == TAESCipher::TMode::ecb;
  switch (keyBytes) {
    case 16: return ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case 24: return ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case 32: return ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default: throw ESynCrypto("Invalid AES key size " + std::to_string(keyBytes * 8));
  }
}

// An XTS key is two AES keys of equal size, so 32 bytes select AES-128 and 64 bytes AES-256.
const EVP_CIPHER* XTSCipherFor(std::size_t keyBytes) {
  switch (keyBytes) {
    case 32: return EVP_aes_128_xts();
    case 64: return EVP_aes_256_xts();
    default: throw ESynCrypto("Invalid AES XTS key size " + std::to_string(keyBytes * 8));
  }
}

void CheckBlocks(std::size_t count) {
  if (count % 16 != 0) throw ESynCrypto("AES data size must be a multiple of 16B");
}

// XTS needs one full block but no multiple of 16: a length of 17 passes. Each call with an iv is
// one data unit, so splitting a unit over two calls gives different output.
void CheckXTSUnit(std::size_t count) {
  if (count < 16) throw ESynCrypto("Not enought data for AES XTS - at least 16B is required");
}

}  // namespace

TAESCipher::TAESCipher(TMode mode, std::span<const uint8_t> key)
    : FMode(mode),
      FKeyBits(static_cast<int>(key.size() * 8)),
      FPair(std::make_unique<TEvpCipherPair>(AESCipherFor(mode, key.size()), key.data())) {}

TAESCipher::TAESCipher(TMode mode, int keyBits, std::unique_ptr<TEvpCipherPair> pair)
    : FMode(mode), FKeyBits(keyBits), FPair(std::move(pair)) {}

TAESCipher::~TAESCipher() = default;

std::unique_ptr<TAESCipher> TAESCipher::Clone() const {
  return std::unique_ptr<TAESCipher>(new TAESCipher(FMode, FKeyBits, std::make_unique<TEvpCipherPair>(*FPair)));
}

void TAESCipher::Encrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv) {
  CheckBlocks(count);
  // The iv is dropped in ECB mode, which has no use for one.
  FPair->Run(true, bufIn, bufOut, count, FMode == TMode::cbc ? iv : nullptr);
}

void TAESCipher::Decrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv) {
  CheckBlocks(count);
  FPair->Run(false, bufIn, bufOut, count, FMode == TMode::cbc ? iv : nullptr);
}

TAESXTS::TAESXTS(const uint8_t* key, int keyBits)
    : FKeyBits(keyBits),
      FPair(std::make_unique<TEvpCipherPair>(XTSCipherFor(static_cast<std::size_t>(keyBits) / 8), key)) {
  // The division in the initialiser rounds down, so 257 bits would pass as a 32-byte key; this
  // test rejects it. The pair is already built by then and is released as the exception leaves.
  if (keyBits % 8 != 0) throw ESynCrypto("Invalid AES XTS key size " + std::to_string(keyBits));
}

TAESXTS::TAESXTS(std::span<const uint8_t> dataKey, std::span<const uint8_t> tweakKey)
    : FKeyBits(static_cast<int>((dataKey.size() + tweakKey.size()) * 8)) {
  // Has to come before the copies: it limits the two halves to 64 bytes together, the size of the
  // buffer.
  if (dataKey.size() != tweakKey.size() || (dataKey.size() != 16 && dataKey.size() != 32))
    throw ESynCrypto("Invalid AES XTS key size " + std::to_string(FKeyBits));
  // OpenSSL takes the XTS key as one run of bytes, data key first and tweak key after it.
  uint8_t whole[64];
  std::copy(dataKey.begin(), dataKey.end(), whole);
  std::copy(tweakKey.begin(), tweakKey.end(), whole + dataKey.size());
  try {
    FPair = std::make_unique<TEvpCipherPair>(XTSCipherFor(dataKey.size() * 2), whole);
  } catch (...) {
    // The joined key is wiped on the failure path as well as on success. OPENSSL_cleanse is used
    // because a plain memset of a buffer about to go out of scope may be optimised away.
    OPENSSL_cleanse(whole, sizeof whole);
    throw;
  }
  OPENSSL_cleanse(whole, sizeof whole);
}

TAESXTS::TAESXTS(int keyBits, std::unique_ptr<TEvpCipherPair> pair) : FKeyBits(keyBits), FPair(std::move(pair)) {}

TAESXTS::~TAESXTS() = default;

std::unique_ptr<TAESXTS> TAESXTS::Clone() const {
  return std::unique_ptr<TAESXTS>(new TAESXTS(FKeyBits, std::make_unique<TEvpCipherPair>(*FPair)));
}

void TAESXTS::Encrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv) {
  CheckXTSUnit(count);
  FPair->Run(true, bufIn, bufOut, count, iv);
}

void TAESXTS::Decrypt(const uint8_t* bufIn, uint8_t* bufOut, std::size_t count, const uint8_t* iv) {
  CheckXTSUnit(count);
  FPair->Run(false, bufIn, bufOut, count, iv);
}
