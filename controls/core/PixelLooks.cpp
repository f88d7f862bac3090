/*
 * Recolours single pixels by splitting them into channels, in integer arithmetic.
 */
#include "controls/core/PixelLooks.h"

std::uint32_t DisabledPixel(std::uint32_t Argb) {
  const std::uint32_t R = (Argb >> 16) & 0xFF, G = (Argb >> 8) & 0xFF, B = Argb & 0xFF;
  // The weights add up to 256, so white gives (255 + 176) / 2 = 215 and black 88.
  const std::uint32_t V = ((77 * R + 151 * G + 28 * B) / 256 + 176) / 2;
  return (Argb & 0xFF000000u) | (V << 16) | (V << 8) | V;
}

std::uint32_t HotPixel(std::uint32_t Argb) {
  // Compares before subtracting, since unsigned values would wrap below 0.
  const auto Lower = [](std::uint32_t V, std::uint32_t By) { return V > By ? V - By : 0; };
  std::uint32_t A = Argb >> 24, R = (Argb >> 16) & 0xFF, G = (Argb >> 8) & 0xFF, B = Argb & 0xFF;
  if (A == 255) {
    R = Lower(R, 15);
    G = Lower(G, 15);
    B = Lower(B, 15);
  } else {
    A = Lower(A, 30);
  }
  return (A << 24) | (R << 16) | (G << 8) | B;
}
