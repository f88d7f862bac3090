#pragma once
// A counted array of bytes: binary data, as opposed to text (UTF-8 std::string).
#include <cstdint>
#include <vector>

using TBytes = std::vector<std::uint8_t>;
