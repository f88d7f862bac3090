#pragma once
// The configuration options already asked during one restore-target tree. A host lists the
// same options for every compute resource that shares its environment browser, so one tree
// asks each (browser, version) and each (browser, host) once.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "vsphere/VMWServer.h"

struct TVMWServer::TConfigOptionCache {
  // By (browser, version): the option whose version matched, or none when none did.
  std::map<std::pair<std::string, std::string>, std::optional<TDataObject>> ByVersion;
  // By (browser, host): the host's default option, or none when it gave none.
  std::map<std::pair<std::string, std::string>, std::optional<TDataObject>> ByHost;
};
