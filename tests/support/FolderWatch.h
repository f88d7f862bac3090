#pragma once
// The names that appear in one folder (created, moved or linked into it) and the names that
// leave it (deleted or moved away), each in the order they do, as inotify reports them: for
// tests that check in which order something puts files in place or takes them away, whatever
// it works through (a local storage or a server on this machine). The folder must exist when
// the watch begins. One thread at a time.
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
  // Every name that left the folder since the watch began, in order; "<lost events>" as above.
  std::vector<std::string> Removed();

 private:
  void ReadEvents();
  int FFd = -1;
  std::vector<std::string> FAppeared, FRemoved;
};

// The names of a folder in the order its listing gives them: the order in which a deletion
// that does not choose its own takes them. Tests whose deletion must choose another order make
// their folders so that this one would be wrong.
std::vector<std::string> ListingOrder(const std::string& AFolder);
