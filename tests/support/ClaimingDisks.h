#pragma once
// Small container files whose headers claim far more than the files hold, made from what
// qemu-img writes: readers and scans must open them at the cost of their bytes, not of the
// claims. Each maker returns an empty text, or what failed.
#include <cstdint>
#include <string>

inline constexpr std::uint32_t VhdUnusedBlock = 0xFFFFFFFF;

// A dynamic VHD of a 2 MiB disk, 2.5 KB as qemu-img makes it, whose header declares blocks of
// ABlockSize bytes (checksum kept valid) and whose one block table entry is ABATEntry (a
// sector of the file, or VhdUnusedBlock).
std::string MakeVhdClaimingBlockSize(const std::string& AFile, std::uint32_t ABlockSize,
                                     std::uint32_t ABATEntry = VhdUnusedBlock);
