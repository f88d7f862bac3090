#pragma once
// A private temporary folder below $TMPDIR (or /tmp), removed with everything in it when the
// object goes. Tests keep their files inside one.
#include <string>
#include <vector>

#include "foundation/Bytes.h"

class TTempFolder {
 public:
  // APrefix names the folder ("APrefix.XXXXXX") so leftovers show which test made them.
  explicit TTempFolder(const std::string& APrefix = "bgtest");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& AName) const { return FPath + "/" + AName; }

 private:
  std::string FPath;
};

// Whether AText holds APart.
inline bool Has(const std::string& AText, const std::string& APart) { return AText.find(APart) != std::string::npos; }

// Whole-file helpers for test data. Writing creates missing parent folders and throws
// std::runtime_error on failure; reading returns nothing for a missing file.
void WriteWholeFile(const std::string& AFileName, const std::string& AData);
void WriteWholeFile(const std::string& AFileName, const TBytes& AData);
std::string ReadWholeFile(const std::string& AFileName);
TBytes ReadWholeBytes(const std::string& AFileName);

// Every entry below AFolder (links not followed), each regular file with its size and
// modification time, sorted: a run that must leave a folder alone compares it before and after.
std::vector<std::string> FolderState(const std::string& AFolder);
