/*
 * Lets qemu-img create a small dynamic VHD, then reads it whole, overwrites two header claims in
 * memory, recomputes the checksum and writes it back.
 */
#include "tests/support/ClaimingDisks.h"

#include <cstring>

#include "foundation/BigEndian.h"
#include "tests/support/QemuImg.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr std::size_t VhdHeaderAt = 512;  // qemu-img places the header after the footer copy
constexpr std::size_t VhdHeaderSize = 1024;
}  // namespace

std::string MakeVhdClaimingBlockSize(const std::string& AFile, std::uint32_t ABlockSize,
                                     std::uint32_t ABATEntry) {
  if (QemuImg("create", {"-q", "-f", "vpc", "-o", "force_size=on", AFile, "2M"}) != 0) return "qemu-img create failed";
  TBytes b = ReadWholeBytes(AFile);
  if (b.size() < VhdHeaderAt + VhdHeaderSize || std::memcmp(b.data() + VhdHeaderAt, "cxsparse", 8) != 0)
    return "no dynamic header where qemu-img puts it";
  std::uint8_t* h = b.data() + VhdHeaderAt;
  // The header holds the block table's file offset, so the entry is patched wherever that points.
  const std::uint64_t bat = GetBE64(h + 16);
  if (bat + 4 > b.size()) return "block table outside the file";
  PutBE32(b.data() + bat, ABATEntry);
  PutBE32(h + 32, ABlockSize);
  // The checksum is the complement of the byte sum taken with its own field zero.
  PutBE32(h + 36, 0);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < VhdHeaderSize; ++i) sum += h[i];
  PutBE32(h + 36, ~sum);
  WriteWholeFile(AFile, b);
  return "";
}
