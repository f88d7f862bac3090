#pragma once
// Shared by this folder's tests: the stored configuration fixture.
#include <fstream>
#include <sstream>
#include <string>

#include "vsphere/data/DataXml.h"

inline std::string ReadFixture(const std::string& AName) {
  std::ifstream in(std::string(BG_TEST_SOURCE_DIR) + "/" + AName, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline TDataObject FixtureConfig() {
  auto config = XMLToRemotable(ReadFixture("vm_config.xml"));
  if (!config) throw EVimDataError("fixture vm_config.xml unreadable");
  return *config;
}
