#include "TestFiles.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TTempDir::TTempDir() {
  char tmpl[] = "/tmp/bgvio-test.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  FPath = tmpl;
}

TTempDir::~TTempDir() {
  std::error_code ec;
  std::filesystem::remove_all(FPath, ec);
}

std::vector<std::uint8_t> Pattern(std::size_t ASize, unsigned ASeed) {
  std::vector<std::uint8_t> data(ASize);
  std::mt19937 gen(ASeed);
  for (auto& b : data) b = static_cast<std::uint8_t>(gen());
  return data;
}

void WriteFile(const std::string& AFileName, const std::vector<std::uint8_t>& AData) {
  std::filesystem::create_directories(std::filesystem::path(AFileName).parent_path());
  std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(AData.data()), static_cast<std::streamsize>(AData.size()));
  if (!out) throw std::runtime_error("cannot write " + AFileName);
}

void WriteFile(const std::string& AFileName, const std::string& AText) {
  WriteFile(AFileName, std::vector<std::uint8_t>(AText.begin(), AText.end()));
}

std::string ReadText(const std::string& AFileName) {
  std::ifstream in(AFileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> ReadBytes(const std::string& AFileName) {
  const std::string s = ReadText(AFileName);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}
