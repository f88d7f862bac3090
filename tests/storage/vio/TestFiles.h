#pragma once
// Small file helpers of the storage tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A unique temporary folder, removed with everything in it on destruction.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& AName) const { return FPath + "/" + AName; }

 private:
  std::string FPath;
};

// Deterministic content of ASize bytes that differs with ASeed.
std::vector<std::uint8_t> Pattern(std::size_t ASize, unsigned ASeed);
// Creates missing parent folders.
void WriteFile(const std::string& AFileName, const std::vector<std::uint8_t>& AData);
void WriteFile(const std::string& AFileName, const std::string& AText);
std::string ReadText(const std::string& AFileName);
std::vector<std::uint8_t> ReadBytes(const std::string& AFileName);

// Runs AFn in a child process, for changes that must not reach the test process (a mount
// namespace, a system-call filter); its answer, or "child failed" when it died.
std::string RunInChild(const std::function<std::string()>& AFn);
