#pragma once
// PBKDF2 (RFC 8018) over HMAC-SHA-1/256/512 and the speed measurement that sizes LUKS
// iteration counts.
#include <cstddef>
#include <cstdint>

// Password, salt, iteration count, output: false when the library refuses (never for sane input).
using TPBKDF2Fnc = bool (*)(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt,
                            std::size_t saltLen, uint32_t iterations, uint8_t* out, std::size_t outLen);

bool PBKDF2_SHA1(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                 uint32_t iterations, uint8_t* out, std::size_t outLen);
bool PBKDF2_SHA256(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                   uint32_t iterations, uint8_t* out, std::size_t outLen);
bool PBKDF2_SHA512(const uint8_t* password, std::size_t passwordLen, const uint8_t* salt, std::size_t saltLen,
                   uint32_t iterations, uint8_t* out, std::size_t outLen);

// Runs the routine in rounds of 1000 iterations until budgetMs has passed or maxIterations is
// reached, and reports the speed. False when no time could be measured.
bool BenchmarkPBKDF2(TPBKDF2Fnc fnc, int passwordLen, int saltLen, int outLen, int budgetMs,
                     int64_t maxIterations, int64_t& iterationsPerSecond);
