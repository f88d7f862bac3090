#pragma once
// Colour-list entries of the styled labels: an integer in decimal or, after "$", hexadecimal,
// blanks around it ignored, read as 0x00BBGGRR ("255" is red).
#include <cstdint>
#include <string_view>

// The entry's colour; BaseColor when it is no number or lies outside 0..$FFFFFF.
std::uint32_t ColorFromEntry(std::string_view Entry, std::uint32_t BaseColor);
