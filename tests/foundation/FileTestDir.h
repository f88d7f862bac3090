/*
 * Ties a uniquely named directory under the system's temp path to the lifetime of one object: the
 * constructor creates it and the destructor deletes the tree.
 */
#pragma once
// A private temporary folder per test, removed with everything in it afterwards. Tests create
// and delete files only inside it.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TFileTestDir {
 public:
  TFileTestDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "bgfiles.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; FPath takes
    // the finished name only on success.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    FPath = templ;
  }
  ~TFileTestDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the whole test process.
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TFileTestDir(const TFileTestDir&) = delete;
  TFileTestDir& operator=(const TFileTestDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + "/" + name; }

  static void Put(const std::string& file, const std::string& data) {
    std::ofstream(file, std::ios::binary) << data;
  }
  static std::string Get(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string FPath;
};
