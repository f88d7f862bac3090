#pragma once
// Temporary folders and external programs (qemu-img) for the cipher tests.
#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system temp folder, removed with its contents on destruction.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }

 private:
  std::string FPath;
};

// Runs a program without a shell; its output and errors go to Output. Returns the exit status.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data);
