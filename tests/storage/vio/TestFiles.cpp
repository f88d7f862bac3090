/*
 * Fills test buffers from a seeded generator.
 */
#include "TestFiles.h"

#include <random>

std::vector<std::uint8_t> Pattern(std::size_t ASize, unsigned ASeed) {
  std::vector<std::uint8_t> data(ASize);
  std::mt19937 gen(ASeed);
  // One draw per byte, low 8 bits kept.
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}
