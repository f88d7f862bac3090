/*
 * Lays out a disk host on the file system and reads back what the library did with it. The
 * constructor writes the map and sets both environment variables, so an object has to exist before
 * the calls meant to use its disks. The variables belong to the process: a second object redirects
 * them to its own folder, and destroying either object unsets them for both. The trace is read
 * from its file again on every query.
 */
#include "tests/vsphere/vix/VixTestDisk.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

TVixTestHost::TVixTestHost(const std::string& AMapExtra) {
  std::filesystem::create_directories(FTemp / "ds1/vm");
  WriteWholeFile(FTemp / "map.ini", std::string("server=") + Server + "\nthumbprint=" + Thumbprint +
                                        "\nuser=" + User + "\npassword=" + Password +
                                        "\ndatastore.ds1=" + (FTemp / "ds1") + "\n" + AMapExtra);
  ::setenv("BG_VDDK_MAP", (FTemp / "map.ini").c_str(), 1);
  ::setenv("BG_VDDK_TRACE", (FTemp / "calls.txt").c_str(), 1);
}

TVixTestHost::~TVixTestHost() {
  ::unsetenv("BG_VDDK_MAP");
  ::unsetenv("BG_VDDK_TRACE");
}

std::string TVixTestHost::Pattern(std::uint64_t ASectors) {
  std::string data(ASectors * 512, '\0');
  // Since 7 * 512 is a multiple of 256, i * 7 alone would make every sector equal. Adding the
  // sector number tells neighbours apart: sector 0 starts with 0, sector 1 with (3584 + 1) & 0xFF
  // = 1.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
  return data;
}

void TVixTestHost::AddDisk(const std::string& AName, std::uint64_t ASectors,
                           const std::vector<std::string>& AFrozen) {
  std::string desc = "# test disk\ncapacity=" + std::to_string(ASectors) +
                     "\nadapter=lsilogic\nuuid=60 00 C2 9a 11 22 33 44-55 66 77 88 99 aa bb cc\n"
                     "parent=\ndata=" + AName + "-flat.vmdk\nmeta.toolsVersion=12345\n";
  std::string data = Pattern(ASectors);
  WriteWholeFile(DataFile(AName), data);
  for (const std::string& snap : AFrozen) {
    desc += "frozen." + snap + "=" + AName + "-" + snap + "-flat.vmdk\n";
    std::string frozen = data;
    // The pattern's first byte is 0, so a frozen copy starts with 0xFF. ASectors must be at least
    // 1 when snapshots are named.
    frozen[0] = static_cast<char>(~frozen[0]);
    WriteWholeFile(FrozenFile(AName, snap), frozen);
  }
  WriteWholeFile(FTemp / ("ds1/vm/" + AName + ".vmdk"), desc);
}

std::vector<std::string> TVixTestHost::Calls() const {
  std::vector<std::string> out;
  std::istringstream in(ReadWholeFile(FTemp / "calls.txt"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int TVixTestHost::CountCalls(const std::string& APrefix) const {
  int n = 0;
  for (const std::string& c : Calls())
    if (c.rfind(APrefix, 0) == 0) ++n;
  return n;
}

void TVixTestHost::ClearCalls() const { std::filesystem::remove(FTemp / "calls.txt"); }
