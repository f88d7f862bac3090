#pragma once
// VMDK descriptor text: its declared encoding, its keys and its extent lines.
#include <cstdint>
#include <string>
#include <vector>

// Extent sizes, and their sum, beyond this many sectors (2^53 bytes, 8 PiB) are refused
// before any sum is formed; no larger disk is written.
inline constexpr std::int64_t VMDKMaxDescriptorSectors = std::int64_t{1} << 44;

enum TVMDKExtentAccess : std::uint8_t { vmdkeaRW, vmdkeaRDONLY, vmdkeaNOACCESS };

struct TVMDKDescriptorExtent {
  TVMDKExtentAccess Access = vmdkeaNOACCESS;
  std::int64_t SizeInSectors_x64 = 0;
  std::string Type;      // as written
  std::string FileName;  // as written; empty for a ZERO extent without one
  std::int64_t Offset_x64 = 0;  // sectors into the file (flat extents)
};

struct TVMDKDescriptor {
  std::string Version;
  std::string ContentID;
  std::string ParentContentID;
  std::string CreateType;
  std::string ParentFileNameHint;
  std::vector<TVMDKDescriptorExtent> Extents;
};

// Turns descriptor bytes into UTF-8 text by their "encoding" value: "UTF-8", "windows-N"
// (through iconv), or, without one, the system code page (UTF-8 when valid, else
// Windows-1252).
bool DecodeVMDKDescriptor(const std::string& ABytes, std::string& AText, std::string& ErrorDesc);

// Parses the descriptor lines. Fails on a broken extent line or a missing key. ZERO extents in
// a row come as one, of their summed size (the first one's access).
bool ParseVMDKDescriptor(const std::string& AText, TVMDKDescriptor& ADescriptor,
                         std::string& ErrorDesc);
