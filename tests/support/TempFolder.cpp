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

namespace {

void WriteBuffer(const std::string& AFileName, const char* AData, std::size_t ASize) {
  if (auto parent = std::filesystem::path(AFileName).parent_path(); !parent.empty())
    std::filesystem::create_directories(parent);
  std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
  out.write(AData, static_cast<std::streamsize>(ASize));
  if (!out.flush()) throw std::runtime_error("cannot write " + AFileName);
}

}  // namespace

void WriteWholeFile(const std::string& AFileName, const std::string& AData) {
  WriteBuffer(AFileName, AData.data(), AData.size());
}

void WriteWholeFile(const std::string& AFileName, const TBytes& AData) {
  WriteBuffer(AFileName, reinterpret_cast<const char*>(AData.data()), AData.size());
}

std::string ReadWholeFile(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TBytes ReadWholeBytes(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), {});
}
