#pragma once
// Test data of the storage tests.
#include <cstdint>
#include <string>
#include <vector>

// Deterministic content of ASize bytes that differs with ASeed.
std::vector<std::uint8_t> Pattern(std::size_t ASize, unsigned ASeed);
