#pragma once
// A destination folder of a job, kept as the user typed it and as expanded for one run.
#include <string>

struct TDestFolder {
  // As typed and stored in the settings file, %NAME% variables included.
  std::string Original;
  // Expanded for the current run from Original (without trailing delimiter); filled before each run.
  std::string Expanded;
};

inline void ClearDestFolder(TDestFolder& Folder) {
  Folder.Original.clear();
  Folder.Expanded.clear();
}
