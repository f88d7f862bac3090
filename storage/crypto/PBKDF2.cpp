/*
 * Derives keys from passwords with OpenSSL's PBKDF2 and measures how fast such a derivation runs.
 * The three public wrappers differ only in the digest they hand to RunPBKDF2, which checks the
 * sizes and makes the library call. BenchmarkPBKDF2 takes a routine of the same signature and
 * times it on filler input.
 */
#include "storage/crypto/PBKDF2.h"

#include <openssl/evp.h>

#include <chrono>
#include <climits>
#include <vector>

namespace {

bool RunPBKDF2(const EVP_MD* md, const uint8_t* password, std::size_t passwordLen, const uint8_t* salt,
               std::size_t saltLen, uint32_t iterations, uint8_t* out, std::size_t outLen) {
  // OpenSSL takes these numbers as int, so larger values are refused here rather than cut by the
  // casts below.
  if (iterations == 0 || iterations > INT_MAX || passwordLen > INT_MAX || saltLen > INT_MAX || outLen > INT_MAX)
    return false;
  // OpenSSL wipes its intermediate blocks itself.
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), static_cast<int>(passwordLen), salt,
                           static_cast<int>(saltLen), static_cast<int>(iterations), md, static_cast<int>(outLen),
                           out) == 1;
}

}  // namespace

bool PBKDF2_SHA1(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                 uint32_t iterations, uint8_t* out, std::size_t outLen) {
  return RunPBKDF2(EVP_sha1(), password, passwordLen, salt, saltLen, iterations, out, outLen);
}

bool PBKDF2_SHA256(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                   uint32_t iterations, uint8_t* out, std::size_t outLen) {
  return RunPBKDF2(EVP_sha256(), password, passwordLen, salt, saltLen, iterations, out, outLen);
}

bool PBKDF2_SHA512(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                   uint32_t iterations, uint8_t* out, std::size_t outLen) {
  return RunPBKDF2(EVP_sha512(), password, passwordLen, salt, saltLen, iterations, out, outLen);
}

bool BenchmarkPBKDF2(TPBKDF2Fnc fnc, int passwordLen, int saltLen, int outLen, int budgetMs,
                     int64_t maxIterations, int64_t& iterationsPerSecond) {
  using TClock = std::chrono::steady_clock;
  iterationsPerSecond = 0;
  if (!fnc || passwordLen < 0 || saltLen < 0 || outLen <= 0) return false;
  const std::vector<uint8_t> password(static_cast<std::size_t>(passwordLen), 0x5A);
  const std::vector<uint8_t> salt(static_cast<std::size_t>(saltLen), 0xA5);
  std::vector<uint8_t> out(static_cast<std::size_t>(outLen));
  const auto budget = std::chrono::milliseconds(budgetMs);
  const TClock::time_point start = TClock::now();
  TClock::time_point last = start;
  int64_t total = 0;
  // The round runs before the test, so even a budget of 0 gives one measurement. The limit is
  // checked between rounds and can be passed: a maximum of 2500 ends at 3000.
  do {
    if (!fnc(password.data(), password.size(), salt.data(), salt.size(), 1000, out.data(), out.size())) return false;
    total += 1000;
    last = TClock::now();
  } while (last - start < budget && total < maxIterations);
  const double seconds = std::chrono::duration<double>(last - start).count();
  // Without elapsed time the division below has no meaning. Otherwise 250000 iterations in 0.5 s
  // give 500000 per second.
  if (!(seconds > 0)) return false;
  iterationsPerSecond = static_cast<int64_t>(static_cast<double>(total) / seconds);
  return true;
}
