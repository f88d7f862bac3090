/*
 * Turns a key into blockSize * stripes bytes of material and back. Both directions keep a running
 * block d that starts at zero: each stripe but the last is XORed into it and the result diffused,
 * and the last stripe ties the final d to the key. AFMerge must therefore get the diffusion, block
 * size and stripe count that AFSplit used; with others it rebuilds a different block and reports
 * nothing.
 */
#include "storage/crypto/AntiForensic.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "storage/crypto/SecureBytes.h"

namespace {

// Piece j of the block becomes the first bytes of hash(j as 32-bit big-endian || piece).
void Diffuse(const EVP_MD* md, uint8_t* block, std::size_t size) {
  const std::size_t digestSize = static_cast<std::size_t>(EVP_MD_get_size(md));
  uint8_t digest[EVP_MAX_MD_SIZE];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) throw std::bad_alloc();
  uint32_t j = 0;
  // SHA-256 over a 64-byte block hashes two pieces of 32 bytes, numbered 0 and 1. SHA-1 over 32
  // bytes takes 20 and then 12, and drops the rest of the second digest.
  for (std::size_t pos = 0; pos < size; pos += digestSize, ++j) {
    const std::size_t piece = std::min(digestSize, size - pos);
    const uint8_t be[4] = {static_cast<uint8_t>(j >> 24), static_cast<uint8_t>(j >> 16), static_cast<uint8_t>(j >> 8),
                           static_cast<uint8_t>(j)};
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, be, 4);
    EVP_DigestUpdate(ctx, block + pos, piece);
    EVP_DigestFinal_ex(ctx, digest, nullptr);
    std::copy(digest, digest + piece, block + pos);
  }
  EVP_MD_CTX_free(ctx);
  OPENSSL_cleanse(digest, sizeof digest);
}

void XorInto(uint8_t* d, const uint8_t* s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) d[i] ^= s[i];
}

}  // namespace

void DiffuseSHA1(uint8_t* block, std::size_t size) { Diffuse(EVP_sha1(), block, size); }
void DiffuseSHA256(uint8_t* block, std::size_t size) { Diffuse(EVP_sha256(), block, size); }
void DiffuseSHA512(uint8_t* block, std::size_t size) { Diffuse(EVP_sha512(), block, size); }

bool AFSplit(TDiffuseFnc diffuse, const uint8_t* key, uint8_t* material, std::size_t blockSize,
             uint32_t stripes) {
  if (stripes == 0) return false;
  TSecureBytes d(blockSize, 0);
  const std::size_t randomBytes = blockSize * (stripes - 1);
  for (std::size_t done = 0; done < randomBytes;) {
    // RAND_bytes takes its length as an int, so a longer request is cut into chunks that fit.
    const int chunk = static_cast<int>(std::min<std::size_t>(randomBytes - done, INT_MAX / 2));
    if (RAND_bytes(material + done, chunk) != 1) return false;
    done += static_cast<std::size_t>(chunk);
  }
  for (uint32_t i = 0; i + 1 < stripes; ++i) {
    XorInto(d.data(), material + i * blockSize, blockSize);
    diffuse(d.data(), blockSize);
  }
  uint8_t* last = material + (stripes - 1) * blockSize;
  // Since last = d ^ key, AFMerge gets the key back as d ^ last. With one stripe d is still zero
  // and the material equals the key.
  for (std::size_t k = 0; k < blockSize; ++k) last[k] = d[k] ^ key[k];
  return true;
}

void AFMerge(TDiffuseFnc diffuse, const uint8_t* material, uint8_t* key, std::size_t blockSize, uint32_t stripes) {
  TSecureBytes d(blockSize, 0);
  if (stripes == 0) {
    std::fill(key, key + blockSize, 0);
    return;
  }
  for (uint32_t i = 0; i + 1 < stripes; ++i) {
    XorInto(d.data(), material + i * blockSize, blockSize);
    diffuse(d.data(), blockSize);
  }
  const uint8_t* last = material + (stripes - 1) * blockSize;
  for (std::size_t k = 0; k < blockSize; ++k) key[k] = d[k] ^ last[k];
}
