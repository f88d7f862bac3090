/*
 * Records a folder's arrivals and departures through a non-blocking inotify descriptor. Nothing
 * runs in the background: events queue in the kernel until Appeared or Removed drains them into
 * both lists, so either call also brings the other's list up to date.
 */
#include "tests/support/FolderWatch.h"

#include <dirent.h>
#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

TFolderWatch::TFolderWatch(const std::string& AFolder) {
  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FFd < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
  if (inotify_add_watch(FFd, AFolder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
    // close may change errno, so the cause is kept first. The destructor does not run when a
    // constructor throws, hence the explicit close.
    const int error = errno;
    close(FFd);
    throw std::system_error(error, std::generic_category(), "watching " + AFolder);
  }
}

TFolderWatch::~TFolderWatch() { close(FFd); }

std::vector<std::string> TFolderWatch::Appeared() {
  ReadEvents();
  return FAppeared;
}

std::vector<std::string> TFolderWatch::Removed() {
  ReadEvents();
  return FRemoved;
}

void TFolderWatch::ReadEvents() {
  alignas(inotify_event) char buf[65536];
  for (;;) {
    const ssize_t n = read(FFd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more pending
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buf + at, sizeof event);
      // An overflow event carries no name and could hide either kind, so both lists get the mark.
      if (event.mask & IN_Q_OVERFLOW) {
        FAppeared.emplace_back("<lost events>");
        FRemoved.emplace_back("<lost events>");
      } else if (event.len > 0) {
        const char* name = buf + at + sizeof event;  // padded with zero bytes
        (event.mask & (IN_DELETE | IN_MOVED_FROM) ? FRemoved : FAppeared).emplace_back(name);
      }
      // Records vary in length: with a 16-byte header and a name padded to 16, the next starts 32
      // bytes on.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

std::vector<std::string> ListingOrder(const std::string& AFolder) {
  std::vector<std::string> names;
  DIR* dir = opendir(AFolder.c_str());
  if (!dir) throw std::system_error(errno, std::generic_category(), "listing " + AFolder);
  while (const dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  closedir(dir);
  return names;
}
