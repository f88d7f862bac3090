#pragma once
// A disk host for the stand-in library in a temporary folder: the map naming one datastore and
// the expected host, thumbprint and credentials, and disks in the stand-in's layout. The map
// and a call trace are handed to the library through BG_VDDK_MAP and BG_VDDK_TRACE while the
// object lives.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

class TVixTestHost {
 public:
  static constexpr const char* Server = "127.0.0.1:8443";
  static constexpr const char* User = "backup";
  static constexpr const char* Password = "s3cret-pass";
  static constexpr const char* Thumbprint =
      "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67";

  // AMapExtra: further map lines ("failread=7\n").
  explicit TVixTestHost(const std::string& AMapExtra = "");
  ~TVixTestHost();

  // Writes "[ds1] vm/<AName>.vmdk" with ASectors sectors of patterned data; AFrozen names
  // snapshot references whose frozen copy holds the pattern with its first byte inverted.
  void AddDisk(const std::string& AName, std::uint64_t ASectors,
               const std::vector<std::string>& AFrozen = {});
  std::string DatastorePath(const std::string& AName) const { return "[ds1] vm/" + AName + ".vmdk"; }
  std::string DataFile(const std::string& AName) const { return FTemp / ("ds1/vm/" + AName + "-flat.vmdk"); }
  std::string FrozenFile(const std::string& AName, const std::string& ASnapshot) const {
    return FTemp / ("ds1/vm/" + AName + "-" + ASnapshot + "-flat.vmdk");
  }
  // The trace lines so far ("ConnectEx ro snapshot-1 nbd", ...) and how many begin with APrefix.
  std::vector<std::string> Calls() const;
  int CountCalls(const std::string& APrefix) const;
  void ClearCalls() const;

  static std::string Pattern(std::uint64_t ASectors);

 private:
  TTempFolder FTemp{"bgvix"};
};
