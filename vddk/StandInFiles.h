#pragma once
// The stand-in library's view of the disks it serves. Two small text files drive it, both lines
// of "key=value" ("#" starts a comment line):
//
// The map (the configuration file handed to InitEx, or the file named by BG_VDDK_MAP) says
// which host a connection must name and where each datastore lies on this machine:
//   server=127.0.0.1:8443          thumbprint=AA:BB:...      user=...      password=...
//   datastore.LocalDS_0=/tmp/host/ds0
//   failread=1234                  (tests: a read covering this sector fails)
//   failwrite=1234                 (tests: a write covering this sector fails)
//   holdread=4096                  (tests: every read reaching this sector or beyond first waits
//   holdsocket=/tmp/t/hold.sock     its turn: it connects to this UNIX socket, sends its first
//                                   sector as a decimal line and goes on when the other side
//                                   sends a byte or closes; with nobody listening it goes on)
//
// A disk "[LocalDS_0] vm/disk.vmdk" is the descriptor vm/disk.vmdk in that folder:
//   capacity=2097152               (512-byte sectors)
//   adapter=lsilogic               (ide, buslogic, lsilogic)
//   uuid=60 00 C2 9a ...
//   parent=                        (parent file name hint)
//   data=disk-flat.vmdk            (the flat data file, a bare name beside the descriptor)
//   frozen.snapshot-7=disk-snapshot-7-flat.vmdk  (what a connection to snapshot-7 reads)
//   meta.<key>=<value>             (further metadata)
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vddkstandin {

struct TMap {
  std::string Server, Thumbprint, User, Password;
  std::map<std::string, std::string> Datastores;  // name -> local folder
  std::optional<std::uint64_t> FailReadSector;
  std::optional<std::uint64_t> FailWriteSector;
  std::optional<std::uint64_t> HoldReadSector;
  std::string HoldSocket;
};

struct TDescriptor {
  std::uint64_t Capacity = 0;
  std::string Adapter = "lsilogic";
  std::string Uuid, Parent, Data;
  std::map<std::string, std::string> Frozen;  // snapshot reference -> data file
  std::vector<std::pair<std::string, std::string>> Meta;
};

// Key/value lines of a file; false when it cannot be read.
bool ReadKeyValueFile(const std::string& AFileName,
                      std::vector<std::pair<std::string, std::string>>& ALines);

bool LoadMap(const std::string& AFileName, TMap& AMap, std::string& AError);
bool LoadDescriptor(const std::string& AFileName, TDescriptor& ADesc, std::string& AError);

// "[ds] folder/name.vmdk" -> the local descriptor path; false for an unknown datastore or a
// path that climbs out of it.
bool ResolveDatastorePath(const TMap& AMap, const std::string& APath, std::string& ALocal,
                          std::string& AError);

bool SameTextNoCase(const std::string& A, const std::string& B);

}  // namespace vddkstandin
