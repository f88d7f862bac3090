#include "tests/support/TempFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

TTempFolder::TTempFolder(const std::string& APrefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (APrefix + ".XXXXXX")).string();
  if (!mkdtemp(templ.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
  FPath = templ;
}

TTempFolder::~TTempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

void WriteWholeFile(const std::string& AFileName, const std::string& AData) {
  std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
  out << AData;
  if (!out.flush()) throw std::runtime_error("cannot write " + AFileName);
}

std::string ReadWholeFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
