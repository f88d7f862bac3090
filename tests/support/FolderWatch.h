#pragma once
// The names that appear in one folder (created, moved or linked into it), in the order they
// appear, as inotify reports them: for tests that check in which order something puts files in
// place, whatever it writes through (a local storage or a server on this machine). The folder
// must exist when the watch begins. One thread at a time.
#include <string>
#include <vector>

class TFolderWatch {
 public:
  // Throws std::system_error when the folder cannot be watched.
  explicit TFolderWatch(const std::string& AFolder);
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

  // Every name that appeared since the watch began, in order; "<lost events>" where the
  // kernel's queue overflowed.
  std::vector<std::string> Appeared();

 private:
  int FFd = -1;
  std::vector<std::string> FNames;
};
