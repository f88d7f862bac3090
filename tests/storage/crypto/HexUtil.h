#pragma once
// Hex text to bytes and back, for the standard vectors.
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> FromHex(const std::string& hex);
std::string ToHex(const uint8_t* p, std::size_t n);
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
